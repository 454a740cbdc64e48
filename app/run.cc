// The program run: prepares the core services, reads the command line and
// hands each piece of work to its module in a fixed order.
#include "app/run.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

#include <string>

#include "app/options.h"
#include "core/log.h"
#include "core/names.h"
#include "core/options.h"
#include "core/run.h"
#include "database/collection.h"
#include "database/config.h"
#include "database/havelist.h"
#include "platform/connect.h"
#include "platform/dryrun.h"
#include "platform/fileops.h"
#include "platform/journal.h"
#include "platform/links.h"
#include "platform/listing.h"
#include "platform/terminal.h"
#include "reports/csvmove.h"
#include "reports/gallery.h"
#include "reports/html.h"
#include "reports/missing.h"
#include "reports/news.h"
#include "reports/report.h"
#include "reports/summary.h"
#include "sorting/check.h"
#include "sorting/identify.h"
#include "sorting/relink.h"
#include "sorting/sort.h"
#include "tools/tools.h"
#include "tools/undo.h"
#include "trading/trading.h"

namespace {

// Only '-' starts a switch on the command line: '/' starts every absolute
// path here, and a source path such as /home/me/incoming must not be taken
// for the switch -h.  (Switch lines of the config file may still use '/'.)
bool IsSwitch(const char* arg) { return arg[0] == '-'; }

// Steps that never read a config file: CSV creation and club splitting.
void RunEarlyTools() {
  if (g_settings.make_csv) {
    if (g_settings.singles_seen)
      FatalError("switches -s and -C are not allowed together");
    const char* path =
        g_run.further_names->count > 0 ? g_run.further_names->items[0] : nullptr;
    if (g_settings.make_ecsv)
      CreateECsv(g_run.config_name, path ? path : g_run.config_name);
    else
      CreateCsv(g_run.config_name, path ? path : ".");
    FinishJournal(0);
    EndRun();
  }
  if (g_settings.split_club) {
    if (!ClubSplitAsked(g_run.config_name)) ShowClubHelp();
    SplitClubCsv(g_run.config_name);
    FinishJournal(0);
    EndRun();
  }
}

// platform/ reads no switches: what it needs of them is given to it
// whenever the switches are complete (command line, then config head).
void GivePlatformItsSettings() {
  SetWastebasket(g_settings.use_wastebasket != 0, g_settings.wastebasket_dir);
}

// The run's journal: where it goes and what its first record says.
struct RunJournal {
  char runs_dir[kPathSize * 2];  // "" when there is no state directory
  std::string first_fields;      // the first record but for "op"
};
RunJournal g_run_journal;

std::string FirstRecordFields(int argc, char** argv, const char* cwd, const char* undone) {
  char time_text[64];
  struct tm utc;
  gmtime_r(&g_run.start_time, &utc);
  strftime(time_text, sizeof time_text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  std::string fields = ",\"time\":";
  AppendJsonString(&fields, time_text);
  fields += ",\"cwd\":";
  AppendJsonString(&fields, cwd);
  fields += ",\"argv\":[";
  for (int i = 0; i < argc; i++) {
    if (i > 0) fields += ',';
    AppendJsonString(&fields, argv[i]);
  }
  fields += "],\"version\":";
  AppendJsonString(&fields, kProgramName);
  if (undone) {
    fields += ",\"undo\":";
    AppendJsonString(&fields, undone);
  }
  return fields;
}

// The undo's own journal, made before its first change.
void StartUndoJournal(const char* undone) {
  std::string fields = g_run_journal.first_fields;
  fields += ",\"undo\":";
  AppendJsonString(&fields, undone);
  StartJournal(g_run_journal.runs_dir, fields, true);
}

// The messages that report a change, marked in a dry run as planned.
// Only the formats: a message whose first word says it changed nothing
// (the duplicate CSV that is only ignored) is not marked.
const char* const kChangeFormats[] = {
    "%s %s to %s\n",                                  // Moved or Copied a picture
    "Making Directory %s\n",
    "Deleting %s\n",
    "Deleting bad file %s\n",
    "%s bad file %s\n",
    "Rename %s to %s\n",
    "Move %s CSV %s to %s\n",
    "%s duplicate CSV %s\n",
    "Removing %s, left behind by an interrupted run\n",
    "Copy %s to %s\n",
    "Making Zipfile: %s\n",
    "Moved back %s to %s\n",
    "Removed %s\n",
    "Restored %s from %s\n",
    "Report %s replaced by %s\n",
    "All files from report %s given, deleted\n",
    "Emptied %s\n",
};
constexpr const char* kPlannedMark = "[planned] ";

const char* MarkPlanned(const char* format, const char* text) {
  for (const char* change : kChangeFormats) {
    if (strcmp(format, change) != 0) continue;
    if (strncmp(text, "Ignore ", 7) == 0) return nullptr;
    return kPlannedMark;
  }
  return nullptr;
}

// The directories the run may change things in, for the undo's trust.
void JournalSettingsDirectories() {
  // The config file's directory holds CSV files that -K may rename.
  if (g_run.config_name) {
    char dir[kPathSize];
    if (FullPath(g_run.config_name, sizeof dir, dir) == 0) {
      *FileNamePart(dir) = 0;
      JournalAddDirectory(dir);
    }
  }
  JournalAddDirectory(g_settings.wastebasket_dir);
  JournalAddDirectory(g_settings.picture_dir);
  JournalAddDirectory(g_settings.report_dir);
  for (int i = 0; g_settings.csv_dirs && i < g_settings.csv_dirs->count; i++)
    JournalAddDirectory(g_settings.csv_dirs->items[i]);
}

// --runs and --undo work on journals, without a config file.
void RunJournalTools(const char* cwd) {
  if (!g_run_journal.runs_dir[0])
    FatalError("No state directory for journals: neither XDG_STATE_HOME nor HOME is set");
  if (g_long.runs) {
    ListRuns(g_run_journal.runs_dir, cwd);
  } else if (g_long.empty_wastebasket) {
    StartJournal(g_run_journal.runs_dir, g_run_journal.first_fields, false);
    JournalAddDirectory(g_settings.wastebasket_dir);
    EmptyWastebasket(g_settings.wastebasket_dir, g_long.wastebasket_days, time(nullptr));
    FinishJournal(0);
  } else {
    UndoRun(g_run_journal.runs_dir, cwd, g_long.undo_run, StartUndoJournal);
    FinishJournal(0);
  }
  CloseLog();
  FatalError("%s", "");
}

// The config head's switches are read: every switch is known now.  The
// trading files are collected here, between the check and the affix lists,
// so that their messages stand where a run has always shown them.
void SwitchesComplete() {
  CheckSwitches();
  // The gallery writes its thumbnails past the file-system services the
  // dry run plans in: refused rather than written.
  if (g_long.dry_run && g_settings.gallery)
    FatalError("--dry-run cannot plan --gallery yet: nothing was changed");
  GivePlatformItsSettings();
  if (g_settings.trading) CollectTradingFiles(g_run.further_names);
  LogCsvAffixes();
}

// A full report run checks every collection on disk first; a lone -rr
// (an odd count of 'r' letters) only freshens what this run changed.
bool WantsFullReport() {
  if (!g_settings.reports) return false;
  return g_settings.r_count % 2 == 0 || g_settings.report_havelist ||
         g_settings.html_tables || g_settings.export_missing ||
         g_settings.export_missing_each || g_settings.news_check ||
         g_settings.news_filters || g_settings.model;
}

void ReadHavelists() {
  if (g_settings.skip_havelists) return;
  StringList* files = g_settings.havelist_files;
  for (int i = 0; i < files->count; i++) {
    LogMessage(kLogConsole, "Reading list of existing pictures from %s ...\n",
               files->items[i]);
    ReadHavelist(files->items[i], i);
  }
}

void SortSourcePaths() {
  for (int i = 0; i < g_run.further_names->count; i++) {
    char path[kPathSize];
    if (FullPath(g_run.further_names->items[i], sizeof path, path) != 0)
      FatalError("Source path %s is too long (at most %d characters)",
                 g_run.further_names->items[i], kPathSize - 1);
    LogMessage(kLogConsole, "Searching for Pictures in %s\n", path);
    JournalAddDirectory(path);
    if (g_settings.move_files) {
      int overlap = CheckSourceOverlap(path);
      if (overlap >= 0) {
        LogMessage(kLogConsole,
                   "Source path %s overlaps with target path\n"
                   "  for collection %s - ignored\n",
                   path, g_db.collections[overlap]->name);
        JournalLeft(path, "source path overlaps with a target path");
        continue;
      }
    }
    ScanSourcePath(path);
  }
  LogMessage(kLogConsole, "%4d Files %s\n", g_run.files_sorted,
             g_settings.move_files ? "Moved" : "Copied");
  if (g_settings.move_files)
    LogMessage(kLogConsole, "%4d Files deleted\n", g_run.files_deleted);
  ReportLinkFallbacks();
}

void RunReports(bool full_report) {
  if (full_report) {
    GenerateReports();
    if (g_settings.report_havelist) WriteHavelist(g_settings.report_havelist);
    if (g_settings.export_missing) WriteMissingCsv();
    if (g_settings.export_missing_each) WriteMissingPerCollection();
    if (g_settings.html_tables) WriteHtmlTables();
    if (g_settings.news_check) CheckNewsPostings();
    if (g_settings.news_filters) WriteNewsFilters();
    if (g_settings.first_dC >= 0) MoveUsedCsvFiles();
    return;
  }
  if (!g_settings.freshen) return;
  for (int i = 0; i < g_db.collection_count; i++) {
    if (g_db.collections[i]->copied_count == 0) continue;
    CheckCollection(i);
    WriteCollectionReport(i);
  }
}

// Only the report run recounts the have count, so the entries in state
// have are counted here; otherwise a plain sorting run could never
// announce the collection it completed.  After a report run both agree.
void AnnounceCompleted() {
  for (int i = 0; i < g_db.collection_count; i++) {
    Collection* c = g_db.collections[i];
    if (c->copied_count == 0) continue;
    if (CountHaveEntries(c) == c->picture_count)
      LogMessage(kLogConsole, "Completed %s with %d pics ! :-)\n", c->name,
                 c->picture_count);
  }
}

}  // namespace

const ConfigHooks& RunConfigHooks() {
  static const ConfigHooks hooks = {ParseSwitch, ParseEntryDirectory, SwitchesComplete};
  return hooks;
}

void RunMarigold(int argc, char** argv) {
  ConnectPlatform();
  IgnoreBrokenPipes();
  time_t now = time(nullptr);
  SeedRandom((uint32_t)now);
  for (int i = 0; i < 100; i++) NextRandom();
  BuildFoldTable();
  CatchInterrupts();
  g_pool = mm_create(16384, 1024);
  SetSwitchDefaults();
  g_run.further_names = StringList::Create(g_pool, 5);
  g_run.start_time = now;
  struct tm local;
  localtime_r(&now, &local);
  asctime_r(&local, g_run.start_text);

  for (int i = 1; i < argc; i++) {
    if (LongOptionTakesArgument(argv[i]) && i + 1 < argc && !IsSwitch(argv[i + 1])) {
      ParseSwitch(argv[i]);
      g_long.undo_run = argv[++i];
    } else if (IsSwitch(argv[i]))
      ParseSwitch(argv[i]);
    else if (!g_run.config_name && !g_settings.singles_seen)
      g_run.config_name = argv[i];
    else
      StringList::Add(g_run.further_names, argv[i]);
  }
  bool journal_tool = g_long.runs || g_long.undo || g_long.empty_wastebasket;
  if (g_long.json) {
    SetConsoleStream(stderr);
    SetJournalEcho(true);
  }
  if (g_long.dry_run) {
    SetDryRun(true);
    SetMessageMark(MarkPlanned);
  }
  if (!g_run.config_name && !g_settings.singles_seen && !g_settings.split_club && !journal_tool)
    ShowMainHelp();
  GivePlatformItsSettings();

  // A dry run writes no log file either: the old one stays as it was.
  if (!g_settings.no_log && !g_long.runs && !g_long.dry_run) OpenLog();
  if (g_long.dry_run) LogMessage(kConsoleOnly, "Dry run: nothing on disk will be changed\n");
  LogMessage(kLogOnly, "%s Collection Manager\n%s", kProgramName, g_run.start_text);
  if (g_settings.debug)
    LogMessage(kLogOnly, "Main offset: %p\n", (void*)&RunMarigold);
  char cwd[kPathSize];
  CurrentDirectory(cwd);
  LogMessage(kLogOnly, "Working directory: %s\n", cwd);
  for (int i = 0; i < argc; i++) LogMessage(kLogOnly, "%s ", argv[i]);
  LogMessage(kLogOnly, "\n");

  if (!JournalRunsDirectory(g_run_journal.runs_dir, sizeof g_run_journal.runs_dir))
    g_run_journal.runs_dir[0] = 0;
  g_run_journal.first_fields = FirstRecordFields(argc, argv, cwd, nullptr);
  if (journal_tool) RunJournalTools(cwd);
  // Every run that changes something is journaled; one that changes
  // nothing leaves no journal.
  if (g_run_journal.runs_dir[0])
    StartJournal(g_run_journal.runs_dir, g_run_journal.first_fields, false);
  JournalSettingsDirectories();

  if (strlen(g_settings.default_ext) != 3)
    FatalError("Illegal default extension %s : length must be %d",
               g_settings.default_ext, 3);
  g_run.extensions = StringList::Create(g_pool, 4);
  StringList::Add(g_run.extensions, g_settings.default_ext);

  RunEarlyTools();

  ReadConfig(g_run.config_name, RunConfigHooks());
  JournalSettingsDirectories();
  for (int i = 0; i < g_db.collection_count; i++)
    JournalAddDirectory(g_db.collections[i]->target_dir);
  bool full_report = WantsFullReport();
  if (full_report) CheckAllCollections();
  if (g_settings.relink) {
    if (!full_report) CheckAllCollections();
    RelinkCollections();
  }
  ReadHavelists();
  g_run.files_sorted = 0;
  g_run.files_deleted = 0;
  if (g_run.further_names->count > 0 && !g_settings.trading) {
    SortSourcePaths();
  } else if ((!g_settings.reports || g_settings.r_count % 2 == 1) &&
             !full_report && !g_settings.gallery) {
    LogMessage(kLogConsole, "Nothing to do !\n");
  }
  if (g_settings.write_havelist) WriteHavelist(g_settings.write_havelist);
  if (g_settings.reports) RunReports(full_report);
  AnnounceCompleted();
  if (g_settings.gallery) WriteGallery(full_report);
  if (g_settings.trading) RunTrading();
  if (g_settings.model) MakeModelCollection();
  ReportLinkFallbacks();

  MemoryStatistics(kLogOnly);
  FinishJournal(0);
  if (g_long.dry_run)
    LogMessage(kConsoleOnly,
               "Dry run: nothing on disk was changed; lines marked %.9s say what a run would do\n",
               kPlannedMark);
  CloseLog();
  EndRun();
}
