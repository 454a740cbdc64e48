// File-system services: text files, existence, directories, copy, move,
// delete through the wastebasket, unique names, HOME.
#ifndef MARIGOLD_PLATFORM_FILEOPS_H_
#define MARIGOLD_PLATFORM_FILEOPS_H_

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "core/names.h"
#include "platform/listing.h"

// A directory by device and inode, whatever name it was reached by.
struct DirectoryId {
  uint64_t device;
  uint64_t inode;
};

// Where deleted and replaced files are kept: the -w and -dw settings,
// given once the switches are known (SetWastebasket).
struct WastebasketSetting {
  bool use;             // false: nothing is kept (-w)
  char dir[kPathSize];  // the directory, ending in the separator
};

struct FileOpsState {
  int last_error;            // errno of the last failing system call, 0 = none
  FileStamp last_file_stamp; // stamp of the last file FileExists found
  bool wastebasket_used;     // the wastebasket directory has been made
  char failed_copy[512];     // the wastebasket copy the last failed
                             // DeleteToWastebasket could not make, "" = none
  uint64_t changes;          // changes this run made to the file system
                             // (writes, renames, deletions), counted
  // Output directories already cleared of stale temporaries this run; a
  // run writes to few, and beyond this many the oldest is forgotten.
  DirectoryId cleared[32];
  int cleared_count;         // directories cleared so far
  WastebasketSetting wastebasket;  // default: used, "MarigoldWaste/"
};
extern FileOpsState g_fileops;
// The file services as a process starts: no error, no wastebasket made,
// no directory cleared, nothing changed, the default wastebasket.
void ResetFileOpsState();

// Ends the program with "Can't open %s for %s: %s" on failure.
FILE* OpenTextFile(const char* path, const char* mode);

