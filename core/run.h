// The run-wide values every module reads; the run itself is app/run.h.
#ifndef MARIGOLD_CORE_RUN_H_
#define MARIGOLD_CORE_RUN_H_

#include <stdint.h>
#include <time.h>

#include "core/pool.h"

constexpr const char* kProgramName = "Marigold 1.81";

struct RunState {
  const char* config_name;     // first plain argument, or null
  StringList* further_names;   // later plain arguments, in order
  time_t start_time;           // time of day at start, whole seconds
  char start_text[32];         // asctime form of start_time, newline included
  int files_sorted;            // pictures copied or moved in this run
  int files_deleted;           // source and bad files deleted in this run
  StringList* extensions;      // default extension first, then those of CSVs
  uint32_t random_state;       // linear congruential generator
};
extern RunState g_run;

// The generator: state * 1103515245 + 12345, bits 16 to 30 (0 to 32767).
void SeedRandom(uint32_t seed);
int NextRandom();

// g_run as a process starts (the unit tests call it between tests).
void ResetRunState();

#endif  // MARIGOLD_CORE_RUN_H_
