// Source files kept open for the kernel to copy from, target files written
// under a temporary name, and batched flushes of the written file systems.
#include "platform/safeio.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <linux/fs.h>

#include <vector>

#include "core/crc32.h"
#include "platform/commit.h"
#include "platform/fileops.h"
#include "platform/internal.h"

namespace {

constexpr int kMaxFileSystems = 16;

// One file system that targets were written to.
struct WrittenFileSystem {
  dev_t device;  // st_dev of the files written there
  int fd;        // an open directory on it, for syncfs
  bool dirty;    // written since the last flush
};

// Process-wide state of this module.
struct SafeIoState {
  WrittenFileSystem systems[kMaxFileSystems];  // file systems seen so far
  int system_count;                            // entries in use
  bool overflow;  // a file system did not fit the table: flush them all
  dev_t no_clone[kMaxFileSystems];  // file systems that refused a clone
  int no_clone_count;               // entries of no_clone in use
  bool early_writeback;             // written bytes start for the disk at once
  const SourceFile* current;        // the source file open now, or null
  char current_path[PATH_MAX];      // its path
};
SafeIoState g_safeio;

}  // namespace

bool DirectoryOf(const char* path, char* dir, size_t size) {
  const char* slash = strrchr(path, '/');
  int n = slash ? static_cast<int>(slash - path) : 0;
  int written = n == 0 ? snprintf(dir, size, "%s", slash ? "/" : ".")
                       : snprintf(dir, size, "%.*s", n, path);
  return written >= 0 && static_cast<size_t>(written) < size;
}

namespace {

// Remembers the file system of |device|, opening |path|'s directory the
// first time.
void NoteDevice(dev_t device, const char* path) {
  for (int i = 0; i < g_safeio.system_count; i++) {
    if (g_safeio.systems[i].device == device) {
      g_safeio.systems[i].dirty = true;
      return;
    }
  }
  if (g_safeio.system_count == kMaxFileSystems) {
    g_safeio.overflow = true;
    return;
  }
  char dir[PATH_MAX];
  int fd = DirectoryOf(path, dir, sizeof dir) ? open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
  if (fd < 0) {
    g_safeio.overflow = true;  // sync() then covers it
    return;
  }
  WrittenFileSystem& system = g_safeio.systems[g_safeio.system_count++];
  system.device = device;
  system.fd = fd;
  system.dirty = true;
}

// Makes |out| a clone of the whole of |in| where the file system can share
// blocks (no bytes are copied).  False, with nothing changed, elsewhere.
// Whether the file system of |device| has refused to clone before: it
// will again, so the attempt is not worth a system call per file.
bool CloneRefused(dev_t device) {
  for (int i = 0; i < g_safeio.no_clone_count; i++) {
    if (g_safeio.no_clone[i] == device) return true;
  }
  return false;
}

void RememberCloneRefused(dev_t device) {
  if (g_safeio.no_clone_count < kMaxFileSystems)
    g_safeio.no_clone[g_safeio.no_clone_count++] = device;
}

bool CloneFile(int in, int out) {
#ifdef FICLONE
  return ioctl(out, FICLONE, in) == 0;
#else
  (void)in;
  (void)out;
  return false;
#endif
}

}  // namespace

uint32_t OpenSourceFile(const char* path, SourceFile* file) {
  *file = SourceFile{-1, nullptr, 0, false, 0, 0};
  g_safeio.current = file;
  snprintf(g_safeio.current_path, sizeof g_safeio.current_path, "%s", path);
  uint32_t count = 0;
  if (TakeReadAhead(path, file, &count)) return count;
  int fd = OpenAndReadWholeFile(path, &g_file_buffer.data, &g_file_buffer.capacity, &count);
  if (fd < 0) return 0;
  if (count == 0) {
    close(fd);
    return 0;
  }
  file->fd = fd;
  file->data = g_file_buffer.data;
  file->size = count;
  return file->size;
}

void CloseSourceFile(SourceFile* file) {
  if (g_safeio.current == file) g_safeio.current = nullptr;
  if (file->fd >= 0) close(file->fd);
  if (file->slot > 0) ReleaseReadAhead(file->slot - 1);
  *file = SourceFile{-1, nullptr, 0, false, 0, 0};
}

FileIdentity IdentityOfFile(int fd, const char* path) {
  FileIdentity id = {false, 0, 0, 0, 0, 0};
  struct stat st;
  if (fd >= 0 ? fstat(fd, &st) != 0 : stat(path, &st) != 0) return id;
  id = {true,
        static_cast<uint64_t>(st.st_dev),
        static_cast<uint64_t>(st.st_ino),
        static_cast<int64_t>(st.st_size),
        static_cast<int64_t>(st.st_mtim.tv_sec),
        static_cast<int64_t>(st.st_mtim.tv_nsec)};
  return id;
}

