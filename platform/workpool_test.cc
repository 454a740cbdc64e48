// The pool of worker threads: every job runs once, on as many threads as
// asked for, whatever the counts.
#include "platform/workpool.h"

#include <stdlib.h>

#include <atomic>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Tally {
  std::vector<std::atomic<int>> runs;
  explicit Tally(int n) : runs(static_cast<size_t>(n)) {}
};

std::atomic<int> g_finished{0};

TEST(WorkPool, EveryJobRunsExactlyOnce) {
  struct Case {
    int jobs;
    int workers;
    int finished;  // threads that ran the cleanup
  } cases[] = {{1000, 8, 8}, {3, 16, 3}, {5, 0, 1}, {1, 1, 1}, {0, 4, 0}};
  for (const Case& c : cases) {
    Tally tally(c.jobs);
    g_finished = 0;
    RunJobs(c.jobs, c.workers,
            [](int i, void* t) { static_cast<Tally*>(t)->runs[static_cast<size_t>(i)]++; },
            &tally, [] { g_finished++; });
    for (int i = 0; i < c.jobs; i++) EXPECT_EQ(tally.runs[static_cast<size_t>(i)], 1) << i;
    EXPECT_EQ(g_finished, c.finished) << c.jobs << " jobs, " << c.workers << " workers";
  }
}

TEST(WorkPool, ThreadsFromTheEnvironment) {
  setenv("MARIGOLD_WORKERS", "3", 1);
  EXPECT_EQ(DefaultWorkerCount(), 3);
  for (const char* ignored : {"0", "abc", "999", ""}) {
    setenv("MARIGOLD_WORKERS", ignored, 1);
    EXPECT_GE(DefaultWorkerCount(), 1);
    EXPECT_NE(DefaultWorkerCount(), 999);
  }
  unsetenv("MARIGOLD_WORKERS");
}

}  // namespace

namespace {

struct Shared {
  int* states;
  int* results;  // in shared memory: what each job found
};

// In worker processes: results come back through shared memory, and a
// job whose process dies is reported as such while the others go on.
TEST(WorkPool, ProcessesShareTheirResultsAndSurviveACrash) {
  const int count = 200;
  Shared shared{static_cast<int*>(SharedMemory(sizeof(int) * count)),
                static_cast<int*>(SharedMemory(sizeof(int) * count))};
  RunJobsInProcesses(count, 6,
                     [](int i, void* context) {
                       Shared* s = static_cast<Shared*>(context);
                       if (i == 17 || i == 150) abort();  // a decoder that crashes
                       s->results[i] = i * i;
                     },
                     &shared, shared.states);
  for (int i = 0; i < count; i++) {
    if (i == 17 || i == 150) {
      EXPECT_EQ(shared.states[i], kJobRunning) << i;
    } else {
      EXPECT_EQ(shared.states[i], kJobDone) << i;
      EXPECT_EQ(shared.results[i], i * i) << i;
    }
  }
  FreeSharedMemory(shared.states, sizeof(int) * count);
  FreeSharedMemory(shared.results, sizeof(int) * count);
}

// Every worker dies at once: the jobs left go to new workers.
TEST(WorkPool, JobsLeftByDeadWorkersStillRun) {
  const int count = 12;
  Shared shared{static_cast<int*>(SharedMemory(sizeof(int) * count)),
                static_cast<int*>(SharedMemory(sizeof(int) * count))};
  RunJobsInProcesses(count, 3,
                     [](int i, void* context) {
                       Shared* s = static_cast<Shared*>(context);
                       if (i < 3) _exit(1);
                       s->results[i] = 1;
                     },
                     &shared, shared.states);
  for (int i = 3; i < count; i++) EXPECT_EQ(shared.results[i], 1) << i;
  FreeSharedMemory(shared.states, sizeof(int) * count);
  FreeSharedMemory(shared.results, sizeof(int) * count);
}

}  // namespace
