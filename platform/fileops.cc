// File-system services on Linux.
#include "platform/fileops.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <linux/msdos_fs.h>

#include "core/log.h"
#include "core/names.h"
#include "platform/commit.h"
#include "platform/internal.h"
#include "platform/journal.h"

namespace {
const FileOpsState kFreshFileOps = {0, {0, 0}, false, "", 0, {}, 0, {true, "MarigoldWaste/"}};
}  // namespace

FileOpsState g_fileops = kFreshFileOps;

void ResetFileOpsState() { g_fileops = kFreshFileOps; }

namespace {

// A rename planned by a dry run; |replace| allows an existing |to|.
bool PlanRename(const char* from, const char* to, bool replace) {
  int64_t size = 0;
  if (!ExistsNow(from, &size, nullptr)) {
    RecordError(ENOENT);
    return false;
  }
  if (!replace && ExistsNow(to, nullptr, nullptr)) {
    RecordError(EEXIST);
    return false;
  }
  JournalBeforeRename(from, to);
  PlanFile(to, size, WhereBytesAre(from));
  PlanGone(from);
  return true;
}

}  // namespace

namespace {

bool RenameNoReplaceUnjournaled(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  int error = errno;
  if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) {
    if (link(from, to) == 0) {
      unlink(from);
      return true;
    }
    error = errno;
  }
  RecordError(error);
  return false;
}

}  // namespace

bool RenameNoReplace(const char* from, const char* to) {
  NoteChange();
  if (DryRun()) return PlanRename(from, to, false);
  JournalBeforeRename(from, to);
  return RenameNoReplaceUnjournaled(from, to);
}

bool MoveFileWithTime(const char* source, const char* target, const FileStamp* stamp) {
  NoteChange();
  struct timespec times[2];
  StampTimes(stamp, times);
  // The time of the call, taken here, so that the record names it.
  if (times[1].tv_nsec == UTIME_NOW && (JournalOn() || DryRun()))
    clock_gettime(CLOCK_REALTIME, &times[1]);
  if (DryRun()) {
    int64_t size = 0;
    if (!ExistsNow(source, &size, nullptr) || ExistsNow(target, nullptr, nullptr)) {
      RecordError(ExistsNow(target, nullptr, nullptr) ? EEXIST : ENOENT);
      return false;
    }
    JournalBeforeRename(source, target, &times[1]);
    PlanFile(target, size, WhereBytesAre(source));
    PlanGone(source);
    return true;
  }
  JournalBeforeRename(source, target, &times[1]);
  if (!RenameNoReplaceUnjournaled(source, target)) return false;
  utimensat(AT_FDCWD, target, times, 0);  // a file system without times keeps the file
  return true;
}

bool CopyBytes(int in, int out) {
  bool kernel_copy = true;
  bool copied_any = false;
  for (;;) {
    if (kernel_copy) {
      ssize_t n = copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
      if (n > 0) {
        copied_any = true;
        continue;
      }
      if (n == 0) return true;
      if (errno == EINTR) continue;
      if (!copied_any && (errno == EXDEV || errno == ENOSYS || errno == EINVAL ||
                          errno == EOPNOTSUPP || errno == EBADF)) {
        kernel_copy = false;
        continue;
      }
      RecordError(errno);
      return false;
    }
    static unsigned char buffer[1 << 16];
    ssize_t got = read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      RecordError(errno);
      return false;
    }
    if (got == 0) return true;
    if (!WriteAll(out, buffer, static_cast<size_t>(got))) return false;
  }
}

bool WriteAll(int fd, const unsigned char* bytes, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t put = write(fd, bytes + done, count - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      RecordError(put < 0 ? errno : EIO);
      return false;
    }
    done += static_cast<size_t>(put);
  }
  return true;
}

int CreateTemporaryBeside(const char* path, char* temp, size_t size) {
  static unsigned counter = 0;
  const char* name = FileNamePart(path);
  int dir_length = static_cast<int>(name - path);
  // A leading dot and a four-letter extension keep a leftover temporary
  // (after a crash) out of every scan, whose filter wants three letters.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    int n = snprintf(temp, size, "%.*s.mg-%d-%u.part", dir_length, path,
                     static_cast<int>(getpid()), ++counter);
    if (n < 0 || static_cast<size_t>(n) >= size) {
      RecordError(ENAMETOOLONG);
      return -1;
    }
    // Readable too: the journal reads a copy's bytes back for its CRC.
    int fd = open(temp, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) break;
  }
  RecordError(errno);
  return -1;
}

