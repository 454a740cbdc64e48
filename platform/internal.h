// What the platform files share among themselves; nothing outside
// platform/ includes this.
#ifndef MARIGOLD_PLATFORM_INTERNAL_H_
#define MARIGOLD_PLATFORM_INTERNAL_H_

#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include "core/names.h"
#include "platform/commit.h"
#include "platform/dryrun.h"
#include "platform/fileops.h"
#include "platform/listing.h"
#include "platform/safeio.h"

// Keeps |error| as the last error, for SystemErrorText.
inline void RecordError(int error) { g_fileops.last_error = error; }

// Counts a change to the file system about to be made, so that a file
// read ahead can tell whether the run may have changed it since.
inline void NoteChange() { g_fileops.changes++; }


// The listing's name match: '*' any run, '?' one byte, ASCII letters
// without regard to case.  NameMatches adds the OS/2 rule: a pattern
// ending in ".*" also matches names without that extension.
bool WildMatch(const char* pattern, const char* name);
bool NameMatches(const char* pattern, const char* name);

// Opens |path| and reads it whole into |*buffer|, with "\n\n\n\0" behind
// the data; with a null |capacity| a new block is taken, otherwise the
// buffer grows in 64 KB steps.  Returns the descriptor, still open, with
// the bytes read in |*count|; -1 after a failure (opening, measuring, a
// file too large for 32-bit sizes, reading), which is recorded and logged.
int OpenAndReadWholeFile(const char* path, unsigned char** buffer, size_t* capacity,
                         uint32_t* count);

// Where reading a whole file failed.
enum ReadStage { kReadOpen, kReadSize, kReadBytes };
// Records |error| and logs the failure as the whole-file reads log it.
void LogReadFailure(const char* path, ReadStage stage, int error);

// When |path| was asked for ahead (readahead.h) and has been read: its
// result into |file|, and what was asked for before it thrown away.  The
// main thread never waits for a reader.
// |count| is then what OpenSourceFile answers (0 after a failure, logged
// here as a read of its own would log it, or for an empty file).  False
// when there is no usable result: the caller reads the file itself.
bool TakeReadAhead(const char* path, SourceFile* file, uint32_t* count);
// The listing delivers the regular file |path| (|st| as stat gives it):
// while the run changes nothing after that, a result read ahead for it is
// checked against |st| instead of a fresh look.
void NoteListedFile(const char* path, const struct stat& st);
// Gives the buffer of a taken result back to the readers (|slot| is
// SourceFile::slot - 1).
void ReleaseReadAhead(int slot);

// The directory part of |path| ("." for a bare name, "/" for a name in
// the root) into |dir|; false when it does not fit.
bool DirectoryOf(const char* path, char* dir, size_t size);

// Renames |from| to |to| unless |to| exists.  File systems without the
// no-replace flag get a hard link and an unlink, which fails the same way.
// False with the error recorded.
bool RenameNoReplace(const char* from, const char* to);

// Copies the rest of |in| to |out|: in the kernel where it can, else
// through a buffer.  False with the error recorded.
bool CopyBytes(int in, int out);

// A file committed with kFlushInBatch: remembers its file system (the
// device |device| when |known|, else every one) for the next
// SyncWrittenFileSystems.
void NoteWrittenDevice(bool known, dev_t device, const char* path);

// Creates an empty file of a fresh temporary name in the directory of
// |path|, its name in |temp|.  The descriptor, or -1 with the error
// recorded.
int CreateTemporaryBeside(const char* path, char* temp, size_t size);

// Once per directory and run: removes what a killed run of ours left in
// the directory of |path| (see RemoveIfStaleTemporary and
// RemoveIfStaleTemporaryDirectory).
void ClearStaleTemporariesBeside(const char* path);

// As MakeTemporaryDirectoryBeside, the name carrying |kind| ("" or
// "links-") before its random part.
bool MakeOwnDirectoryBeside(const char* path, const char* kind, char* dir, size_t size);

// Writes all |count| bytes to |fd|.  False with the error recorded.
bool WriteAll(int fd, const unsigned char* bytes, size_t count);

// The times futimens and utimensat take: the access time left alone, the
// modification time from |stamp|, or the time of the call when it is null.
void StampTimes(const FileStamp* stamp, struct timespec times[2]);

// A failed write of |path|: abandons |file| unless it is null, records
// |error| and logs "|what| 'path'" with its text.  Returns false.
bool WriteFailed(int error, const char* what, const char* path, PendingFile* file);
// The word of those messages for the step a commit failed in.
const char* CommitFailure(CommitStep step);

// The journal's hooks (journal.cc), called where the file system is
// changed; each does nothing while the run is not journaled.
bool JournalOn();
void JournalMkdir(const char* path);
// After |file| got its name |target|; |st| is what fstat said of it, |crc|
// its CRC-32 when |crc_known|.
void JournalCommitted(const char* target, const struct stat& st, bool replaced, bool crc_known,
                      uint32_t crc, const PendingFile& file);
// The CRC-32 of the open file |fd| from its start; false when unreadable.
bool CrcOfFile(int fd, uint32_t* crc);
// Before the rename or deletion (write-ahead).
// |after|, when not null, is the modification time the renamed file gets
// at once (MoveFileWithTime): one record for both.
void JournalBeforeRename(const char* from, const char* to,
                         const struct timespec* after = nullptr);
void JournalBeforeDelete(const char* path);
void JournalTime(const char* path, const struct timespec& before, const struct timespec& after);
void JournalZip(const char* path);
// After |target| became a link of |kind| to |from| (commit.h).
void JournalLink(LinkKind kind, const char* from, const char* target);
// The journal on disk (with the flush before sources are deleted).
void JournalSync();
// |target| now holds the exact bytes of |source| (CRC |crc|): the
// source may be deleted without a wastebasket copy.  Always tracked.
void NoteHolder(const char* source, const char* target, const uint32_t* crc);
bool SourceHeld(const char* source);

// The dry run's overlay (dryrun.cc).  A planned state of a path: a file
// (its size, and |backing|, the real file that holds its bytes, "" when
// none does: bytes written from memory), a directory, or nothing.
#include <string>
struct PlannedState {
  bool exists;
  bool dir;
  int64_t size;
  std::string backing;
  bool crc_known;  // the CRC-32 of bytes written from memory is known
  uint32_t crc;
};
struct PlannedLookResult {
  bool exists;
  bool dir;
  int64_t size;
  const char* backing;  // valid until the next change of the overlay
};
// True (with |look| filled) when the dry run has planned a change of
// |path|; false when the disk tells.
bool PlannedLook(const char* path, PlannedLookResult* look);
void PlanFile(const char* path, int64_t size, const char* backing);
void PlanGone(const char* path);
// The CRC-32 of a file planned from bytes in memory, for a later check of
// it (ChecksumFile).
void PlanFileCrc(const char* path, uint32_t crc);
// True with |crc| when |path| is planned from bytes in memory whose
// CRC-32 is known.
bool PlannedCrc(const char* path, uint32_t* crc);
void PlanDirectory(const char* path);
// Whether |path| exists as the run would see it (the overlay, else the
// disk), with its size and kind.
bool ExistsNow(const char* path, int64_t* size, bool* dir);
// The file whose bytes |path| has as the run sees it: |path| itself, its
// backing when planned, null when planned gone or bytes only in memory.
const char* WhereBytesAre(const char* path);

#endif  // MARIGOLD_PLATFORM_INTERNAL_H_
