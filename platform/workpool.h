// Pools of worker threads or processes for work that splits into
// independent jobs.
#ifndef MARIGOLD_PLATFORM_WORKPOOL_H_
#define MARIGOLD_PLATFORM_WORKPOOL_H_

#include <stddef.h>

// The number of cores, or MARIGOLD_WORKERS from the environment when it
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

// Memory that worker processes share with the program: the only way their
// results come back.  Zeroed; ends the program when none can be had.
void* SharedMemory(size_t bytes);
void FreeSharedMemory(void* block, size_t bytes);

// What became of a job run in a worker process.
enum JobState : int {
  kJobWaiting = 0,  // not taken yet
  kJobRunning = 1,  // taken; still so at the end: its process died in it
  kJobDone = 2,
};

// As RunJobs, on |workers| worker processes (fork) instead of threads, for
// a library that does not scale across threads of one process.  |states|
// (|count| ints in SharedMemory) tells what became of each job: a job
// whose process crashed stays kJobRunning, and the other jobs go on in the
// remaining processes (or in new ones).  A job writes its results only
// into SharedMemory.  A process that cannot be started leaves its share
// to the others; with none at all the jobs run in this process.
void RunJobsInProcesses(int count, int workers, void (*job)(int index, void* context),
                        void* context, int* states);

#endif  // MARIGOLD_PLATFORM_WORKPOOL_H_
