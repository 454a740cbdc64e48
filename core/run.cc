// The program run: prepares the core services, reads the command line and
// hands each piece of work to its module in a fixed order.
#include "core/run.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

#include "core/log.h"
#include "core/names.h"
#include "core/options.h"
#include "platform/listing.h"

RunState g_run;

void SeedRandom(uint32_t seed) { g_run.random_state = seed; }

// Unsigned arithmetic wraps at 2^32, as the generator needs. Seeded with 1, the state becomes
// 1103527590, and its bits 16 to 30 give 16838.
int NextRandom() {
  g_run.random_state = g_run.random_state * 1103515245u + 12345u;
  return (int)((g_run.random_state >> 16) & 0x7FFF);
}

namespace {

bool IsSwitch(const char* arg) { return arg[0] == '-' || arg[0] == '/'; }

// Steps that never read a config file: CSV creation and club splitting.
void RunEarlyTools() {
  if (g_options.make_csv) {
    if (g_options.singles_seen)
      FatalError("switches -s and -C are not allowed together");
    FatalError("CSV creation (-C) is not available in this version");
  }
  if (g_options.split_club)
    FatalError("Splitting club CSV files (-F) is not available in this version");
}

}  // namespace

void RunMarigold(int argc, char** argv) {
  time_t now = time(nullptr);
  SeedRandom((uint32_t)now);
  for (int i = 0; i < 100; i++) NextRandom();
  BuildFoldTable();
  // Must come before the string lists below, which are created in this pool.
  g_pool = mm_create(16384, 1024);
  // Set ahead of the argument loop, or the defaults would overwrite what the switches chose.
  SetSwitchDefaults();
  g_run.further_names = StringList::Create(g_pool, 5);
  g_run.start_time = now;
  struct tm local;
  localtime_r(&now, &local);
  // For a four-digit year asctime_r writes 26 bytes with newline and terminator, which start_text
  // holds.
  asctime_r(&local, g_run.start_text);

  // The order of arguments counts: a plain argument becomes the config file only while
  // singles_seen is unset. Behind such a switch the same word joins further_names.
  for (int i = 1; i < argc; i++) {
    if (IsSwitch(argv[i]))
      ParseSwitch(argv[i]);
    else if (!g_run.config_name && !g_options.singles_seen)
      g_run.config_name = argv[i];
    else
      StringList::Add(g_run.further_names, argv[i]);
  }
  if (!g_run.config_name && !g_options.singles_seen && !g_options.split_club)
    ShowMainHelp();

  // Waits for the argument loop, since a switch there decides whether a log is wanted.
  if (!g_options.no_log) OpenLog();
  LogMessage(0, "%s Collection Manager\n%s", kProgramName, g_run.start_text);
  if (g_options.debug)
    LogMessage(0, "Main offset: %p\n", (void*)&RunMarigold);
  char cwd[kPathSize];
  CurrentDirectory(cwd);
  LogMessage(0, "Working directory: %s\n", cwd);
  for (int i = 0; i < argc; i++) LogMessage(0, "%s ", argv[i]);
  LogMessage(0, "\n");

  if (strlen(g_options.default_ext) != 3)
    FatalError("Illegal default extension %s : length must be %d",
               g_options.default_ext, 3);
  g_run.extensions = StringList::Create(g_pool, 4);
  StringList::Add(g_run.extensions, g_options.default_ext);

  RunEarlyTools();

  MemoryStatistics(0);
  CloseLog();
  FatalError("%s", "");
}
