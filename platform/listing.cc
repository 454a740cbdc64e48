// Directory listing, whole-file input and output, paths and error texts.
#include "platform/listing.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "core/crc32.h"
#include "core/log.h"
#include "core/names.h"
#include "platform/fileops.h"
#include "platform/internal.h"

SharedBuffer g_file_buffer = {nullptr, 0};

namespace {

constexpr size_t kEntryPathSize = sizeof(DirEntry{}.path);
constexpr size_t kBufferStep = 65536;

inline unsigned char AsciiLower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

}  // namespace

// '*' any run, '?' one byte; ASCII letters match without regard to case.
bool WildMatch(const char* pattern, const char* name) {
  const char* star = nullptr;  // last '*' seen, for backtracking
  const char* resume = nullptr;
  while (*name) {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' ||
               (*pattern && AsciiLower(*pattern) == AsciiLower(*name))) {
      ++pattern;
      ++name;
    } else if (star) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == 0;
}

// The OS/2 rule on top of the plain match: a pattern ending in ".*" also
// matches names without that extension, so "*.*" matches every name.
bool NameMatches(const char* pattern, const char* name) {
  if (WildMatch(pattern, name)) return true;
  size_t n = strlen(pattern);
  if (n >= 2 && pattern[n - 2] == '.' && pattern[n - 1] == '*') {
    char head[NAME_MAX + 8];
    if (n - 2 >= sizeof head) return false;
    memcpy(head, pattern, n - 2);
    head[n - 2] = 0;
    return WildMatch(head, name);
  }
  return false;
}

// The matches of one search, read in one go and sorted, so that every run
// delivers the same order whatever the file system's own order is.
struct Listing {
  minimem_buffer* pool;    // owns this record and the directory list
  StringList* dirs;        // search texts still to go, start text first
  int32_t dir_index;       // entry of dirs being searched, -1 at start
  bool recurse;            // append sub-directories to dirs
  bool include_dirs;       // deliver directories as entries
  bool directory_mode;     // dirs holds directories, searched with "*.*"
  bool remove_stale;       // removes stale temporary directories it meets
  bool search_open;        // names below belong to dirs[dir_index]
  char* names;             // raw block: the matched names, each terminated
  size_t names_capacity;   // bytes in names
  size_t names_used;       // bytes filled
  uint32_t* offsets;       // raw block: start of each match in names, sorted
  size_t offsets_capacity; // entries offsets can hold
  size_t match_count;      // matches of the open search
  size_t next_match;       // next one to deliver
  char prefix[PATH_MAX];   // full path of a match = prefix + name
  size_t prefix_length;
  int first_error;         // errno of the first search that failed, 0 = none
  bool delivered;          // an entry has been delivered
  size_t peek_next;        // next match of the open search PeekFile looks at
};