bool StillSameFile(const char* path, const FileIdentity& read) {
  struct stat st;
  if (!read.known) return false;
  if (stat(path, &st) != 0) {
    RecordError(errno);
    return false;
  }
  return static_cast<uint64_t>(st.st_dev) == read.device &&
         static_cast<uint64_t>(st.st_ino) == read.inode &&
         static_cast<int64_t>(st.st_size) == read.size &&
         static_cast<int64_t>(st.st_mtim.tv_sec) == read.mtime_sec &&
         static_cast<int64_t>(st.st_mtim.tv_nsec) == read.mtime_nsec;
}

namespace {

// A target write planned by a dry run: journaled as the write would be.
bool PlanWrite(const char* path, const SourceFile* source, const unsigned char* bytes,
               uint32_t count, const FileStamp* stamp) {
  const SourceFile* open_source = g_safeio.current;
  bool exact = source && source == open_source && count == source->size;
  PendingFile file = {};
  file.from = open_source && (source == open_source || bytes == open_source->data)
                  ? g_safeio.current_path
                  : nullptr;
  file.crc_known = true;
  file.crc = source && source->sum_known && count == source->size ? source->sum
                                                                  : Crc32(bytes, count);
  struct stat st = {};
  st.st_size = count;
  struct timespec times[2];
  StampTimes(stamp, times);
  if (times[1].tv_nsec == UTIME_NOW) clock_gettime(CLOCK_REALTIME, &times[1]);
  st.st_mtim = times[1];
  JournalCommitted(path, st, ExistsNow(path, nullptr, nullptr), true, file.crc, file);
  PlanFile(path, count, exact ? g_safeio.current_path : nullptr);
  if (!exact) PlanFileCrc(path, file.crc);
  if (exact) NoteHolder(g_safeio.current_path, path, file.crc_known ? &file.crc : nullptr);
  return true;
}

}  // namespace

bool WriteFileSafely(const char* path, const SourceFile* source,
                     const unsigned char* bytes, uint32_t count,
                     const FileStamp* stamp) {
  NoteChange();
  if (DryRun()) return PlanWrite(path, source, bytes, count, stamp);
  // An unnamed file gets its name only when complete: nothing to clean up
  // after a crash, and cheaper than a temporary name and a rename.
  PendingFile file;
  if (!BeginFile(path, kUnnamedIfPossible, &file))
    return WriteFailed(g_fileops.last_error, "Can't create file", path, nullptr);
  struct stat st;
  bool have_device = fstat(file.fd, &st) == 0;
  // A clone shares the source's blocks; it fits only the whole file.
  bool try_clone = source && source->fd >= 0 && count == source->size &&
                   !(have_device && CloneRefused(st.st_dev));
  bool cloned = try_clone && CloneFile(source->fd, file.fd);
  if (try_clone && !cloned && have_device && (errno == EOPNOTSUPP || errno == ENOTTY))
    RememberCloneRefused(st.st_dev);
  if (!cloned && !WriteAll(file.fd, bytes, count))
    return WriteFailed(g_fileops.last_error, "Write error", path, &file);
  // Only a hint: the flush that counts is SyncWrittenFileSystems.
  if (!cloned && g_safeio.early_writeback) sync_file_range(file.fd, 0, count, SYNC_FILE_RANGE_WRITE);
  struct timespec times[2];
  StampTimes(stamp, times);
  futimens(file.fd, times);  // a file system without times still gets the data
  // The journal names the bytes' source; a source written whole and
  // unchanged is held by this target.
  const SourceFile* open_source = g_safeio.current;
  bool from_source = open_source && (source == open_source || bytes == open_source->data);
  bool exact = source && source == open_source && count == source->size;
  if (source && source->sum_known && count == source->size) {
    file.crc = source->sum;
    file.crc_known = true;
  } else if (JournalOn()) {
    file.crc = Crc32(bytes, count);
    file.crc_known = true;
  }
  if (from_source) file.from = g_safeio.current_path;
  CommitStep step = CommitFile(&file, kReplace, kFlushInBatch);
  if (step != kCommitDone)
    return WriteFailed(g_fileops.last_error, CommitFailure(step), path, nullptr);
  if (exact) NoteHolder(g_safeio.current_path, path, file.crc_known ? &file.crc : nullptr);
  return true;
}

void NoteWrittenDevice(bool known, dev_t device, const char* path) {
  if (known) {
    NoteDevice(device, path);
  } else {
    g_safeio.overflow = true;
  }
}

void ResetSafeIoState() {
  for (int i = 0; i < g_safeio.system_count; i++) close(g_safeio.systems[i].fd);
  g_safeio = SafeIoState{};
}

void SetEarlyWriteback(bool on) { g_safeio.early_writeback = on; }

void NoteWrittenFile(const char* path) {
  struct stat st;
  if (stat(path, &st) == 0) {
    NoteDevice(st.st_dev, path);
  } else {
    g_safeio.overflow = true;
  }
}

bool SyncWrittenFileSystems() {
  // Sources are deleted after this: their records go to disk with it.
  JournalSync();
  bool ok = true;
  if (g_safeio.overflow) {
    sync();
    g_safeio.overflow = false;
    for (int i = 0; i < g_safeio.system_count; i++) g_safeio.systems[i].dirty = false;
    return true;
  }
  for (int i = 0; i < g_safeio.system_count; i++) {
    WrittenFileSystem& system = g_safeio.systems[i];
    if (!system.dirty) continue;
    if (syncfs(system.fd) != 0) {
      RecordError(errno);
      ok = false;
      continue;  // stays dirty: the next flush tries again
    }
    system.dirty = false;
  }
  return ok;
}

