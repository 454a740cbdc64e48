// The one way a file is written under its name: only when it is complete.
//
// Every file the program writes (copies, moved-in pictures, repaired
// pictures, reports, lists, CSV files, havelists) goes through here:
//
//   PendingFile file;
//   if (!BeginFile(target, kNamedTemporary, &file)) ...;  // error recorded
//   write the bytes to file.fd (and set its times there);
//   if (CommitFile(&file, kReplace, kFlushNow) != kCommitDone) ...;
//
// The policy, written once:
// - The bytes go to a temporary beside the target, on the same file
//   system, so that naming it is one step.  A named temporary
//   ".mg-PID-N.part" (a leading dot and four letters keep it out of every
//   scan; the next run in the directory removes one whose run was killed),
//   or, where the caller allows it and the file system has one, an unnamed
//   file (O_TMPFILE) that leaves nothing behind after a crash.
// - The old file under the target's name stays whole until the commit:
//   kReplace puts the new file in its place in one rename (or link);
//   kNeverReplace fails with EEXIST when the name is taken, and nothing is
//   replaced even when another process took it meanwhile.
// - kFlushNow: the file is on disk before it gets its name, so a crash
//   never leaves a short file under the name (fsync).  kFlushInBatch: the
//   file system is only noted; SyncWrittenFileSystems (safeio.h) flushes
//   every noted one at once, and must run before any source file whose
//   bytes the file holds is deleted (the sorting's moves).
// - Any failure removes the temporary and records the error for
//   SystemErrorText; the target is then as it was.
#ifndef MARIGOLD_PLATFORM_COMMIT_H_
#define MARIGOLD_PLATFORM_COMMIT_H_

#include <limits.h>
#include <stdint.h>

#include "platform/listing.h"

enum TemporaryKind {
  kNamedTemporary,    // always ".mg-PID-N.part"
  kUnnamedIfPossible  // O_TMPFILE where the file system has it
};
enum CommitName {
  kReplace,      // an old file of the name is replaced in one step
  kNeverReplace  // EEXIST when the name is taken
};
enum CommitFlush {
  kFlushNow,     // on disk before it is named
  kFlushInBatch  // on disk at the next SyncWrittenFileSystems
};
// Where a commit failed; the callers' messages tell these apart.
enum CommitStep {
  kCommitDone,
  kCommitFlush,  // the flush to disk failed
  kCommitClose,  // closing the file failed
  kCommitName    // the file could not be given the target's name
};

// A file being written; its fields are read-only for the caller.
struct PendingFile {
  int fd;                 // write here; -1 once committed or abandoned
  bool unnamed;           // an O_TMPFILE file: no temporary name
  char temp[PATH_MAX];    // the named temporary, "" when unnamed
  char target[PATH_MAX];  // the name the file gets
  // For the journal, set by the writer before the commit (BeginFile
  // clears them): the CRC-32 of the bytes when the writer knows it, the
  // file they come from, and whether this is an output file (a report, a
  // list) rather than a picture.
  bool crc_known;
  uint32_t crc;
  const char* from;
  bool output;
};

// Creates the temporary for |target|.  False with the error recorded (a
// name too long, a directory that cannot be written).
bool BeginFile(const char* target, TemporaryKind kind, PendingFile* file);
// Flushes, closes and names the file as the policy above says.  On any
// result but kCommitDone the temporary is gone and the error recorded.
CommitStep CommitFile(PendingFile* file, CommitName name, CommitFlush flush);
// Closes the file and removes its temporary; harmless after a commit.
void AbandonFile(PendingFile* file);

// Links, under the same rule: a target that shares what an existing file
// holds instead of receiving its bytes is made under a temporary name
// beside it (".mg-PID-lN.tmp") and renamed in, so a name never holds a
// half-made link.
enum LinkKind {
  kHardLink,     // another name of the file |from| (a link |from| is followed)
  kCloneLink,    // a new file sharing the blocks of |from| (FICLONE)
  kSymbolicLink  // a symbolic link whose text is |from|
};
// Makes |target| a link of |kind| to |from| and names it as CommitFile
// does; with kFlushNow the new name (and a clone's data) is on disk when
// it returns.  A clone's modification time comes from |stamp| (null: the
// time of the call); a hard link keeps its file's.  False with the error
// recorded and nothing left behind: EXDEV (another file system), EPERM
// (a file system without links, FAT), EMLINK (too many links), EOPNOTSUPP
// or EINVAL (no clones there), or what naming failed with.
bool CommitLink(LinkKind kind, const char* from, const char* target, CommitName name,
                CommitFlush flush, const FileStamp* stamp);

// g_commit as a run starts (unnamed files tried again).
void ResetCommitState();

#endif  // MARIGOLD_PLATFORM_COMMIT_H_
