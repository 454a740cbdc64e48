// Source files kept open for the kernel to copy from, target files written
// under a temporary name, and batched flushes of the written file systems.
#include "platform/safeio.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <linux/fs.h>

#include "core/log.h"
#include "core/pool.h"
#include "platform/fileops.h"

namespace {

constexpr size_t kBufferStep = 65536;  // growth of the shared file buffer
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
  bool no_unnamed_files;  // unnamed files cannot be named here: use
                          // temporary names instead
};
SafeIoState g_safeio;

void RecordError(int error) { g_fileops.last_error = error; }

// Reads the rest of |fd| into the shared file buffer the way
// ReadWholeFile does (64 KB steps, three line feeds and a zero behind).
// Returns the bytes read, or -1 after a read error.
int64_t ReadIntoBuffer(int fd, size_t size) {
  size_t needed = size + 10;
  if (g_file_buffer.capacity < needed) {
    if (g_file_buffer.capacity > 0 && g_file_buffer.data) RawFree(g_file_buffer.data);
    size_t grown = g_file_buffer.capacity;
    while (grown < needed) grown += kBufferStep;
    g_file_buffer.data = static_cast<unsigned char*>(RawAlloc(grown));
    g_file_buffer.capacity = grown;
  }
  size_t done = 0;
  while (done < size) {
    ssize_t got = read(fd, g_file_buffer.data + done, size - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      RecordError(errno);
      return -1;
    }
    if (got == 0) break;  // the file shrank since it was measured
    done += static_cast<size_t>(got);
  }
  memcpy(g_file_buffer.data + done, "\n\n\n", 4);
  return static_cast<int64_t>(done);
}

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
  const char* slash = strrchr(path, '/');
  int n = slash ? static_cast<int>(slash - path) : 0;
  if (n == 0) {
    snprintf(dir, sizeof dir, "%s", slash ? "/" : ".");
  } else {
    snprintf(dir, sizeof dir, "%.*s", n, path);
  }
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    g_safeio.overflow = true;  // sync() then covers it
    return;
  }
  WrittenFileSystem& system = g_safeio.systems[g_safeio.system_count++];
  system.device = device;
  system.fd = fd;
  system.dirty = true;
}

// Writes |count| bytes from |bytes| to |fd|.  False with the error recorded.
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

// Makes |out| a clone of the whole of |in| where the file system can share
// blocks (no bytes are copied).  False, with nothing changed, elsewhere.
bool CloneFile(int in, int out) {
#ifdef FICLONE
  return ioctl(out, FICLONE, in) == 0;
#else
  (void)in;
  (void)out;
  return false;
#endif
}