namespace {

// The process number of ".mg-PID-..." in |name|, 0 when there is none;
// |*rest| then points behind its '-'.
long OwnerOf(const char* name, const char** rest) {
  if (strncmp(name, ".mg-", 4) != 0) return 0;
  const char* p = name + 4;
  long pid = 0;
  const char* digits = p;
  while (*p >= '0' && *p <= '9' && p - digits < 10) pid = pid * 10 + (*p++ - '0');
  if (p == digits || *p++ != '-') return 0;
  *rest = p;
  return pid;
}

// Only a process that is certainly gone: one that runs (or that we may
// not signal) may still be writing there.
bool IsGone(long pid) {
  if (pid <= 0 || pid == static_cast<long>(getpid())) return false;
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Six letters or digits, as mkdtemp makes them, and nothing behind.
bool IsTemplateTail(const char* p) {
  for (int i = 0; i < 6; i++, p++)
    if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')))
      return false;
  return *p == 0;
}

// What a temporary directory of ours may hold: the files zip writes beside
// a report zip, or the links (and their directories) of a zip child.
enum OwnDirectoryKind { kNotOwnDirectory, kBesideDirectory, kLinksDirectory };

OwnDirectoryKind OwnDirectoryKindOf(const char* name, long* pid) {
  const char* p = nullptr;
  *pid = OwnerOf(name, &p);
  if (*pid <= 0) return kNotOwnDirectory;
  if (IsTemplateTail(p)) return kBesideDirectory;
  if (strncmp(p, "links-", 6) == 0 && IsTemplateTail(p + 6)) return kLinksDirectory;
  return kNotOwnDirectory;
}

// Walks the directory |fd| (closed here): true when it holds only what we
// put in such a directory, and with |remove| takes it away.  Beside a zip
// that is files and links; among |links| links and the directories made
// for them, not deeper than a zip's stored paths go.  A link is never
// followed.
bool ClearOwnDirectory(int fd, bool links, int depth, bool remove) {
  DIR* listing = fdopendir(fd);
  if (!listing) {
    close(fd);
    return false;
  }
  bool expected = true;
  while (const struct dirent* entry = readdir(listing)) {
    const char* name = entry->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    struct stat st;
    if (fstatat(dirfd(listing), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      expected = false;
    } else if (S_ISDIR(st.st_mode)) {
      int sub = -1;
      if (links && depth < 32)
        sub = openat(dirfd(listing), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      expected = sub >= 0 && ClearOwnDirectory(sub, links, depth + 1, remove);
      if (expected && remove) expected = unlinkat(dirfd(listing), name, AT_REMOVEDIR) == 0;
    } else if (S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && !links)) {
      if (remove) expected = unlinkat(dirfd(listing), name, 0) == 0;
    } else {
      expected = false;
    }
    if (!expected) break;
  }
  closedir(listing);
  return expected;
}

}  // namespace

bool IsStaleTemporaryDirectory(const char* name) {
  long pid = 0;
  return OwnDirectoryKindOf(name, &pid) != kNotOwnDirectory && IsGone(pid);
}

bool IsOwnTemporaryDirectory(const char* name) {
  long pid = 0;
  return OwnDirectoryKindOf(name, &pid) != kNotOwnDirectory;
}

bool RemoveIfStaleTemporaryDirectory(const char* path) {
  long pid = 0;
  OwnDirectoryKind kind = OwnDirectoryKindOf(FileNamePart(path), &pid);
  if (kind == kNotOwnDirectory || !IsGone(pid)) return false;
  bool links = kind == kLinksDirectory;
  // Looked through first, so that one holding anything else is left whole
  // (someone has put it to use).
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 || !ClearOwnDirectory(fd, links, 0, false)) return false;
  NoteChange();
  fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 || !ClearOwnDirectory(fd, links, 0, true) || rmdir(path) != 0) return false;
  LogMessage(kLogConsole, "Removing %s, left behind by an interrupted run\n", path);
  return true;
}

bool IsStaleTemporary(const char* name) {
  const char* p = nullptr;
  long pid = OwnerOf(name, &p);
  if (pid <= 0) return false;
  const char* end;
  if (*p == 'l') {
    p++;
    end = ".tmp";
  } else {
    end = ".part";
  }
  const char* digits = p;
  while (*p >= '0' && *p <= '9') p++;
  if (p == digits || strcmp(p, end) != 0) return false;
  return IsGone(pid);
}