namespace {

void AppendName(Listing* it, const char* name) {
  size_t n = strlen(name) + 1;
  if (it->names_used + n > it->names_capacity) {
    size_t capacity = std::max(it->names_capacity * 2, it->names_used + n + 4096);
    char* bigger = static_cast<char*>(RawAlloc(capacity));
    if (it->names_used) memcpy(bigger, it->names, it->names_used);
    if (it->names) RawFree(it->names);
    it->names = bigger;
    it->names_capacity = capacity;
  }
  if (it->match_count == it->offsets_capacity) {
    size_t capacity = std::max<size_t>(it->offsets_capacity * 2, 256);
    uint32_t* bigger = static_cast<uint32_t*>(RawAlloc(capacity * sizeof(uint32_t)));
    if (it->match_count) memcpy(bigger, it->offsets, it->match_count * sizeof(uint32_t));
    if (it->offsets) RawFree(it->offsets);
    it->offsets = bigger;
    it->offsets_capacity = capacity;
  }
  memcpy(it->names + it->names_used, name, n);
  it->offsets[it->match_count++] = static_cast<uint32_t>(it->names_used);
  it->names_used += n;
}

// Opens the search for |text|; false when nothing matches.
bool OpenSearch(Listing* it, const char* text) {
  it->names_used = 0;
  it->match_count = 0;
  it->next_match = 0;
  it->peek_next = 0;
  char search[PATH_MAX];
  int n = it->directory_mode ? snprintf(search, sizeof search, "%s/*.*", text)
                             : snprintf(search, sizeof search, "%s", text);
  if (n < 0 || static_cast<size_t>(n) >= sizeof search) {
    RecordError(ENAMETOOLONG);
    return false;
  }
  const char* pattern = FileNamePart(search);
  size_t dir_length = pattern - search;  // with its trailing '/'
  memcpy(it->prefix, search, dir_length);
  it->prefix[dir_length] = 0;
  it->prefix_length = dir_length;

  char dir[PATH_MAX];
  if (dir_length == 0) {
    strcpy(dir, ".");
  } else if (dir_length == 1) {
    strcpy(dir, "/");
  } else {
    memcpy(dir, search, dir_length - 1);
    dir[dir_length - 1] = 0;
  }
  DIR* handle = opendir(dir);
  if (!handle) {
    RecordError(errno);
    return false;
  }
  // Not every file system reports "." and ".."; deliver them the same way
  // everywhere.
  if (NameMatches(pattern, ".")) AppendName(it, ".");
  if (NameMatches(pattern, "..")) AppendName(it, "..");
  errno = 0;
  while (struct dirent* d = readdir(handle)) {
    if (strcmp(d->d_name, ".") == 0 || strcmp(d->d_name, "..") == 0) continue;
    if (NameMatches(pattern, d->d_name)) AppendName(it, d->d_name);
  }
  closedir(handle);
  if (it->match_count == 0) {
    RecordError(ENOENT);
    return false;
  }
  const char* names = it->names;
  std::sort(it->offsets, it->offsets + it->match_count,
            [names](uint32_t a, uint32_t b) { return strcmp(names + a, names + b) < 0; });
  return true;
}

void FreeListing(Listing* it) {
  if (it->names) RawFree(it->names);
  if (it->offsets) RawFree(it->offsets);
  mm_destroy(it->pool);
}

}  // namespace

Listing* OpenListing(char* start, DirEntry* entry, bool recurse,
                     bool include_dirs, bool directory_mode, bool remove_stale) {
  size_t n = strlen(start);
  if (n > 0 && start[n - 1] == '/') start[n - 1] = 0;
  minimem_buffer* pool = mm_create(2048, 256);
  Listing* it = static_cast<Listing*>(mm_alloc_aligned(pool, sizeof(Listing)));
  memset(it, 0, sizeof *it);
  it->pool = pool;
  it->dirs = StringList::Create(pool, 1000);
  StringList::Add(it->dirs, start);
  it->dir_index = -1;
  it->recurse = recurse;
  it->include_dirs = include_dirs;
  it->directory_mode = directory_mode;
  it->remove_stale = remove_stale;
  return NextEntry(it, entry) ? it : nullptr;
}

