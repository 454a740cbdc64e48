// Archives as sources.  A member's bytes go through the same
// identification, repair and target writes as a file's (SortMember); this
// file decides which members are candidates and what becomes of the
// archive.  Member paths come from other people and are never used as
// paths on disk: a picture's target is always its catalogue name.
#include "sorting/archive_source.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "core/log.h"
#include "core/names.h"
#include "core/options.h"
#include "platform/archive.h"
#include "sorting/sort.h"

namespace {

// Sizes are 32-bit throughout, with room for the end a read leaves behind.
constexpr int64_t kMaxMemberSize = static_cast<int64_t>(UINT32_MAX) - 10;
// An archive path, a separator and a member path.
constexpr int kShownSize = 2 * kPathSize;
// The same as messages show it, every byte perhaps escaped (ShownName).
constexpr int kEscapedSize = 4 * kShownSize + 8;

// What became of the members of one archive.
struct ArchiveTally {
  int sorted;    // sorted now or already in place
  int left;      // every other member that is not a directory
  int members;   // members so far, directories too
  bool written;  // a target was written from the archive
};

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The member path without leading "./" levels.
const char* WithoutDotLevels(const char* path) {
  while (path[0] == '.' && IsSeparator(path[1])) {
    path += 2;
    while (IsSeparator(*path)) path++;
  }
  return path;
}

// True when |path| would leave a directory it were unpacked into: an
// absolute path (also a drive's), or a ".." level.
bool LeavesArchive(const char* path) {
  if (IsSeparator(path[0])) return true;
  if (path[0] && path[1] == ':') return true;
  const char* level = path;
  while (*level) {
    const char* end = level;
    while (*end && !IsSeparator(*end)) end++;
    if (end - level == 2 && level[0] == '.' && level[1] == '.') return true;
    level = *end ? end + 1 : end;
  }
  return false;
}

// The file-name part of a member path.
const char* MemberName(const char* path) {
  const char* name = path;
  for (const char* c = path; *c; c++) {
    if (IsSeparator(*c)) name = c + 1;
  }
  return name;
}

// Counts a member that stays in the archive; under -m, where it keeps the
// archive, says why.
void Leave(ArchiveTally* tally, const char* shown, const char* why) {
  tally->left++;
  if (g_options.move_files && !g_options.write_havelist)
    LogMessage(kLogConsole, "Left %s: %s\n", shown, why);
}

bool ReadMember(void* context, uint32_t size, SourceFile* file) {
  return ReadArchiveMember(static_cast<ArchiveReader*>(context), size, file);
}

// Handles one member; false when the archive cannot be read on.
bool SortOneMember(ArchiveReader* reader, const char* archive, const ArchiveMember& member,
                   ArchiveTally* tally) {
  tally->members++;
  if (member.kind == kMemberDirectory) return true;
  if (member.unreadable_name) {
    LogMessage(kLogConsole, "Skipped member %d of %s: its name cannot be read\n", tally->members,
               ShownName(archive));
    tally->left++;
    return true;
  }
  const char* path = WithoutDotLevels(member.path);
  // Member names come from other people: messages show them escaped.
  char shown[kEscapedSize];
  size_t length = strlen(archive) + 1 + strlen(path);
  snprintf(shown, sizeof shown, "%s/%s", ShownName(archive), ShownName(path));
  const char* skipped = nullptr;  // why the member is passed over, with a message
  if (length >= static_cast<size_t>(kShownSize) ||
      strlen(path) + 1 >= static_cast<size_t>(kPathSize)) {
    char cut[kPathSize];
    CopyBytesTerminated(cut, path, CharacterCut(path, strlen(path), 40));
    snprintf(shown, sizeof shown, "%s/%s...", ShownName(archive), ShownName(cut));
    skipped = "path too long";
  } else if (LeavesArchive(path)) {
    skipped = "its path leaves the archive";
  } else if (member.kind == kMemberLink) {
    skipped = "a link";
  } else if (member.kind != kMemberFile) {
    skipped = "not a regular file";
  }
  const char* name = MemberName(path);
  if (!skipped) {
    // Passed over as such files are by the scan: names of other
    // extensions, and with -R what lies in sub-directories.
    if (g_options.no_recursion && name != path) {
      Leave(tally, shown, "in a sub-directory (-R)");
      return true;
    }
    if (!IsPictureFile(name, g_options.all_files != 0)) {
      Leave(tally, shown, "not a picture file");
      return true;
    }
    if (member.size < 0) {
      skipped = "its header states no size";
    } else if (member.size > kMaxMemberSize) {
      skipped = "larger than 4 GB";
    }
  }
  if (skipped) {
    LogMessage(kLogConsole, "Skipped %s: %s\n", shown, skipped);
    tally->left++;
    return true;
  }
  if (member.encrypted) {
    char text[kShownSize + 32];
    snprintf(text, sizeof text, "%s is encrypted", ShownName(path));
    FailArchive(reader, text);
    return false;
  }
  MemberResult result = SortMember(shown, name, member.stamp, static_cast<uint32_t>(member.size),
                                   ReadMember, reader);
  if (ArchiveFailed(reader)) return false;
  // Bytes that matched no picture may be damaged in the archive.
  if ((result == kMemberUnknown || result == kMemberBad) && !CheckArchiveMember(reader))
    return false;
  switch (result) {
    case kMemberSorted:
      tally->written = true;
      tally->sorted++;
      break;
    case kMemberInPlace:
      tally->sorted++;
      break;
    case kMemberLeft:
      Leave(tally, shown, "no picture has its size");
      break;
    case kMemberUnknown:
      Leave(tally, shown, "no picture has its size and CRC");
      break;
    case kMemberBad:
      Leave(tally, shown, "a bad picture (its name is catalogued, its bytes are not)");
      break;
    case kMemberFailed:  // the failed write said why
      tally->left++;
      break;
  }
  return true;
}

}  // namespace