bool RemoveIfStaleTemporary(const char* path) {
  struct stat st;
  if (!IsStaleTemporary(FileNamePart(path)) || lstat(path, &st) != 0 ||
      !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
    return false;
  LogMessage(kLogConsole, "Removing %s, left behind by an interrupted run\n", path);
  // A symbolic link of the link mode holds no bytes: it simply goes.
  if (S_ISLNK(st.st_mode)) {
    if (!ForceDelete(path))
      LogMessage(kLogConsole, "Error deleting %s: %s\n", path, SystemErrorText());
  } else if (!DeleteToWastebasket(path))
    LogMessage(kLogConsole, "Error deleting %s: %s\n", path, DeleteErrorText());
  return true;
}

FILE* OpenTextFile(const char* path, const char* mode) {
  // A dry run reads a file where its bytes are as the run sees it.
  const char* where = mode[0] == 'r' ? WhereBytesAre(path) : path;
  if (DryRun() && mode[0] != 'r') where = "/dev/null";
  FILE* file = where ? fopen(where, mode) : nullptr;
  if (!where) errno = ENOENT;
  if (!file) {
    RecordError(errno);
    FatalError("Can't open %s for %s: %s", path, mode[0] == 'r' ? "reading" : "writing",
               SystemErrorText());
  }
  return file;
}

const char* HomeDirectory(const char* name) {
  const char* home = getenv("HOME");
  if (!home) FatalError("Can't resolve directory name %s - HOME not set ?", name ? name : "");
  return home;
}

bool FileExists(const char* path, uint32_t size) {
  PlannedLookResult look;
  if (PlannedLook(path, &look)) {
    if (!look.exists) {
      RecordError(ENOENT);
      return false;
    }
    if (size != 0 && look.size != static_cast<int64_t>(size)) return false;
    struct stat backing;
    time_t when = look.backing[0] && stat(look.backing, &backing) == 0 ? backing.st_mtime
                                                                       : time(nullptr);
    g_fileops.last_file_stamp = StampFromTime(when);
    return true;
  }
  struct stat st;
  if (stat(path, &st) != 0) {
    RecordError(errno);
    return false;
  }
  if (size != 0 && st.st_size != static_cast<off_t>(size)) return false;
  g_fileops.last_file_stamp = StampFromTime(st.st_mtime);
  return true;
}

bool CreateDirectory(const char* path) {
  NoteChange();
  char copy[PATH_MAX];
  size_t n = strlen(path);
  if (n >= sizeof copy) {
    RecordError(ENAMETOOLONG);
    return false;
  }
  memcpy(copy, path, n + 1);
  if (n > 1 && copy[n - 1] == '/') copy[n - 1] = 0;
  if (DryRun()) {
    if (ExistsNow(copy, nullptr, nullptr)) {
      RecordError(EEXIST);
      return false;
    }
    JournalMkdir(copy);
    PlanDirectory(copy);
    return true;
  }
  if (mkdir(copy, 0777) != 0) {
    RecordError(errno);
    return false;
  }
  JournalMkdir(copy);
  return true;
}

bool EnsureDirectory(const char* dir, bool create) {
  if (dir[0] == 0) return true;
  size_t n = strlen(dir);
  char probe[PATH_MAX + 2];
  if (n + 2 >= sizeof probe) {
    RecordError(ENAMETOOLONG);
    if (!create) return false;
    FatalError("Cannot make directory %s : %s", dir, SystemErrorText());
  }
  snprintf(probe, sizeof probe, dir[n - 1] == '/' ? "%s." : "%s/.", dir);
  if (!FileExists(probe, 0)) {
    if (!create) return false;
    // The level above first, so that missing levels are made top down.
    // The root "/" has no level above and always exists.
    char level[PATH_MAX + 2];
    memcpy(level, dir, n + 1);
    if (level[n - 1] == '/') level[n - 1] = 0;
    char* last = strrchr(level, '/');
    if (last && last != level) {
      *last = 0;
      EnsureDirectory(level, true);
    }
    LogMessage(kLogConsole, "Making Directory %s\n", dir);
    if (!CreateDirectory(dir)) {
      int error = g_fileops.last_error;
      // Made in the meantime by someone else: as good as made here.
      if (!(error == EEXIST && FileExists(probe, 0))) {
        RecordError(error);
        FatalError("Cannot make directory %s : %s", dir, SystemErrorText());
      }
    }
  }
  return true;
}

bool MakeDirectories(const char* dir) { return EnsureDirectory(dir, true); }

namespace {

// A copy planned by a dry run: journaled as the copy would be, with the
// CRC of the bytes it would copy.
bool PlanCopy(const char* source, const char* target) {
  int64_t size = 0;
  bool dir = false;
  if (!ExistsNow(source, &size, &dir) || dir) {
    RecordError(dir ? EISDIR : ENOENT);
    return false;
  }
  if (ExistsNow(target, nullptr, nullptr)) {
    RecordError(EEXIST);
    return false;
  }
  const char* bytes = WhereBytesAre(source);
  std::string backing = bytes ? bytes : "";
  uint32_t crc = 0;
  bool crc_known = JournalOn() && bytes && CrcOfPath(bytes, &crc);
  struct stat st = {};
  if (bytes) stat(bytes, &st);
  st.st_size = size;
  PendingFile file = {};
  file.from = source;
  JournalCommitted(target, st, false, crc_known, crc, file);
  PlanFile(target, size, backing.empty() ? nullptr : backing.c_str());
  NoteHolder(source, target, crc_known ? &crc : nullptr);
  return true;
}

}  // namespace

// The copy is on disk before it gets its name, so a crash never leaves a
// short file under it.
bool CopyFile(const char* source, const char* target) {
  NoteChange();
  if (DryRun()) return PlanCopy(source, target);
  int in = open(source, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) {
    RecordError(errno);
    return false;
  }
  struct stat st;
  int error = fstat(in, &st) != 0 ? errno : 0;
  if (!error && !S_ISREG(st.st_mode)) error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  if (error) {
    RecordError(error);
    close(in);
    return false;
  }
  // Fail early rather than after copying all the bytes for nothing.
  struct stat existing;
  if (lstat(target, &existing) == 0) {
    RecordError(EEXIST);
    close(in);
    return false;
  }
  PendingFile out;
  if (!BeginFile(target, kNamedTemporary, &out)) {
    close(in);
    return false;
  }
  bool ok = CopyBytes(in, out.fd);
  close(in);
  if (!ok) {
    int error = g_fileops.last_error;
    AbandonFile(&out);
    RecordError(error);
    return false;
  }
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = st.st_mtim;
  futimens(out.fd, times);
  out.from = source;
  if (JournalOn()) out.crc_known = CrcOfFile(out.fd, &out.crc);
  if (CommitFile(&out, kNeverReplace, kFlushNow) != kCommitDone) return false;
  NoteHolder(source, target, out.crc_known ? &out.crc : nullptr);
  return true;
}

bool CopyFileLogged(const char* source, const char* target) {
  LogMessage(kLogVerbose, "Copy %s to %s\n", ShownName(source), ShownName(target));
  return CopyFile(source, target);
}

bool MoveFile(const char* source, const char* target) {
  return RenameNoReplace(source, target);
}

bool ReplaceFile(const char* from, const char* to) {
  NoteChange();
  if (DryRun()) return PlanRename(from, to, true);
  JournalBeforeRename(from, to);
  if (rename(from, to) != 0) {
    RecordError(errno);
    return false;
  }
  return true;
}

bool MakeOwnDirectoryBeside(const char* path, const char* kind, char* dir, size_t size) {
  // What a killed run left here goes before this run adds its own.
  ClearStaleTemporariesBeside(path);
  const char* name = FileNamePart(path);
  int dir_length = static_cast<int>(name - path);
  // A leading dot keeps it out of listings for "*" and out of sight; the
  // process number tells a later run whether its maker still runs.
  int n = snprintf(dir, size, "%.*s.mg-%d-%sXXXXXX", dir_length, path,
                   static_cast<int>(getpid()), kind);
  if (n < 0 || static_cast<size_t>(n) >= size) {
    RecordError(ENAMETOOLONG);
    if (size > 0) dir[0] = 0;
    return false;
  }
  if (DryRun()) {
    memcpy(dir + n - 6, "dryrun", 6);
    PlanDirectory(dir);
    return true;
  }
  if (!mkdtemp(dir)) {
    RecordError(errno);
    dir[0] = 0;
    return false;
  }
  return true;
}

bool MakeTemporaryDirectoryBeside(const char* path, char* dir, size_t size) {
  return MakeOwnDirectoryBeside(path, "", dir, size);
}

bool RemoveDirectory(const char* dir) {
  NoteChange();
  if (DryRun()) {
    PlanGone(dir);
    return true;
  }
  if (rmdir(dir) != 0) {
    RecordError(errno);
    return false;
  }
  return true;
}

bool ForceDelete(const char* path) {
  NoteChange();
  if (DryRun()) {
    if (!ExistsNow(path, nullptr, nullptr)) {
      RecordError(ENOENT);
      return false;
    }
    JournalBeforeDelete(path);
    PlanGone(path);
    return true;
  }
  JournalBeforeDelete(path);
  // Unlinking on Linux does not look at the file's own permission bits.
  if (unlink(path) != 0) {
    RecordError(errno);
    return false;
  }
  return true;
}

void SetHidden(const char* path) {
  if (DryRun()) return;
#ifdef FAT_IOCTL_SET_ATTRIBUTES
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  uint32_t attributes = 0;
  // Other file systems answer ENOTTY: they have no hidden attribute.
  if (ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &attributes) == 0) {
    attributes |= ATTR_HIDDEN;
    ioctl(fd, FAT_IOCTL_SET_ATTRIBUTES, &attributes);
  }
  close(fd);
#else
  (void)path;
#endif
}

