// Source files kept open for the kernel to copy from, target files written
// under a temporary name, and batched flushes of the written file systems.
#include "platform/safeio.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Lets the kernel copy the first |count| bytes of |in| to |out|, and writes
// from |bytes| whatever it cannot copy.  False with the error recorded.
bool CopyOrWrite(int in, int out, const unsigned char* bytes, size_t count) {
  size_t done = 0;
  off_t offset = 0;
  while (in >= 0 && done < count) {
    ssize_t n = copy_file_range(in, &offset, out, nullptr, count - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // No kernel copy between these files, or the source shrank since
      // it was read: the bytes in memory are the ones identified.
      if (n < 0 && errno != EXDEV && errno != ENOSYS && errno != EINVAL &&
          errno != EOPNOTSUPP && errno != EBADF) {
        RecordError(errno);
        return false;
      }
      break;
    }
    done += static_cast<size_t>(n);
    offset = static_cast<off_t>(done);
  }
  if (done < count) {
    // Continue behind what the kernel wrote.
    if (lseek(out, static_cast<off_t>(done), SEEK_SET) < 0) {
      RecordError(errno);
      return false;
    }
    return WriteAll(out, bytes + done, count - done);
  }
  return true;
}

}  // namespace

uint32_t OpenSourceFile(const char* path, SourceFile* file) {
  file->fd = -1;
  file->data = nullptr;
  file->size = 0;
  file->mapped = false;
  file->writable = false;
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
  size_t size = static_cast<size_t>(st.st_size);
  if (size == 0) {
    close(fd);
    return 0;
  }
  if (S_ISREG(st.st_mode)) {
    // Read-only at first: populating a writable private mapping would copy
    // every page.
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (map != MAP_FAILED) {
      file->fd = fd;
      file->data = static_cast<unsigned char*>(map);
      file->size = static_cast<uint32_t>(size);
      file->mapped = true;
      return file->size;
    }
  }
  int64_t got = ReadIntoBuffer(fd, size);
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
  file->writable = true;
  return file->size;
}

bool MakeSourceWritable(SourceFile* file) {
  if (file->writable) return true;
  if (!file->mapped) return false;
  if (mprotect(file->data, file->size, PROT_READ | PROT_WRITE) != 0) {
    RecordError(errno);
    return false;
  }
  file->writable = true;
  return true;
}

void CloseSourceFile(SourceFile* file) {
  if (file->mapped) munmap(file->data, file->size);
  if (file->fd >= 0) close(file->fd);
  file->fd = -1;
  file->data = nullptr;
  file->size = 0;
  file->mapped = false;
  file->writable = false;
}

bool WriteFileSafely(const char* path, const SourceFile* source,
                     const unsigned char* bytes, uint32_t count,
                     const FileStamp* stamp) {
  char temp[PATH_MAX];
  int fd = CreateTemporaryBeside(path, temp, sizeof temp);
  if (fd < 0) {
    LogMessage(2, "Can't create file '%s'\n%s\n", path, SystemErrorText());
    return false;
  }
  int in = source && source->fd >= 0 && count <= source->size ? source->fd : -1;
  if (!CopyOrWrite(in, fd, bytes, count)) {
    int error = g_fileops.last_error;
    LogMessage(2, "Write error '%s'\n%s\n", path, SystemErrorText());
    close(fd);
    unlink(temp);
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
