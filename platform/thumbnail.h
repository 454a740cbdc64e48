// Thumbnails of pictures through libvips: a small JPEG of at most
// kThumbnailSide pixels on the longer side, decoded with shrink-on-load
// where the format has it, within limits that keep a hostile file from
// taking the machine's memory.  Also the writing of the gallery's files:
// under temporary names, renamed in once they are on disk.
#ifndef MARIGOLD_PLATFORM_THUMBNAIL_H_
#define MARIGOLD_PLATFORM_THUMBNAIL_H_

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "platform/fileops.h"

constexpr int kThumbnailSide = 256;
// Files larger than this are not read for a thumbnail.
constexpr uint32_t kThumbnailMaxFileBytes = 256u << 20;
// Pictures decoded at a fraction of their size (JPEG, WebP) may have up to
// kThumbnailMaxPixels; the others are decoded whole, and may have up to
// kThumbnailMaxWholePixels.
constexpr int64_t kThumbnailMaxPixels = 200000000;
constexpr int64_t kThumbnailMaxWholePixels = 16000000;

struct ThumbnailResult {
  bool made;          // the thumbnail is there
  bool undecodable;   // not made because of the picture itself (damaged,
                      // not a picture, too large), not of a failed read or
                      // write: the same bytes would fail again
  int width;          // of the thumbnail, when made
  int height;
  char reason[200];   // why not, one line, when not made
};

// Loads libvips (it is not linked: its hundred libraries would add to the
// start of every run) without starting it, so that worker processes made
// after this find it loaded.  False (|reason| set, 200 bytes) when it
// cannot be loaded.
bool LoadThumbnailLibrary(char* reason);

// Starts libvips for thumbnails (loading it first when needed): no operation cache, one thread per
// operation (the caller runs several at once), untrusted loaders blocked.
// From the main thread, before the first thumbnail; later calls do
// nothing.  False (|reason| set, 200 bytes) when it cannot start.
bool StartThumbnails(char* reason);

// Ends libvips and its threads once the run's thumbnails are made; it
// cannot start again in the same process.
void StopThumbnails();

// The thumbnail of the picture file |source| as the new file |target|,
// created exclusively (an existing file or link there is never written
// through).  Nothing is flushed to disk.  Safe to call from several
// threads at once; touches none of the program's global state.
void MakeThumbnailFile(const char* source, const char* target, ThumbnailResult* result);

// The thumbnail of |size| bytes in memory: the JPEG's bytes in |*out|
// (|*out_size| of them; free with FreeThumbnailBytes) when made.
void MakeThumbnailBytes(const unsigned char* bytes, size_t size, unsigned char** out,
                        size_t* out_size, ThumbnailResult* result);
void FreeThumbnailBytes(unsigned char* bytes);

// The name of the |n|th thumbnail's temporary file in |dir| (ending in the
// separator), of the pattern every scan passes over and a later run
// removes when this process is gone.
void ThumbnailTemporaryName(const char* dir, int n, char* name, size_t size);

// What a worker thread that made thumbnails calls before it ends.
void EndThumbnailThread();

// A file of the gallery: |count| bytes under a fresh temporary name beside
// |path| (its name into |temp|, |size| bytes); what a killed run left in
// that directory goes first.  The file system is noted for
// SyncWrittenFileSystems; rename it in with ReplaceFile after that.
// False with the error kept for SystemErrorText.
bool WriteTemporaryFile(const char* path, const void* bytes, size_t count, char* temp,
                        size_t size);

// Calls |take|(name, context) for each name in the directory |dir|, read
// without looking at each file (the gallery's thumbs/ holds thousands);
// "." and ".." left out.  False when it cannot be read.
bool ForEachName(const char* dir, void (*take)(const char* name, void* context), void* context);

// The directory |path| (a link to one counts); false when it is none.
bool DirectoryIdOf(const char* path, DirectoryId* id);

// The first |size| bytes of the regular file |path| (never through a link)
// into |bytes|; the count read, 0 when there is no such file.
size_t ReadFileStart(const char* path, char* bytes, size_t size);

// True when |path| is a directory itself, not a link to one.
bool IsRealDirectory(const char* path);

#endif  // MARIGOLD_PLATFORM_THUMBNAIL_H_