bool UniqueNameCandidate(const char* path, int counter, char* candidate) {
  if (counter == 0) {
    snprintf(candidate, kPathSize, "%s", path);
    return true;
  }
  // The extension is looked for in the file-name part only: a dot in a
  // directory name is no extension.
  const char* dot = strrchr(FileNamePart(path), '.');
  char extension[4] = "";
  int insert = static_cast<int>(strlen(path));
  if (dot) {
    snprintf(extension, sizeof extension, "%s", dot + 1);
    insert = static_cast<int>(dot - path);
  }
  int n = snprintf(candidate, kPathSize, "%.*s_%d.%s", insert, path, counter, extension);
  if (n < 0 || n >= kPathSize) {
    RecordError(ENAMETOOLONG);
    return false;
  }
  return true;
}

void MakeUniqueName(char* path) {
  if (!FileExists(path, 0)) return;
  char candidate[kPathSize];
  for (int counter = 1;; ++counter) {
    // Unchanged when no free name fits: a copy to it fails instead of
    // replacing.
    if (!UniqueNameCandidate(path, counter, candidate)) return;
    if (!FileExists(candidate, 0)) break;
  }
  memcpy(path, candidate, strlen(candidate) + 1);
}

namespace {

// Writes the wastebasket's path for |path| to |out| (making the
// wastebasket on first use); returns snprintf's count, |size| or more
// when it does not fit.
int WastebasketPath(const char* path, char* out, size_t size) {
  const char* dir = g_fileops.wastebasket.dir;
  if (!g_fileops.wastebasket_used) {
    MakeDirectories(dir);
    g_fileops.wastebasket_used = true;
  }
  size_t dir_length = strlen(dir);
  bool add_separator = dir_length > 0 && dir[dir_length - 1] != '/';
  return snprintf(out, size, "%s%s%s", dir, add_separator ? "/" : "", FileNamePart(path));
}

// A free name in the wastebasket for |path| in |copy| (kPathSize).  False
// when it does not fit.
bool WastebasketName(const char* path, char* copy) {
  int n = WastebasketPath(path, copy, kPathSize);
  if (n < 0 || n >= kPathSize) {
    RecordError(ENAMETOOLONG);
    return false;
  }
  MakeUniqueName(copy);
  return true;
}

}  // namespace

