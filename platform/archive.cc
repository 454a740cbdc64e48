// Archive members through libarchive.
#include "platform/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <errno.h>
#include <fcntl.h>
#include <locale.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "core/names.h"
#include "core/pool.h"
#include "platform/internal.h"

namespace {

// The largest read from the archive file.  Reads after a jump start small
// and double while they go on in order: passing over a member the
// catalogue cannot hold is then a seek and one small read for the next
// header, not a read of its data.
constexpr size_t kBlockSize = 1 << 20;
constexpr size_t kFirstRead = 1024;
// Skipping or reading a member costs up to its stated size in inflating,
// whatever the archive's own size.  Picture archives barely compress;
// headers that together promise more than this many times the archive's
// size (plus a little for tiny archives) describe a bomb.
constexpr int64_t kMaxInflation = 1000;
constexpr int64_t kInflationSlack = 1 << 20;
constexpr size_t kBufferStep = 65536;
// The scratch block a check reads a member into.
constexpr size_t kCheckBlock = 65536;
// A zip's central directory record: its signature, its length before the
// name, and where it keeps the offset of the member's local header.
constexpr unsigned char kDirectorySignature[4] = {'P', 'K', 1, 2};
constexpr size_t kDirectoryRecord = 46;
constexpr size_t kLocalOffsetAt = 42;
// At most this many local headers are hinted (half a megabyte of offsets),
// and this many of them are looked at to tell whether the archive is cached.
constexpr size_t kMaxHints = 1 << 16;
constexpr size_t kFirstHints = 256;
constexpr size_t kHintSamples = 8;

// A zip's end-of-directory record: its signature, its length, and how much
// of the file's end libarchive searches for it; the signature of the
// locator of a zip64 one, which stands right before it.
constexpr unsigned char kEndSignature[4] = {'P', 'K', 5, 6};
constexpr unsigned char kEnd64Signature[4] = {'P', 'K', 6, 7};
constexpr size_t kEndRecord = 22;
constexpr size_t kEnd64Locator = 20;
constexpr size_t kEndSearch = 16384;

// The characters of the PC code page 437 from 0x80 on: zip member names
// written without the UTF-8 flag (by Windows and DOS tools) are in it.
const uint16_t kCodePage437[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Locales that read and write UTF-8, the first the system has is used.
const char* const kUtf8Locales[] = {"C.UTF-8", "C.utf8", "en_US.UTF-8"};

// Process-wide state of the archive reading.
struct ArchiveState {
  locale_t utf8;  // a UTF-8 locale for libarchive's name conversions, or 0
  bool looked;    // the locale has been looked for
};
ArchiveState g_archive;

const char* const kArchiveEndings[] = {".zip",    ".7z",      ".rar",    ".tar",
                                       ".tar.gz", ".tgz",     ".tar.bz2", ".tar.xz",
                                       ".cbz",    ".cbr"};

}  // namespace

struct ArchiveReader {
  struct archive* handle;  // libarchive's reader; null when it could not be made
  int fd;                  // the archive file, -1 when not open
  char path[sizeof(DirEntry{}.path)];  // the archive file
  FileStamp stamp;         // time of members without one
  int64_t file_size;       // bytes in the archive file
  int64_t offset;          // where the next read starts
  int64_t stated_total;    // stated sizes of the members so far
  int64_t members;         // headers read so far
  unsigned char* block;    // the read buffer handed to libarchive
  size_t next_read;        // bytes the next read asks for
  bool whole_blocks;       // a member's data are wanted: read at full size
  bool checked;            // every check of the format applies (zip CRCs too)
  bool opened;             // the format was recognised
  bool hinted;             // the first header came: no more read-ahead hints
  int64_t* hints;          // local header offsets the zip directory gives, or null
  size_t hint_count;       // offsets in |hints|
  size_t hint_capacity;    // room in |hints|
  int directory;           // a zip: 1 read through its directory, 0 from its
                           // local headers (it has none); -1 not known
  char* name;              // a member name turned into UTF-8, or null
  size_t name_capacity;    // room in |name|
  bool failed;             // no more is read
  ArchiveReader* checker;  // a second pass that checks members, or null
  char error[300];         // why, "" while nothing failed
  FileIdentity opened_as;  // the archive file when it was opened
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

// libarchive finds a zip's members through its central directory and then
// reads each member's local header in turn: one small read after another,
// each waiting for the disk when the archive is not cached.  While the
// directory passes through, the offsets it gives are noted; once the first
// header has come, they are handed to the system as read-ahead hints if the
// archive is not in the page cache, so that the header reads are fetched
// together.  Hints only: libarchive still reads and checks every header
// itself, and a wrong offset costs no more than a page read in vain.
void NoteLocalHeaders(ArchiveReader* reader, const unsigned char* block, size_t size) {
  if (size < kDirectoryRecord) return;
  const unsigned char* end = block + size - kDirectoryRecord;
  for (const unsigned char* at = block; at <= end; at++) {
    at = static_cast<const unsigned char*>(memchr(at, 'P', static_cast<size_t>(end - at) + 1));
    if (!at) break;
    if (memcmp(at, kDirectorySignature, sizeof kDirectorySignature) != 0) continue;
    const unsigned char* field = at + kLocalOffsetAt;
    int64_t offset = static_cast<int64_t>(field[0]) | static_cast<int64_t>(field[1]) << 8 |
                     static_cast<int64_t>(field[2]) << 16 | static_cast<int64_t>(field[3]) << 24;
    at += kDirectoryRecord - 1;
    if (offset >= reader->file_size) continue;
    if (reader->hint_count == reader->hint_capacity) {
      if (reader->hint_capacity == kMaxHints) return;
      size_t grown = reader->hint_capacity ? 2 * reader->hint_capacity : kFirstHints;
      int64_t* hints = static_cast<int64_t*>(RawAlloc(grown * sizeof *hints));
      if (reader->hints) {
        memcpy(hints, reader->hints, reader->hint_count * sizeof *hints);
        RawFree(reader->hints);
      }
      reader->hints = hints;
      reader->hint_capacity = grown;
    }
    reader->hints[reader->hint_count++] = offset;
  }
}

// True when the page at |offset| is in the page cache.
bool IsCached(int fd, int64_t offset) {
  unsigned char byte;
  struct iovec vector = {&byte, 1};
  ssize_t got;
  do {
    got = preadv2(fd, &vector, 1, offset, RWF_NOWAIT);
  } while (got < 0 && errno == EINTR);
  return got == 1;
}

// Hands the noted offsets to the system unless a sample of them is cached
// (an archive read a moment ago, by this run or another program).
void HintLocalHeaders(ArchiveReader* reader) {
  size_t count = reader->hint_count;
  // The first header has been read already.
  if (count < 2) return;
  size_t samples = count < kHintSamples ? count : kHintSamples;
  bool cached = true;
  for (size_t i = 0; cached && i < samples; i++)
    cached = IsCached(reader->fd, reader->hints[count - 1 - i * count / samples]);
  if (cached) return;
  for (size_t i = 0; i < count; i++)
    posix_fadvise(reader->fd, reader->hints[i], kFirstRead, POSIX_FADV_WILLNEED);
}

// libarchive's callbacks on the archive file.  They keep the position
// themselves: a jump costs no call, a read is one pread.
la_ssize_t ReadBlock(struct archive* handle, void* data, const void** buffer) {
  ArchiveReader* reader = static_cast<ArchiveReader*>(data);
  size_t want = reader->whole_blocks ? kBlockSize : reader->next_read;
  ssize_t got;
  do {
    got = pread(reader->fd, reader->block, want, reader->offset);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    RecordError(errno);
    archive_set_error(handle, errno, "%s", strerror(errno));
    return -1;
  }
  // The zip reader names its format before it reads the directory, and
  // the first header it returns follows the directory.
  if (!reader->hinted && !reader->whole_blocks &&
      (archive_format(handle) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP)
    NoteLocalHeaders(reader, reader->block, static_cast<size_t>(got));
  reader->offset += got;
  if (reader->next_read < kBlockSize) reader->next_read *= 2;
  *buffer = reader->block;
  return got;
}

la_int64_t SkipBytes(struct archive*, void* data, la_int64_t request) {
  ArchiveReader* reader = static_cast<ArchiveReader*>(data);
  // Not beyond the end: the reader then finds the archive truncated.
  la_int64_t left = reader->file_size - reader->offset;
  la_int64_t skip = request < left ? request : left;
  if (skip <= 0) return 0;
  reader->offset += skip;
  reader->next_read = kFirstRead;
  return skip;
}

la_int64_t SeekTo(struct archive*, void* data, la_int64_t offset, int whence) {
  ArchiveReader* reader = static_cast<ArchiveReader*>(data);
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? reader->offset : reader->file_size;
  if (offset < -base || offset > INT64_MAX - base) return ARCHIVE_FATAL;
  reader->offset = base + offset;
  reader->next_read = kFirstRead;
  return reader->offset;
}

// Opens the file and hands it to libarchive, which recognises the format.
void Open(ArchiveReader* reader, const char* path) {
  snprintf(reader->path, sizeof reader->path, "%s", path);
  // A dry run reads an archive where its bytes are as the run sees it.
  const char* where = WhereBytesAre(path);
  // Non-blocking, so that a named pipe cannot stall the run.
  int fd = where ? open(where, O_RDONLY | O_CLOEXEC | O_NONBLOCK) : -1;
  if (!where) errno = ENOENT;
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
  reader->opened_as = IdentityOfFile(fd, path);
  // The reads follow the members; the system's own read-ahead would read
  // the data of members that are passed over.
  posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
  reader->block = static_cast<unsigned char*>(RawAlloc(kBlockSize));
  reader->next_read = kFirstRead;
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
  // A member is identified by the CRC-32 of its bytes against the
  // catalogue, a stronger test than the zip's own CRC, which would cost a
  // second, slower pass over every byte.  A member that matches nothing
  // is checked afresh (CheckArchiveMember), so damage is still reported.
  if (!reader->checked) archive_read_set_format_option(a, "zip", "ignorecrc32", "1");
  // Seekable: zip members are found through the central directory and
  // members nobody wants are passed over by seeking.
  archive_read_set_callback_data(a, reader);
  archive_read_set_read_callback(a, ReadBlock);
  archive_read_set_skip_callback(a, SkipBytes);
  archive_read_set_seek_callback(a, SeekTo);
  if (archive_read_open1(a) != ARCHIVE_OK) {
    SetArchiveError(reader);
    return;
  }
  reader->opened = true;
}

// libarchive turns member names into the character set of the calling
// thread's locale, and the program runs in the C locale, where no accented
// name can be turned into anything: a UTF-8 zip or a 7z archive would lose
// the names.  Around the calls that read headers the thread takes a UTF-8
// locale instead, when the system has one; returns the one to go back to
// (0 when nothing changed).
locale_t UseUtf8Names() {
  if (!g_archive.looked) {
    g_archive.looked = true;
    for (const char* name : kUtf8Locales) {
      g_archive.utf8 = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0));
      if (g_archive.utf8) break;
    }
  }
  return g_archive.utf8 ? uselocale(g_archive.utf8) : static_cast<locale_t>(0);
}

void RestoreLocale(locale_t old) {
  if (old) uselocale(old);
}

ArchiveReader* NewReader(const char* path, FileStamp stamp, bool checked) {
  ArchiveReader* reader = static_cast<ArchiveReader*>(RawAlloc(sizeof(ArchiveReader)));
  memset(reader, 0, sizeof *reader);
  reader->fd = -1;
  reader->stamp = stamp;
  reader->checked = checked;
  reader->directory = -1;
  locale_t old = UseUtf8Names();
  Open(reader, path);
  RestoreLocale(old);
  return reader;
}

uint32_t Little16(const unsigned char* p) { return p[0] | static_cast<uint32_t>(p[1]) << 8; }
uint32_t Little32(const unsigned char* p) { return Little16(p) | Little16(p + 2) << 16; }

// Whether the zip reader finds the zip's directory: libarchive takes the
// last end-of-directory record in the file's last 16 KB, when it is sane
// (one volume, the directory before the record) or a zip64 locator
// precedes it; without one it reads the members from their local headers.
bool HasDirectory(const ArchiveReader* reader) {
  size_t tail = reader->file_size < static_cast<int64_t>(kEndSearch)
                    ? static_cast<size_t>(reader->file_size)
                    : kEndSearch;
  if (tail < kEndRecord) return false;
  int64_t start = reader->file_size - static_cast<int64_t>(tail);
  unsigned char* block = static_cast<unsigned char*>(RawAlloc(tail));
  ssize_t got;
  do {
    got = pread(reader->fd, block, tail, start);
  } while (got < 0 && errno == EINTR);
  bool found = false;
  for (size_t i = tail - kEndRecord + 1; got == static_cast<ssize_t>(tail) && i-- > 0;) {
    const unsigned char* record = block + i;
    if (memcmp(record, kEndSignature, sizeof kEndSignature) != 0) continue;
    found = (i >= kEnd64Locator &&
             memcmp(record - kEnd64Locator, kEnd64Signature, sizeof kEnd64Signature) == 0) ||
            (Little16(record + 4) == 0 && Little16(record + 6) == 0 &&
             Little16(record + 8) == Little16(record + 10) &&
             static_cast<int64_t>(Little32(record + 16)) + Little32(record + 12) <=
                 start + static_cast<int64_t>(i));
    break;
  }
  RawFree(block);
  return found;
}

// |name| (a zip member's, not UTF-8, so written without the UTF-8 flag)
// read as code page 437 and turned into UTF-8, in the reader's buffer.
const char* FromCodePage437(ArchiveReader* reader, const char* name) {
  size_t length = strlen(name);
  size_t need = 3 * length + 1;
  if (reader->name_capacity < need) {
    if (reader->name) RawFree(reader->name);
    reader->name = static_cast<char*>(RawAlloc(need));
    reader->name_capacity = need;
  }
  unsigned char* out = reinterpret_cast<unsigned char*>(reader->name);
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; p++) {
    if (*p < 0x80) {
      *out++ = *p;
      continue;
    }
    uint32_t point = kCodePage437[*p - 0x80];
    if (point < 0x800) {
      *out++ = static_cast<unsigned char>(0xC0 | point >> 6);
    } else {
      *out++ = static_cast<unsigned char>(0xE0 | point >> 12);
      *out++ = static_cast<unsigned char>(0x80 | (point >> 6 & 0x3F));
    }
    *out++ = static_cast<unsigned char>(0x80 | (point & 0x3F));
  }
  *out = 0;
  return reader->name;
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
  return NewReader(path, stamp, false);
}

