// Global state as a run starts, for the unit tests and the fuzz targets
// (which reset it before every input).  Needs no test framework.
#ifndef MARIGOLD_TESTS_UNIT_GLOBALS_H_
#define MARIGOLD_TESTS_UNIT_GLOBALS_H_

#include "app/options.h"
#include "core/log.h"
#include "core/names.h"
#include "core/pool.h"
#include "core/run.h"
#include "database/collection.h"
#include "database/index.h"
#include "platform/commit.h"
#include "platform/dryrun.h"
#include "platform/journal.h"
#include "platform/connect.h"
#include "platform/fileops.h"
#include "platform/links.h"
#include "platform/listing.h"
#include "platform/memory.h"
#include "platform/progress.h"
#include "platform/safeio.h"
#include "platform/zip.h"
#include "reports/report.h"
#include "sorting/check.h"
#include "sorting/sort.h"
#include "trading/trading.h"

// --- global state ---------------------------------------------------------

// Every module's state as a process starts, through the module's own reset
// (what a state owns, raw blocks and descriptors, is given back): the run
// values, the database and its index, the sorting and the check on disk,
// the reports, the trading, the commits, the batched flushes, the links,
// the output files and zips, the file services, the shared file buffer, the progress line, the memory
// hints and, last, so that what the others say still goes where it went,
// the log.  The settings get their defaults in SetUpGlobals, and
// the log its hooks (ConnectPlatform).
inline void ResetModuleStates() {
  ResetRunState();
  ResetDatabase();
  ResetIndex();
  ResetSortState();
  ResetCheckState();
  ResetReportState();
  ResetAllTradingState();
  ResetCommitState();
  ResetJournalState();
  SetDryRun(false);
  ResetSafeIoState();
  ResetLinksState();
  DiscardOutputFiles();
  ZipReset();
  ResetFileOpsState();
  ResetFileBuffer();
  ResetProgressState();
  ResetMemoryHints();
  ResetLogState();
}

// A fresh global pool (an old one is destroyed), the fold table, the switch
// defaults, and an empty database and index, as a run starts.  Safe to call
// again within a test for a fresh start (the log forgets a mirror stream).
inline void SetUpGlobals() {
  ResetModuleStates();
  ConnectPlatform();
  if (g_pool) mm_destroy(g_pool);
  g_pool = mm_create(16384, 1024);
  BuildFoldTable();
  SetSwitchDefaults();
  SetWastebasket(true, g_options.wastebasket_dir);
}

// Destroys the global pool; nothing that pointed into it is left behind.
inline void TearDownGlobals() {
  ResetIndex();
  mm_destroy(g_pool);
  g_pool = nullptr;
  g_run.extensions = nullptr;
  ResetDatabase();
}

// The extension list a run has before any CSV adds to it.
inline void UseJpgExtensionOnly() {
  g_run.extensions = StringList::Create(g_pool, 4);
  StringList::Add(g_run.extensions, "jpg");
}

#endif  // MARIGOLD_TESTS_UNIT_GLOBALS_H_
