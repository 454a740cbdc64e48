// Collection reports: one text file per collection in the Marigold or the
// Ledgerwise layout, the counters behind the summary, and descript.ion.
#include "reports/report.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/names.h"
#include "core/options.h"
#include "core/run.h"
#include "platform/fileops.h"
#include "platform/listing.h"

// Compares the recorded states of a collection's pictures with the report switches and writes the
// sections asked for, counting as it goes. WriteCollectionReport drives the rest: a section calls
// OpenCollectionReport just before its first line, so the file appears only once there is
// something to write. The helpers share g_reports.stream; it stays null when the report is
// unwanted or cannot be opened, and the counting goes on regardless. The summary block, the
// numbered name and the totals read counters filled by the state passes, so they must come after
// them.
ReportState g_reports;

namespace {

// The match is exact and case-sensitive: "None" would be an ordinary file name.
bool IsNoReport(const char* path) { return strcmp(path, "none") == 0; }

bool DescriptionsShown(const Collection* c) {
  // In an E-CSV the description column holds the sub-directory, which the
  // reader needs even in a brief report.
  return c->ecsv || !g_options.report_brief;
}

const char* DisplayName(const Collection* c, const PictureEntry* e) {
  // SUN01.JPG prints as SUN01 when the collection is not mixed; a mixed one keeps the extension to
  // tell A1.GIF from A1.JPG.
  return c->mixed_extensions ? e->file_name
                             : TempNameWithoutExtension(e->file_name);
}

// Ends the line in both branches, so callers leave theirs open. A "?" marks a picture without a
// description and is not printed.
void WriteDescriptionPart(FILE* out, const Collection* c,
                          const PictureEntry* e) {
  if (DescriptionsShown(c) && strcmp(e->description, "?") != 0)
    fprintf(out, "      %s\n", e->description);
  else
    fputs("\n", out);
}

double Percent(int32_t count, int32_t pictures) {
  if (pictures == 0) return 0.0;
  // For 2 of 6 pictures this is 2 / 0.06 = 33.3. The zero test above keeps an empty collection
  // from dividing by zero.
  return count / (pictures / 100.0);
}

void WriteLedgerwiseTable(const Collection* c,
                          const std::vector<PictureEntry*>& order) {
  // Indexed by the entry state, so the order of the texts must follow the values of the state
  // constants up to kWrongCrc.
  static const char* const kStatus[] = {"Missing", "OK", "Bad Filesize",
                                        "Wrong CRC"};
  FILE* out = g_reports.stream;
  // A negative "*" width makes printf align left: a name_width of 11 acts like "%-11s".
  int w = -c->name_width;
  fprintf(out,
          "\nStatus        %*s      File Size      CRC-32       Description\n"
          "------        %*s      ---------     --------      -----------\n",
          w, "Filename", w, "--------");
  for (const PictureEntry* e : order) {
    // A state above kWrongCrc gets a blank status instead of an index past the table.
    const char* status = e->state <= kWrongCrc ? kStatus[e->state] : "";
    const char* name = DisplayName(c, e);
    fprintf(out, "%-14s%*s      %8u      %08x", status, PadWidth(name, w), name, e->size,
            e->crc);
    WriteDescriptionPart(out, c, e);
  }
}

void WriteEntryLine(const Collection* c, const PictureEntry* e) {
  FILE* out = g_reports.stream;
  const char* name = DisplayName(c, e);
  int w = PadWidth(name, -c->name_width);
  // The meaning of FoundValue follows the state: a size for kWrongSize, a CRC for kWrongCrc. The
  // format has to match the case.
  switch (e->state) {
    case kWrongSize:
      fprintf(out, "%*s      %8u  (correct)    %8u  (in collection)", w, name, e->size,
              FoundValue(e));
      break;
    // CRCs are padded with blanks here, so 1 prints as seven blanks and a 1, while the Ledgerwise
    // table prints 00000001.
    case kWrongCrc:
      fprintf(out, "%*s      %8u      %8x  (correct)    %8x  (in collection)", w, name,
              e->size, e->crc, FoundValue(e));
      break;
    default:
      fprintf(out, "%*s      %8u", w, name, e->size);
      break;
  }
  WriteDescriptionPart(out, c, e);
}

// Needs an open stream and finished counters. Each figure is rounded on its own, so the lines need
// not add up: 6000, 7096 and 2748 bytes print as 6, 7 and 3 k, but their sum of 15844 as 15 k. The
// last line leaves out missing pictures and includes extra files.
void WriteSummaryBlock(const Collection* c) {
  fprintf(g_reports.stream,
          "\nSummary Information\n-------------------\n"
          "Files in Database:  %d  (%d k)\n\n"
          "Correct:    %4d   (%5.1f%%)   (%7d k)\n"
          "Incorrect:  %4d   (%5.1f%%)   (%7d k)\n"
          "Missing:    %4d   (%5.1f%%)   (%7d k)\n"
          "Extra:      %4d              (%7d k)\n\n"
          "Total of %d kilobytes in %d files.\n",
          c->picture_count, ToKilobytes(c->total_bytes), c->have_count,
          Percent(c->have_count, c->picture_count), ToKilobytes(c->have_bytes),
          c->wrong_count, Percent(c->wrong_count, c->picture_count),
          ToKilobytes(c->wrong_bytes), c->missing_count,
          Percent(c->missing_count, c->picture_count),
          ToKilobytes(c->missing_bytes), c->extra_count,
          ToKilobytes(c->extra_bytes),
          ToKilobytes(c->have_bytes + c->wrong_bytes + c->extra_bytes),
          c->have_count + c->wrong_count + c->extra_count);
}

// Adds on every call, so reporting the same collection twice in a run counts it twice.
void AddToTotals(const Collection* c) {
  ReportTotals& t = g_reports.totals;
  t.correct_files += c->have_count;
  t.correct_bytes += c->have_bytes;
  t.incorrect_files += c->wrong_count;
  t.incorrect_bytes += c->wrong_bytes;
  t.missing_files += c->missing_count;
  t.missing_bytes += c->missing_bytes;
  t.extra_files += c->extra_count;
  t.extra_bytes += c->extra_bytes;
  t.active_collections += 1;
  t.active_files += c->picture_count;
  t.active_bytes += c->total_bytes;
  t.disk_bytes += c->disk_bytes;
  // Wrong pictures prevent completeness just as missing ones do. A collection without pictures, 0
  // of 0, counts as complete.
  if (c->have_count == c->picture_count) {
    t.complete_collections += 1;
    t.complete_files += c->picture_count;
    t.complete_bytes += c->have_bytes;
  }
}

// "%s_%d-%d.txt": the report path without its extension and the counts.
// Only a dot of the file name starts an extension, never one of a
// directory.
std::string NumberedName(const Collection* c) {
  std::string base = c->report_path;
  size_t dot = base.rfind('.');
  size_t name = FileNamePart(c->report_path) - c->report_path;
  // For "rep.d/dawn" the last dot lies before the name, so nothing is cut and the result is
  // "rep.d/dawn_1-1.txt".
  if (dot != std::string::npos && dot >= name) base.resize(dot);
  // Two 32-bit numbers of at most 11 characters, the fixed text and the final null need 29 bytes.
  char tail[40];
  snprintf(tail, sizeof tail, "_%d-%d.txt", c->have_count, c->picture_count);
  return base + tail;
}

void WriteDescriptIon(const Collection* c) {
  std::string path = c->target_dir;
  if (path.empty() || path.back() != kPathSeparator) path += kPathSeparator;
  path += "descript.ion";
  // Without descriptions a stale file goes; otherwise the new one replaces
  // it when it is complete.
  if (c->ecsv || c->described_count == 0) {
    if (FileExists(path.c_str(), 0)) ForceDelete(path.c_str());
    return;
  }
  FILE* out = TryOpenOutputFile(path.c_str());
  if (!out) {
    LogMessage(kLogConsole, "Cannot open description file %s: %s\n", path.c_str(),
               SystemErrorText());
    return;
  }
  for (int32_t i = 0; i < c->picture_count; i++) {
    const PictureEntry* e = &c->pictures[i];
    // Pictures with a wrong size or CRC are present and get a line too. A "?" description is
    // written as it is.
    if (e->state != kMissing)
      fprintf(out, "%s %s\n", e->file_name, e->description);
  }
  CloseOutputFile(out);
  // Hiding comes after the close, when the new file has taken its place.
  if (g_options.descript_ion == 2) SetHidden(path.c_str());
}

// The four state passes: state, switch, heading.
struct StatePass {
  unsigned char state;
  // Gates only the printing; the entries of a disabled pass are still counted.
  int enabled;
  const char* heading;
};

}  // namespace

