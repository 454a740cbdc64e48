// File-system services: text files, existence, directories, copy, move,
// delete through the wastebasket, unique names, HOME.
#ifndef MARIGOLD_PLATFORM_FILEOPS_H_
#define MARIGOLD_PLATFORM_FILEOPS_H_

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "platform/listing.h"

struct FileOpsState {
  int last_error;            // errno of the last failing system call, 0 = none
  FileStamp last_file_stamp; // stamp of the last file FileExists found
  bool wastebasket_used;     // the wastebasket directory has been made
};
extern FileOpsState g_fileops;

// Ends the program with "Can't open %s for %s: %s" on failure.
FILE* OpenTextFile(const char* path, const char* mode);
// $HOME; ends the program when it is not set.
const char* HomeDirectory(const char* name);
// True when |path| exists and, for |size| other than 0, has that size.
bool FileExists(const char* path, uint32_t size);
// One level; a trailing separator is ignored.  False on failure.
bool CreateDirectory(const char* path);
// Makes missing levels parent first when |create|; ends the program when a
// level cannot be made.  False only for a missing directory without
// |create|.  |collection| (-1 for none) caches the answer in its record.
bool EnsureDirectory(const char* dir, bool create, int collection);
bool MakeDirectories(const char* dir);
// Never replaces an existing target; keeps the source's modification time.
// The bytes go to a temporary name first, so a failure (a full disk) leaves
// nothing under |target|.  False on failure.
bool CopyFile(const char* source, const char* target);
bool CopyFileLogged(const char* source, const char* target);
// Rename that never replaces an existing file; fails across file systems
// (EXDEV).  False on failure.
bool MoveFile(const char* source, const char* target);
// Deletes whatever the permission bits.  False on failure.
bool ForceDelete(const char* path);
void SetHidden(const char* path);  // where the file system has the attribute
// Changes |path| (250 bytes) to a name that does not exist yet; leaves it
// unchanged when no free name fits the buffer.
void MakeUniqueName(char* path);
// Keeps a copy in the wastebasket (unless -w), then deletes.  A file whose
// copy cannot be made is kept.  True when the file is gone.
bool DeleteToWastebasket(const char* path);
// Counts a success into the run's deleted files; logs a failure.
bool DeleteBadFile(const char* path);
// Copies x.csv to x.bak unless x.bak exists; true when there is no file.
bool BackupFile(const char* path);
// Sets the modification time from |stamp|, or to now when it is null.
bool SetFileTime(const char* path, const FileStamp* stamp);

#endif  // MARIGOLD_PLATFORM_FILEOPS_H_