// Output files that are never left half written.  The stream writes to a
// temporary name beside |path| (beside the file a symbolic link names);
// CloseOutputFile puts it on disk and renames it over the old file.  The
// first output file of a run in a directory removes the stale temporaries
// there (see RemoveIfStaleTemporary) that a killed run left behind.  A
// device or pipe at |path| is written directly.  Opening ends the program
// with "Can't open %s for %s: %s" (|purpose| is e.g. "writing").
FILE* OpenOutputFile(const char* path, const char* purpose);
// The same, starting from a copy of the old file's bytes, so the stream
// appends to them; the old file stays as it was until the close.
FILE* OpenAppendedOutputFile(const char* path, const char* purpose);
// As OpenOutputFile, for a file the run can do without: null (with the
// error recorded for SystemErrorText) when it cannot be opened.
FILE* TryOpenOutputFile(const char* path);
// Checks every write, flushes, syncs and renames into place.  Any failure
// removes the temporary, keeps the old file and ends the program with
// "Can't write %s: %s".
void CloseOutputFile(FILE* file);
// Drops every output file still open, removing its temporary; the
// program's end calls it, so a failed run leaves no temporaries.
void DiscardOutputFiles();
// $HOME; ends the program when it is not set.
const char* HomeDirectory(const char* name);
// True when |path| exists and, for |size| other than 0, has that size.
bool FileExists(const char* path, uint32_t size);
// One level; a trailing separator is ignored.  False on failure.
bool CreateDirectory(const char* path);
// Makes missing levels parent first when |create|; ends the program when a
// level cannot be made.  False only for a missing directory without
// |create|.  (EnsureTargetDirectory in database/ remembers the answer.)
bool EnsureDirectory(const char* dir, bool create);
bool MakeDirectories(const char* dir);
// Never replaces an existing target; keeps the source's modification time.
// The bytes go to a temporary name first, so a failure (a full disk) leaves
// nothing under |target|.  False on failure.
bool CopyFile(const char* source, const char* target);
bool CopyFileLogged(const char* source, const char* target);
// Rename that never replaces an existing file; fails across file systems
// (EXDEV).  False on failure.
bool MoveFile(const char* source, const char* target);
// MoveFile, and the moved file's modification time set from |stamp| (now
// when it is null), journaled as one change.
bool MoveFileWithTime(const char* source, const char* target, const FileStamp* stamp);
// Renames |from| to |to| in one step, replacing a file of that name.
// False with the error kept (nothing changed then).
bool ReplaceFile(const char* from, const char* to);
// Makes a fresh empty directory beside |path| (in the directory |path|
// names a file of), hidden by a leading dot, and writes its full name,
// without a trailing separator, into |dir|.  What a killed run left in
// that directory goes first (once per directory and run).  False with the
// error kept.
bool MakeTemporaryDirectoryBeside(const char* path, char* dir, size_t size);
// Removes an empty directory.  False with the error kept.
bool RemoveDirectory(const char* dir);
// Deletes whatever the permission bits.  False on failure.
bool ForceDelete(const char* path);
void SetHidden(const char* path);  // where the file system has the attribute
// Changes |path| (250 bytes) to a name that does not exist yet; leaves it
// unchanged when no free name fits the buffer.
void MakeUniqueName(char* path);
// The names MakeUniqueName tries, into |candidate| (250 bytes): |path|
// itself for |counter| 0, then name_1.ext, name_2.ext, ...  False when
// that name does not fit.
bool UniqueNameCandidate(const char* path, int counter, char* candidate);
// Sets where deleted files are kept (see WastebasketSetting); |dir| is cut
// to kPathSize - 1 bytes.
void SetWastebasket(bool use, const char* dir);
// Keeps a copy in the wastebasket (unless -w), then deletes.  A file whose
// copy cannot be made is kept.  True when the file is gone.
bool DeleteToWastebasket(const char* path);
// Keeps a copy in the wastebasket (unless -w) of a file about to be
// replaced, which stays in place until its replacement is complete.  True
// also when there is nothing to copy; a failure is logged.
// A file with other hard links gets a hard link there instead of a copy
// (on the same file system), in every mode.
bool CopyToWastebasket(const char* path);
// The same, as a hard link whatever the link count (a copy where the
// wastebasket is on another file system): for a file about to be replaced
// by another name of identical bytes, whose space is then freed when the
// wastebasket is emptied.  The link reaches the disk with the next
// SyncWrittenFileSystems.
bool LinkToWastebasket(const char* path);
// Why the last DeleteToWastebasket failed, for "Error deleting %s: %s":
// when its wastebasket copy could not be made, the text names that copy
// (the user must look there, not at the file); otherwise the system's
// text.  Valid until the next call.
const char* DeleteErrorText();
// True when |name| is a temporary file name of this program's own pattern
// (".mg-PID-N.part", ".mg-PID-lN.tmp") whose process no longer runs: a
// leftover of a run that was killed while writing.
bool IsStaleTemporary(const char* name);
// Removes |path| through the wastebasket, saying so, when it is a file of
// such a name.  True when it was one, removed or not.
bool RemoveIfStaleTemporary(const char* path);
// True when |name| is the name of a temporary directory of this program
// (".mg-PID-XXXXXX" beside a zip being made, ".mg-PID-links-XXXXXX" of a
// zip child's links), whoever made it: no scan looks into one.
bool IsOwnTemporaryDirectory(const char* name);
// The same, of a process that no longer runs.
bool IsStaleTemporaryDirectory(const char* name);
// Removes the directory |path| of such a name, saying so, when it holds
// only what the program puts there: files and links beside a zip, links
// and their directories for a zip child; links are never followed.  One
// holding anything else is left whole, without a message.  True when it
// was removed.
bool RemoveIfStaleTemporaryDirectory(const char* path);
// Deletes a bad file through the wastebasket, saying so; logs a failure.
// True when it is gone (the caller counts it).
bool DeleteBadFile(const char* path);
// Copies x.csv to x.bak unless x.bak exists; true when there is no file.
bool BackupFile(const char* path);
// Sets the modification time from |stamp|, or to now when it is null.
bool SetFileTime(const char* path, const FileStamp* stamp);
// Sets the modification time to |nanoseconds| since the epoch.
bool SetExactFileTime(const char* path, int64_t nanoseconds);
// Deletes a source whose bytes a move has put into targets: plainly when
// a target written this run holds its exact bytes, otherwise (a repaired
// picture, an archive whose members were sorted) through the wastebasket,
// so that a deletion never loses bytes that no file holds.  True when the
// file is gone; on failure DeleteErrorText tells why.
bool DeleteMovedSource(const char* path);

#endif  // MARIGOLD_PLATFORM_FILEOPS_H_
