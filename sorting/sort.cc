// The source scan and the per-file sorting of pictures into collections.
//
// Moving is where a collector can lose pictures, so under -m a source is
// deleted only once every target written from it is on disk: written
// targets are flushed in batches (one syncfs per file system and batch)
// and the sources of a batch wait until then.  Where the bytes go unchanged
// to a target on the same file system, the source itself is renamed into
// place, which copies nothing and needs no flush.
#include "sorting/sort.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <map>
#include <utility>
#include <vector>

#include "core/log.h"
#include "core/names.h"
#include "core/options.h"
#include "platform/commit.h"
#include "platform/fileops.h"
#include "platform/journal.h"
#include "platform/links.h"
#include "platform/progress.h"
#include "platform/readahead.h"
#include "platform/safeio.h"
#include "core/run.h"
#include "database/index.h"
#include "sorting/archive_source.h"
#include "core/crc32.h"
#include "sorting/identify.h"
#include "sorting/repair.h"

namespace {

// Sources waiting for their targets to reach the disk; more than this many
// are not worth holding back, a flush costs about as much for a few more.
constexpr int kBatchSize = 256;
// Targets of one file that further targets may link to; a picture goes
// to few collections, and beyond these the source itself is tried.
constexpr int kLinkBases = 4;
// "wrong CRC" lines of one identification walk; the rest are counted.
constexpr int kWrongCrcLines = 20;

// Process-wide state of the sorting.
struct SortState {
  int write_errors;                       // failed target writes (never reset)
  char pending[kBatchSize][sizeof(DirEntry{}.path)];  // sources to delete
  FileIdentity pending_read[kBatchSize];  // what each of them was when read
  int pending_count;                      // entries of pending in use
  bool scanning;                          // a source path is being scanned
  const DirEntry* listed;                 // what the scan says of the file it
                                          // hands to SortFile now, or null
  // Files of several names in this scan, by device and inode: the CRC
  // of one identified and the file as it was read (so another name is not
  // read again), or kAsked once the readers were asked for it.
  std::map<std::pair<uint64_t, uint64_t>, std::pair<int64_t, FileIdentity>> known_files;
};
constexpr int64_t kAsked = -1;
SortState g_sort;

// Working values of one pass of SortFile over a file.
// What a pass starts from is set by name (see the callers); what it
// learns starts at the values below.
struct FilePass {
  const char* path = nullptr;    // the source
  const char* name = nullptr;    // its file-name part
  FileStamp stamp = {};          // its last-write time, carried to the targets
  uint32_t size = 0;             // the size under test
  int64_t run = -1;              // first slot of the size run
  SourceFile* file = nullptr;    // the bytes
  bool modified = false;         // the bytes in memory differ from the file's
  bool identified = false;       // an entry matched, to be sorted (not -H)
  bool written = false;          // a target was written
  bool copied = false;           // a target was written with a copy of the bytes
  bool renamed = false;          // the source itself became a target
  bool write_failed = false;     // a target could not be written
  bool source_in_place = false;  // the source is itself one of its targets
  int64_t known_slot = -1;       // a slot whose target was just looked at, or -1
  int64_t known_size = -1;       // what stands there: its size, -1 for nothing
  FileIdentity read_as = {};     // the source file as it was read (not a member)
  uint32_t crc = 0;               // the CRC of the last identification walk
  int fallback_error = 0;         // why the last target could not be linked, 0 = it was
  int base_count = 0;             // entries of bases in use
  char bases[kLinkBases][kPathSize] = {};  // targets written from this file
};

// A fresh pass over the file at |path| (file-name part |name|, its time
// |stamp|), tried at |size| against the size run from |run|.
FilePass StartPass(const char* path, const char* name, FileStamp stamp, uint32_t size,
                   int64_t run, SourceFile* file) {
  FilePass pass;
  pass.path = path;
  pass.name = name;
  pass.stamp = stamp;
  pass.size = size;
  pass.run = run;
  pass.file = file;
  return pass;
}

// True when the source |path| is the picture at |target| itself, so that
// a move must not remove it.  In the link modes another name of the same
// file (a hard link a run made) is no such picture: it may go.
bool SourceIsTarget(const char* path, const char* target) {
  return g_options.link_mode == kLinkCopy ? SameFile(target, path)
                                          : SameDirectoryEntry(path, target);
}

// True when what stands at the target of |entry| (|found| bytes, -1 for
// nothing) may stay: a file of the picture's size is trusted without
// reading it, unless the CRC check on disk found other content in it.
bool TargetInPlace(const PictureEntry* entry, int64_t found, uint32_t size) {
  return found == size && entry->state != kWrongCrc;
}

// What stands at the target of |slot|: its size, or -1 for nothing.  The
// pre-check and the rename choice have just looked at one of them; until
// something is written that answer stands.
int64_t TargetSize(FilePass* pass, int64_t slot, const char* target) {
  if (slot == pass->known_slot && !pass->written) return pass->known_size;
  return FileSizeAt(target);
}

void QueueDeletion(const char* path, const FileIdentity& read_as) {
  if (g_sort.pending_count == kBatchSize) FinishPendingMoves();
  g_sort.pending_read[g_sort.pending_count] = read_as;
  snprintf(g_sort.pending[g_sort.pending_count++], sizeof g_sort.pending[0], "%s", path);
}

// Sources are deleted by path, a while after they were read: a file that
// took the path meanwhile (a partner's new give01.zip renamed onto the
// old one) was never read, and stays.
bool StillAsRead(const char* path, const FileIdentity& read_as) {
  if (StillSameFile(path, read_as)) return true;
  LogMessage(kLogConsole, "%s changed while it was sorted - kept\n", ShownName(path));
  return false;
}

// Makes the directory an entry's target goes into.
void MakeEntryDirectory(const Collection* collection, const char* target) {
  if (!collection->ecsv) {
    EnsureTargetDirectory(g_db.collections[collection->number], true);
    return;
  }
  char dir[kPathSize];
  snprintf(dir, sizeof dir, "%s", target);
  char* slash = strrchr(dir, kPathSeparator);
  if (slash) *slash = 0;
  MakeDirectories(dir);
}

// Counts a failed target write; the third of the run ends it, after the
// sources whose targets are complete have been dealt with.
void CountWriteError(FilePass* pass) {
  pass->write_failed = true;
  if (++g_sort.write_errors >= 3) {
    CloseSourceFile(pass->file);
    FinishPendingMoves();
    FatalError("Too many errors writing files - aborting");
  }
}

// Looks at the targets of a move before anything is written.  A source
// that itself stands at the target of a matching entry (reached through a
// link, a bind mount or a hard link, whatever the entry's state) is that
// collection's picture: it is never renamed or deleted, only copied to
// the other targets; |pass| then has source_in_place set.  Otherwise the
// answer is the slot whose target a move may make by renaming the source:
// the only entry still without the picture.  A file that goes to several
// targets is copied to all and deleted with the next batch: flushing its
// copies before a rename would cost a flush per file.  -1 when the move
// cannot rename (source in place, bytes changed, only part of the file).
int64_t PlanMove(FilePass* pass, const std::vector<int64_t>& matches) {
  bool can_rename = !pass->modified && pass->file->size == pass->size;
  int64_t found = -1;
  int64_t found_size = -1;
  int candidates = 0;
  PictureEntry** table = g_index.size_table;
  char target[kPathSize];
  for (int64_t slot : matches) {
    const PictureEntry* entry = table[slot];
    if (!EntryTargetPath(entry, target)) continue;
    int64_t size = TargetSize(pass, slot, target);
    if (size == pass->size && SourceIsTarget(pass->path, target)) {
      pass->source_in_place = true;
      continue;
    }
    if (entry->state == kHave || TargetInPlace(entry, size, pass->size)) continue;
    candidates++;
    found = slot;
    found_size = size;
  }
  if (pass->source_in_place || !can_rename || candidates != 1) return -1;
  pass->known_slot = found;
  pass->known_size = found_size;
  return found;
}

// The target made from the source itself: renamed, with the time a written
// copy would have.  False when the rename is not possible (another file
// system, for one); nothing has changed then.
bool RenameSourceTo(FilePass* pass, const char* target) {
  // Targets already written from this file must be on disk before the
  // source is gone.
  if (pass->copied && !SyncWrittenFileSystems()) return false;
  // A link would take only its name into the collection, and a file put
  // in the source's place meanwhile is not the picture.
  if (!IsRegularFile(pass->path) || !StillSameFile(pass->path, pass->read_as)) return false;
  return MoveFileWithTime(pass->path, target, g_options.keep_file_time ? nullptr : &pass->stamp);
}

// Makes |target| a link (of the kind --link asks for) to the source, when
// the bytes are its whole file unchanged, or else to a target already
// written from it; a symbolic link only ever names the first target, so
// it never points at a source.  False when no link was made: the target
// is then to be copied, and where a link was tried the run says why.
bool LinkTarget(FilePass* pass, const char* target) {
  int mode = g_options.link_mode;
  if (mode == kLinkCopy) return false;
  LinkKind kind = mode == kLinkHard ? kHardLink : mode == kLinkReflink ? kCloneLink : kSymbolicLink;
  const FileStamp* stamp = g_options.keep_file_time ? nullptr : &pass->stamp;
  int error = 0;
  const char* tried = nullptr;
  // A link shares what the file holds now: only while it is the file that
  // was read and identified.
  if (kind != kSymbolicLink && !pass->modified && pass->file->size == pass->size &&
      StillSameFile(pass->path, pass->read_as)) {
    if (CommitLink(kind, pass->path, target, kReplace, kFlushInBatch, stamp)) return true;
    error = g_fileops.last_error;
    tried = pass->path;
  }
  for (int i = 0; i < pass->base_count; i++) {
    char text[kPathSize];
    const char* from = pass->bases[i];
    if (kind == kSymbolicLink) {
      if (!RelativeLinkText(from, target, text, sizeof text)) break;
      from = text;
    }
    if (CommitLink(kind, from, target, kReplace, kFlushInBatch, stamp)) return true;
    if (!error) {
      error = g_fileops.last_error;
      tried = pass->bases[i];
    }
    if (kind == kSymbolicLink) break;
  }
  if (error) SayLinkFallback(tried, target, error, kind == kCloneLink);
  pass->fallback_error = error;
  return false;
}

// A file known by another name of it was identified without reading it:
// its bytes are read once a target needs them.  False after a failure
// (logged), or when the bytes are no longer what was identified.
bool ReadBytesNow(FilePass* pass) {
  SourceFile* file = pass->file;
  if (file->data) return true;
  uint32_t got = OpenSourceFile(pass->path, file);
  if (got == pass->size && Crc32(file->data, got) == pass->crc) return true;
  CloseSourceFile(file);
  return false;
}

// Remembers a target that holds the file, for further targets to link to.
void RememberLinkBase(FilePass* pass, const char* target) {
  if (g_options.link_mode == kLinkCopy || pass->base_count == kLinkBases) return;
  snprintf(pass->bases[pass->base_count++], kPathSize, "%s", target);
}

// Writes the file to the target of |entry| and records it.

// Under -m a source whose picture is in place is discarded, so what stands
// at |target| (of the picture's size) is read first: a damaged file there
// (bit rot, a bad download) must not outlive the good one.  An entry
// without a CRC was identified by its name and has nothing to compare.
bool TargetHoldsPicture(const PictureEntry* entry, const char* target) {
  if (!g_options.move_files || entry->crc == 0) return true;
  uint32_t crc = 0;
  return ChecksumFile(target, Crc32Continue, &crc) && crc == entry->crc;
}

// Writes the file to the target of |entry| and records it; |damaged|
// says that the file it replaces had the picture's size but not its CRC.
void WriteTarget(FilePass* pass, PictureEntry* entry, const char* target, bool rename,
                 bool replace, bool damaged) {
  Collection* collection = g_db.collections[entry->collection];
  MakeEntryDirectory(collection, target);
  // An equal-sized file would have been accepted: this one is wrong.  It
  // goes to the wastebasket first; one that cannot go there stays, rather
  // than being lost under the new picture, and the write counts as failed.
  if (replace && !DeleteToWastebasket(target)) {
    LogMessage(kLogConsole, "Can't replace file '%s'\n%s\n", target, SystemErrorText());
    CountWriteError(pass);
    return;
  }
  bool ok = false;
  bool linked = false;
  if (rename && RenameSourceTo(pass, target)) {
    ok = true;
    pass->renamed = true;
  } else if (LinkTarget(pass, target)) {
    ok = linked = true;
    if (g_options.link_mode == kLinkReflink) pass->copied = true;  // shares data blocks
  } else if (!ReadBytesNow(pass)) {
    ok = false;
  } else {
    ok = WriteFileSafely(target, pass->modified ? nullptr : pass->file, pass->file->data,
                         pass->size, g_options.keep_file_time ? nullptr : &pass->stamp);
    if (ok) pass->copied = true;
    if (ok && pass->fallback_error)
      CountLinkFallback(pass->fallback_error, g_options.link_mode == kLinkReflink);
  }
  // A symbolic link is no file for a later link to name.
  if (ok && !(linked && g_options.link_mode == kLinkSymbolic)) RememberLinkBase(pass, target);
  if (!ok) {
    CountWriteError(pass);
    return;
  }
  if (damaged)
    LogMessage(kLogConsole, "WRONG CRC for %s %s, replaced by %s\n", collection->name, entry->file_name,
               ShownName(pass->path));
  // A source that stays in place as its own collection's picture is copied.
  const char* word = g_options.move_files && !pass->source_in_place ? "Moved" : "Copied";
  LogMessage(kConsoleOnly, "%s %s to %s\n", word, ShownName(pass->name), target);
  LogMessage(kLogOnly, "%s %s to %s\n", word, ShownName(pass->path), target);
  pass->written = true;
  g_run.files_sorted++;
  entry->state = kHave;
  collection->inactive = 0;
  collection->copied_count++;
  collection->disk_bytes += pass->size;
}

// One identification walk over the size run (the CRC is computed afresh,
// so that a repaired ending counts).  Entries of one size can be many
// (icons of one dimension): each is compared once, and after the first
// kWrongCrcLines the entries that are not the file are only counted.
void IdentifyAndSort(FilePass* pass) {
  // A read ahead brings the CRC of the whole file along.
  const SourceFile* file = pass->file;
  uint32_t crc = file->sum_known && !pass->modified && pass->size == file->size
                     ? file->sum
                     : Crc32(file->data, pass->size);
  pass->crc = crc;
  PictureEntry** table = g_index.size_table;
  std::vector<int64_t> matches;  // the slots of the entries that are the file
  for (int64_t slot = pass->run; table[slot]; slot++) {
    if (EntryMatches(table[slot], pass->size, crc, pass->name)) matches.push_back(slot);
  }
  int64_t rename_slot = g_options.move_files ? PlanMove(pass, matches) : -1;
  char target[kPathSize];
  size_t next_match = 0;
  int wrong = 0;
  for (int64_t slot = pass->run; table[slot]; slot++) {
    PictureEntry* entry = table[slot];
    if (entry->size != pass->size) continue;
    Collection* collection = g_db.collections[entry->collection];
    if (next_match == matches.size() || matches[next_match] != slot) {
      if (++wrong <= kWrongCrcLines)
        LogMessage(kLogOnly, "   wrong CRC %08X - %08X for %s %s\n", crc, entry->crc, collection->name,
                   entry->file_name);
      continue;
    }
    next_match++;
    LogMessage(kLogOnly, "   Identified %s as %s %s (%s)\n", ShownName(pass->path), collection->name,
               entry->file_name, entry->description);
    LogMessage(kConsoleVerbose, "   Identified %s %s\n", collection->name, entry->file_name);
    if (g_options.write_havelist) {
      entry->state = kHave;
      collection->inactive = 0;
      continue;
    }
    pass->identified = true;
    // Under -m the file in place is looked at whatever the state says: the
    // check on disk trusts a file of the right size.
    bool have = entry->state == kHave;
    if (have && !g_options.move_files) continue;
    if (!EntryTargetPath(entry, target)) {
      if (have) continue;
      // Refused rather than cut: a shortened name could hit another file.
      LogMessage(kLogConsole, "Target path for %s %s too long or outside the target directory\n",
                 collection->name, entry->file_name);
      pass->write_failed = true;
      continue;
    }
    int64_t found = TargetSize(pass, slot, target);
    if (found == pass->size && g_options.move_files && SourceIsTarget(pass->path, target)) {
      pass->source_in_place = true;
      continue;
    }
    // Had elsewhere (a havelist) with nothing of its size here: as before.
    if (have && found != pass->size) continue;
    bool damaged = false;
    if (have || TargetInPlace(entry, found, pass->size)) {
      if (TargetHoldsPicture(entry, target)) continue;
      damaged = true;
    }
    WriteTarget(pass, entry, target, slot == rename_slot && !pass->write_failed, found >= 0,
                damaged);
  }
  if (wrong > kWrongCrcLines)
    LogMessage(kLogOnly, "   wrong CRC %08X for %d more pictures of this size\n", crc,
               wrong - kWrongCrcLines);
}

// Pre-check of a copy: true when some entry of this size may still need
// the file, so that it is worth reading; what stands at the first such
// target is remembered in |pass|.
bool SomeTargetMissing(FilePass* pass) {
  PictureEntry** table = g_index.size_table;
  char target[kPathSize];
  for (int64_t slot = pass->run; table[slot]; slot++) {
    const PictureEntry* entry = table[slot];
    if (entry->size != pass->size || entry->state == kHave) continue;
    // A target that cannot be named is not there: the sorting reports it.
    if (!EntryTargetPath(entry, target)) return true;
    int64_t size = FileSizeAt(target);
    if (!TargetInPlace(entry, size, pass->size)) {
      pass->known_slot = slot;
      pass->known_size = size;
      return true;
    }
  }
  return false;
}

// Whether SortFile would read |file| as things stand: the questions it
// asks before reading (a picture file, a size some entry has, a target
// still missing), asked ahead.  SortFile asks them again at its turn; a
// file read ahead for nothing is thrown away.
bool WorthReadingAhead(const DirEntry& file) {
  if (!IsPictureFile(file.name, g_options.all_files != 0)) return false;
  int64_t run = PictureIndex::FindBySize(file.size);
  if (run < 0) return false;
  // One name of a file of several is read: this one, or none when another
  // was asked for already.
  if (file.links > 1 &&
      !g_sort.known_files
           .emplace(std::make_pair(file.device, file.inode), std::make_pair(kAsked, FileIdentity{}))
           .second)
    return false;
  if (g_options.move_files || g_options.write_havelist) return true;
  SourceFile none = {-1, nullptr, 0, false, 0, 0};
  FilePass pass = StartPass(file.path, file.name, file.stamp, file.size, run, &none);
  return SomeTargetMissing(&pass);
}

// The end of a move: the source goes once its content lives in targets.
void CompleteMove(FilePass* pass) {
  if (pass->source_in_place || pass->renamed) return;
  CompleteMovedSource(pass->path, pass->written, pass->read_as);
}

void SortSource(const char* path, const char* name, FileStamp stamp, uint32_t size,
                MemberRead read, void* context, MemberResult* result);

// True when the whole file |entry| is a catalogued picture, by its size
// and CRC: a file named as an archive that is one (a picture with a zip
// appended, say) is sorted as that picture and not opened.  Only a file of
// a size some entry has is read.
bool IsCataloguedFile(const DirEntry& entry) {
  int64_t run = PictureIndex::FindBySize(entry.size);
  if (run < 0) return false;
  SourceFile file = {-1, nullptr, 0, false, 0, 0};
  uint32_t got = OpenSourceFile(entry.path, &file);
  bool catalogued = false;
  if (got == entry.size) {
    uint32_t crc = Crc32(file.data, got);
    PictureEntry** table = g_index.size_table;
    for (int64_t slot = run; table[slot] && !catalogued; slot++)
      catalogued = EntryMatches(table[slot], entry.size, crc, entry.name);
  }
  CloseSourceFile(&file);
  return catalogued;
}

// The names the scan hands on, for the progress line's count.
bool IsSourcePicture(const char* name) {
  return IsArchiveSource(name) || IsPictureFile(name, g_options.all_files != 0);
}

}  // namespace