namespace {

// Keeps |path| as |copy|: a file that has other names already shares its
// bytes, so (like every file with |link|) it gets one more name there,
// which costs nothing; a copy where the file systems differ.
bool KeepAs(const char* path, const char* copy, const struct stat& st, bool link) {
  // A file kept for a twin of identical bytes (|link|) loses nothing if a
  // crash takes the new name: it is flushed with the caller's batch.
  if ((link || st.st_nlink > 1) &&
      CommitLink(kHardLink, path, copy, kNeverReplace, link ? kFlushInBatch : kFlushNow, nullptr))
    return true;
  return CopyFile(path, copy);
}

bool KeepInWastebasket(const char* path, bool link) {
  struct stat st;
  // Only a file's bytes can be kept: a device has none to copy.
  if (!g_fileops.wastebasket.use) return true;
  PlannedLookResult look;
  if (PlannedLook(path, &look)) {
    if (!look.exists || look.dir) return true;
  } else if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
    return true;
  }
  char copy[kPathSize];
  if (WastebasketName(path, copy) && KeepAs(path, copy, st, link)) return true;
  int error = g_fileops.last_error;
  LogMessage(kLogConsole, "Warning: can't copy %s to wastebasket\n", ShownName(path));
  RecordError(error);
  return false;
}

}  // namespace