namespace {

int NextMember(ArchiveReader* reader, ArchiveMember* member) {
  if (reader->failed || !reader->opened) return -1;
  struct archive_entry* entry = nullptr;
  int status = archive_read_next_header(reader->handle, &entry);
  bool first = !reader->hinted;
  reader->hinted = true;
  if (status == ARCHIVE_EOF) return 0;
  // Read from its local headers, a zip simply ends after its last member:
  // the reader then finds no next header and says nothing more.
  if (status == ARCHIVE_FATAL && reader->directory == 0 &&
      !archive_error_string(reader->handle))
    return 0;
  // A warning (a name that cannot be turned into UTF-8, say) still gives a
  // usable header.
  if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
    SetArchiveError(reader);
    return -1;
  }
  if (first) HintLocalHeaders(reader);
  bool zip = (archive_format(reader->handle) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP;
  if (reader->directory < 0 && zip) reader->directory = HasDirectory(reader) ? 1 : 0;
  const char* path = archive_entry_pathname(entry);
  member->unreadable_name = path == nullptr;
  if (!path) {
    path = "";
  } else if (zip && !IsUtf8Text(path, strlen(path))) {
    path = FromCodePage437(reader, path);
  }
  member->path = path;
  member->kind = KindOf(entry);
  member->size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1;
  if (member->size < -1) member->size = -1;
  member->stamp = archive_entry_mtime_is_set(entry)
                      ? StampFromTime(static_cast<int64_t>(archive_entry_mtime(entry)))
                      : reader->stamp;
  member->encrypted = archive_entry_is_encrypted(entry) != 0;
  reader->members++;
  // Data of any kind of member are inflated to be passed over.
  if (member->size > 0) {
    reader->stated_total += member->size;
    if (reader->stated_total > reader->file_size * kMaxInflation + kInflationSlack) {
      SetError(reader, "its members would inflate to more than 1000 times its size");
      return -1;
    }
  }
  return 1;
}

}  // namespace

