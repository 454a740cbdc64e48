// The zip children: posix_spawnp with an argument vector (never a shell),
// a pipe as the child's standard input, reaped by waitpid.
#include "platform/zip.h"

#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "platform/internal.h"

extern char** environ;

namespace {

struct ZipSlot {
  bool active;              // a child was started here and not yet reaped
  pid_t pid;                // that child
  char links[PATH_MAX];     // its private directory of links, "" when none
  int dry_fd;               // a dry run's zip in memory (the child's output), -1
  char dry_name[PATH_MAX];  // the zip it stands for
};

struct ZipState {
  ZipSlot slots[3];         // the ring of children
  int position;             // slot the next child takes
  int pipe_fd;              // write end of the newest child's input, -1 = none
  int pipe_slot;            // the slot of that child
  const char* links;        // links directory of the newest child, or null
  bool sigpipe_ignored;     // a write into a dead child's pipe cannot kill us
};
ZipState g_zip = {{}, 0, -1, -1, nullptr, false};

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  remove(path);
  return 0;
}

// The links directory only ever holds links and the directories made for
// them; the links are removed, never followed.
void RemoveLinks(char* links) {
  if (!links[0]) return;
  nftw(links, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  links[0] = 0;
}

// Makes the directories of |name| (relative) below |base|.
bool MakeParents(const std::string& base, const char* name) {
  std::string path = base;
  for (const char* p = name; (p = strchr(p, '/')) != nullptr; p++) {
    path.assign(base).append("/").append(name, static_cast<size_t>(p - name));
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
      RecordError(errno);
      return false;
    }
  }
  return true;
}

void WriteText(int fd, const char* text, size_t n) {
  while (n > 0) {
    ssize_t written = write(fd, text, n);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // the child has gone: WaitZip tells
    text += written;
    n -= static_cast<size_t>(written);
  }
}

// Reaps |pid|: its exit status (0 to 255), 128 plus the signal that ended
// it, or -1 when it cannot be waited for; a status other than 0 is logged.
int WaitForZip(pid_t pid) {
  int status = 0;
  pid_t done;
  do {
    done = waitpid(pid, &status, 0);
  } while (done < 0 && errno == EINTR);
  int result;
  if (done < 0) {
    result = -1;
  } else if (WIFEXITED(status)) {
    result = WEXITSTATUS(status);
  } else {
    result = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
  }
  if (result != 0) LogMessage(kLogConsole, "Error: Zip returned status %d\n", result);
  return result;
}

// What zip writes to its standard output until it closes it ("adding:"
// for every file, its warnings and errors), line by line as level 1
// messages: in the log, and on the console only with -v, as giving shows
// it.
void LogZipOutput(int fd) {
  std::string line;
  char chunk[4096];
  for (;;) {
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; i++) {
      line += chunk[i];
      if (chunk[i] != '\n') continue;
      LogMessage(kLogVerbose, "%s", line.c_str());
      line.clear();
    }
  }
  if (!line.empty()) LogMessage(kLogVerbose, "%s\n", line.c_str());
}

// The environment for zip: ours without ZIPOPT and ZIP, which zip reads
// as options of its own (with ZIPOPT=-m it would delete what it packs).
std::vector<char*> ZipEnvironment() {
  std::vector<char*> kept;
  for (char** variable = environ; *variable; variable++) {
    if (strncmp(*variable, "ZIPOPT=", 7) == 0 || strncmp(*variable, "ZIP=", 4) == 0) continue;
    kept.push_back(*variable);
  }
  kept.push_back(nullptr);
  return kept;
}

// Starts zip with |args| (argv, "zip" first) and |actions|.  SIGPIPE is
// ignored here; zip gets it back.  Returns posix_spawnp's error, 0 when
// zip started.
int SpawnZip(pid_t* pid, const posix_spawn_file_actions_t* actions, const char* const* args) {
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> environment = ZipEnvironment();
  int error = posix_spawnp(pid, "zip", actions, &attributes, const_cast<char* const*>(args),
                           environment.data());
  posix_spawnattr_destroy(&attributes);
  return error;
}

}  // namespace

void ZipReset() {
  for (ZipSlot& slot : g_zip.slots) {
    slot.active = false;
    slot.pid = 0;
    slot.links[0] = 0;
    slot.dry_fd = -1;
  }
  g_zip.position = 0;
}

int ZipNextSlot() { return g_zip.position; }