bool LinkToWastebasket(const char* path) { return KeepInWastebasket(path, true); }

bool CopyToWastebasket(const char* path) { return KeepInWastebasket(path, false); }

bool DeleteToWastebasket(const char* path) {
  g_fileops.failed_copy[0] = 0;
  if (!FileExists(path, 0)) return true;
  struct stat st = {};
  bool dir = false;
  PlannedLookResult look;
  if (PlannedLook(path, &look)) dir = look.dir;
  else dir = lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
  if (dir) {
    RecordError(EISDIR);  // files only: a whole tree is never moved away
    return false;
  }
  if (g_fileops.wastebasket.use) {
    char copy[kPathSize];
    bool named = WastebasketName(path, copy);
    // Within one file system a rename keeps the same copy at no cost.
    if (named && MoveFile(path, copy)) return true;
    // The original goes next, so its copy must be on disk first.
    if (!named || !KeepAs(path, copy, st, false)) {
      // Without its copy the file stays: the wastebasket is the collector's
      // only way back.
      int error = g_fileops.last_error;
      // Named as it was meant to be, even when it did not fit.
      if (named) {
        snprintf(g_fileops.failed_copy, sizeof g_fileops.failed_copy, "%s", copy);
      } else {
        WastebasketPath(path, g_fileops.failed_copy, sizeof g_fileops.failed_copy);
      }
      LogMessage(kLogConsole, "Warning: can't copy %s to wastebasket\n", ShownName(path));
      RecordError(error);
      return false;
    }
  }
  return ForceDelete(path);
}

const char* DeleteErrorText() {
  if (!g_fileops.failed_copy[0]) return SystemErrorText();
  static char text[sizeof g_fileops.failed_copy + 2200];
  snprintf(text, sizeof text, "no copy could be made in the wastebasket as %s: %s",
           ShownName(g_fileops.failed_copy), SystemErrorText());
  return text;
}

bool DeleteBadFile(const char* path) {
  LogMessage(kLogVerbose, "Deleting bad file %s\n", path);
  if (!DeleteToWastebasket(path)) {
    LogMessage(kLogConsole, "Error deleting %s: %s\n", path, DeleteErrorText());
    return false;
  }
  return true;
}

void SetWastebasket(bool use, const char* dir) {
  g_fileops.wastebasket.use = use;
  snprintf(g_fileops.wastebasket.dir, sizeof g_fileops.wastebasket.dir, "%s", dir);
}

bool BackupFile(const char* path) {
  if (!FileExists(path, 0)) return true;
  size_t n = strlen(path);
  char backup[PATH_MAX];
  if (n < 3 || n >= sizeof backup) {
    RecordError(EINVAL);
    return false;
  }
  memcpy(backup, path, n - 3);
  memcpy(backup + n - 3, "bak", 4);
  return CopyFile(path, backup);
}

namespace {

// Sets the modification time of |path| to |times[1]|; the journal's
// record goes first, so that an undo after a kill knows the time.
bool SetModificationTime(const char* path, struct timespec times[2]) {
  NoteChange();
  struct stat before;
  if (DryRun()) {
    if (!ExistsNow(path, nullptr, nullptr)) {
      RecordError(ENOENT);
      return false;
    }
    const char* bytes = WhereBytesAre(path);
    if (!bytes || stat(bytes, &before) != 0) before = {};
    if (times[1].tv_nsec == UTIME_NOW) clock_gettime(CLOCK_REALTIME, &times[1]);
    JournalTime(path, before.st_mtim, times[1]);
    return true;
  }
  if (JournalOn() && stat(path, &before) == 0) {
    // The time of the call, taken here, so that the record names it.
    if (times[1].tv_nsec == UTIME_NOW) clock_gettime(CLOCK_REALTIME, &times[1]);
    JournalTime(path, before.st_mtim, times[1]);
  }
  if (utimensat(AT_FDCWD, path, times, 0) != 0) {
    RecordError(errno);
    return false;
  }
  return true;
}

}  // namespace

bool SetFileTime(const char* path, const FileStamp* stamp) {
  struct timespec times[2];
  StampTimes(stamp, times);
  return SetModificationTime(path, times);
}

