// Relinking: identical pictures in several target directories become one
// file.  Nothing is replaced before its bytes were compared with the file
// it is to share, and a file that changed meanwhile is left alone.
#include "sorting/relink.h"

#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/log.h"
#include "core/options.h"
#include "database/collection.h"
#include "platform/commit.h"
#include "platform/fileops.h"
#include "platform/links.h"
#include "platform/listing.h"
#include "platform/safeio.h"

namespace {

// One picture file found where an entry in state have says it is.
struct Candidate {
  uint32_t size;      // the entry's size and CRC: the group
  uint32_t crc;
  FileStatus id;    // the file as it was looked at
  std::string path;   // its target path
};

// Running totals of the relinking.
struct RelinkTotals {
  int replaced;     // names now sharing another file
  int64_t freed;    // bytes of files whose last name was replaced
  int left;         // files left alone
};

bool GroupOrder(const Candidate& a, const Candidate& b) {
  if (a.size != b.size) return a.size < b.size;
  if (a.crc != b.crc) return a.crc < b.crc;
  if (a.id.device != b.id.device) return a.id.device < b.id.device;
  if (a.id.inode != b.id.inode) return a.id.inode < b.id.inode;
  return a.path < b.path;
}

bool SameGroup(const Candidate& a, const Candidate& b) {
  return a.size == b.size && a.crc == b.crc && a.id.device == b.id.device;
}

// Replaces the name of |file| by a link to |keep|; true when it did.
bool Replace(const Candidate& keep, const Candidate& file, RelinkTotals* totals) {
  FileStatus now, kept;
  // Looked at again just before: a file written to since the comparison
  // is not what was compared.
  if (!StatusOfFile(file.path.c_str(), &now) || !SameStatus(now, file.id) ||
      !StatusOfFile(keep.path.c_str(), &kept) || !SameStatus(kept, keep.id)) {
    LogMessage(kLogConsole, "Left alone, changed during the run: %s\n", file.path.c_str());
    totals->left++;
    return false;
  }
  if (!LinkToWastebasket(file.path.c_str())) {
    LogMessage(kLogConsole, "Left alone, no copy in the wastebasket: %s\n", file.path.c_str());
    totals->left++;
    return false;
  }
  bool hard = g_options.link_mode == kLinkHard;
  FileStamp stamp = StampFromTime(now.modified / 1000000000LL);
  if (!CommitLink(hard ? kHardLink : kCloneLink, keep.path.c_str(), file.path.c_str(), kReplace,
                  kFlushInBatch, &stamp)) {
    LogMessage(kLogConsole, "Can't relink %s to %s: %s\n", file.path.c_str(), keep.path.c_str(),
               SystemErrorText());
    totals->left++;
    return false;
  }
  LogMessage(kLogOnly, "Relinked %s to %s\n", file.path.c_str(), keep.path.c_str());
  totals->replaced++;
  return true;
}

// One group of candidates of one size and CRC on one file system.
void RelinkGroup(const Candidate* group, int count, RelinkTotals* totals) {
  // One file per inode is read; its other names go with it.  The files
  // in the order of their names: the first of each kind is kept, whatever
  // the inode numbers.
  std::vector<std::pair<int, int>> runs;  // the names of one file: [first, end)
  for (int i = 0; i < count; i++) {
    if (i == 0 || group[i].id.inode != group[i - 1].id.inode) runs.emplace_back(i, i + 1);
    else runs.back().second = i + 1;
  }
  if (runs.size() < 2) return;
  std::sort(runs.begin(), runs.end(),
            [group](const std::pair<int, int>& a, const std::pair<int, int>& b) {
              return group[a.first].path < group[b.first].path;
            });
  std::vector<int> firsts;
  for (const auto& run : runs) firsts.push_back(run.first);
  std::vector<const char*> paths;
  std::vector<FileStatus> ids;
  for (int first : firsts) {
    paths.push_back(group[first].path.c_str());
    ids.push_back(group[first].id);
  }
  int files = static_cast<int>(firsts.size());
  std::vector<int> classes(static_cast<size_t>(files));
  GroupByContent(paths.data(), ids.data(), files, classes.data());
  for (int f = 0; f < files; f++) {
    int keep = classes[static_cast<size_t>(f)];
    const Candidate& file = group[firsts[static_cast<size_t>(f)]];
    if (keep < 0) {
      LogMessage(kLogConsole, "Left alone, changed during the run: %s\n", file.path.c_str());
      totals->left++;
      continue;
    }
    if (keep == f) {
      // Alone in its kind while others of the group agree: other bytes
      // under the same size and CRC.
      bool alone = std::count(classes.begin(), classes.end(), f) == 1 &&
                   std::count(classes.begin(), classes.end(), -1) < files - 1;
      if (alone) {
        int o = 0;
        while (o == f || classes[static_cast<size_t>(o)] < 0) o++;
        const Candidate& other = group[firsts[static_cast<size_t>(o)]];
        LogMessage(kLogConsole, "Left alone, other bytes than %s: %s\n", other.path.c_str(),
                   file.path.c_str());
        totals->left++;
      }
      continue;
    }
    const Candidate& kept = group[firsts[static_cast<size_t>(keep)]];
    int first = runs[static_cast<size_t>(f)].first;
    int end = runs[static_cast<size_t>(f)].second;
    bool all = true;
    for (int i = first; i < end; i++) all = Replace(kept, group[i], totals) && all;
    // Its space is free once no name outside the collections holds it.
    if (all && file.id.links == static_cast<uint32_t>(end - first)) totals->freed += file.id.size;
  }
}

}  // namespace

void RelinkCollections() {
  LogMessage(kLogConsole, "Relinking identical pictures ...\n");
  std::vector<Candidate> all;
  char path[kPathSize];
  for (int32_t c = 0; c < g_db.collection_count; c++) {
    const Collection* collection = g_db.collections[c];
    for (int32_t i = 0; i < collection->picture_count; i++) {
      const PictureEntry* entry = &collection->pictures[i];
      if (entry->state != kHave || !EntryTargetPath(entry, path)) continue;
      Candidate candidate;
      // A symbolic link is no copy of its own.
      if (!StatusOfFile(path, &candidate.id) || candidate.id.size != entry->size) continue;
      candidate.size = entry->size;
      candidate.crc = entry->crc;
      candidate.path = path;
      all.push_back(candidate);
    }
  }
  std::sort(all.begin(), all.end(), GroupOrder);
  // Two collections sharing a target directory list one file twice.
  all.erase(std::unique(all.begin(), all.end(),
                        [](const Candidate& a, const Candidate& b) {
                          return SameGroup(a, b) && a.path == b.path;
                        }),
            all.end());
  RelinkTotals totals = {0, 0, 0};
  size_t start = 0;
  while (start < all.size()) {
    size_t end = start + 1;
    while (end < all.size() && SameGroup(all[start], all[end])) end++;
    RelinkGroup(&all[start], static_cast<int>(end - start), &totals);
    start = end;
  }
  if (!SyncWrittenFileSystems())
    LogMessage(kLogConsole, "Can't flush the relinked pictures to disk: %s\n", SystemErrorText());
  bool kept = g_options.use_wastebasket && totals.freed > 0;
  LogMessage(kLogConsole, "%d files relinked, %" PRId64 " bytes freed%s, %d left alone\n",
             totals.replaced, totals.freed, kept ? " once the wastebasket is emptied" : "",
             totals.left);
}