int StartZip(const char* zip_name, bool keep_paths, bool quiet) {
  int index = g_zip.position;
  WaitZip(index);
  g_zip.position = (g_zip.position + 1) % 3;
  ZipSlot& slot = g_zip.slots[index];
  if (g_zip.pipe_fd >= 0) ZipClosePipe();
  g_zip.links = nullptr;

  // With kept paths the child works in its links directory, so the zip
  // needs its absolute name; a name starting with '-' must not look like
  // an option.
  std::string name = zip_name;
  if (keep_paths) {
    char full[PATH_MAX];
    if (FullPath(zip_name, sizeof full, full) == 0) name = full;
  } else if (name[0] == '-') {
    name = "./" + name;
  }
  const char* args[6];
  int count = 0;
  args[count++] = "zip";
  if (!keep_paths) args[count++] = "-j";
  args[count++] = "-@";
  if (quiet) args[count++] = "-q";
  // A dry run's child writes the zip to its standard output, into memory.
  bool in_memory = DryRun() && !keep_paths;
  args[count++] = in_memory ? "-" : name.c_str();
  args[count] = nullptr;
  std::string command;
  for (int i = 0; i < count; i++) {
    if (i) command += ' ';
    command += args[i];
  }
  LogMessage(kLogVerbose, "Making Zipfile: %s\n", command.c_str());
  ForceDelete(zip_name);
  JournalZip(zip_name);
  if (DryRun() && !in_memory) {
    // Planned: no child; the names fed to it go nowhere.
    PlanFile(zip_name, 0, nullptr);
    return index;
  }
  slot.dry_fd = -1;
  if (in_memory) {
    slot.dry_fd = memfd_create("marigold-dry-run-zip", MFD_CLOEXEC);
    snprintf(slot.dry_name, sizeof slot.dry_name, "%s", zip_name);
  }

  if (!g_zip.sigpipe_ignored) {
    signal(SIGPIPE, SIG_IGN);
    g_zip.sigpipe_ignored = true;
  }
  int error = 0;
  if (keep_paths) {
    // A private directory beside the zip, holding one link per picture
    // under its relative name: zip stores exactly the names it reads.
    if (!MakeOwnDirectoryBeside(name.c_str(), "links-", slot.links, sizeof slot.links))
      error = g_fileops.last_error;
  }
  int fds[2] = {-1, -1};
  if (!error && pipe2(fds, O_CLOEXEC) != 0) error = errno;
  if (!error) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The read end becomes the child's standard input (dup2 clears the
    // close-on-exec flag of the copy); the write ends of this and of every
    // other child's pipe stay closed in it.
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    if (slot.dry_fd >= 0) posix_spawn_file_actions_adddup2(&actions, slot.dry_fd, 1);
    if (keep_paths) posix_spawn_file_actions_addchdir_np(&actions, slot.links);
    pid_t pid = 0;
    error = SpawnZip(&pid, &actions, args);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    if (!error) {
      // Named after the child from now on: a run killed while the child
      // still packs leaves the links to it, and a later run removes them
      // only once the child has gone too.
      if (keep_paths) {
        char renamed[PATH_MAX];
        const char* tail = strrchr(slot.links, '-');  // "-links-XXXXXX" ends in it
        int n = snprintf(renamed, sizeof renamed, "%.*s.mg-%d-links%s",
                         static_cast<int>(FileNamePart(slot.links) - slot.links), slot.links,
                         static_cast<int>(pid), tail);
        if (n > 0 && n < static_cast<int>(sizeof renamed) && rename(slot.links, renamed) == 0)
          memcpy(slot.links, renamed, static_cast<size_t>(n) + 1);
      }
      slot.active = true;
      slot.pid = pid;
      g_zip.pipe_fd = fds[1];
      g_zip.pipe_slot = index;
      if (keep_paths) g_zip.links = slot.links;
      return index;
    }
    close(fds[1]);
  }
  RecordError(error);
  LogMessage(kLogConsole, "Can't start zip\n%s\n", SystemErrorText());
  RemoveLinks(slot.links);
  return -1;
}

bool ZipAddName(const char* path, const char* stored_name) {
  if (g_zip.pipe_fd < 0) return true;  // no child: the names go nowhere
  const char* name = path;
  if (g_zip.links) {
    name = stored_name;
    if (!name[0] || name[0] == '/' || !MakeParents(g_zip.links, name)) return false;
    std::string link = std::string(g_zip.links) + "/" + name;
    if (symlink(path, link.c_str()) != 0) {
      RecordError(errno);
      return false;
    }
  }
  if (strpbrk(name, "\n\r")) return false;
  std::string line = std::string(name) + "\n";
  WriteText(g_zip.pipe_fd, line.data(), line.size());
  return true;
}

bool ZipClosePipe() {
  if (g_zip.pipe_fd < 0) return true;
  int fd = g_zip.pipe_fd;
  g_zip.pipe_fd = -1;
  g_zip.links = nullptr;
  if (close(fd) != 0) {
    RecordError(errno);
    return false;
  }
  return true;
}

int WaitZip(int slot_number) {
  ZipSlot& slot = g_zip.slots[slot_number];
  if (!slot.active) return 0;
  // The newest child's input ends before it is waited for.
  if (g_zip.pipe_fd >= 0 && g_zip.pipe_slot == slot_number) ZipClosePipe();
  int result = WaitForZip(slot.pid);
  slot.active = false;
  RemoveLinks(slot.links);
  if (slot.dry_fd >= 0) {
    // The zip in memory stands under its name for the rest of the dry run
    // (the giving reads it back).
    struct stat st = {};
    fstat(slot.dry_fd, &st);
    char backing[64];
    snprintf(backing, sizeof backing, "/proc/self/fd/%d", slot.dry_fd);
    PlanFile(slot.dry_name, st.st_size, backing);
    slot.dry_fd = -1;  // kept open until the end: it holds the bytes
  }
  return result;
}

int RunZip(const char* const* args) {
  // The zip made: the first argument that is no option.
  const char* const* made = args;
  while (*made && (*made)[0] == '-') made++;
  if (*made) JournalZip(*made);
  if (DryRun()) {
    if (*made) PlanFile(*made, 0, nullptr);
    return 0;
  }
  std::vector<const char*> argv = {"zip"};
  for (const char* const* a = args; *a; a++) argv.push_back(*a);
  argv.push_back(nullptr);
  // What the program printed so far comes before what zip prints.
  fflush(nullptr);
  int output[2] = {-1, -1};
  int error = pipe2(output, O_CLOEXEC) != 0 ? errno : 0;
  pid_t pid = 0;
  if (!error) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    error = SpawnZip(&pid, &actions, argv.data());
    posix_spawn_file_actions_destroy(&actions);
    close(output[1]);
  }
  if (error != 0) {
    if (output[0] >= 0) close(output[0]);
    RecordError(error);
    LogMessage(kLogConsole, "Can't start zip\n%s\n", SystemErrorText());
    return -1;
  }
  LogZipOutput(output[0]);
  close(output[0]);
  return WaitForZip(pid);
}
