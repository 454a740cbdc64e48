// Archives in the source paths (zip, 7z, rar, tar and compressed tar), read
// one member at a time through libarchive.  Archives come from other
// people: every size is checked before it is trusted, a member is never
// inflated beyond the size its header states, and an archive whose headers
// promise far more bytes than it could hold is refused.
#ifndef MARIGOLD_PLATFORM_ARCHIVE_H_
#define MARIGOLD_PLATFORM_ARCHIVE_H_

#include <stdint.h>

#include "platform/listing.h"
#include "platform/safeio.h"

struct ArchiveReader;  // an open archive; freed by CloseArchive

enum MemberKind {
  kMemberFile,       // a regular file
  kMemberDirectory,  // a directory entry
  kMemberLink,       // a symbolic or hard link
  kMemberOther,      // a device, a pipe, a socket
};

// One member as its header describes it.
struct ArchiveMember {
  const char* path;  // the path inside the archive, in UTF-8 where the
                     // format says which character set it is in (zip
                     // names without the UTF-8 flag are code page 437);
                     // valid until the next NextArchiveMember or
                     // CloseArchive
  bool unreadable_name;  // the name could not be read (path is "")
  int64_t size;      // the stated size, -1 when the header states none
  FileStamp stamp;   // its last-write time; the archive's own without one
  MemberKind kind;   // what it is
  bool encrypted;    // its data (or its header) is encrypted
};

// True when |name| ends in an archive extension: .zip, .7z, .rar, .tar,
// .tar.gz, .tgz, .tar.bz2, .tar.xz, .cbz, .cbr (ASCII case ignored).
bool HasArchiveName(const char* name);

// Opens the archive at |path|; |stamp| is the time of members without one.
// Never null: an archive that cannot be opened or is in no known format
// reports that from the first NextArchiveMember.
ArchiveReader* OpenArchive(const char* path, FileStamp stamp);
// 1 with the next member in the archive's order, 0 at the end, -1 when the
// archive cannot be read on (ArchiveError says why; nothing more comes).
int NextArchiveMember(ArchiveReader* reader, ArchiveMember* member);
// Reads the current member, stated to hold |size| bytes, whole into the
// shared file buffer and describes it in |file| (no descriptor).  False,
// with ArchiveError set and the archive not to be read on, when the data
// are damaged, encrypted, shorter than |size| or longer (reading stops one
// byte behind |size|).
bool ReadArchiveMember(ArchiveReader* reader, uint32_t size, SourceFile* file);
// Checks the member just read, whose bytes matched no picture, with every
// check of its format: the zip CRC is left to the identification while the
// members are read, so damage there shows only now.  True when the member
// is sound (or the format has no check of its own to add); false, with
// ArchiveError set and the archive not to be read on, when it is damaged.
bool CheckArchiveMember(ArchiveReader* reader);
// True for a zip read without its directory, which it lacks: its members
// are found by their local headers alone, and one whose header is damaged
// is passed over unseen.  Known from the first member on.
bool ReadWithoutDirectory(const ArchiveReader* reader);
// Why the archive could not be read; "" while nothing has failed.
const char* ArchiveError(const ArchiveReader* reader);
// True once a call has failed.
bool ArchiveFailed(const ArchiveReader* reader);
// Marks the archive failed with |text| (the caller found a reason).
void FailArchive(ArchiveReader* reader, const char* text);
// The archive file as it was when it was opened (|known| false when it
// could not be).
FileIdentity ArchiveFileIdentity(const ArchiveReader* reader);
void CloseArchive(ArchiveReader* reader);

#endif  // MARIGOLD_PLATFORM_ARCHIVE_H_