bool SetExactFileTime(const char* path, int64_t nanoseconds) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
  times[1].tv_nsec = static_cast<long>(nanoseconds % 1000000000);
  return SetModificationTime(path, times);
}

bool DeleteMovedSource(const char* path) {
  if (SourceHeld(path)) return ForceDelete(path);
  return DeleteToWastebasket(path);
}

// --- output files ----------------------------------------------------------

namespace {

// One output file between OpenOutputFile and CloseOutputFile.
struct OutputFile {
  FILE* stream;          // what the caller writes to
  int fd;                // the temporary (or the device written directly)
  int error;             // errno of the first failed write, 0 = none
  bool direct;           // a device or pipe: no temporary, no rename
  char path[PATH_MAX];   // as the caller named it, for the messages
  char target[PATH_MAX]; // the file that gets replaced (a link resolved)
  PendingFile pending;   // the temporary beside target, unless direct
  OutputFile* next;      // the next open output file
};

// Output files open now, so that a stream can be found again and the
// program's end can remove their temporaries.
struct OutputFilesState {
  OutputFile* open;  // newest first; null when none is open
};
OutputFilesState g_output_files = {nullptr};

ssize_t OutputWrite(void* cookie, const char* bytes, size_t count) {
  OutputFile* f = static_cast<OutputFile*>(cookie);
  // After the first failure nothing more goes out: the file is lost anyway
  // and the error stays the one that counts.
  size_t done = 0;
  while (f->error == 0 && done < count) {
    ssize_t put = write(f->fd, bytes + done, count - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) f->error = put < 0 ? errno : EIO;
    else done += static_cast<size_t>(put);
  }
  if (f->error == 0) return static_cast<ssize_t>(count);
  errno = f->error;
  return -1;
}

// The stream is closed before its descriptor; the descriptor is ours.
int OutputClose(void*) { return 0; }

void Unregister(OutputFile* f) {
  for (OutputFile** p = &g_output_files.open; *p; p = &(*p)->next) {
    if (*p == f) {
      *p = f->next;
      return;
    }
  }
}

}  // namespace

// A run killed while writing leaves its temporaries where output files
// go, which no scan visits: the first output file of a run in a directory
// removes them.
void ClearStaleTemporariesBeside(const char* target) {
  int dir_length = static_cast<int>(FileNamePart(target) - target);
  char dir[PATH_MAX];
  if (dir_length >= static_cast<int>(sizeof dir)) return;
  snprintf(dir, sizeof dir, "%.*s", dir_length, target);
  DIR* listing = opendir(dir_length > 0 ? dir : ".");
  if (!listing) return;  // then the temporary cannot be made there either
  struct stat st;
  bool cleared = fstat(dirfd(listing), &st) != 0;
  DirectoryId id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  int known = g_fileops.cleared_count;
  const int capacity = static_cast<int>(sizeof g_fileops.cleared / sizeof g_fileops.cleared[0]);
  for (int i = 0; !cleared && i < known && i < capacity; i++)
    cleared = g_fileops.cleared[i].device == id.device && g_fileops.cleared[i].inode == id.inode;
  if (!cleared) {
    g_fileops.cleared[known % capacity] = id;
    g_fileops.cleared_count = known + 1;
    while (const struct dirent* entry = readdir(listing)) {
      if (strncmp(entry->d_name, ".mg-", 4) != 0) continue;
      char path[PATH_MAX];
      if (snprintf(path, sizeof path, "%s%s", dir, entry->d_name) < static_cast<int>(sizeof path) &&
          !RemoveIfStaleTemporary(path))
        RemoveIfStaleTemporaryDirectory(path);
    }
  }
  closedir(listing);
}