// Zeroes the totals and forgets the stream without closing it, so no report may be open at this
// point.
void ResetReportState() { g_reports = ReportState{}; }

void OpenCollectionReport(const Collection* c) {
  if (g_reports.stream || g_reports.tried || IsNoReport(c->report_path))
    return;
  // Set before the checks below, so a report found fresh or not creatable stays refused for later
  // sections and the failure is logged once.
  g_reports.tried = true;
  if (g_options.freshen && c->copied_count == 0 &&
      FileExists(c->report_path, 0)) {
    // FileExists has just filled this stamp; another file call in between could replace it.
    FileStamp report = g_fileops.last_file_stamp;
    bool older = report.date < c->csv_stamp.date ||
                 (report.date == c->csv_stamp.date &&
                  report.time < c->csv_stamp.time);
    // A report with the same date and time as the CSV counts as fresh and is kept.
    if (!older) return;
  }
  const char* name = FileNamePart(c->report_path);
  if (name != c->report_path) {
    // The directory part keeps its trailing separator: "a/b/dawn.txt" gives "a/b/".
    std::string dir(c->report_path, name - c->report_path);
    MakeDirectories(dir.c_str());
  }
  FILE* out = TryOpenOutputFile(c->report_path);
  if (!out) {
    LogMessage(kLogConsole, "Cannot open report file %s: %s\n", c->report_path,
               SystemErrorText());
    return;
  }
  g_reports.stream = out;
  // Outlives the stream, which is cleared before the renaming step needs to know whether a file
  // was made.
  g_reports.written = true;
  fprintf(out, "%s Collection Manager Report\n%s", kProgramName,
          g_run.start_text);
  if (g_db.report_info) fprintf(out, "%s\n", g_db.report_info);
  fprintf(out, "Collection: %s\nCSV file:   %s    %s\n", c->target_dir,
          c->csv_name, DateText(c->csv_stamp));
}