bool RemoveStaleTemporary(const DirEntry& entry) {
  return !entry.is_dir && RemoveIfStaleTemporary(entry.path);
}

void ResetSortState() { g_sort = SortState{}; }

bool IsPictureFile(const char* name, bool any_extension) {
  if (strcasecmp(name, "descript.ion") == 0) return false;
  if (any_extension) return true;
  const char* extension = ThreeLetterExtension(name);
  if (!extension) return false;
  const StringList* list = g_run.extensions;
  for (int32_t i = 0; list && i < list->count; i++) {
    if (FoldedCompare(extension, list->items[i]) == 0) return true;
  }
  return false;
}

void PlanReadAhead(Listing* listing, bool (*worth)(const DirEntry& file)) {
  if (!ReadAheadWantsMore()) return;
  // Looking ahead must not change what a later message says.
  int saved_error = g_fileops.last_error;
  DirEntry next;
  while (ReadAheadHasRoom(0) && PeekFile(listing, &next)) {
    if (worth(next) && ReadAheadHasRoom(next.size)) RequestReadAhead(next.path, next.size);
  }
  StartReadAhead();
  g_fileops.last_error = saved_error;
}

void NoteSourceLeft(const char* path, const char* why) {
  // Only sources: the check on disk hands target files to SortFile too.
  if (g_sort.scanning) JournalLeft(path, why);
}

