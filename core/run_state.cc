// The run-wide values and the settings record every module reads.
#include "core/options.h"
#include "core/run.h"

RunOptions g_settings;
const RunOptions& g_options = g_settings;
RunState g_run;

void ResetRunState() { g_run = RunState{}; }

void SeedRandom(uint32_t seed) { g_run.random_state = seed; }

int NextRandom() {
  g_run.random_state = g_run.random_state * 1103515245u + 12345u;
  return (int)((g_run.random_state >> 16) & 0x7FFF);
}
