// Links in place of copies: where a link or clone cannot be made, a copy
// is, and the run says so once per pair of directories and counts it.
#ifndef MARIGOLD_PLATFORM_LINKS_H_
#define MARIGOLD_PLATFORM_LINKS_H_

#include <stddef.h>
#include <stdint.h>

#include "platform/commit.h"

// Says, the first time for the directories of |from| and |target|, that
// a link (a clone with |clone|) could not be made there and the targets
// are copied instead, with the system's text for |error|.
void SayLinkFallback(const char* from, const char* target, int error, bool clone);
// Counts one target copied instead of linked (cloned) because of |error|.
void CountLinkFallback(int error, bool clone);
// Logs at level 2, per reason, "%d targets copied instead of linked: %s\n"
// ("cloned" for clones) for the fallbacks counted since the last call,
// and forgets them.  Logs nothing when there were none.
void ReportLinkFallbacks();

// Makes |target| a new name (kHardLink) or clone (kCloneLink) of the file
// |source|, never replacing a file; true when it did.  Otherwise |*error|
// says why the caller is to copy instead (the run has said so), or is 0
// when the name is taken, which a copy meets too.
bool LinkInsteadOfCopy(LinkKind kind, const char* source, const char* target,
                       CommitFlush flush, const FileStamp* stamp, int* error);

// Forgets the fallbacks said and counted: the state a run starts with.
void ResetLinksState();

// The text of a relative symbolic link at |link| that names the file |to|,
// both directories taken with every link in them resolved, into |text|.
// False when either directory cannot be resolved or the text does not fit.
bool RelativeLinkText(const char* to, const char* link, char* text, size_t size);

// What the file system says of a file, to find its other names and to see
// whether it changed.
struct FileStatus {
  uint64_t device;
  uint64_t inode;
  int64_t size;
  int64_t modified;  // modification time, nanoseconds
  int64_t changed;   // status change time, nanoseconds
  uint32_t links;    // its hard links
};
// |path| itself (a symbolic link is not followed): false unless it is a
// regular file.
bool StatusOfFile(const char* path, FileStatus* id);
// True when both describe the same file with the same size and
// modification time.
bool SameStatus(const FileStatus& a, const FileStatus& b);

// Sorts the |count| files |paths| (all of one size) by content, reading
// each once: |classes|[i] becomes the lowest index whose bytes equal those
// of file i, or -1 when file i could not be read or changed while it was
// read (its identity before and after differ from |ids|[i]).
void GroupByContent(const char* const* paths, const FileStatus* ids, int count,
                    int* classes);

#endif  // MARIGOLD_PLATFORM_LINKS_H_
