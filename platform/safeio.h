// What fast, crash-safe sorting needs from the system beyond fileops.h and
// listing.h: a source file kept open while its bytes are identified, so
// that a file system that can share blocks clones it to the targets;
// target files written under a temporary name; flushing the written file
// systems in batches; and a few questions about files.
#ifndef MARIGOLD_PLATFORM_SAFEIO_H_
#define MARIGOLD_PLATFORM_SAFEIO_H_

#include <stdint.h>

#include <vector>

#include "platform/fileops.h"
#include "platform/listing.h"

// A source file opened for identification.
struct SourceFile {
  int fd;               // open for reading; -1 when closed
  unsigned char* data;  // the file's bytes, in the shared file buffer or a
                        // read-ahead buffer; may be changed (the file
                        // itself never is)
  uint32_t size;        // bytes at data (the whole file)
  bool sum_known;       // sum holds the checksum of the size bytes as read
  uint32_t sum;         // (reading ahead computes it as the bytes arrive)
  int slot;             // 1 + the read-ahead buffer holding data; 0 for none
};

// What a file was when it was read: a move deletes its source by path
// later, and only when the path still names that file.
struct FileIdentity {
  bool known;         // the fields below were taken
  uint64_t device;    // st_dev
  uint64_t inode;     // st_ino
  int64_t size;       // st_size
  int64_t mtime_sec;  // st_mtim
  int64_t mtime_nsec;
};

// Opens |path| and reads it whole into the shared file buffer, keeping the
// file open; when the file was read ahead (readahead.h), takes that result
// instead.  Returns the size; 0 after a failure, logged as ReadWholeFile
// logs it, or for an empty file (the file is then closed again).
uint32_t OpenSourceFile(const char* path, SourceFile* file);
// Closes; harmless on a closed file.
void CloseSourceFile(SourceFile* file);
// The identity of the open file |fd| as it is now, or when |fd| is -1 of
// what |path| names (|known| false when neither can be asked).
FileIdentity IdentityOfFile(int fd, const char* path);
// True when |path| (links followed, as the read followed them) names the
// file |read| describes, unchanged in size and last-write time.
bool StillSameFile(const char* path, const FileIdentity& read);

// Writes |count| bytes to |path| under a temporary name beside it and
// renames that over any old file when complete, so the real name never
// holds a partial file.  With |source|, when the bytes are that whole
// file unchanged, a file system that can share blocks clones it instead
// of copying; otherwise |bytes| are written.  The time comes from |stamp|,
// or is the time of writing when it is null.  Nothing is flushed to disk
// here: see SyncWrittenFileSystems.  False after a logged failure, which
// leaves nothing behind.
bool WriteFileSafely(const char* path, const SourceFile* source,
                     const unsigned char* bytes, uint32_t count,
                     const FileStamp* stamp);

// With |on|, WriteFileSafely starts each file's way to the disk as soon as
// it is written, so that a run which flushes before it deletes sources (a
// move) finds little left to wait for; a copy leaves it to the system.
void SetEarlyWriteback(bool on);

// Remembers the file system of |path| (a written file) for the next
// SyncWrittenFileSystems.  WriteFileSafely does this itself.
void NoteWrittenFile(const char* path);
// Flushes every file system noted since the last call to disk, one syncfs
// each.  False (with the error recorded) when any flush failed.
bool SyncWrittenFileSystems();

// The checksum of the whole file at |path|, continued block by block by
// |sum| (as Crc32Continue), into |*result|.  Reads in blocks of its own:
// the shared file buffer is left alone.  False after a read failure,
// logged as ReadWholeFile logs it.
bool ChecksumFile(const char* path, uint32_t (*sum)(uint32_t, const void*, size_t),
                  uint32_t* result);

// The size of whatever stands at |path|, or -1 when nothing does.
int64_t FileSizeAt(const char* path);
// True when both paths exist and name the same file.
bool SameFile(const char* a, const char* b);
// True when |source| and |target| name the same file and removing the name
// |source| could remove |target|'s: the same file in one directory (a
// bind mount, a link to a directory, a name differing only in case).
// Names of the file in different directories are distinct: either may go.
bool SameDirectoryEntry(const char* source, const char* target);
// True when |path| itself (not through a symbolic link) is a regular file.
bool IsRegularFile(const char* path);
// The directories |path| lies in as the file system sees them (links
// resolved; for a path that does not exist yet, those of its deepest
// existing level): that level and every one above it.
std::vector<DirectoryId> EnclosingDirectories(const char* path);
// True when |inner| is the directory |outer| or lies below it as the file
// system sees it: some level of |inner|'s canonical path (links resolved;
// for a path that does not exist yet, of its deepest existing level) has
// the device and inode of |outer|.  Catches every spelling: links, bind
// mounts, "..", doubled or trailing separators.  False when |outer| is no
// directory that exists.
bool PathWithin(const char* inner, const char* outer);

// True when the file the symbolic link |path| names (every link resolved)
// lies at any depth below one of the |count| directories |dirs|.  False
// for a link that leads nowhere.
bool LinkLeadsInto(const char* path, const DirectoryId* dirs, int count);
// Closes the file systems noted and forgets them, and what refused
// clones: the state a run starts with.
void ResetSafeIoState();

#endif  // MARIGOLD_PLATFORM_SAFEIO_H_
