// The terminal, the interrupt signals, the steady clock and the quick
// file count on Linux.
#include "platform/terminal.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/fileops.h"

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

void IgnoreBrokenPipes() { signal(SIGPIPE, SIG_IGN); }
bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

int TerminalColumns() {
  struct winsize size;
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

bool TerminalTakesEscapes() {
  const char* term = getenv("TERM");
  return term != nullptr && term[0] != 0 && strcmp(term, "dumb") != 0;
}

namespace {

// What the signal handlers share with the run.
struct InterruptState {
  std::atomic<int> signal;       // the signal noted, 0 for none
  std::atomic<int> line_columns; // columns of the progress line on the screen
  bool escapes;                  // the terminal takes escape sequences
  bool taken;                    // TakeInterrupt gave the signal
  pthread_t main_thread;         // the thread that ends the run
};
InterruptState g_interrupt;

void WriteToStandardError(const char* text, size_t length) {
  while (length > 0) {
    ssize_t n = write(STDERR_FILENO, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    length -= static_cast<size_t>(n);
  }
}

// Only what a signal handler may do: writes, the timer, raising.
void OnInterrupt(int signal) {
  int none = 0;
  g_interrupt.signal.compare_exchange_strong(none, signal);
  alarm(1);
}

void OnAlarm(int) {
  int signal = g_interrupt.signal.load();
  if (signal == 0) return;
  int columns = g_interrupt.line_columns.load();
  if (columns > 0 && g_interrupt.escapes) {
    WriteToStandardError("\r\033[K", 4);
  } else if (columns > 0) {
    char blanks[64];
    memset(blanks, ' ', sizeof blanks);
    WriteToStandardError("\r", 1);
    for (; columns > 0; columns -= static_cast<int>(sizeof blanks))
      WriteToStandardError(blanks, columns < 64 ? static_cast<size_t>(columns) : sizeof blanks);
    WriteToStandardError("\r", 1);
  }
  EndBySignal(signal);
}

}  // namespace

void CatchInterrupts() {
  g_interrupt.escapes = TerminalTakesEscapes();
  g_interrupt.main_thread = pthread_self();
  struct sigaction action;
  memset(&action, 0, sizeof action);
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  action.sa_handler = OnAlarm;
  sigaction(SIGALRM, &action, nullptr);
  // The second signal finds the default action back in place.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  action.sa_handler = OnInterrupt;
  for (int signal : {SIGINT, SIGTERM}) {
    struct sigaction old;
    if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

bool InterruptNoted() {
  return g_interrupt.signal.load(std::memory_order_relaxed) != 0 && !g_interrupt.taken &&
         pthread_equal(pthread_self(), g_interrupt.main_thread);
}

int TakeInterrupt() {
  if (!InterruptNoted()) return 0;
  g_interrupt.taken = true;
  alarm(0);
  return g_interrupt.signal.load();
}

const char* InterruptName(int signal) { return signal == SIGTERM ? "SIGTERM" : "SIGINT"; }

void EndBySignal(int signal) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  sigemptyset(&action.sa_mask);
  action.sa_handler = SIG_DFL;
  sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  _exit(128 + signal);
}

void NoteLineShown(int columns) { g_interrupt.line_columns.store(columns); }

int64_t SteadyMicros() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

namespace {

struct FileCount {
  bool recurse;
  bool (*accept)(const char* name);
  void (*counted)(int64_t files);
  int64_t files;
};

// One directory, then its sub-directories, each opened after the parent
// is closed, so that a deep tree holds one descriptor at a time.
void CountDirectory(FileCount* count, const std::string& dir) {
  DIR* handle = opendir(dir.c_str());
  if (!handle) return;
  std::vector<std::string> subdirs;
  while (struct dirent* d = readdir(handle)) {
    const char* name = d->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    unsigned char type = d->d_type;
    if (type == DT_LNK || type == DT_UNKNOWN) {
      // A link counts as what it names, but is never followed into.
      struct stat st;
      int flags = type == DT_LNK ? 0 : AT_SYMLINK_NOFOLLOW;
      if (fstatat(dirfd(handle), name, &st, flags) != 0) continue;
      if (S_ISREG(st.st_mode)) {
        type = DT_REG;
      } else if (S_ISDIR(st.st_mode) && type == DT_UNKNOWN) {
        type = DT_DIR;
      } else {
        continue;
      }
    }
    if (type == DT_REG) {
      if (count->accept(name)) count->files++;
    } else if (type == DT_DIR && count->recurse && !IsOwnTemporaryDirectory(name)) {
      subdirs.push_back(dir + "/" + name);
    }
  }
  closedir(handle);
  if (count->counted) count->counted(count->files);
  for (const std::string& subdir : subdirs) CountDirectory(count, subdir);
}

}  // namespace

int64_t CountFiles(const char* dir, bool recurse, bool (*accept)(const char* name),
                   void (*counted)(int64_t files)) {
  FileCount count = {recurse, accept, counted, 0};
  std::string start = dir;
  while (start.size() > 1 && start.back() == '/') start.pop_back();
  CountDirectory(&count, start);
  return count.files;
}
