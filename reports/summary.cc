// The report run and its summary: a table of all collections grouped into
// complete, incomplete and inactive ones, and the overall counts.
#include "reports/summary.h"

#include <stdio.h>

#include <string>

#include "core/log.h"
#include "core/names.h"
#include "core/options.h"
#include "core/run.h"
#include "database/collection.h"
#include "platform/fileops.h"
#include "reports/report.h"

namespace {

// Number of havelists read in this run (0 with -hx).
int ImportedHavelists() {
  // The list pointer may be null, which counts as no havelists. A result of 0 also switches off
  // the HD column in the heading, the rows and the totals row together, so they keep the same
  // columns.
  if (g_options.skip_havelists || !g_options.havelist_files) return 0;
  return g_options.havelist_files->count;
}

// The groups can overlap. Group 0 compares only the counts, so an inactive collection without
// pictures (0 == 0) is complete, and appears again in group 2 when that is printed.
bool InGroup(const Collection* c, int group) {
  switch (group) {
    case 0:
      return c->have_count == c->picture_count;
    case 1:
      return c->have_count != c->picture_count && !c->inactive;
    default:
      return c->inactive != 0;
  }
}

void WriteRow(const Collection* c, int width, int level, int havelists) {
  double percent = 0.0;
  // A collection without pictures keeps 0.0 instead of dividing by zero.
  if (c->picture_count != 0) {
    // 9999 of 10000 gives 99.99, which %6.1f would round to 100.0; hence the cap.
    percent = c->have_count * 100.0 / c->picture_count;
    // An incomplete collection never shows 100.0.
    if (c->have_count < c->picture_count && percent > 99.9) percent = 99.9;
  }
  LogMessage(level, "%*s%5d%6d%6d%6d%4d%6.1f%7d%7d", PadWidth(c->name, -width), c->name,
             c->picture_count, c->have_count, c->wrong_count,
             c->missing_count, c->extra_count, percent,
             ToKilobytes(c->have_bytes), ToKilobytes(c->missing_bytes));
  if (havelists) {
    LogMessage(kLogOnly, "%7d", ToKilobytes(c->disk_bytes));
    if (c->disk_bytes > 0) LogMessage(kLogOnly, " HD");
    // Bit k stands for item k of the havelist list, so both must keep the same order.
    for (int k = 0; k < havelists; k++) {
      if (!BitSet::Test(c->havelist_bits, k)) continue;
      char* label = TempNameWithoutExtension(
          FileNamePart(g_options.havelist_files->items[k]));
      // Upper-cases the temporary name in place; the path in the list keeps its case.
      StrUpper(label);
      LogMessage(kLogOnly, " %s", label);
    }
  }
  LogMessage(level, "\n");
}

}  // namespace

void GenerateReports() {
  LogMessage(kLogConsole, "Generating reports ...\n");
  // Must come first: these calls fill the totals used below.
  for (int i = 0; i < g_db.collection_count; i++) WriteCollectionReport(i);

  const ReportTotals& t = g_reports.totals;
  // One hundredth of the active files, so count / base is a percentage: 5 of 6 gives 5 / 0.06 =
  // 83.3.
  double base = t.active_files / 100.0;
  // With no active files any nonzero divisor will do: 0 / 100 prints 0.0.
  if (base == 0) base = 100;
  // Caps the padding, not the name: a longer name is printed whole and pushes its row to the
  // right.
  int width = g_db.longest_name < 32 ? g_db.longest_name : 32;
  // -rS shows the table on the console and keeps the figures below it
  // in the log; otherwise the other way round.
  int level = g_options.verbose_summary ? kLogConsole : kLogOnly;
  int figures_level = g_options.verbose_summary ? kLogOnly : kLogConsole;
  int havelists = ImportedHavelists();

  FILE* summary = nullptr;
  if (g_options.summary_file) {
    // Nothing is put between the two parts, so report_dir must end with a separator.
    std::string path = std::string(g_options.report_dir) + "summary.txt";
    summary = TryOpenOutputFile(path.c_str());
  }
  if (summary) {
    SetMirrorStream(summary);
    // Level 4 reaches the mirror only: the heading is for the file.
    LogMessage(kSummaryOnly, "%s Summary Report\n%s\n", kProgramName, g_run.start_text);
  }

  LogMessage(level, "%*sTOTAL    OK   BAD  MISS EXT OK[%%]  OK[k] MIS[k]",
             -width, "Collection:");
  if (havelists) LogMessage(kLogOnly, "  HD[k] Location of pics");
  LogMessage(level, "\n");

  static const char* const kGroupTitles[] = {"Complete:", "Incomplete:",
                                             "Inactive:"};
  int groups = g_options.report_all ? 3 : 2;
  for (int group = 0; group < groups; group++) {
    // Titles stay off the console even with -rS, where the groups run together as one table.
    LogMessage(kLogOnly, "%s\n", kGroupTitles[group]);
    for (int i = 0; i < g_db.collection_count; i++) {
      const Collection* c = g_db.collections[i];
      if (InGroup(c, group)) WriteRow(c, width, level, havelists);
    }
  }

  // The first count is one column wider than in the rows, so the label is one narrower. Each "M"
  // takes the first column of the next field, which keeps the digits aligned.
  LogMessage(level, "%*s%6d%6d%6d%6d%4d%6.1f%7dM%6dM", -(width - 1),
             "Summary", t.active_files, t.correct_files, t.incorrect_files,
             t.missing_files, t.extra_files, t.correct_files / base,
             ToMegabytes(t.correct_bytes), ToMegabytes(t.missing_bytes));
  if (havelists) LogMessage(kLogOnly, "%6dM", ToMegabytes(t.disk_bytes));
  LogMessage(level, "\n");

  if (summary) {
    // Detached before the close, so that the block below is neither written to a closed stream nor
    // part of the file.
    SetMirrorStream(nullptr);
    CloseOutputFile(summary);
  }

  // The database line counts inactive collections too; the percentages are shares of the active
  // files only.
  LogMessage(figures_level,
             "\n\nSummary Information\n-------------------\n"
             "Database:   %6d  collections  with %6d files (%9d k)\n"
             "Active:     %6d  collections  with %6d files (%9d k)\n"
             "Complete:   %6d  collections  with %6d files (%9d k)\n\n"
             "Correct:    %6d  (%9d k) (%4.1f%%)\n"
             "Incorrect:  %6d  (%9d k) (%4.1f%%)\n"
             "Missing:    %6d  (%9d k) (%4.1f%%)\n"
             "Extra:      %6d  (%9d k)\n\n",
             g_db.collection_count, g_db.total_pictures,
             ToKilobytes(g_db.total_bytes), t.active_collections,
             t.active_files, ToKilobytes(t.active_bytes),
             t.complete_collections, t.complete_files,
             ToKilobytes(t.complete_bytes), t.correct_files,
             ToKilobytes(t.correct_bytes), t.correct_files / base,
             t.incorrect_files, ToKilobytes(t.incorrect_bytes),
             t.incorrect_files / base, t.missing_files,
             ToKilobytes(t.missing_bytes), t.missing_files / base,
             t.extra_files, ToKilobytes(t.extra_bytes));
}