void WriteCollectionReport(int index) {
  Collection* c = g_db.collections[index];
  const RunOptions& o = g_options;
  bool has_content = c->extra_count != 0 && o.report_extra;
  // Restarted here, so a second call counts afresh rather than on top of the first.
  c->have_count = c->wrong_count = c->missing_count = 0;
  c->have_bytes = c->wrong_bytes = c->missing_bytes = 0.0;

  // A collection that was never seen anywhere and has no directory is
  // left out entirely: only its missing pictures are remembered.
  if (!o.report_all && c->inactive &&
      !EnsureTargetDirectory(c, false)) {
    c->missing_count = c->picture_count;
    g_reports.totals.skipped_missing += c->picture_count;
    return;
  }

  g_reports.stream = nullptr;
  g_reports.tried = false;
  g_reports.written = false;
  // Sorting pointers leaves the pictures array, and with it the order of descript.ion, untouched.
  std::vector<PictureEntry*> order;
  order.reserve(c->picture_count);
  for (int32_t i = 0; i < c->picture_count; i++)
    order.push_back(&c->pictures[i]);
  if (c->ecsv) {
    // Grouped by sub-directory, so a reader sees each folder together.
    std::sort(order.begin(), order.end(),
              [](const PictureEntry* a, const PictureEntry* b) {
                int by_dir = FoldedCompare(a->description, b->description);
                if (by_dir != 0) return by_dir < 0;
                return FoldedCompare(a->file_name, b->file_name) < 0;
              });
  }

  if (o.ledgerwise) {
    has_content = true;
    OpenCollectionReport(c);
    if (g_reports.stream) WriteLedgerwiseTable(c, order);
  }

  const StatePass passes[] = {
      {kHave, o.report_have, "\nFiles in Collection:\n"},
      {kMissing, o.report_miss, "\nFiles missing:\n"},
      {kWrongSize, o.report_incorrect, "\nWrong Size:\n"},
      {kWrongCrc, o.report_incorrect, "\nWrong CRC:\n"},
  };
  // Runs even when no section is enabled, since the counters are made here. An entry matches at
  // most one pass.
  for (const StatePass& pass : passes) {
    bool first = true;
    for (const PictureEntry* e : order) {
      if (e->state != pass.state) continue;
      if (pass.enabled) {
        if (first) {
          OpenCollectionReport(c);
          if (g_reports.stream) fputs(pass.heading, g_reports.stream);
          // Set even if the report was refused, so that -rE below does not delete a report that is
          // still fresh.
          has_content = true;
          first = false;
        }
        if (g_reports.stream) WriteEntryLine(c, e);
      }
      if (pass.state == kHave) {
        c->have_count++;
        c->have_bytes += e->size;
      } else if (pass.state == kMissing) {
        c->missing_count++;
        c->missing_bytes += e->size;
      } else {
        // Wrong size and wrong CRC share one pair of counters; the bytes are the expected size,
        // not the size found.
        c->wrong_count++;
        c->wrong_bytes += e->size;
      }
    }
  }

  if (c->extra_lines && (o.ledgerwise || o.report_extra)) {
    has_content = true;
    StringList* lines = c->extra_lines;
    // Sorts the collection's own list in place. The lines bring their own newline, so fputs adds
    // none.
    std::sort(lines->items, lines->items + lines->count,
              [](const char* a, const char* b) {
                return FoldedCompare(a, b) < 0;
              });
    OpenCollectionReport(c);
    if (g_reports.stream) {
      fputs("\nExtra files:\n", g_reports.stream);
      for (int32_t i = 0; i < lines->count; i++)
        fputs(lines->items[i], g_reports.stream);
    }
  }

  if (o.ledgerwise || o.report_summary) {
    // With -rE the block alone does not make a report worth keeping.
    if (!o.no_empty_reports) OpenCollectionReport(c);
    // Under -rE the block is still added when an earlier section has opened the file.
    if (g_reports.stream) WriteSummaryBlock(c);
  }

  if (g_reports.stream) {
    // The file must be closed before it can be renamed below.
    FILE* done = g_reports.stream;
    g_reports.stream = nullptr;
    CloseOutputFile(done);
  }

  if (o.no_empty_reports && !has_content) {
    if (!IsNoReport(c->report_path) && FileExists(c->report_path, 0))
      ForceDelete(c->report_path);
  } else if (g_reports.written) {
    // The counts are known only now, so the report is written under its plain name and renamed at
    // the end.
    if (o.report_numbers) {
      std::string numbered = NumberedName(c);
      // One rename: an older report of the same numbers stays until the
      // new one takes its name.
      if (!ReplaceFile(c->report_path, numbered.c_str()))
        FatalError("Can't write %s: %s", numbered.c_str(), SystemErrorText());
      LogMessage(kLogOnly, "Write reportfile %s\n", numbered.c_str());
    } else {
      LogMessage(kLogOnly, "Write reportfile %s\n", c->report_path);
    }
  }

  if (!c->inactive) AddToTotals(c);

  if (o.descript_ion && EnsureTargetDirectory(c, false))
    WriteDescriptIon(c);
}
