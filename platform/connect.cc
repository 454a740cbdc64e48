/*
 * Passes platform/ functions by pointer to the log and the pool, which call back into this layer
 * for console output, the run's end, interrupts and block hints.
 */
#include "platform/connect.h"

#include "core/log.h"
#include "core/pool.h"
#include "platform/fileops.h"
#include "platform/journal.h"
#include "platform/memory.h"
#include "platform/progress.h"
#include "platform/terminal.h"

void ConnectPlatform() {
  SetConsoleHook(ClearProgressFor);
  AddEndOfRunHook(DiscardOutputFiles);
  AddEndOfRunHook(StopProgress);
  AddEndOfRunHook(FinishJournalAfterError);
  g_raw_stats.block_hint = AdviseHugePages;
  SetInterruptHooks(InterruptNoted, TakeInterrupt, InterruptName, EndBySignal);
}
