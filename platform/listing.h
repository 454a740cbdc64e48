// Directory listing, whole-file input and output, paths and error texts.
#ifndef MARIGOLD_PLATFORM_LISTING_H_
#define MARIGOLD_PLATFORM_LISTING_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "core/pool.h"

// Last-write date and time, packed as on FAT: date = day | month << 5 |
// (year - 1980) << 9; time = seconds / 2 | minutes << 5 | hours << 11.
struct FileStamp {
  uint16_t date;
  uint16_t time;
};

struct DirEntry {
  char* name;        // file-name part inside path
  char path[252];    // full path
  FileStamp stamp;   // last-write date and time (local time)
  uint32_t size;     // size in bytes
  int is_dir;        // 1 for a directory (only when directories are asked for)
  int is_link;       // 1 when path is a symbolic link (to what the rest describes)
  uint64_t device;   // the file's device and inode, as stat gives them
  uint64_t inode;
  uint32_t links;    // its hard links
};

struct Listing;  // an iterator; lives in a pool of its own

// Returns the iterator with |entry| filled, or null when there is no entry
// at all.  A trailing separator of |start| is removed in place.  When an
// iterator ends without having delivered an entry, the last error is the
// first search's failure (the start cannot be read, say), or 0 when every
// directory could be read and simply held nothing.  In directory mode a
// temporary directory of this program (IsOwnTemporaryDirectory) is neither
// delivered nor searched; with |remove_stale| one a killed run left is
// removed (RemoveIfStaleTemporaryDirectory).
Listing* OpenListing(char* start, DirEntry* entry, bool recurse,
                     bool include_dirs, bool directory_mode, bool remove_stale = false);
// 1 with the next entry, 0 at the end (the iterator is freed then).
int NextEntry(Listing* listing, DirEntry* entry);
// The next regular file (a link to one counts) that NextEntry is still to
// deliver from the directory it is in, beyond those peeked at before, into
// |entry| with its size as it is now (no time); false when that
// directory holds no more.  Logs nothing and changes no error: NextEntry
// looks at each file again when it delivers it.
bool PeekFile(Listing* listing, DirEntry* entry);
// Frees an iterator whose caller stops before NextEntry has returned 0.
void CloseListing(Listing* listing);
// Appends every match of |pattern| (a leading '~' is HOME), as full paths
// or, with |records|, as DirEntry records.  Returns the number added.
int ListMatching(StringList* list, const char* pattern, bool records);

// The process-wide buffer whole files are read into and written from.
struct SharedBuffer {
  unsigned char* data;  // raw block, null until the first read
  size_t capacity;      // bytes in data; grows in 64 KB steps, never shrinks
};
extern SharedBuffer g_file_buffer;
// Gives the shared buffer's block back and forgets whose bytes it held;
// the next read takes a new block.
void ResetFileBuffer();

// Reads the whole file plus "\n\n\n\0" behind the data.  With a null
// |capacity| a new block is taken; otherwise the buffer grows in 64 KB
// steps.  Returns the bytes read; 0 after a failure, which is logged.
uint32_t ReadWholeFile(const char* path, unsigned char** buffer, size_t* capacity);
uint32_t ReadIntoSharedBuffer(const char* path);

// What ReadRegularFile found.
enum RegularFileRead { kRegularFileRead, kRegularFileFailed, kNotRegularFile, kFileTooLarge };
// Reads |path| (a link is followed) into |text| when it is a regular file
// of at most |limit| bytes; never more than that is read, even from a
// file that grows meanwhile, and a named pipe or a device is not waited
// on.  kRegularFileFailed keeps the error for SystemErrorText; nothing
// is logged.
RegularFileRead ReadRegularFile(const char* path, size_t limit, std::string* text);
// Writes |count| bytes of the shared buffer to a temporary name beside
// |path| and renames it over any old file, so the real name never holds a
// partial file; sets its time from |stamp|, or leaves the time of writing
// when it is null (-T).  False after a
// logged failure (nothing is left behind then).
bool WriteWholeFile(const char* path, uint32_t count, const FileStamp* stamp);

// The system's text for the last failing call; "No error text is
// available" when nothing has failed.  Valid until the next call.
const char* SystemErrorText();
// Absolute form of |path| against the current directory, "." and ".."
// folded without looking at the disk (a trailing separator is kept).
// 0 on success; an error number (buffer "") when it does not fit |size|.
int FullPath(const char* path, size_t size, char* buffer);
// The current directory into |buffer| (250 bytes); false (buffer "") when
// it cannot be asked or does not fit.
bool CurrentDirectory(char* buffer);
// "%d.%d.%d %d:%d" (day, month, year, hours, minutes), static buffer.
const char* DateText(FileStamp stamp);
// The packed local time of |seconds| since the epoch (1980 at the earliest).
FileStamp StampFromTime(int64_t seconds);
int64_t TimeFromStamp(FileStamp stamp);

#endif  // MARIGOLD_PLATFORM_LISTING_H_
