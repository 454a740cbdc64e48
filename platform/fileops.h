// File-system services: text files, existence, directories, copy, move,
// delete through the wastebasket, unique names, HOME.
#ifndef MARIGOLD_PLATFORM_FILEOPS_H_
#define MARIGOLD_PLATFORM_FILEOPS_H_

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
bool CreateDirectory(const char* path);
// Makes missing levels parent first when |create|; ends the program when a
// level cannot be made.  |collection| (-1 for none) caches the answer.
bool EnsureDirectory(const char* dir, bool create, int collection);
bool MakeDirectories(const char* dir);
// Never replaces an existing target; keeps the source's modification time.
bool CopyFile(const char* source, const char* target);
bool CopyFileLogged(const char* source, const char* target);
// Rename that never replaces an existing file; fails across file systems.
bool MoveFile(const char* source, const char* target);
bool ForceDelete(const char* path);
void SetHidden(const char* path);  // where the file system has the attribute
// Changes |path| (250 bytes) to a name that does not exist yet.
void MakeUniqueName(char* path);
bool DeleteToWastebasket(const char* path);
bool DeleteBadFile(const char* path);
bool BackupFile(const char* path);

#endif  // MARIGOLD_PLATFORM_FILEOPS_H_