int NextEntry(Listing* it, DirEntry* entry) {
  for (;;) {
    if (!it->search_open || it->next_match == it->match_count) {
      it->search_open = false;
      if (++it->dir_index >= it->dirs->count) {
        // Nothing delivered at all: why, for the caller's message.
        if (!it->delivered) RecordError(it->first_error);
        FreeListing(it);
        return 0;
      }
      it->search_open = OpenSearch(it, it->dirs->items[it->dir_index]);
      if (!it->search_open && !it->first_error) it->first_error = g_fileops.last_error;
      continue;
    }
    const char* name = it->names + it->offsets[it->next_match++];
    size_t name_length = strlen(name);
    if (it->prefix_length + name_length >= kEntryPathSize) {
      LogMessage(kLogConsole, "Skipping %s%s: path too long\n", it->prefix, name);
      continue;
    }
    memcpy(entry->path, it->prefix, it->prefix_length);
    memcpy(entry->path + it->prefix_length, name, name_length + 1);
    entry->name = entry->path + it->prefix_length;

    struct stat st;
    if (lstat(entry->path, &st) != 0) {
      RecordError(errno);
      continue;  // gone since the directory was read
    }
    PlannedLookResult planned;
    if (PlannedLook(entry->path, &planned) && !planned.exists) continue;  // planned gone
    bool link_to_dir = false;
    entry->is_link = S_ISLNK(st.st_mode) ? 1 : 0;
    if (S_ISLNK(st.st_mode)) {
      if (stat(entry->path, &st) != 0) continue;  // dangling link
      link_to_dir = S_ISDIR(st.st_mode);
    }
    if (S_ISDIR(st.st_mode)) {
      bool dot = strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
      // A temporary directory of this program holds a half-made zip or
      // links to pictures, never a picture of its own: it is not searched,
      // and what a killed run left goes when the caller tidies.
      if (it->directory_mode && !link_to_dir && IsOwnTemporaryDirectory(name)) {
        if (it->remove_stale) RemoveIfStaleTemporaryDirectory(entry->path);
        continue;
      }
      // Only real sub-directories are searched, and only in directory
      // mode: a linked directory could lead back up the tree.
      if (it->recurse && it->directory_mode && !dot && !link_to_dir)
        StringList::Add(it->dirs, entry->path);
      if (!it->include_dirs) continue;
      entry->is_dir = 1;
    } else if (S_ISREG(st.st_mode)) {
      entry->is_dir = 0;
      NoteListedFile(entry->path, st);
    } else {
      continue;  // devices, pipes and sockets are not files to read
    }
    entry->stamp = StampFromTime(st.st_mtime);
    entry->device = static_cast<uint64_t>(st.st_dev);
    entry->inode = static_cast<uint64_t>(st.st_ino);
    entry->links = static_cast<uint32_t>(st.st_nlink);
    if (entry->is_dir) {
      entry->size = 0;
    } else {
      entry->size = st.st_size > static_cast<off_t>(UINT32_MAX)
                        ? UINT32_MAX  // no picture is that large; never matches
                        : static_cast<uint32_t>(st.st_size);
    }
    it->delivered = true;
    return 1;
  }
}

bool PeekFile(Listing* it, DirEntry* entry) {
  if (!it->search_open) return false;
  if (it->peek_next < it->next_match) it->peek_next = it->next_match;
  while (it->peek_next < it->match_count) {
    const char* name = it->names + it->offsets[it->peek_next++];
    size_t name_length = strlen(name);
    if (it->prefix_length + name_length >= kEntryPathSize) continue;  // NextEntry says so
    memcpy(entry->path, it->prefix, it->prefix_length);
    memcpy(entry->path + it->prefix_length, name, name_length + 1);
    entry->name = entry->path + it->prefix_length;
    // As NextEntry looks, without recording errors: a look ahead changes
    // no message.
    struct stat st;
    if (lstat(entry->path, &st) != 0) continue;
    entry->is_link = S_ISLNK(st.st_mode) ? 1 : 0;
    if (entry->is_link && stat(entry->path, &st) != 0) continue;
    if (!S_ISREG(st.st_mode)) continue;
    PlannedLookResult planned;
    if (PlannedLook(entry->path, &planned) && !planned.exists) continue;
    entry->is_dir = 0;
    entry->stamp = FileStamp{0, 0};  // a look ahead needs no time
    entry->device = static_cast<uint64_t>(st.st_dev);
    entry->inode = static_cast<uint64_t>(st.st_ino);
    entry->links = static_cast<uint32_t>(st.st_nlink);
    entry->size = st.st_size > static_cast<off_t>(UINT32_MAX)
                      ? UINT32_MAX
                      : static_cast<uint32_t>(st.st_size);
    return true;
  }
  return false;
}

void CloseListing(Listing* listing) {
  if (listing) FreeListing(listing);
}

