// Where the file of a picture the user has is found: the collection's
// target directory first, then the source directories for giving (-ds).
#include <string.h>

#include "core/log.h"
#include "core/names.h"
#include "core/options.h"
#include "platform/fileops.h"
#include "database/collection.h"
#include "trading/trading.h"

namespace {

struct SourceState {
  bool dirs_checked;         // the -ds directories have been looked at
  StringList* dirs_in_use;   // the -ds directories that exist, in order
  char path[kPathSize];      // the answer of the last successful lookup
};
SourceState g_source;

// Appends |text| at |*n| in |dest|; false when it would not fit.
bool Append(char* dest, size_t size, size_t* n, const char* text) {
  size_t length = strlen(text);
  if (*n + length >= size) return false;
  memcpy(dest + *n, text, length + 1);
  *n += length;
  return true;
}

// Answers |candidate| when a file of exactly |size| bytes stands there.
const char* Found(const char* candidate, uint32_t size) {
  if (!FileExists(candidate, size)) return nullptr;
  memcpy(g_source.path, candidate, strlen(candidate) + 1);
  return g_source.path;
}

// Keeps the -ds directories that exist; the others are named once.
void CheckSourceDirectories() {
  g_source.dirs_checked = true;
  const StringList* dirs = g_options.give_source_dirs;
  g_source.dirs_in_use = StringList::Create(g_pool, dirs->count < 2 ? 2 : dirs->count);
  for (int i = 0; i < dirs->count; i++) {
    if (EnsureDirectory(dirs->items[i], false)) {
      StringList::Add(g_source.dirs_in_use, dirs->items[i]);
    } else {
      LogMessage(kLogConsole, "nothing found in %s , ignored\n", dirs->items[i]);
    }
  }
}

}  // namespace

const char* FindPictureSource(const PictureEntry* entry) {
  const Collection* collection = g_db.collections[entry->collection];
  char relative[kPathSize];
  bool named = EntryRelativePath(entry, relative, sizeof relative);
  const char* found = nullptr;
  char candidate[kPathSize];
  size_t n = 0;
  if (named && EntryTargetPath(entry, candidate)) found = Found(candidate, entry->size);
  if (!g_source.dirs_checked) CheckSourceDirectories();
  if (found || !named) return found;
  const StringList* dirs = g_source.dirs_in_use;
  for (int i = 0; i < dirs->count; i++) {
    n = 0;
    if (Append(candidate, sizeof candidate, &n, dirs->items[i]) &&
        Append(candidate, sizeof candidate, &n, relative) &&
        (found = Found(candidate, entry->size)))
      return found;
    n = 0;
    if (Append(candidate, sizeof candidate, &n, dirs->items[i]) &&
        Append(candidate, sizeof candidate, &n, collection->name) &&
        Append(candidate, sizeof candidate, &n, "/") &&
        Append(candidate, sizeof candidate, &n, relative) &&
        (found = Found(candidate, entry->size)))
      return found;
  }
  return nullptr;
}

void ResetTradingState() { g_source = SourceState{}; }

void ResetAllTradingState() {
  ResetTradingState();
  ResetTradingReader();
  ResetGiveState();
}