int NextArchiveMember(ArchiveReader* reader, ArchiveMember* member) {
  locale_t old = UseUtf8Names();
  int status = NextMember(reader, member);
  RestoreLocale(old);
  return status;
}

bool ReadWithoutDirectory(const ArchiveReader* reader) { return reader->directory == 0; }

bool ReadArchiveMember(ArchiveReader* reader, uint32_t size, SourceFile* file) {
  *file = SourceFile{-1, nullptr, 0, false, 0, 0};
  if (reader->failed || !reader->opened) return false;
  // Room for one byte more than stated (a member that inflates beyond its
  // size shows there) and the end the whole-file reads leave behind data.
  unsigned char* data = SharedBufferOf(static_cast<size_t>(size) + 10);
  size_t done = 0;
  size_t want = static_cast<size_t>(size) + 1;
  reader->whole_blocks = true;
  // The data lie ahead: let the system fetch them while the first block is
  // worked on.
  posix_fadvise(reader->fd, reader->offset, want, POSIX_FADV_WILLNEED);
  while (done < want) {
    la_ssize_t got = archive_read_data(reader->handle, data + done, want - done);
    if (got < 0) {
      reader->whole_blocks = false;
      SetArchiveError(reader);
      return false;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  reader->whole_blocks = false;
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

bool CheckArchiveMember(ArchiveReader* reader) {
  if (reader->failed || !reader->opened) return false;
  if ((archive_format(reader->handle) & ARCHIVE_FORMAT_BASE_MASK) != ARCHIVE_FORMAT_ZIP)
    return true;
  if (!reader->checker) reader->checker = NewReader(reader->path, reader->stamp, true);
  ArchiveReader* checker = reader->checker;
  ArchiveMember member;
  while (!checker->failed && checker->members < reader->members) {
    if (NextArchiveMember(checker, &member) <= 0 && !checker->failed)
      SetError(checker, "the archive changed while it was read");
  }
  if (!checker->failed) {
    unsigned char* scratch = static_cast<unsigned char*>(RawAlloc(kCheckBlock));
    checker->whole_blocks = true;
    la_ssize_t got;
    while ((got = archive_read_data(checker->handle, scratch, kCheckBlock)) > 0) {
    }
    checker->whole_blocks = false;
    RawFree(scratch);
    if (got < 0) SetArchiveError(checker);
  }
  if (!checker->failed) return true;
  SetError(reader, checker->error);
  return false;
}

const char* ArchiveError(const ArchiveReader* reader) { return reader->error; }

bool ArchiveFailed(const ArchiveReader* reader) { return reader->failed; }

void FailArchive(ArchiveReader* reader, const char* text) { SetError(reader, text); }

FileIdentity ArchiveFileIdentity(const ArchiveReader* reader) { return reader->opened_as; }

void CloseArchive(ArchiveReader* reader) {
  if (!reader) return;
  CloseArchive(reader->checker);
  if (reader->handle) archive_read_free(reader->handle);
  if (reader->fd >= 0) close(reader->fd);
  if (reader->block) RawFree(reader->block);
  if (reader->hints) RawFree(reader->hints);
  if (reader->name) RawFree(reader->name);
  RawFree(reader);
}