int ListMatching(StringList* list, const char* pattern, bool records) {
  char start[PATH_MAX];
  int n = pattern[0] == '~'
              ? snprintf(start, sizeof start, "%s%s", HomeDirectory(pattern), pattern + 1)
              : snprintf(start, sizeof start, "%s", pattern);
  if (n < 0 || static_cast<size_t>(n) >= sizeof start) {
    RecordError(ENAMETOOLONG);
    return 0;
  }
  DirEntry entry;
  Listing* it = OpenListing(start, &entry, false, true, false);
  if (!it) return 0;
  int count = 0;
  do {
    if (records) {
      DirEntry* stored =
          reinterpret_cast<DirEntry*>(StringList::AddRecord(list, &entry, sizeof entry));
      stored->name = stored->path + (entry.name - entry.path);
    } else {
      StringList::Add(list, entry.path);
    }
    ++count;
  } while (NextEntry(it, &entry));
  return count;
}

void LogReadFailure(const char* file, ReadStage stage, int error) {
  RecordError(error);
  // Trading files and pictures are named by other people.
  const char* path = ShownName(file);
  if (stage == kReadOpen) {
    LogMessage(kLogConsole, "Can't open file '%s' for reading.\n%s\n", path, SystemErrorText());
  } else if (stage == kReadSize) {
    LogMessage(kLogConsole, "Can't get filesize of '%s'\n%s", path, SystemErrorText());
  } else {
    LogMessage(kLogConsole, "Error reading '%s'\n%s\n", path, SystemErrorText());
  }
}

int OpenAndReadWholeFile(const char* path, unsigned char** buffer, size_t* capacity,
                         uint32_t* count) {
  // A dry run reads a file where its bytes are as the run sees it.
  const char* where = WhereBytesAre(path);
  if (!where) {
    LogReadFailure(path, kReadOpen, ENOENT);
    return -1;
  }
  // Non-blocking, so that a named pipe cannot stall the run.
  int fd = open(where, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    LogReadFailure(path, kReadOpen, errno);
    return -1;
  }
  struct stat st;
  int stat_error = fstat(fd, &st) != 0 ? errno : 0;
  // Sizes are 32-bit throughout; a larger file cannot be taken whole.
  if (!stat_error && st.st_size > static_cast<off_t>(UINT32_MAX - 10)) stat_error = EFBIG;
  if (stat_error) {
    LogReadFailure(path, kReadSize, stat_error);
    close(fd);
    return -1;
  }
  // Read, not mapped: for pictures of a few hundred kilobytes a read into
  // the buffer costs less than setting up and tearing down a mapping,
  // and a file cut short meanwhile cannot fault.
  size_t size = static_cast<size_t>(st.st_size);
  size_t needed = size + 10;
  if (!capacity) {
    *buffer = static_cast<unsigned char*>(RawAlloc(needed));
  } else if (*capacity < needed) {
    if (*capacity > 0 && *buffer) RawFree(*buffer);
    size_t grown = *capacity;
    while (grown < needed) grown += kBufferStep;
    *buffer = static_cast<unsigned char*>(RawAlloc(grown));
    *capacity = grown;
  }
  size_t done = 0;
  while (done < size) {
    ssize_t got = read(fd, *buffer + done, size - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      LogReadFailure(path, kReadBytes, errno);
      close(fd);
      return -1;
    }
    if (got == 0) break;  // the file shrank since it was measured
    done += static_cast<size_t>(got);
  }
  memcpy(*buffer + done, "\n\n\n", 4);
  *count = static_cast<uint32_t>(done);
  return fd;
}

uint32_t ReadWholeFile(const char* path, unsigned char** buffer, size_t* capacity) {
  uint32_t count = 0;
  int fd = OpenAndReadWholeFile(path, buffer, capacity, &count);
  if (fd < 0) return 0;
  close(fd);
  return count;
}

