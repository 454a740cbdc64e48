// The picture index: hash tables over all picture entries by size and by
// file name, built once the CSV files are loaded.
#ifndef MARIGOLD_DATABASE_INDEX_H_
#define MARIGOLD_DATABASE_INDEX_H_

#include <stdint.h>

#include "database/collection.h"

struct PictureIndex {
  PictureEntry** size_table;  // size_length + overflow slots, null = empty
  uint32_t size_length;       // home positions of the size table
  PictureEntry** name_table;
  uint32_t name_length;
  uint32_t overflow;          // slots behind the home positions (starts at 1000)
  int size_max_probe;
  double size_probe_sum;
  int name_max_probe;
  double name_probe_sum;

  // Lookups walk from the home slot to the first empty slot.  Each returns
  // the slot of the first matching entry, or -1 when none.
  static int64_t FindBySize(uint32_t size);
  static int64_t FindByName(const char* name);
};
extern PictureIndex g_index;

// Sorts every picture table by name, builds both tables and the
// same-target lists.
void BuildPictureIndex();
uint32_t SizeHash(uint32_t size, uint32_t n);    // 0 when n is 0
uint32_t NameHash(const char* name, uint32_t n); // 0 when n is 0

#endif  // MARIGOLD_DATABASE_INDEX_H_
