// The match rule and the source/target overlap check.
#include "sorting/identify.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "core/log.h"
#include "core/names.h"
#include "core/options.h"
#include "platform/listing.h"
#include "platform/safeio.h"
#include "sorting/sort.h"

bool EntryMatches(const PictureEntry* entry, uint32_t size, uint32_t crc,
                  const char* name) {
  if (entry->size != size) return false;
  // A CRC of 0 in a CSV means "none given": only the name can stand in for
  // it, even for a file whose CRC happens to be 0.
  if (entry->crc != 0) return entry->crc == crc;
  return FoldedCompare(entry->file_name, name) == 0;
}

namespace {

// Copies |path| into |buffer| (kPathSize) in upper case, without a trailing
// separator (a root stays "/").
void UpperPath(const char* path, char* buffer) {
  snprintf(buffer, kPathSize, "%s", path);
  size_t n = strlen(buffer);
  while (n > 1 && (buffer[n - 1] == kPathSeparator)) buffer[--n] = 0;
  StrUpper(buffer);
}

// The directory of an E-CSV entry's target (the target path without its
// file name) into |dir| (kPathSize); false when there is none.
bool EntryDirectory(const PictureEntry* entry, char* dir) {
  if (!EntryTargetPath(entry, dir)) return false;
  char* slash = strrchr(dir, kPathSeparator);
  if (!slash) return false;
  *slash = 0;
  return true;
}

// Where, as the file system sees it, the source and a place of a
// collection (its target directory or an E-CSV sub-directory) share
// files: one lies in the other, whatever links or mounts lead there.
bool SamePlaces(const char* source, const char* place) {
  return PathWithin(source, place) || PathWithin(place, source);
}

// The sub-directory of an E-CSV collection that overlaps |source|, into
// |dir|; false when none does.  A sub-directory can be a link to
// anywhere, so each one the entries name is looked at once.
bool OverlappingSubdirectory(const Collection* collection, const char* source, char* dir) {
  std::vector<const PictureEntry*> entries;
  for (int32_t i = 0; i < collection->picture_count; i++)
    entries.push_back(&collection->pictures[i]);
  auto order = [](const PictureEntry* a, const PictureEntry* b) {
    return strcmp(a->description, b->description) < 0;
  };
  auto same = [](const PictureEntry* a, const PictureEntry* b) {
    return strcmp(a->description, b->description) == 0;
  };
  std::sort(entries.begin(), entries.end(), order);
  entries.erase(std::unique(entries.begin(), entries.end(), same), entries.end());
  for (const PictureEntry* entry : entries) {
    if (EntryDirectory(entry, dir) && SamePlaces(source, dir)) return true;
  }
  return false;
}

}  // namespace

int CheckSourceOverlap(const char* source) {
  char full[kPathSize];
  // Without a full form the path is compared as the user typed it.
  if (FullPath(source, sizeof full, full) != 0 || !full[0]) {
    snprintf(full, sizeof full, "%s", source);
  }
  char upper_source[kPathSize];
  UpperPath(full, upper_source);
  size_t source_length = strlen(upper_source);
  char upper_target[kPathSize];
  char dir[kPathSize];
  for (int32_t i = 0; i < g_db.collection_count; i++) {
    const Collection* collection = g_db.collections[i];
    UpperPath(collection->target_dir, upper_target);
    size_t target_length = strlen(upper_target);
    // The target lies in the source tree (the source text is part of the
    // target's), or the source lies in the target tree: either way a move
    // would take pictures out of their own collection.  The texts tell
    // for paths that do not exist yet; the file system tells for every
    // other spelling of the same directory.
    bool inside = source_length > target_length &&
                  memcmp(upper_source, upper_target, target_length) == 0 &&
                  (upper_source[target_length] == kPathSeparator ||
                   upper_target[target_length - 1] == kPathSeparator);
    bool overlap = strstr(upper_target, upper_source) || inside ||
                   SamePlaces(full, collection->target_dir);
    if (!overlap && collection->ecsv && OverlappingSubdirectory(collection, full, dir)) {
      overlap = true;
      UpperPath(dir, upper_target);
    }
    if (overlap) {
      LogMessage(kLogVerbose, "Source/Target overlap: %s %s\n", upper_source, upper_target);
      return i;
    }
  }
  return -1;
}