bool ChecksumFile(const char* path, uint32_t (*sum)(uint32_t, const void*, size_t),
                  uint32_t* result) {
  // A dry run's file written from memory: its CRC-32 was planned with it.
  if (sum == Crc32Continue && PlannedCrc(path, result)) return true;
  const char* where = WhereBytesAre(path);
  if (!where) {
    LogReadFailure(path, kReadOpen, ENOENT);
    return false;
  }
  int fd = open(where, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    LogReadFailure(path, kReadOpen, errno);
    return false;
  }
  unsigned char block[64 * 1024];
  uint32_t value = 0;
  for (;;) {
    ssize_t got = read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      LogReadFailure(path, kReadBytes, errno);
      close(fd);
      return false;
    }
    if (got == 0) break;
    value = sum(value, block, static_cast<size_t>(got));
  }
  close(fd);
  *result = value;
  return true;
}

bool SameFile(const char* a, const char* b) {
  PlannedLookResult look;
  if (PlannedLook(a, &look) || PlannedLook(b, &look)) return false;
  struct stat sa, sb;
  if (stat(a, &sa) != 0 || stat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool SameDirectoryEntry(const char* source, const char* target) {
  struct stat file_a, file_b;
  if (lstat(source, &file_a) != 0 || stat(target, &file_b) != 0) return false;
  // A symbolic link as the source: removing it removes only the link.
  if (S_ISLNK(file_a.st_mode)) return false;
  if (file_a.st_dev != file_b.st_dev || file_a.st_ino != file_b.st_ino) return false;
  if (file_a.st_nlink < 2) return true;
  char dir_a[PATH_MAX], dir_b[PATH_MAX];
  struct stat parent_a, parent_b;
  if (!DirectoryOf(source, dir_a, sizeof dir_a) || !DirectoryOf(target, dir_b, sizeof dir_b) ||
      stat(dir_a, &parent_a) != 0 || stat(dir_b, &parent_b) != 0)
    return true;
  return parent_a.st_dev == parent_b.st_dev && parent_a.st_ino == parent_b.st_ino;
}

std::vector<DirectoryId> EnclosingDirectories(const char* path) {
  std::vector<DirectoryId> ids;
  char probe[PATH_MAX];
  if (snprintf(probe, sizeof probe, "%s", path) >= static_cast<int>(sizeof probe)) return ids;
  char level[PATH_MAX];
  while (!realpath(probe, level)) {
    char* slash = strrchr(probe, '/');
    if (!slash) return ids;
    if (slash == probe) {
      if (probe[1] == 0) return ids;
      probe[1] = 0;
    } else {
      *slash = 0;
    }
  }
  // Canonical: each level above is the text in front of the last separator.
  for (;;) {
    struct stat st;
    if (stat(level, &st) == 0) ids.push_back(DirectoryId{st.st_dev, st.st_ino});
    char* slash = strrchr(level, '/');
    if (!slash || (slash == level && level[1] == 0)) return ids;
    if (slash == level) {
      level[1] = 0;
    } else {
      *slash = 0;
    }
  }
}

bool PathWithin(const char* inner, const char* outer) {
  struct stat place;
  if (stat(outer, &place) != 0 || !S_ISDIR(place.st_mode)) return false;
  for (const DirectoryId& level : EnclosingDirectories(inner))
    if (level.device == place.st_dev && level.inode == place.st_ino) return true;
  return false;
}

bool IsRegularFile(const char* path) {
  PlannedLookResult look;
  if (PlannedLook(path, &look)) return look.exists && !look.dir;
  struct stat st;
  return lstat(path, &st) == 0 && S_ISREG(st.st_mode);
}

int64_t FileSizeAt(const char* path) {
  PlannedLookResult look;
  if (PlannedLook(path, &look)) {
    if (look.exists) return look.size;
    RecordError(ENOENT);
    return -1;
  }
  struct stat st;
  if (stat(path, &st) != 0) {
    RecordError(errno);
    return -1;
  }
  return static_cast<int64_t>(st.st_size);
}

bool LinkLeadsInto(const char* path, const DirectoryId* dirs, int count) {
  char level[PATH_MAX];
  if (!realpath(path, level)) return false;
  // Canonical: each parent is the text in front of the last separator.
  for (;;) {
    char* slash = strrchr(level, '/');
    if (!slash) return false;
    if (slash == level) {
      if (level[1] == 0) return false;
      level[1] = 0;
    } else {
      *slash = 0;
    }
    struct stat st;
    if (stat(level, &st) != 0) return false;
    for (int i = 0; i < count; i++) {
      if (dirs[i].device == static_cast<uint64_t>(st.st_dev) &&
          dirs[i].inode == static_cast<uint64_t>(st.st_ino))
        return true;
    }
  }
}
