// Outside programs on Linux: posix_spawnp and waitpid, never a shell.
#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/internal.h"

extern char** environ;

int RunProgram(const char* const* argv) {
  // What the program printed so far comes before what the child prints.
  fflush(nullptr);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    RecordError(ENOMEM);
    return -1;
  }
  // Without input of its own a child never waits on the console (zip
  // with nothing to pack would read standard input).
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid;
  int error = posix_spawnp(&pid, argv[0], &actions, nullptr,
                           const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    RecordError(error);
    return -1;
  }
  int status;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      RecordError(errno);
      return -1;
    }
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

bool MakeTemporaryDirectoryBeside(const char* path, char* dir, size_t size) {
  const char* name = NamePart(path);
  int dir_length = static_cast<int>(name - path);
  // A leading dot keeps it out of listings for "*" and out of sight.
  int n = snprintf(dir, size, "%.*s.mg-%d-XXXXXX", dir_length, path,
                   static_cast<int>(getpid()));
  if (n < 0 || static_cast<size_t>(n) >= size) {
    RecordError(ENAMETOOLONG);
    if (size > 0) dir[0] = 0;
    return false;
  }
  if (!mkdtemp(dir)) {
    RecordError(errno);
    dir[0] = 0;
    return false;
  }
  return true;
}

bool RemoveDirectory(const char* dir) {
  NoteChange();
  if (rmdir(dir) != 0) {
    RecordError(errno);
    return false;
  }
  return true;
}

bool ReplaceFile(const char* from, const char* to) {
  NoteChange();
  if (rename(from, to) != 0) {
    RecordError(errno);
    return false;
  }
  return true;
}
