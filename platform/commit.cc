// Files written under a temporary beside their target and named when
// complete (see commit.h for the policy).
#include "platform/commit.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <linux/fs.h>

#include "platform/internal.h"

namespace {

// Process-wide state of this module.
struct CommitState {
  bool no_unnamed_files;  // unnamed files cannot be named here (no /proc,
                          // say): named temporaries from then on
};
CommitState g_commit = {false};

// Opens an unnamed file in the directory of |path|, or -1 where the file
// system has none.  Readable too: should it not be nameable, its bytes
// are copied to a named temporary.
int OpenUnnamedBeside(const char* path) {
  char dir[PATH_MAX];
  if (!DirectoryOf(path, dir, sizeof dir)) return -1;
  int fd = open(dir, O_RDWR | O_TMPFILE | O_CLOEXEC, 0666);
  if (fd < 0) RecordError(errno);
  return fd;
}

// Makes a link to |from| under a free temporary name beside |path| (into
// |temp|, PATH_MAX bytes) with |make| (0 or -1 with errno, as link and
// symlink answer).  Returns 0, or the error number.
template <typename Make>
int LinkUnderTemporary(const char* path, char* temp, Make make) {
  static unsigned counter = 0;
  int dir_length = static_cast<int>(FileNamePart(path) - path);
  for (int attempt = 0; attempt < 1000; attempt++) {
    if (snprintf(temp, PATH_MAX, "%.*s.mg-%d-l%u.tmp", dir_length, path,
                 static_cast<int>(getpid()), ++counter) >= PATH_MAX)
      return ENAMETOOLONG;
    if (make(temp) == 0) return 0;
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// Names the temporary link |temp| |path|: in one rename over an old file
// with |replace|, else only when the name is free.  Returns 0, or the
// error number (the temporary is then gone).
int NameTemporaryLink(const char* temp, const char* path, bool replace) {
  bool named = replace ? rename(temp, path) == 0 : RenameNoReplace(temp, path);
  if (named) return 0;
  int error = replace ? errno : g_fileops.last_error;
  unlink(temp);
  return error;
}

// Gives the unnamed file |fd| the name |path|; an old file there is
// replaced only with |replace|.  Returns 0, or the error number.
int LinkUnnamed(int fd, const char* path, bool replace) {
  char proc[64];
  snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  if (linkat(AT_FDCWD, proc, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno != EEXIST || !replace) return errno;
  // An old file stands there: link under a free temporary name, then
  // rename that over the old file in one step.
  char temp[PATH_MAX];
  int error = LinkUnderTemporary(path, temp, [&](const char* name) {
    return linkat(AT_FDCWD, proc, AT_FDCWD, name, AT_SYMLINK_FOLLOW);
  });
  return error ? error : NameTemporaryLink(temp, path, true);
}

// Puts the directory entries made in the directory of |path| on disk.
int FlushDirectoryOf(const char* path) {
  char dir[PATH_MAX];
  if (!DirectoryOf(path, dir, sizeof dir)) return ENAMETOOLONG;
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = fsync(fd) == 0 ? 0 : errno;
  close(fd);
  return error;
}

// A clone of |from| committed as |target|.  Returns 0, or the error number.
int CommitClone(const char* from, const char* target, CommitName name, CommitFlush flush,
                const FileStamp* stamp) {
  int in = open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  PendingFile file;
  if (!BeginFile(target, kUnnamedIfPossible, &file)) {
    close(in);
    return g_fileops.last_error;
  }
#ifdef FICLONE
  int error = ioctl(file.fd, FICLONE, in) == 0 ? 0 : errno;
#else
  int error = EOPNOTSUPP;
#endif
  close(in);
  if (error) {
    AbandonFile(&file);
    return error;
  }
  struct timespec times[2];
  StampTimes(stamp, times);
  futimens(file.fd, times);
  return CommitFile(&file, name, flush) == kCommitDone ? 0 : g_fileops.last_error;
}

// The errors of a file system (or a system without /proc) on which an
// unnamed file cannot get a name at all.
bool CannotNameUnnamed(int error) {
  return error == ENOENT || error == EPERM || error == EOPNOTSUPP || error == EXDEV ||
         error == EINVAL;
}

// The unnamed |file| moves to a named temporary beside its target, bytes
// and modification time.  False with the error recorded and |file| closed.
bool MoveToNamedTemporary(PendingFile* file) {
  int unnamed = file->fd;
  struct stat st;
  bool have_times = fstat(unnamed, &st) == 0;
  file->fd = CreateTemporaryBeside(file->target, file->temp, sizeof file->temp);
  file->unnamed = false;
  bool ok = file->fd >= 0;
  if (ok && lseek(unnamed, 0, SEEK_SET) != 0) {
    RecordError(errno);
    ok = false;
  }
  if (ok) ok = CopyBytes(unnamed, file->fd);
  if (ok && have_times) {
    struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    futimens(file->fd, times);
  }
  int error = g_fileops.last_error;
  close(unnamed);
  if (!ok) {
    AbandonFile(file);
    RecordError(error);
  }
  return ok;
}

CommitStep Failed(PendingFile* file, CommitStep step, int error);

// A commit planned by a dry run: the file in memory is measured and
// journaled, and the overlay has it under its name.
CommitStep PlanCommit(PendingFile* file, CommitName name) {
  bool replaced = ExistsNow(file->target, nullptr, nullptr);
  if (replaced && name == kNeverReplace) return Failed(file, kCommitName, EEXIST);
  struct stat st = {};
  fstat(file->fd, &st);
  uint32_t crc = file->crc;
  bool crc_known = file->crc_known || CrcOfFile(file->fd, &crc);
  JournalCommitted(file->target, st, replaced, crc_known, crc, *file);
  PlanFile(file->target, st.st_size, nullptr);
  if (crc_known) PlanFileCrc(file->target, crc);
  close(file->fd);
  file->fd = -1;
  return kCommitDone;
}

// A link planned by a dry run.
bool PlanLink(LinkKind kind, const char* from, const char* target, CommitName name) {
  int64_t size = 0;
  if (kind != kSymbolicLink && !ExistsNow(from, &size, nullptr)) {
    RecordError(ENOENT);
    return false;
  }
  if (name == kNeverReplace && ExistsNow(target, nullptr, nullptr)) {
    RecordError(EEXIST);
    return false;
  }
  JournalLink(kind, from, target);
  PlanFile(target, size, kind == kSymbolicLink ? nullptr : WhereBytesAre(from));
  if (kind != kSymbolicLink) NoteHolder(from, target, nullptr);
  return true;
}

// A failed commit: the temporary goes, |error| is kept.
CommitStep Failed(PendingFile* file, CommitStep step, int error) {
  AbandonFile(file);
  RecordError(error);
  return step;
}

}  // namespace

bool BeginFile(const char* target, TemporaryKind kind, PendingFile* file) {
  file->fd = -1;
  file->unnamed = false;
  file->temp[0] = 0;
  file->crc_known = false;
  file->crc = 0;
  file->from = nullptr;
  file->output = false;
  if (snprintf(file->target, sizeof file->target, "%s", target) >=
      static_cast<int>(sizeof file->target)) {
    RecordError(ENAMETOOLONG);
    return false;
  }
  if (DryRun()) {
    // Nothing goes to disk: the bytes go to memory, to be measured.
    file->fd = memfd_create("marigold-dry-run", MFD_CLOEXEC);
    file->unnamed = true;
    if (file->fd < 0) RecordError(errno);
    return file->fd >= 0;
  }
  if (kind == kUnnamedIfPossible && !g_commit.no_unnamed_files) {
    file->fd = OpenUnnamedBeside(target);
    file->unnamed = file->fd >= 0;
  }
  if (!file->unnamed) file->fd = CreateTemporaryBeside(target, file->temp, sizeof file->temp);
  return file->fd >= 0;
}

CommitStep CommitFile(PendingFile* file, CommitName name, CommitFlush flush) {
  if (DryRun()) return PlanCommit(file, name);
  // The journal says whether an old file was replaced.
  struct stat old;
  bool replaced = JournalOn() && name == kReplace && lstat(file->target, &old) == 0;
  if (flush == kFlushNow && fsync(file->fd) != 0) return Failed(file, kCommitFlush, errno);
  struct stat st = {};
  bool have_device = flush == kFlushInBatch && fstat(file->fd, &st) == 0;
  if (file->unnamed) {
    int error = LinkUnnamed(file->fd, file->target, name == kReplace);
    if (error != 0 && CannotNameUnnamed(error)) {
      g_commit.no_unnamed_files = true;
      if (!MoveToNamedTemporary(file)) return kCommitName;
      return CommitFile(file, name, flush);
    }
    if (error != 0) return Failed(file, kCommitName, error);
    if (JournalOn()) {
      struct stat done = {};
      fstat(file->fd, &done);
      uint32_t crc = file->crc;
      bool crc_known = file->crc_known || CrcOfFile(file->fd, &crc);
      JournalCommitted(file->target, done, replaced, crc_known, crc, *file);
    }
    int fd = file->fd;
    file->fd = -1;
    // Named already: a close that fails takes the new file away again.
    if (close(fd) != 0) {
      error = errno;
      unlink(file->target);
      RecordError(error);
      return kCommitClose;
    }
  } else {
    int fd = file->fd;
    file->fd = -1;
    // Looked at before the close; written once the file has its name.
    struct stat done = {};
    bool journal = JournalOn() && fstat(fd, &done) == 0;
    uint32_t crc = file->crc;
    bool crc_known = file->crc_known;
    if (journal && !crc_known) crc_known = CrcOfFile(fd, &crc);
    if (close(fd) != 0) {
      int error = errno;
      unlink(file->temp);
      RecordError(error);
      return kCommitClose;
    }
    bool named = name == kNeverReplace ? RenameNoReplace(file->temp, file->target)
                                       : rename(file->temp, file->target) == 0;
    if (!named) {
      int error = name == kNeverReplace ? g_fileops.last_error : errno;
      unlink(file->temp);
      RecordError(error);
      return kCommitName;
    }
    if (journal) JournalCommitted(file->target, done, replaced, crc_known, crc, *file);
  }
  if (flush == kFlushInBatch) NoteWrittenDevice(have_device, st.st_dev, file->target);
  return kCommitDone;
}

bool CommitLink(LinkKind kind, const char* from, const char* target, CommitName name,
                CommitFlush flush, const FileStamp* stamp) {
  NoteChange();
  if (DryRun()) return PlanLink(kind, from, target, name);
  int error = 0;
  if (kind == kCloneLink) {
    error = CommitClone(from, target, name, flush, stamp);
  } else {
    char temp[PATH_MAX];
    error = LinkUnderTemporary(target, temp, [&](const char* link_name) {
      return kind == kHardLink ? linkat(AT_FDCWD, from, AT_FDCWD, link_name, AT_SYMLINK_FOLLOW)
                               : symlink(from, link_name);
    });
    if (!error) error = NameTemporaryLink(temp, target, name == kReplace);
    if (!error && flush == kFlushNow) {
      error = FlushDirectoryOf(target);
      // A new name not known to be on disk goes again; a replaced old
      // file is gone either way, so the link stays.
      if (error && name == kNeverReplace) unlink(target);
    }
    if (!error && flush == kFlushInBatch) {
      struct stat st;
      bool known = lstat(target, &st) == 0;
      NoteWrittenDevice(known, st.st_dev, target);
    }
  }
  if (error) {
    RecordError(error);
    return false;
  }
  JournalLink(kind, from, target);
  // A hard link or a clone holds the source's exact bytes.
  if (kind != kSymbolicLink) NoteHolder(from, target, nullptr);
  return true;
}

void ResetCommitState() { g_commit = CommitState{false}; }

void AbandonFile(PendingFile* file) {
  if (file->fd >= 0) close(file->fd);
  file->fd = -1;
  if (!file->unnamed && file->temp[0]) unlink(file->temp);
  file->temp[0] = 0;
}
