// The match rule and the source/target overlap check.
#include "sorting/identify.h"

#include <stdio.h>
#include <string.h>

#include "core/log.h"
#include "core/names.h"
#include "core/options.h"
#include "platform/listing.h"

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
  for (int32_t i = 0; i < g_db.collection_count; i++) {
    UpperPath(g_db.collections[i]->target_dir, upper_target);
    size_t target_length = strlen(upper_target);
    // The target lies in the source tree (the source text is part of the
    // target's), or the source lies in the target tree: either way a move
    // would take pictures out of their own collection.
    bool inside = source_length > target_length &&
                  memcmp(upper_source, upper_target, target_length) == 0 &&
                  (upper_source[target_length] == kPathSeparator ||
                   upper_target[target_length - 1] == kPathSeparator);
    if (strstr(upper_target, upper_source) || inside) {
      LogMessage(1, "Source/Target overlap: %s %s\n", upper_source, upper_target);
      return i;
    }
  }
  return -1;
}
