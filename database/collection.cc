// The in-memory database and the collection record's constructor.
#include "database/collection.h"

#include <string.h>

#include "core/names.h"
#include "core/options.h"
#include "platform/fileops.h"

namespace {

// One constant serves both the initial value and ResetDatabase, so the two cannot drift apart.
constexpr Database kFreshDatabase = {
    nullptr,  // collections
    0,        // collection_count
    0,        // total_pictures
    0.0,      // total_bytes
    0,        // largest_collection
    10,       // longest_name: the summary's column starts this wide
    "?",      // default_description
    nullptr,  // report_info
    "",       // bad_dir
};

}  // namespace

Database g_db = kFreshDatabase;

void ResetDatabase() { g_db = kFreshDatabase; }

// An empty list in the form of same_target: nothing but the -1 that ends it.
int32_t g_empty_same_target[1] = {-1};

// Requires a description made by SetFoundValue. The entry's state is not checked here, and other
// descriptions have no such word in front.
uint32_t FoundValue(const PictureEntry* entry) {
  // The word is packed unaligned in front of the text, so copy it out.
  uint32_t value;
  memcpy(&value, entry->description - sizeof value, sizeof value);
  return value;
}

void SetFoundValue(PictureEntry* entry, uint32_t value) {
  // The terminator is counted, so "abc" needs a block of 4 + 4 = 8 bytes.
  size_t length = strlen(entry->description) + 1;
  char* block = static_cast<char*>(mm_alloc(g_pool, sizeof value + length));
  memcpy(block, &value, sizeof value);
  memcpy(block + sizeof value, entry->description, length);
  // Points at the text and not at the block, so readers of the description see a plain string. The
  // old text is not given back.
  entry->description = block + sizeof value;
}

Collection* NewCollection() {
  Collection* c =
      static_cast<Collection*>(mm_alloc_aligned(g_pool, sizeof(Collection)));
  memset(c, 0, sizeof *c);
  c->inactive = 1;
  int havelists =
      g_options.havelist_files ? g_options.havelist_files->count : 0;
  // Without havelists the set still takes one byte, so the pointer is usable.
  c->havelist_bits = BitSet::Create(g_pool, havelists);
  return c;
}

bool EntryRelativePath(const PictureEntry* entry, char* name, size_t size) {
  name[0] = 0;
  const char* file = entry->file_name;
  if (!file[0] || strchr(file, kPathSeparator) || !strcmp(file, ".") || !strcmp(file, ".."))
    return false;
  size_t n = 0;
  if (g_db.collections[entry->collection]->ecsv) {
    // The sub-directory as the CSV writes it, with backslashes; empty and
    // "." levels fall away, ".." would climb out of the collection.
    const char* cursor = entry->description;
    // Each kept level is written with one separator behind it: "\sub\.\dir\" yields "sub" and
    // "dir", and the file name follows directly.
    while (*cursor) {
      while (*cursor == kAltSeparator || *cursor == kPathSeparator) cursor++;
      const char* end = cursor;
      while (*end && *end != kAltSeparator && *end != kPathSeparator) end++;
      size_t length = static_cast<size_t>(end - cursor);
      if (length == 2 && cursor[0] == '.' && cursor[1] == '.') {
        name[0] = 0;
        return false;
      }
      if (length > 0 && !(length == 1 && cursor[0] == '.')) {
        // Leaves at least one byte behind the separator, so n stays below |size|.
        if (n + length + 1 >= size) {
          name[0] = 0;
          return false;
        }
        memcpy(name + n, cursor, length);
        n += length;
        name[n++] = kPathSeparator;
      }
      cursor = end;
    }
  }
  size_t file_length = strlen(file);
  // Equality is refused too, because the terminator needs a byte.
  if (n + file_length >= size) {
    name[0] = 0;
    return false;
  }
  memcpy(name + n, file, file_length + 1);
  return true;
}

bool EntryTargetPath(const PictureEntry* entry, char* path) {
  path[0] = 0;
  const char* dir = g_db.collections[entry->collection]->target_dir;
  size_t n = strlen(dir);
  // Keeps room for a separator and a terminator behind the directory.
  if (n + 1 >= static_cast<size_t>(kPathSize)) return false;
  memcpy(path, dir, n);
  if (n == 0 || path[n - 1] != kPathSeparator) path[n++] = kPathSeparator;
  if (!EntryRelativePath(entry, path + n, kPathSize - n)) {
    path[0] = 0;
    return false;
  }
  return true;
}

bool EnsureTargetDirectory(Collection* collection, bool create) {
  if (collection->target_ready) return true;
  // A failure is not remembered, so a later call with |create| set can still succeed.
  if (!EnsureDirectory(collection->target_dir, create)) return false;
  collection->target_ready = 1;
  return true;
}