void ScanSourcePath(const char* source) {
  g_sort.scanning = true;
  EnableReadAhead(Crc32Continue);
  SetEarlyWriteback(g_options.move_files != 0);
  char start[kPathSize];
  snprintf(start, sizeof start, "%s", source);
  DirEntry entry;
  // -H only looks: it changes nothing on disk.
  Listing* listing = OpenListing(start, &entry, !g_options.no_recursion, false, true,
                                 !g_options.write_havelist);
  if (!listing) {
    // A directory that could be read and holds nothing is no error: say so.
    const char* why = "neither the directory nor its sub-directories hold a file";
    if (g_options.no_recursion) why = "the directory holds no files";
    if (g_fileops.last_error != 0) why = SystemErrorText();
    LogMessage(kLogConsole, "no files found in \"%s\": %s\n", source, why);
    g_sort.scanning = false;
    return;
  }
  CountProgressFiles(start, !g_options.no_recursion, IsSourcePicture);
  StartProgress("Sorting");
  do {
    PlanReadAhead(listing, WorthReadingAhead);
    // -H only looks: it changes nothing on disk.
    if (!g_options.write_havelist && RemoveStaleTemporary(entry)) continue;
    if (IsArchiveSource(entry.name) && !IsCataloguedFile(entry)) {
      SortArchive(entry.path, entry.stamp);
      StepProgress(entry.size);
    } else if (IsArchiveSource(entry.name) ||
               IsPictureFile(entry.name, g_options.all_files != 0)) {
      g_sort.listed = &entry;
      SortFile(entry.path, entry.name, entry.stamp, entry.size);
      g_sort.listed = nullptr;
      PassReadAhead(entry.path);
      StepProgress(entry.size);
    }
  } while (NextEntry(listing, &entry));
  CancelReadAhead();
  FinishPendingMoves();
  StopProgress();
  g_sort.scanning = false;
  g_sort.known_files.clear();
}

