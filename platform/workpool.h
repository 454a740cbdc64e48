// A pool of worker threads for work that splits into independent jobs.
#ifndef MARIGOLD_PLATFORM_WORKPOOL_H_
#define MARIGOLD_PLATFORM_WORKPOOL_H_

// The number of cores, or MARIGOLD_THREADS from the environment when it
// names a number from 1 to 256.
int DefaultWorkerCount();

// Runs |job|(index, context) for every index from 0 to |count| - 1 on
// |workers| threads (at least 1; never more than |count|), each thread
// taking the next index not yet taken, and returns once every job is done.
// Jobs must not touch the program's global state: they run beside each
// other.  |finish|, when given, runs on each worker thread after its last
// job (per-thread cleanup of a library).
void RunJobs(int count, int workers, void (*job)(int index, void* context), void* context,
             void (*finish)() = nullptr);

#endif  // MARIGOLD_PLATFORM_WORKPOOL_H_
