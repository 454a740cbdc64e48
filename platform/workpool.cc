// Workers, threads or processes, taking job numbers from one shared
// counter: no queue, no lock, and the jobs are as balanced as their sizes
// allow.
#include "platform/workpool.h"

#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <new>
#include <vector>

#include "core/log.h"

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
  const char* set = getenv("MARIGOLD_WORKERS");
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

void* SharedMemory(size_t bytes) {
  void* block = mmap(nullptr, bytes ? bytes : 1, PROT_READ | PROT_WRITE,
                     MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED)
    FatalError("Can't share memory with worker processes: %s", strerror(errno));
  return block;
}

void FreeSharedMemory(void* block, size_t bytes) { munmap(block, bytes ? bytes : 1); }

void RunJobsInProcesses(int count, int workers, void (*job)(int index, void* context),
                        void* context, int* states) {
  if (count <= 0) return;
  if (workers < 1) workers = 1;
  // The next job to take, shared with the workers.
  std::atomic<int>* next = static_cast<std::atomic<int>*>(SharedMemory(sizeof(std::atomic<int>)));
  new (next) std::atomic<int>(0);
  // Rounds: a round ends when its workers have ended; jobs a crash left
  // untaken (every worker of the round died) go to the next round.
  while (next->load() < count) {
    std::vector<pid_t> started;
    int round = workers < count - next->load() ? workers : count - next->load();
    for (int w = 0; w < round; w++) {
      pid_t pid = fork();
      if (pid < 0) break;
      if (pid == 0) {
        for (int i = next->fetch_add(1); i < count; i = next->fetch_add(1)) {
          __atomic_store_n(&states[i], kJobRunning, __ATOMIC_SEQ_CST);
          job(i, context);
          __atomic_store_n(&states[i], kJobDone, __ATOMIC_SEQ_CST);
        }
        _exit(0);  // no exit handlers: they belong to the program
      }
      started.push_back(pid);
    }
    if (started.empty()) {
      for (int i = next->fetch_add(1); i < count; i = next->fetch_add(1)) {
        states[i] = kJobRunning;
        job(i, context);
        states[i] = kJobDone;
      }
      break;
    }
    for (pid_t pid : started) {
      int status;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
  FreeSharedMemory(next, sizeof(std::atomic<int>));
}
