// Global state as a run starts, for the unit tests and the fuzz targets
// (which reset it before every input).  Needs no test framework.
#ifndef MARIGOLD_TESTS_UNIT_GLOBALS_H_
#define MARIGOLD_TESTS_UNIT_GLOBALS_H_

#include "core/names.h"
#include "app/options.h"
#include "core/pool.h"
#include "core/run.h"
#include "database/collection.h"
#include "database/index.h"
#include "platform/connect.h"
#include "platform/fileops.h"

// --- global state ---------------------------------------------------------

// The index gives back its raw tables and gets its start values.
inline void ResetIndex() {
  RawFree(g_index.size_table);
  RawFree(g_index.name_table);
  g_index = PictureIndex{};
  g_index.overflow = 1000;
}

// The database with the values it starts a run with.
inline void ResetDatabase() { g_db = Database{nullptr, 0, 0, 0.0, 0, 10, "?", nullptr}; }

// A fresh global pool (an old one is destroyed), the fold table, the switch
// defaults, and an empty database and index, as a run starts.  Safe to call
// again within a test for a fresh start.
inline void SetUpGlobals() {
  ConnectPlatform();
  ResetIndex();
  if (g_pool) mm_destroy(g_pool);
  g_pool = mm_create(16384, 1024);
  BuildFoldTable();
  SetSwitchDefaults();
  SetWastebasket(true, g_options.wastebasket_dir);
  ResetDatabase();
  g_run.extensions = nullptr;  // lived in the old pool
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