// Opens an unnamed file in the directory of |path|, or -1 where the file
// system has none.
int OpenUnnamedBeside(const char* path) {
  char dir[PATH_MAX];
  const char* slash = strrchr(path, '/');
  int n = slash ? static_cast<int>(slash - path) : 0;
  if (n == 0) {
    snprintf(dir, sizeof dir, "%s", slash ? "/" : ".");
  } else if (snprintf(dir, sizeof dir, "%.*s", n, path) >= static_cast<int>(sizeof dir)) {
    return -1;
  }
  int fd = open(dir, O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
  if (fd < 0) RecordError(errno);
  return fd;
}

// Gives the unnamed file |fd| the name |path|, replacing an old file there.
// Returns 0, or the error number.
int LinkUnnamed(int fd, const char* path) {
  char proc[64];
  snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  if (linkat(AT_FDCWD, proc, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno != EEXIST) return errno;
  // An old file stands there: link under a free temporary name, then
  // rename that over the old file in one step.
  static unsigned counter = 0;
  const char* slash = strrchr(path, '/');
  int dir_length = slash ? static_cast<int>(slash - path) + 1 : 0;
  char temp[PATH_MAX];
  for (int attempt = 0; attempt < 1000; attempt++) {
    if (snprintf(temp, sizeof temp, "%.*s.mg-%d-l%u.tmp", dir_length, path,
                 static_cast<int>(getpid()), ++counter) >= static_cast<int>(sizeof temp))
      return ENAMETOOLONG;
    if (linkat(AT_FDCWD, proc, AT_FDCWD, temp, AT_SYMLINK_FOLLOW) == 0) {
      if (rename(temp, path) == 0) return 0;
      int error = errno;
      unlink(temp);
      return error;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

}  // namespace

uint32_t OpenSourceFile(const char* path, SourceFile* file) {
  file->fd = -1;
  file->data = nullptr;
  file->size = 0;
  // Non-blocking, so that a named pipe cannot stall the run.
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    RecordError(errno);
    LogMessage(2, "Can't open file '%s' for reading.\n%s\n", path, SystemErrorText());
    return 0;
  }
  struct stat st;
  int stat_error = fstat(fd, &st) != 0 ? errno : 0;
  if (!stat_error && st.st_size > static_cast<off_t>(UINT32_MAX - 10)) stat_error = EFBIG;
  if (stat_error) {
    RecordError(stat_error);
    LogMessage(2, "Can't get filesize of '%s'\n%s", path, SystemErrorText());
    close(fd);
    return 0;
  }
  // Read, not mapped: for pictures of a few hundred kilobytes a read into
  // the reused buffer costs less than setting up and tearing down a
  // mapping, and a file cut short meanwhile cannot fault.
  int64_t got = ReadIntoBuffer(fd, static_cast<size_t>(st.st_size));
  if (got < 0) {
    LogMessage(2, "Error reading '%s'\n%s\n", path, SystemErrorText());
    close(fd);
    return 0;
  }
  if (got == 0) {
    close(fd);
    return 0;
  }
  file->fd = fd;
  file->data = g_file_buffer.data;
  file->size = static_cast<uint32_t>(got);
  return file->size;
}

void CloseSourceFile(SourceFile* file) {
  if (file->fd >= 0) close(file->fd);
  file->fd = -1;
  file->data = nullptr;
  file->size = 0;
}

bool WriteFileSafely(const char* path, const SourceFile* source,
                     const unsigned char* bytes, uint32_t count,
                     const FileStamp* stamp) {
  // An unnamed file gets its name only when complete: nothing to clean up
  // after a crash, and cheaper than a temporary name and a rename.
  int fd = g_safeio.no_unnamed_files ? -1 : OpenUnnamedBeside(path);
  bool unnamed = fd >= 0;
  char temp[PATH_MAX];
  if (!unnamed) {
    fd = CreateTemporaryBeside(path, temp, sizeof temp);
    if (fd < 0) {
      LogMessage(2, "Can't create file '%s'\n%s\n", path, SystemErrorText());
      return false;
    }
  }
  // A clone shares the source's blocks; it fits only the whole file.
  bool cloned = source && source->fd >= 0 && count == source->size && CloneFile(source->fd, fd);
  if (!cloned && !WriteAll(fd, bytes, count)) {
    int error = g_fileops.last_error;
    LogMessage(2, "Write error '%s'\n%s\n", path, SystemErrorText());
    close(fd);
    if (!unnamed) unlink(temp);
    RecordError(error);
    return false;
  }
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = stamp ? static_cast<time_t>(TimeFromStamp(*stamp)) : 0;
  times[1].tv_nsec = stamp ? 0 : UTIME_NOW;
  futimens(fd, times);  // a file system without times still gets the data
  struct stat st;
  bool have_device = fstat(fd, &st) == 0;
  if (unnamed) {
    int link_error = LinkUnnamed(fd, path);
    if (link_error == ENOENT || link_error == EPERM || link_error == EOPNOTSUPP ||
        link_error == EXDEV || link_error == EINVAL) {
      // No way to name it here (no /proc, say): temporary names from now on.
      close(fd);
      g_safeio.no_unnamed_files = true;
      return WriteFileSafely(path, source, bytes, count, stamp);
    }
    if (link_error != 0) {
      RecordError(link_error);
      LogMessage(2, "Can't replace file '%s'\n%s\n", path, SystemErrorText());
      close(fd);
      RecordError(link_error);
      return false;
    }
    if (close(fd) != 0) {
      int error = errno;
      RecordError(error);
      LogMessage(2, "Can't close file '%s'\n%s\n", path, SystemErrorText());
      unlink(path);
      RecordError(error);
      return false;
    }
  } else {
    if (close(fd) != 0) {
      int error = errno;
      RecordError(error);
      LogMessage(2, "Can't close file '%s'\n%s\n", path, SystemErrorText());
      unlink(temp);
      RecordError(error);
      return false;
    }
    if (rename(temp, path) != 0) {
      int error = errno;
      RecordError(error);
      LogMessage(2, "Can't replace file '%s'\n%s\n", path, SystemErrorText());
      unlink(temp);
      RecordError(error);
      return false;
    }
  }
  if (have_device) {
    NoteDevice(st.st_dev, path);
  } else {
    g_safeio.overflow = true;
  }
  return true;
}

void NoteWrittenFile(const char* path) {
  struct stat st;
  if (stat(path, &st) == 0) {
    NoteDevice(st.st_dev, path);
  } else {
    g_safeio.overflow = true;
  }
}

bool SyncWrittenFileSystems() {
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

bool SameFile(const char* a, const char* b) {
  struct stat sa, sb;
  if (stat(a, &sa) != 0 || stat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool IsRegularFile(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0 && S_ISREG(st.st_mode);
}

int64_t FileSizeAt(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) {
    RecordError(errno);
    return -1;
  }
  return static_cast<int64_t>(st.st_size);
}
