// The source scan and the per-file sorting: every picture file found is
// identified by size and CRC-32 and copied (moved with -m) into the target
// directory of every collection whose entry it is.
#ifndef MARIGOLD_SORTING_SORT_H_
#define MARIGOLD_SORTING_SORT_H_

#include <stdint.h>

#include "database/collection.h"
#include "platform/listing.h"
#include "platform/safeio.h"

// Walks |source| (fully qualified) breadth first, recursing unless -R, and
// hands every picture file to SortFile and every archive to SortArchive,
// but a file named as an archive whose whole content is a catalogued
// picture (by size and CRC) to SortFile.  Before it returns, every move of
// the scan is finished (FinishPendingMoves).  A path that does not exist,
// cannot be read or holds no file logs "no files found" and returns.
void ScanSourcePath(const char* source);

// Identifies the file |path| (|name| is its file-name part) by the first
// |size| bytes and copies them to every matching entry's target, or with
// -m moves them, or with -H only marks the entries present.  Unidentified
// files go to the damaged-file handling.  Failures are logged and the file
// is left in place; the third failed target write of the run is fatal.
void SortFile(const char* path, const char* name, FileStamp stamp,
              uint32_t size);

// What became of an archive member handed to SortMember.
enum MemberResult {
  kMemberLeft,     // not read (no picture has its size), or only marked
                   // present with -H
  kMemberUnknown,  // read, and no picture has its size and CRC
  kMemberBad,      // named like a picture that it is not, and not
                   // repairable
  kMemberSorted,   // written to every target that lacked it
  kMemberInPlace,  // every target already held it: a duplicate
  kMemberFailed,   // a target could not be written
};

// Reads an archive member's |size| bytes into |file| (no descriptor).
// False after a failure, which the reader keeps for its caller.
typedef bool (*MemberRead)(void* context, uint32_t size, SourceFile* file);

// SortFile for a picture inside an archive: |shown| ("archive/member")
// names it in the messages, |name| is the member's file-name part, |size|
// its stated size.  The bytes are read through |read| only when some
// entry has this size (and, without -m, still lacks its picture).  The
// member is identified, repaired (end marker) and written to its targets
// like a file, and one with junk appended behind a picture of its name is
// sorted as that picture ("Repaired %s with %u extra bytes appended"); it
// is never deleted or set aside as a bad picture.
MemberResult SortMember(const char* shown, const char* name, FileStamp stamp,
                        uint32_t size, MemberRead read, void* context);

// Ends the move of the source |path| whose every picture is in place:
// when |written|, its content lives in targets written now and it is
// deleted (without a wastebasket copy) once they are durable; otherwise it
// is a duplicate, deleted at once through the wastebasket and counted.
// Either way it is deleted only while |path| still names the file
// |read_as| describes, as it was read; otherwise it is kept, with a
// message.
void CompleteMovedSource(const char* path, bool written, const FileIdentity& read_as);

// Under -m sources whose content went to written targets are deleted only
// once those targets are durable; until then they wait in a batch.  Makes
// the batch's targets durable and deletes its sources.  Does nothing when
// the batch is empty.  Called by the scan and the check on disk; call it
// before any end of the run that is not a crash.
void FinishPendingMoves();

// Write errors of the run so far (never reset).
int TargetWriteErrors();

// True when |path| is a source waiting in the batch for its deletion.
bool IsPendingDeletion(const char* path);
// Journals a source file that the scan leaves where it is, and why;
// nothing for files the check on disk hands over.
void NoteSourceLeft(const char* path, const char* why);

// When |entry| is a temporary file left behind by a run of this program
// that was killed while writing (its process is gone), removes it through
// the wastebasket, logging what it does, and answers true; false for any
// other file.  Called by the scans before their extension filter.
bool RemoveStaleTemporary(const DirEntry& entry);

// Asks the readers (platform/readahead.h) for the next files of |listing|
// that |worth| says will be read, while there is room.  The scans call it
// before they handle each entry; results are taken when the file is read.
void PlanReadAhead(Listing* listing, bool (*worth)(const DirEntry& file));

// The extension filter of the scans: false for "descript.ion" (any letter
// case); otherwise true with |any_extension| (-a), else only for a name
// with a three-letter extension from the run's picture extensions.
bool IsPictureFile(const char* name, bool any_extension);

// g_sort as a run starts: no deletions pending, no write errors counted.
void ResetSortState();

#endif  // MARIGOLD_SORTING_SORT_H_
