// The check of the collections' target directories on disk.  Names and
// sizes are trusted; contents are read only with -rc.
#include "sorting/check.h"

#include <stdio.h>
#include <string.h>

#include <map>
#include <utility>
#include <vector>

#include "core/log.h"
#include "core/names.h"
#include "core/options.h"
#include "platform/progress.h"
#include "database/index.h"
#include "platform/fileops.h"
#include "platform/readahead.h"
#include "platform/safeio.h"
#include "platform/thumbnail.h"
#include "core/crc32.h"
#include "sorting/sort.h"

namespace {

// Room for "Checking File ", a full path, a size and two blanks.
constexpr int kPrefixSize = 300;

// A file of several names (collections sharing it through hard links)
// is read once by -rc: its size and CRC by device and inode, or kAsked
// once the readers were asked for it.
constexpr int64_t kAsked = -1;
typedef std::map<std::pair<uint64_t, uint64_t>, std::pair<uint32_t, int64_t>> KnownSums;

// Process-wide state of the check.
struct CheckState {
  const DirEntry* listed;  // what the listing says of the file being checked
  KnownSums sums;          // over the run: a run never rewrites a file in place
};
CheckState g_check;

// The listing's look at |path|, when it has other names.
const DirEntry* SharedListing(const char* path) {
  const DirEntry* listed = g_check.listed;
  return listed && listed->links > 1 && strcmp(listed->path, path) == 0 ? listed : nullptr;
}

// The first entry of |collection| named |name| (binary search over the
// table sorted by name), or -1.
int32_t FindEntryByName(const Collection* collection, const char* name) {
  int32_t low = 0;
  int32_t high = collection->picture_count - 1;
  while (high >= low) {
    int32_t middle = (low + high) / 2;
    int order = FoldedCompare(name, collection->pictures[middle].file_name);
    if (order > 0) {
      low = middle + 1;
    } else if (order < 0) {
      high = middle - 1;
    } else {
      while (middle > 0 &&
             FoldedCompare(name, collection->pictures[middle - 1].file_name) == 0)
        middle--;
      return middle;
    }
  }
  return -1;
}

// True when |name| belongs to another collection that shares this
// collection's target directory.
bool OwnedBySharingCollection(const Collection* collection, const char* name) {
  const int32_t* same = collection->same_target;
  if (!same || same[0] < 0) return false;
  int64_t slot = PictureIndex::FindByName(name);
  if (slot < 0) return false;
  PictureEntry** table = g_index.name_table;
  for (; table[slot]; slot++) {
    const PictureEntry* entry = table[slot];
    if (FoldedCompare(entry->file_name, name) != 0) continue;
    for (const int32_t* number = same; *number >= 0; number++) {
      if (*number == entry->collection) return true;
    }
  }
  return false;
}

// Records an extra file in the collection's counters and report lines.
void RecordExtraFile(Collection* collection, const char* path, const char* name,
                     FileStamp stamp, uint32_t size) {
  char line[kPrefixSize + kPathSize];
  int width = -(collection->name_width + 4);
  if (collection->ecsv) {
    const char* rest = path + strlen(collection->target_dir);
    if (strncmp(path, collection->target_dir, strlen(collection->target_dir)) != 0) rest = path;
    if (rest > path && rest[-1] == kPathSeparator) rest--;  // a target ending in '/'
    snprintf(line, sizeof line, "%*s  %8u   %s\n", PadWidth(name, width), name, size, rest);
  } else {
    snprintf(line, sizeof line, "%*s  %8u\n", PadWidth(name, width), name, size);
  }
  if (!collection->extra_lines) collection->extra_lines = StringList::Create(g_pool, 20);
  StringList::Add(collection->extra_lines, line);
  ExtraFile file{size, stamp, {0}};
  snprintf(file.path, sizeof file.path, "%s", path);
  if (!collection->extra_files) collection->extra_files = StringList::Create(g_pool, 20);
  StringList::AddRecord(collection->extra_files, &file, sizeof file);
  collection->extra_count++;
  collection->extra_bytes += size;
  collection->disk_bytes += size;
}

// An extra file: sorted into the collections it belongs to (-m), removed
// (-E), and counted when it is still there.
void HandleExtraFile(Collection* collection, const char* prefix, const char* path,
                     const char* name, FileStamp stamp, uint32_t size) {
  LogMessage(kLogOnly, "%sEXTRA FILE\n", prefix);
  bool moved = false;
  if (!g_options.recurse_collections && g_options.move_files) {
    SortFile(path, name, stamp, size);
    // A source whose targets are not yet on disk waits for the batch: it
    // counts as moved, and needs no wastebasket copy.
    moved = IsPendingDeletion(path);
    if (g_options.remove_extra && (moved || DeleteToWastebasket(path)))
      LogMessage(kLogOnly, "%sDeleted extra file %s\n", prefix, path);
  }
  if (!moved && FileExists(path, size)) RecordExtraFile(collection, path, name, stamp, size);
}

// Whether the check will read |file| as things stand: with -rc a picture
// file of a size some entry has (under -m an extra file of such a size is
// read by the sorting).  A symbolic link is looked at first.
bool WorthCheckingAhead(const DirEntry& file) {
  if (!g_options.crc_check || file.is_link || !IsPictureFile(file.name, false) ||
      PictureIndex::FindBySize(file.size) < 0)
    return false;
  return file.links < 2 ||
         g_check.sums.emplace(std::make_pair(file.device, file.inode), std::make_pair(0u, kAsked))
             .second;
}

// True when the symbolic link |path| leads into some collection's target
// directory: only such a link (one the symbolic link mode made, say) is a
// picture.  One that leads elsewhere is never followed; it could read or
// move a file the collections do not own.
bool LinkStaysInCollections(const char* path) {
  // Directories are made while the run sorts: asked afresh each time.
  std::vector<DirectoryId> dirs;
  for (int32_t i = 0; i < g_db.collection_count; i++) {
    DirectoryId id;
    if (DirectoryIdOf(g_db.collections[i]->target_dir, &id)) dirs.push_back(id);
  }
  return LinkLeadsInto(path, dirs.data(), static_cast<int>(dirs.size()));
}

}  // namespace