void SortFile(const char* path, const char* name, FileStamp stamp, uint32_t size) {
  SortSource(path, name, stamp, size, nullptr, nullptr, nullptr);
}

MemberResult SortMember(const char* shown, const char* name, FileStamp stamp, uint32_t size,
                        MemberRead read, void* context) {
  MemberResult result = kMemberLeft;
  SortSource(shown, name, stamp, size, read, context, &result);
  return result;
}

void CompleteMovedSource(const char* path, bool written, const FileIdentity& read_as) {
  if (written) {
    QueueDeletion(path, read_as);
    return;
  }
  // Every target already held the picture: the source is a duplicate.
  if (!StillAsRead(path, read_as)) return;
  LogMessage(kLogConsole, "Deleting %s\n", ShownName(path));
  if (!DeleteToWastebasket(path)) {
    LogMessage(kLogConsole, "Error deleting %s: %s\n", ShownName(path), DeleteErrorText());
  } else {
    g_run.files_deleted++;
  }
}

namespace {

// What became of a member after |pass|.
MemberResult MemberResultOf(const FilePass& pass) {
  if (pass.write_failed) return kMemberFailed;
  if (!pass.identified) return kMemberLeft;  // -H
  return pass.written ? kMemberSorted : kMemberInPlace;
}

// The damaged-file handling of an archive member that its size and CRC
// did not identify, and whose name the name run |names| may hold: a member
// that begins with the picture of its name, junk appended, is sorted as
// that picture; one named like a picture that it is not is bad, and stays
// in the archive.  |file| holds the member's bytes, or none yet (they are
// read once a repair is worth trying).
MemberResult SortDamagedMember(const char* path, const char* name, FileStamp stamp,
                               uint32_t size, MemberRead read, void* context,
                               SourceFile* file, int64_t names) {
  bool named = false;
  PictureEntry** table = g_index.name_table;
  for (int64_t slot = names; table[slot]; slot++) {
    const PictureEntry* entry = table[slot];
    if (FoldedCompare(entry->file_name, name) != 0) continue;
    named = true;
    if (entry->size >= size) continue;
    if (!file->data && !(read(context, size, file) && file->size == size)) return kMemberLeft;
    if (!IsPictureWithExtraBytes(file->data, size, entry)) continue;
    LogMessage(kLogConsole, "Repaired %s with %u extra bytes appended\n", ShownName(path),
               size - entry->size);
    FilePass pass =
        StartPass(path, name, stamp, entry->size, PictureIndex::FindBySize(entry->size), file);
    pass.modified = true;
    IdentifyAndSort(&pass);
    if (pass.identified || pass.write_failed) return MemberResultOf(pass);
  }
  if (named) return kMemberBad;
  return file->data ? kMemberUnknown : kMemberLeft;
}

// The per-file processing, for a file (|read| null) or for an archive
// member whose bytes |read| gives; |result| (members only) says what became
// of it.  A member's bytes are in memory only: it is never renamed or
// deleted, and of the handling of damaged files it gets only the repair of
// junk appended.
void SortSource(const char* path, const char* name, FileStamp stamp, uint32_t size,
                MemberRead read, void* context, MemberResult* result) {
  bool member = read != nullptr;
  LogMessage(kLogOnly, "      Checking File %s  %u  ", ShownName(path), size);
  int64_t run = PictureIndex::FindBySize(size);
  if (run < 0) {
    LogMessage(kLogOnly, "not in table\n");
    if (!g_options.write_havelist) {
      int64_t names = PictureIndex::FindByName(name);
      if (names >= 0 && member) {
        SourceFile file = {-1, nullptr, 0, false, 0, 0};
        *result = SortDamagedMember(path, name, stamp, size, read, context, &file, names);
        CloseSourceFile(&file);
      } else if (names >= 0) {
        HandleDamagedFile(path, name, stamp, size, names);
      } else if (!member) {
        NoteSourceLeft(path, "in no catalogue");
      }
    }
    return;
  }
  SourceFile file = {-1, nullptr, 0, false, 0, 0};
  // A member's bytes count as changed: there is no file to rename or clone.
  FilePass pass = StartPass(path, name, stamp, size, run, &file);
  pass.modified = member;
  if (!g_options.move_files && !g_options.write_havelist && !SomeTargetMissing(&pass)) {
    LogMessage(kLogOnly, "  All pics of this size exist, skip it.\n");
    if (!member) NoteSourceLeft(path, "every picture of its size is in place");
    return;
  }
  LogMessage(kLogOnly, "\n");
  // Another name of this file was identified in this scan: its CRC stands.
  const DirEntry* listed = member ? nullptr : g_sort.listed;
  if (listed && (listed->links < 2 || strcmp(listed->path, path) != 0)) listed = nullptr;
  if (listed) {
    auto known = g_sort.known_files.find(std::make_pair(listed->device, listed->inode));
    // Unchanged since that name was read: the CRC is of these bytes.
    if (known != g_sort.known_files.end() && known->second.first != kAsked &&
        StillSameFile(path, known->second.second)) {
      file = SourceFile{-1, nullptr, size, true, static_cast<uint32_t>(known->second.first), 0};
      pass.read_as = known->second.second;
      IdentifyAndSort(&pass);
      if (pass.identified) {
        CloseSourceFile(&file);
        if (g_options.move_files && !pass.write_failed) CompleteMove(&pass);
        return;
      }
      file = SourceFile{-1, nullptr, 0, false, 0, 0};  // read it after all
      pass = StartPass(path, name, stamp, size, run, &file);
    }
  }
  uint32_t got = member ? (read(context, size, &file) ? file.size : 0)
                        : OpenSourceFile(path, &file);
  if (got == 0) {
    if (!member) NoteSourceLeft(path, "unreadable or empty");
    return;
  }
  if (!member) pass.read_as = IdentityOfFile(file.fd, path);
  if (got < size) {
    // Shorter than listed: it changed since, and holds no picture of this
    // size.
    CloseSourceFile(&file);
    return;
  }
  IdentifyAndSort(&pass);
  if (listed && pass.identified && !pass.modified && got == size)
    g_sort.known_files[std::make_pair(listed->device, listed->inode)] =
        std::make_pair(int64_t{pass.crc}, pass.read_as);
  if (!g_options.write_havelist && !pass.identified) {
    if (RepairEndMarker(&file, size)) {
      pass.modified = true;
      IdentifyAndSort(&pass);
    }
    if (!pass.identified) {
      if (member) {
        int64_t names = PictureIndex::FindByName(name);
        *result = names < 0 ? kMemberUnknown
                            : SortDamagedMember(path, name, stamp, size, read, context, &file,
                                                names);
        CloseSourceFile(&file);
        return;
      }
      CloseSourceFile(&file);
      int64_t names = PictureIndex::FindByName(name);
      if (names >= 0) HandleDamagedFile(path, name, stamp, size, names);
      else NoteSourceLeft(path, "in no catalogue");
      return;
    }
  }
  CloseSourceFile(&file);
  if (member) {
    *result = MemberResultOf(pass);
    return;
  }
  if (g_options.move_files && pass.identified && !pass.write_failed) CompleteMove(&pass);
  else if (g_options.move_files && pass.write_failed)
    NoteSourceLeft(path, "a target could not be written");
}

}  // namespace