namespace {

// Null with the error in |*error| when the file cannot be opened.
OutputFile* OpenOutput(const char* path, bool append, int* error) {
  OutputFile* f = static_cast<OutputFile*>(calloc(1, sizeof(OutputFile)));
  if (!f) {
    *error = ENOMEM;
    return nullptr;
  }
  f->fd = -1;
  f->pending.fd = -1;
  *error = 0;
  if (snprintf(f->path, sizeof f->path, "%s", path) >= static_cast<int>(sizeof f->path))
    *error = ENAMETOOLONG;
  snprintf(f->target, sizeof f->target, "%s", path);
  // A link keeps pointing at the new file: the file it names is replaced.
  struct stat st;
  bool exists = !*error && stat(path, &st) == 0;
  PlannedLookResult look;
  if (!*error && PlannedLook(path, &look)) {
    exists = look.exists;
    st = {};
    st.st_mode = look.dir ? S_IFDIR : S_IFREG;
  }
  struct stat link;
  if (!*error && !DryRun() && lstat(path, &link) == 0 && S_ISLNK(link.st_mode)) {
    char resolved[PATH_MAX];
    if (realpath(path, resolved)) snprintf(f->target, sizeof f->target, "%s", resolved);
  }
  if (!*error && exists && S_ISDIR(st.st_mode)) *error = EISDIR;
  if (!*error && exists && !S_ISREG(st.st_mode) && !DryRun()) {
    f->direct = true;
    f->fd = open(path, O_WRONLY | O_CLOEXEC | (append ? O_APPEND : O_TRUNC));
    if (f->fd < 0) *error = errno;
  } else if (!*error) {
    ClearStaleTemporariesBeside(f->target);
    if (!BeginFile(f->target, kNamedTemporary, &f->pending)) {
      *error = g_fileops.last_error;
    } else {
      f->fd = f->pending.fd;
      // The new file keeps the old one's permissions.
      if (exists && !DryRun()) fchmod(f->fd, st.st_mode & 07777);
    }
    if (!*error && exists && append) {
      const char* bytes = WhereBytesAre(path);
      int old = bytes ? open(bytes, O_RDONLY | O_CLOEXEC) : -1;
      if (old < 0 || !CopyBytes(old, f->fd)) *error = old < 0 ? errno : g_fileops.last_error;
      if (old >= 0) close(old);
    }
  }
  if (!*error) {
    cookie_io_functions_t functions = {nullptr, OutputWrite, nullptr, OutputClose};
    f->stream = fopencookie(f, "w", functions);
    if (!f->stream) *error = errno ? errno : ENOMEM;
  }
  if (*error) {
    if (f->direct && f->fd >= 0) close(f->fd);
    if (!f->direct) AbandonFile(&f->pending);
    free(f);
    return nullptr;
  }
  // Large blocks: a havelist of a big database is written in few calls.
  setvbuf(f->stream, nullptr, _IOFBF, 1 << 16);
  f->next = g_output_files.open;
  g_output_files.open = f;
  return f;
}

FILE* OpenOrEnd(const char* path, const char* purpose, bool append) {
  int error = 0;
  OutputFile* f = OpenOutput(path, append, &error);
  if (f) return f->stream;
  RecordError(error);
  FatalError("Can't open %s for %s: %s", path, purpose, SystemErrorText());
}

}  // namespace

FILE* OpenOutputFile(const char* path, const char* purpose) {
  return OpenOrEnd(path, purpose, false);
}

FILE* OpenAppendedOutputFile(const char* path, const char* purpose) {
  return OpenOrEnd(path, purpose, true);
}

FILE* TryOpenOutputFile(const char* path) {
  int error = 0;
  OutputFile* f = OpenOutput(path, false, &error);
  if (f) return f->stream;
  RecordError(error);
  return nullptr;
}

void CloseOutputFile(FILE* file) {
  OutputFile* f = g_output_files.open;
  while (f && f->stream != file) f = f->next;
  if (!f) {
    fclose(file);  // not one of ours
    return;
  }
  Unregister(f);
  int error = 0;
  if (fflush(f->stream) != 0 || ferror(f->stream)) error = f->error ? f->error : EIO;
  fclose(f->stream);
  if (!error && f->error) error = f->error;
  NoteChange();
  if (f->direct) {
    if (close(f->fd) != 0 && !error) error = errno;
  } else if (error) {
    AbandonFile(&f->pending);
  } else if ((f->pending.output = true, CommitFile(&f->pending, kReplace, kFlushNow)) !=
             kCommitDone) {
    error = g_fileops.last_error;
  }
  if (!error) {
    free(f);
    return;
  }
  RecordError(error);
  char path[PATH_MAX];
  snprintf(path, sizeof path, "%s", f->path);
  free(f);
  FatalError("Can't write %s: %s", path, SystemErrorText());
}

void DiscardOutputFiles() {
  while (OutputFile* f = g_output_files.open) {
    g_output_files.open = f->next;
    // Whatever is still buffered is dropped, not written.
    if (f->error == 0) f->error = ECANCELED;
    fclose(f->stream);
    if (f->direct) close(f->fd);
    else AbandonFile(&f->pending);
    free(f);
  }
}