void CheckAllCollections() {
  LogMessage(kLogConsole, "Checking for pics on HD...\n");
  // The progress line counts the pictures the collections list, each
  // collection's replaced by the files found once it is checked: counting
  // the directories first would cost a good part of the check itself.
  for (int32_t i = 0; i < g_db.collection_count; i++)
    AddProgressFiles(g_db.collections[i]->picture_count);
  StartProgress("Checking");
  for (int32_t i = 0; i < g_db.collection_count; i++) {
    int64_t before = ProgressFilesDone();
    CheckCollection(i);
    AddProgressFiles(ProgressFilesDone() - before - g_db.collections[i]->picture_count);
  }
  StopProgress();
}

void CheckCollection(int collection) {
  EnableReadAhead(Crc32Continue);
  SetEarlyWriteback(g_options.move_files != 0);
  Collection* c = g_db.collections[collection];
  // A collection checked again in the same run (a freshened report, a
  // trade, the gallery) counts its extra files once, not once per check.
  c->extra_count = 0;
  c->extra_bytes = 0;
  c->disk_bytes = 0;
  c->extra_lines = nullptr;
  c->extra_files = nullptr;
  c->on_disk = nullptr;
  if (g_options.crc_check) LogMessage(kConsoleOnly, "CRC-checking %s ...\n", c->name);
  char start[kPathSize];
  snprintf(start, sizeof start, "%s", c->target_dir);
  DirEntry entry;
  bool recurse = g_options.recurse_collections || c->ecsv;
  Listing* listing = OpenListing(start, &entry, recurse, false, true, true);
  if (!listing) return;
  do {
    PlanReadAhead(listing, WorthCheckingAhead);
    if (RemoveStaleTemporary(entry)) continue;
    if (IsPictureFile(entry.name, false)) {
      if (entry.is_link && !LinkStaysInCollections(entry.path)) {
        Collection* own = g_db.collections[collection];
        LogMessage(kLogOnly, "Checking File %s %7u  EXTRA FILE (a link out of the collections)\n",
                   entry.path, entry.size);
        RecordExtraFile(own, entry.path, entry.name, entry.stamp, entry.size);
      } else {
        g_check.listed = &entry;
        CheckTargetFile(entry.path, entry.name, entry.stamp, entry.size, collection);
        g_check.listed = nullptr;
      }
      PassReadAhead(entry.path);
      StepProgress(entry.size);
    }
  } while (NextEntry(listing, &entry));
  CancelReadAhead();
  FinishPendingMoves();
}

