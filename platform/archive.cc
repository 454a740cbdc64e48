// Archive members through libarchive.
#include "platform/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/pool.h"
#include "platform/internal.h"

namespace {

// libarchive's read block; large enough that a stored member is read in a
// few calls.
constexpr size_t kBlockSize = 1 << 20;
// Skipping or reading a member costs up to its stated size in inflating,
// whatever the archive's own size.  Picture archives barely compress;
// headers that together promise more than this many times the archive's
// size (plus a little for tiny archives) describe a bomb.
constexpr int64_t kMaxInflation = 1000;
constexpr int64_t kInflationSlack = 1 << 20;
constexpr size_t kBufferStep = 65536;

const char* const kArchiveEndings[] = {".zip",    ".7z",      ".rar",    ".tar",
                                       ".tar.gz", ".tgz",     ".tar.bz2", ".tar.xz",
                                       ".cbz",    ".cbr"};

}  // namespace

struct ArchiveReader {
  struct archive* handle;  // libarchive's reader; null when it could not be made
  int fd;                  // the archive file, -1 when not open
  FileStamp stamp;         // time of members without one
  int64_t file_size;       // bytes in the archive file
  int64_t stated_total;    // stated sizes of the members so far
  bool opened;             // the format was recognised
  bool failed;             // no more is read
  char error[300];         // why, "" while nothing failed
};

namespace {

void SetError(ArchiveReader* reader, const char* text) {
  reader->failed = true;
  snprintf(reader->error, sizeof reader->error, "%s", text && text[0] ? text : "unknown error");
}

// libarchive's own text for the last failure.
void SetArchiveError(ArchiveReader* reader) {
  const char* text = reader->handle ? archive_error_string(reader->handle) : nullptr;
  SetError(reader, text ? text : "damaged archive");
}

// The shared file buffer, grown to hold |needed| bytes.
unsigned char* SharedBufferOf(size_t needed) {
  if (g_file_buffer.capacity < needed) {
    if (g_file_buffer.data) RawFree(g_file_buffer.data);
    size_t grown = g_file_buffer.capacity;
    while (grown < needed) grown += kBufferStep;
    g_file_buffer.data = static_cast<unsigned char*>(RawAlloc(grown));
    g_file_buffer.capacity = grown;
  }
  return g_file_buffer.data;
}

// Opens the file and hands it to libarchive, which recognises the format.
void Open(ArchiveReader* reader, const char* path) {
  // Non-blocking, so that a named pipe cannot stall the run.
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    RecordError(errno);
    SetError(reader, strerror(errno));
    return;
  }
  reader->fd = fd;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    RecordError(errno);
    SetError(reader, strerror(errno));
    return;
  }
  if (!S_ISREG(st.st_mode)) {
    SetError(reader, "not a regular file");
    return;
  }
  reader->file_size = st.st_size;
  struct archive* a = archive_read_new();
  if (!a) {
    SetError(reader, "out of memory");
    return;
  }
  reader->handle = a;
  // Only the formats and filters of picture archives: no external
  // programs, no raw streams.
  archive_read_support_format_zip(a);
  archive_read_support_format_7zip(a);
  archive_read_support_format_rar(a);
  archive_read_support_format_rar5(a);
  archive_read_support_format_tar(a);
  archive_read_support_filter_gzip(a);
  archive_read_support_filter_bzip2(a);
  archive_read_support_filter_xz(a);
  // A regular file can seek: zip members are then found through the
  // central directory and passed over without reading them.
  if (archive_read_open_fd(a, fd, kBlockSize) != ARCHIVE_OK) {
    SetArchiveError(reader);
    return;
  }
  reader->opened = true;
}

MemberKind KindOf(struct archive_entry* entry) {
  if (archive_entry_hardlink(entry) || archive_entry_symlink(entry)) return kMemberLink;
  switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
      return kMemberFile;
    case AE_IFDIR:
      return kMemberDirectory;
    case AE_IFLNK:
      return kMemberLink;
    default:
      return kMemberOther;
  }
}

}  // namespace

bool HasArchiveName(const char* name) {
  size_t n = strlen(name);
  for (const char* ending : kArchiveEndings) {
    size_t e = strlen(ending);
    // A bare ".zip" is a hidden file's name, not an archive's.
    if (n > e && strcasecmp(name + n - e, ending) == 0) return true;
  }
  return false;
}

ArchiveReader* OpenArchive(const char* path, FileStamp stamp) {
  ArchiveReader* reader = static_cast<ArchiveReader*>(RawAlloc(sizeof(ArchiveReader)));
  memset(reader, 0, sizeof *reader);
  reader->fd = -1;
  reader->stamp = stamp;
  Open(reader, path);
  return reader;
}

int NextArchiveMember(ArchiveReader* reader, ArchiveMember* member) {
  if (reader->failed || !reader->opened) return -1;
  struct archive_entry* entry = nullptr;
  int status = archive_read_next_header(reader->handle, &entry);
  if (status == ARCHIVE_EOF) return 0;
  // A warning (a name in another character set, say) still gives a
  // usable header.
  if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
    SetArchiveError(reader);
    return -1;
  }
  const char* path = archive_entry_pathname(entry);
  if (!path) path = archive_entry_pathname_utf8(entry);
  if (!path) {
    SetError(reader, "a member without a readable name");
    return -1;
  }
  member->path = path;
  member->kind = KindOf(entry);
  member->size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1;
  if (member->size < -1) member->size = -1;
  member->stamp = archive_entry_mtime_is_set(entry)
                      ? StampFromTime(static_cast<int64_t>(archive_entry_mtime(entry)))
                      : reader->stamp;
  member->encrypted = archive_entry_is_encrypted(entry) != 0;
  if (member->kind == kMemberFile && member->size > 0) {
    reader->stated_total += member->size;
    if (reader->stated_total > reader->file_size * kMaxInflation + kInflationSlack) {
      SetError(reader, "its members would inflate to more than 1000 times its size");
      return -1;
    }
  }
  return 1;
}

bool ReadArchiveMember(ArchiveReader* reader, uint32_t size, SourceFile* file) {
  file->fd = -1;
  file->data = nullptr;
  file->size = 0;
  if (reader->failed || !reader->opened) return false;
  // Room for one byte more than stated (a member that inflates beyond its
  // size shows there) and the end the whole-file reads leave behind data.
  unsigned char* data = SharedBufferOf(static_cast<size_t>(size) + 10);
  size_t done = 0;
  size_t want = static_cast<size_t>(size) + 1;
  while (done < want) {
    la_ssize_t got = archive_read_data(reader->handle, data + done, want - done);
    if (got < 0) {
      SetArchiveError(reader);
      return false;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  if (done > size) {
    SetError(reader, "a member holds more than its stated size");
    return false;
  }
  if (done < size) {
    SetError(reader, "a member holds less than its stated size");
    return false;
  }
  memcpy(data + done, "\n\n\n", 4);
  file->data = data;
  file->size = size;
  return true;
}

const char* ArchiveError(const ArchiveReader* reader) { return reader->error; }

bool ArchiveFailed(const ArchiveReader* reader) { return reader->failed; }

void FailArchive(ArchiveReader* reader, const char* text) { SetError(reader, text); }

void CloseArchive(ArchiveReader* reader) {
  if (!reader) return;
  if (reader->handle) archive_read_free(reader->handle);
  if (reader->fd >= 0) close(reader->fd);
  RawFree(reader);
}