void FinishPendingMoves() {
  if (g_sort.pending_count == 0) return;
  int count = g_sort.pending_count;
  g_sort.pending_count = 0;
  // The journal has the deletions on disk before any of them happens.
  for (int i = 0; i < count; i++)
    if (StillAsRead(g_sort.pending[i], g_sort.pending_read[i]))
      JournalDeletionAhead(g_sort.pending[i]);
  if (!SyncWrittenFileSystems()) {
    // Not known to be on disk: the sources stay, a later run finds their
    // targets in place and deletes them as duplicates.
    LogMessage(kLogConsole, "Can't flush written pictures to disk, %d source files kept: %s\n", count,
               SystemErrorText());
    return;
  }
  for (int i = 0; i < count; i++) {
    if (!StillAsRead(g_sort.pending[i], g_sort.pending_read[i])) continue;
    if (!DeleteMovedSource(g_sort.pending[i]))
      LogMessage(kLogConsole, "Error deleting %s: %s\n", ShownName(g_sort.pending[i]),
                 DeleteErrorText());
  }
}

int TargetWriteErrors() { return g_sort.write_errors; }

bool IsPendingDeletion(const char* path) {
  for (int i = g_sort.pending_count - 1; i >= 0; i--) {
    if (strcmp(g_sort.pending[i], path) == 0) return true;
  }
  return false;
}
