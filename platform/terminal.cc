// The terminal, the steady clock and the quick file count on Linux.
#include "platform/terminal.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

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
