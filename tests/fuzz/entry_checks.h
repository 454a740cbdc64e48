// What must hold for every picture entry a reader of outside input stored:
// shared by the CSV and config targets.
#ifndef MARIGOLD_TESTS_FUZZ_ENTRY_CHECKS_H_
#define MARIGOLD_TESTS_FUZZ_ENTRY_CHECKS_H_

#include <string.h>

#include "core/names.h"
#include "core/options.h"
#include "database/collection.h"
#include "database/index.h"
#include "sorting/sort.h"
#include "tests/fuzz/fuzz_support.h"

inline bool IsFuzzSeparator(char c) { return c == '/' || c == '\\'; }

// True when some level of |path| (split at both separators) is "..".
inline bool ClimbsOut(const char* path) {
  const char* p = path;
  while (*p) {
    while (IsFuzzSeparator(*p)) p++;
    const char* end = p;
    while (*end && !IsFuzzSeparator(*end)) end++;
    if (end - p == 2 && p[0] == '.' && p[1] == '.') return true;
    p = end;
  }
  return false;
}

// Entry |e| of collection |c| (number |number|) as the CSV reader stores
// it: a size, a name of bounded length that is never a path leaving the
// collection's directory, for an E-CSV a sub-directory "\...\" that never
// climbs out; and the place the sorting makes of it lies below the
// target directory.
inline void CheckStoredEntry(const Collection* c, const PictureEntry* e, int number) {
  FUZZ_CHECK(e->size != 0);
  FUZZ_CHECK(e->collection == number && e->state == kMissing);
  const char* name = e->file_name;
  size_t length = strlen(name);
  // 100 characters of the field and a default extension behind them.
  FUZZ_CHECK(length >= 1 && length <= 100 + 1 + strlen(g_options.default_ext));
  FUZZ_CHECK(DisplayWidth(name) <= c->name_width + 4);
  FUZZ_CHECK(!strchr(name, '/') && !strchr(name, '\\'));
  FUZZ_CHECK(strcmp(name, ".") != 0 && strcmp(name, "..") != 0);
  const char* text = e->description;
  FUZZ_CHECK(text != nullptr && strlen(text) <= 152);
  if (c->ecsv) {
    size_t n = strlen(text);
    FUZZ_CHECK(n >= 1 && text[0] == '\\' && text[n - 1] == '\\');
    FUZZ_CHECK(!ClimbsOut(text));
  }
  char path[kPathSize];
  if (EntryTargetPath(e, path)) {
    const char* dir = c->target_dir;
    size_t n = strlen(dir);
    while (n > 0 && dir[n - 1] == '/') n--;
    FUZZ_CHECK(strncmp(path, dir, n) == 0 && path[n] == '/');
    FUZZ_CHECK(!ClimbsOut(path + n));
  }
}

// Every entry of the database is found again through both tables of the
// picture index, walking from the slot the lookup gives.
inline void CheckIndexFindsEveryEntry() {
  for (int i = 0; i < g_db.collection_count; i++) {
    const Collection* c = g_db.collections[i];
    for (int j = 0; j < c->picture_count; j++) {
      const PictureEntry* e = &c->pictures[j];
      int64_t slot = PictureIndex::FindBySize(e->size);
      FUZZ_CHECK(slot >= 0);
      bool found = false;
      for (PictureEntry** s = g_index.size_table + slot; *s && !found; s++) found = *s == e;
      FUZZ_CHECK(found);
      slot = PictureIndex::FindByName(e->file_name);
      FUZZ_CHECK(slot >= 0);
      found = false;
      for (PictureEntry** s = g_index.name_table + slot; *s && !found; s++) found = *s == e;
      FUZZ_CHECK(found);
    }
  }
}

#endif  // MARIGOLD_TESTS_FUZZ_ENTRY_CHECKS_H_