namespace {
// The file whose bytes the shared buffer holds, for the journal's record
// of a copy written from it.
char g_shared_buffer_source[PATH_MAX];
}  // namespace

void ResetFileBuffer() {
  RawFree(g_file_buffer.data);
  g_file_buffer = SharedBuffer{nullptr, 0};
  g_shared_buffer_source[0] = '\0';
}

uint32_t ReadIntoSharedBuffer(const char* path) {
  snprintf(g_shared_buffer_source, sizeof g_shared_buffer_source, "%s", path);
  return ReadWholeFile(path, &g_file_buffer.data, &g_file_buffer.capacity);
}

RegularFileRead ReadRegularFile(const char* path, size_t limit, std::string* text) {
  text->clear();
  // Non-blocking, so that opening a named pipe does not wait for a writer.
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    RecordError(errno);
    return kRegularFileFailed;
  }
  struct stat st;
  RegularFileRead result = kRegularFileRead;
  if (fstat(fd, &st) != 0) {
    RecordError(errno);
    result = kRegularFileFailed;
  } else if (!S_ISREG(st.st_mode)) {
    result = kNotRegularFile;
  } else if (static_cast<uint64_t>(st.st_size) > limit) {
    result = kFileTooLarge;
  }
  char chunk[65536];
  while (result == kRegularFileRead) {
    // One byte beyond the limit tells a file that grew past it.
    size_t want = std::min(sizeof chunk, limit + 1 - text->size());
    ssize_t got = read(fd, chunk, want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      RecordError(errno);
      result = kRegularFileFailed;
    } else if (got == 0) {
      break;
    } else {
      text->append(chunk, static_cast<size_t>(got));
      if (text->size() > limit) result = kFileTooLarge;
    }
  }
  close(fd);
  if (result != kRegularFileRead) text->clear();
  return result;
}

void StampTimes(const FileStamp* stamp, struct timespec times[2]) {
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = stamp ? static_cast<time_t>(TimeFromStamp(*stamp)) : 0;
  times[1].tv_nsec = stamp ? 0 : UTIME_NOW;
}

bool WriteFailed(int error, const char* what, const char* path, PendingFile* file) {
  if (file) AbandonFile(file);
  RecordError(error);
  LogMessage(kLogConsole, "%s '%s'\n%s\n", what, path, SystemErrorText());
  return false;
}

const char* CommitFailure(CommitStep step) {
  switch (step) {
    case kCommitFlush: return "Write error";
    case kCommitClose: return "Can't close file";
    default: return "Can't replace file";
  }
}

bool WriteWholeFile(const char* path, uint32_t count, const FileStamp* stamp) {
  NoteChange();
  PendingFile file;
  if (!BeginFile(path, kNamedTemporary, &file))
    return WriteFailed(g_fileops.last_error, "Can't create file", path, nullptr);
  if (!WriteAll(file.fd, g_file_buffer.data, count))
    return WriteFailed(g_fileops.last_error, "Write error", path, &file);
  if (stamp != nullptr) {
    struct timespec times[2];
    StampTimes(stamp, times);
    futimens(file.fd, times);  // a file system without times still gets the data
  }
  if (JournalOn()) {
    file.crc = Crc32(g_file_buffer.data, count);
    file.crc_known = true;
    if (g_shared_buffer_source[0]) file.from = g_shared_buffer_source;
  }
  CommitStep step = CommitFile(&file, kReplace, kFlushNow);
  if (step != kCommitDone) return WriteFailed(g_fileops.last_error, CommitFailure(step), path, nullptr);
  return true;
}

const char* SystemErrorText() {
  static char text[2048];
  int error = g_fileops.last_error;
  if (error == 0) return "No error text is available";
  snprintf(text, sizeof text, "%s", strerror(error));
  size_t n = strlen(text);
  if (n > 0 && text[n - 1] == '\n') text[n - 1] = 0;
  return text;
}

