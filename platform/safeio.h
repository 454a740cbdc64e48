// What fast, crash-safe sorting needs from the system beyond fileops.h and
// listing.h: a source file kept open while its bytes are identified, so
// that the kernel can copy them to the targets; target files written under
// a temporary name; and flushing the written file systems in batches.
#ifndef MARIGOLD_PLATFORM_SAFEIO_H_
#define MARIGOLD_PLATFORM_SAFEIO_H_

#include <stdint.h>

#include "platform/listing.h"

// A source file opened for identification.
struct SourceFile {
  int fd;               // open for reading; -1 when closed
  unsigned char* data;  // the file's bytes: a private mapping or the shared
                        // file buffer; changes never reach the file
  uint32_t size;        // bytes at data (the whole file)
  bool mapped;          // data is a mapping of size bytes
  bool writable;        // data may be written
};

// Opens |path| and makes its whole content readable at file->data.  Returns
// the size; 0 after a failure, logged as ReadWholeFile logs it, or for an
// empty file.  The file is closed again unless the result is above 0.
uint32_t OpenSourceFile(const char* path, SourceFile* file);
// Makes file->data writable; the changes stay in memory.  False on failure.
bool MakeSourceWritable(SourceFile* file);
// Unmaps and closes; harmless on a closed file.
void CloseSourceFile(SourceFile* file);

// Writes |count| bytes to |path| under a temporary name beside it and
// renames that over any old file when complete, so the real name never
// holds a partial file.  With |source| the bytes are the first |count| of
// that open file, copied by the kernel (the file system may share its
// blocks); otherwise, or where the kernel cannot copy, |bytes| are written.
// The time comes from |stamp|, or is the time of writing when it is null.
// Nothing is flushed to disk here: see SyncWrittenFileSystems.  False after
// a logged failure, which leaves nothing behind.
bool WriteFileSafely(const char* path, const SourceFile* source,
                     const unsigned char* bytes, uint32_t count,
                     const FileStamp* stamp);

// Remembers the file system of |path| (a written file) for the next
// SyncWrittenFileSystems.  WriteFileSafely does this itself.
void NoteWrittenFile(const char* path);
// Flushes every file system noted since the last call to disk, one syncfs
// each.  False (with the error recorded) when any flush failed.
bool SyncWrittenFileSystems();

// True when both paths exist and name the same file.
bool SameFile(const char* a, const char* b);
// True when |path| itself (not through a symbolic link) is a regular file.
bool IsRegularFile(const char* path);

#endif  // MARIGOLD_PLATFORM_SAFEIO_H_
