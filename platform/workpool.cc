// Worker threads taking job numbers from one shared counter: no queue, no
// lock, and the jobs are as balanced as their sizes allow.
#include "platform/workpool.h"

#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <vector>

namespace {

struct Jobs {
  int count;
  void (*job)(int, void*);
  void* context;
  void (*finish)();
  std::atomic<int> next;
};

void* Work(void* arg) {
  Jobs* jobs = static_cast<Jobs*>(arg);
  for (int i = jobs->next.fetch_add(1); i < jobs->count; i = jobs->next.fetch_add(1))
    jobs->job(i, jobs->context);
  if (jobs->finish) jobs->finish();
  return nullptr;
}

}  // namespace

int DefaultWorkerCount() {
  const char* set = getenv("MARIGOLD_THREADS");
  if (set && *set) {
    char* end = nullptr;
    long n = strtol(set, &end, 10);
    if (*end == 0 && n >= 1 && n <= 256) return static_cast<int>(n);
  }
  long cores = sysconf(_SC_NPROCESSORS_ONLN);
  return cores >= 1 ? static_cast<int>(cores) : 1;
}

void RunJobs(int count, int workers, void (*job)(int index, void* context), void* context,
             void (*finish)()) {
  if (count <= 0) return;
  if (workers < 1) workers = 1;
  if (workers > count) workers = count;
  Jobs jobs{count, job, context, finish, {0}};
  std::vector<pthread_t> threads;
  threads.reserve(static_cast<size_t>(workers - 1));
  for (int t = 1; t < workers; t++) {
    pthread_t thread;
    // A thread the system refuses only makes the pool smaller.
    if (pthread_create(&thread, nullptr, Work, &jobs) != 0) break;
    threads.push_back(thread);
  }
  Work(&jobs);  // the calling thread is one of the workers
  for (pthread_t thread : threads) pthread_join(thread, nullptr);
}