int FullPath(const char* path, size_t size, char* buffer) {
  if (size > 0) buffer[0] = 0;
  char work[2 * PATH_MAX];
  size_t length = 0;  // of work; work never ends in '/' except for the root
  if (path[0] != '/') {
    if (!getcwd(work, PATH_MAX)) {
      int error = errno;
      RecordError(error);
      return error;
    }
    length = strlen(work);
    if (length == 1) length = 0;  // "/" itself: components add their own '/'
  }
  const char* p = path;
  while (*p) {
    while (*p == '/') ++p;
    const char* end = p;
    while (*end && *end != '/') ++end;
    size_t n = end - p;
    if (n == 0) break;
    if (n == 1 && p[0] == '.') {
      // stays where it is
    } else if (n == 2 && p[0] == '.' && p[1] == '.') {
      while (length > 0 && work[length - 1] != '/') --length;
      if (length > 0) --length;  // the '/' in front of the dropped part
    } else {
      if (length + 1 + n >= sizeof work) {
        RecordError(ENAMETOOLONG);
        return ENAMETOOLONG;
      }
      work[length++] = '/';
      memcpy(work + length, p, n);
      length += n;
    }
    p = end;
  }
  if (length == 0) work[length++] = '/';
  size_t path_length = strlen(path);
  if (path_length > 0 && path[path_length - 1] == '/' && work[length - 1] != '/')
    work[length++] = '/';
  work[length] = 0;
  if (length + 1 > size) {
    RecordError(ENAMETOOLONG);
    return ENAMETOOLONG;
  }
  memcpy(buffer, work, length + 1);
  return 0;
}

bool CurrentDirectory(char* buffer) {
  if (!getcwd(buffer, kPathSize)) {
    RecordError(errno);
    buffer[0] = 0;
    return false;
  }
  return true;
}

const char* DateText(FileStamp stamp) {
  static char text[40];
  snprintf(text, sizeof text, "%d.%d.%d %d:%d", stamp.date & 31, (stamp.date >> 5) & 15,
           (stamp.date >> 9) + 1980, stamp.time >> 11, (stamp.time >> 5) & 63);
  return text;
}

// With TZ unset the C library looks at /etc/localtime again at every time
// conversion; naming it once lets the library keep what it read, which
// spares a system call per file written.
static void CacheTimeZone() {
  static bool done = false;
  if (done) return;
  done = true;
  if (!getenv("TZ")) setenv("TZ", ":/etc/localtime", 0);
  tzset();
}

FileStamp StampFromTime(int64_t seconds) {
  CacheTimeZone();
  time_t t = static_cast<time_t>(seconds);
  struct tm local;
  FileStamp stamp = {static_cast<uint16_t>(1 | 1 << 5), 0};  // 1 January 1980
  if (!localtime_r(&t, &local) || local.tm_year < 80) return stamp;
  if (local.tm_year > 80 + 127) {  // the packed year ends in 2107
    stamp.date = static_cast<uint16_t>(31 | 12 << 5 | 127 << 9);
    stamp.time = static_cast<uint16_t>(29 | 59 << 5 | 23 << 11);
    return stamp;
  }
  int sec = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second
  stamp.date = static_cast<uint16_t>(local.tm_mday | (local.tm_mon + 1) << 5 |
                                     (local.tm_year - 80) << 9);
  stamp.time = static_cast<uint16_t>(sec / 2 | local.tm_min << 5 | local.tm_hour << 11);
  return stamp;
}

int64_t TimeFromStamp(FileStamp stamp) {
  CacheTimeZone();
  struct tm local;
  memset(&local, 0, sizeof local);
  local.tm_mday = std::max(stamp.date & 31, 1);
  local.tm_mon = std::max((stamp.date >> 5) & 15, 1) - 1;
  local.tm_year = (stamp.date >> 9) + 80;
  local.tm_hour = stamp.time >> 11;
  local.tm_min = (stamp.time >> 5) & 63;
  local.tm_sec = (stamp.time & 31) * 2;
  local.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&local));
}