bool IsArchiveSource(const char* name) {
  return HasArchiveName(name) && !IsPictureFile(name, false);
}

void SortArchive(const char* path, FileStamp stamp) {
  ArchiveReader* reader = OpenArchive(path, stamp);
  ArchiveTally tally = {0, 0, 0, false};
  ArchiveMember member;
  int status;
  while ((status = NextArchiveMember(reader, &member)) > 0) {
    if (!SortOneMember(reader, path, member, &tally)) break;
  }
  if (ArchiveFailed(reader)) {
    // Whatever was sorted before the damage was found is a picture of its
    // CRC; the archive itself stays.
    LogMessage(kLogConsole, "Can't read archive %s: %s\n", ShownName(path),
               ShownName(ArchiveError(reader)));
    NoteSourceLeft(path, "archive that cannot be read");
    CloseArchive(reader);
    return;
  }
  // Without its directory nothing lists what the archive holds: a member
  // whose header is damaged goes unseen, so the archive is never deleted.
  bool without_directory = ReadWithoutDirectory(reader);
  FileIdentity read_as = ArchiveFileIdentity(reader);
  CloseArchive(reader);
  if (without_directory)
    LogMessage(kLogConsole,
               "Read archive %s without its directory: its members were found by their local "
               "headers\n",
               ShownName(path));
  if (!g_options.move_files || g_options.write_havelist) return;
  if (tally.left == 0 && tally.sorted > 0 && !without_directory) {
    CompleteMovedSource(path, tally.written, read_as);
  } else {
    LogMessage(kLogConsole, "Kept archive %s: %d members sorted, %d left\n", ShownName(path), tally.sorted,
               tally.left);
    char why[64];
    snprintf(why, sizeof why, "archive kept with %d members left", tally.left);
    NoteSourceLeft(path, why);
  }
}
