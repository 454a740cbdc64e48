// The in-memory database and the collection record's constructor.
#include "database/collection.h"

#include <string.h>

#include "core/options.h"

Database g_db = {
    nullptr,  // collections
    0,        // collection_count
    0,        // total_pictures
    0.0,      // total_bytes
    0,        // largest_collection
    10,       // longest_name: the summary's column starts this wide
    "?",      // default_description
    nullptr,  // report_info
};

int32_t g_empty_same_target[1] = {-1};

uint32_t FoundValue(const PictureEntry* entry) {
  // The word is packed unaligned in front of the text, so copy it out.
  uint32_t value;
  memcpy(&value, entry->description - sizeof value, sizeof value);
  return value;
}

void SetFoundValue(PictureEntry* entry, uint32_t value) {
  size_t length = strlen(entry->description) + 1;
  char* block = static_cast<char*>(mm_alloc(g_pool, sizeof value + length));
  memcpy(block, &value, sizeof value);
  memcpy(block + sizeof value, entry->description, length);
  entry->description = block + sizeof value;
}

Collection* NewCollection() {
  Collection* c =
      static_cast<Collection*>(mm_alloc_aligned(g_pool, sizeof(Collection)));
  memset(c, 0, sizeof *c);
  c->inactive = 1;
  int havelists =
      g_options.havelist_files ? g_options.havelist_files->count : 0;
  c->havelist_bits = BitSet::Create(g_pool, havelists);
  return c;
}