void CheckTargetFile(const char* path, const char* name, FileStamp stamp,
                     uint32_t size, int collection) {
  Collection* c = g_db.collections[collection];
  char prefix[kPrefixSize];
  snprintf(prefix, sizeof prefix, "Checking File %s %7u  ", path, size);
  int32_t index = FindEntryByName(c, name);
  if (index < 0 && OwnedBySharingCollection(c, name)) return;
  if (index >= 0 && c->ecsv) {
    char target[kPathSize];
    int32_t found = -1;
    for (int32_t i = index;
         i < c->picture_count && FoldedCompare(name, c->pictures[i].file_name) == 0; i++) {
      if (EntryTargetPath(&c->pictures[i], target) && FoldedCompare(target, path) == 0) {
        found = i;
        break;
      }
    }
    index = found;
  }
  if (index < 0) {
    HandleExtraFile(c, prefix, path, name, stamp, size);
    return;
  }
  PictureEntry* entry = &c->pictures[index];
  char renamed[kPathSize];
  const char* current = path;
  bool variant = strcmp(name, entry->file_name) != 0;
  bool fits = true;
  if (variant) {
    snprintf(renamed, sizeof renamed, "%s", path);
    char* file_part = FileNamePart(renamed);
    size_t room = sizeof renamed - static_cast<size_t>(file_part - renamed);
    fits = snprintf(file_part, room, "%s", entry->file_name) < static_cast<int>(room);
    // The file of the exact name beside it is the picture; this variant
    // of its name is an extra file.
    if (fits && FileSizeAt(renamed) >= 0 && !SameFile(renamed, path)) {
      HandleExtraFile(c, prefix, path, name, stamp, size);
      return;
    }
  }
  c->disk_bytes += size;
  if (variant) {
    LogMessage(kLogOnly, "Rename %s to %s\n", path, entry->file_name);
    if (!fits || !MoveFile(path, renamed)) {
      LogMessage(kLogConsole, "Couldn't rename %s: %s\n", name, SystemErrorText());
    } else {
      current = renamed;
    }
  }
  // The entry's file stands under the entry's name (the gallery trusts it).
  if (current != path || !variant) {
    if (!c->on_disk) c->on_disk = BitSet::Create(g_pool, c->picture_count);
    BitSet::Set(c->on_disk, index);
  }
  if (size != entry->size) {
    entry->state = kWrongSize;
    SetFoundValue(entry, size);
    LogMessage(kLogOnly, "%sWRONG SIZE\n", prefix);
    return;
  }
  if (g_options.crc_check && entry->crc != 0) {
    uint32_t found = 0;
    const DirEntry* shared = SharedListing(path);
    auto key = shared ? std::make_pair(shared->device, shared->inode) : std::make_pair(0ul, 0ul);
    auto known = shared ? g_check.sums.find(key) : g_check.sums.end();
    if (known != g_check.sums.end() && known->second.second == size) {
      found = known->second.first;
    } else {
      SourceFile file;
      uint32_t got = OpenSourceFile(current, &file);
      if (got >= size) found = file.sum_known && got == size ? file.sum : Crc32(file.data, size);
      CloseSourceFile(&file);
      if (shared && got == size) g_check.sums[key] = std::make_pair(found, int64_t{size});
    }
    if (found != entry->crc) {
      entry->state = kWrongCrc;
      SetFoundValue(entry, found);
      LogMessage(kLogOnly, "%s\n", prefix);
      LogMessage(kLogConsole, "WRONG CRC for %s %s\n", c->name, entry->file_name);
      return;
    }
  }
  entry->state = kHave;
  c->inactive = 0;
  if (g_options.verbose) LogMessage(kLogOnly, "%sOK\n", prefix);
}

void ResetCheckState() { g_check = CheckState{}; }

int32_t CountHaveEntries(const Collection* collection) {
  int32_t count = 0;
  for (int32_t i = 0; i < collection->picture_count; i++) {
    if (collection->pictures[i].state == kHave) count++;
  }
  return count;
}
