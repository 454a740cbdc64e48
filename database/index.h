// The picture index: hash tables over all picture entries by size and by
// file name, built once the CSV files are loaded.
#ifndef MARIGOLD_DATABASE_INDEX_H_
#define MARIGOLD_DATABASE_INDEX_H_

#include <stdint.h>

#include "database/collection.h"

// The tables hold pointers into the collections' picture tables, which
// therefore never move once the index is built.  Probing is linear and
// never wraps around; the slots behind the home positions take the runs
// that start near the end, and the last slots of a table stay empty.
struct PictureIndex {
  PictureEntry** size_table;  // size_slots slots, null = empty
  uint32_t size_length;       // home positions of the size table
  uint32_t size_slots;        // slots allocated (home positions + overflow)
  PictureEntry** name_table;
  uint32_t name_length;
  uint32_t name_slots;
  uint32_t overflow;          // slots behind the home positions of the table
                              // built next (starts at 1000, doubles on growth)
  int size_max_probe;         // largest probe distance filling the size table
  double size_probe_sum;      // sum of those probe distances
  int name_max_probe;
  double name_probe_sum;

  // Lookups walk from the home slot to the first empty slot.  Each returns
  // the slot of the first matching entry (same size; name equal under
  // FoldedCompare, with the default extension appended to a name without
  // a three-letter one), or -1 when there is none or the index is empty.
  // Callers walk on from that slot to the first empty one.
  static int64_t FindBySize(uint32_t size);
  static int64_t FindByName(const char* name);
};
extern PictureIndex g_index;

// Sorts every picture table by name (only when out of order), builds both
// tables from g_db.total_pictures and sets every same-target list.
// Cannot fail except through the raw allocator's fatal end.
void BuildPictureIndex();
uint32_t SizeHash(uint32_t size, uint32_t n);    // 0 when n is 0
uint32_t NameHash(const char* name, uint32_t n); // 0 when n is 0

// Gives back the raw tables; g_index as a run starts.
void ResetIndex();

#endif  // MARIGOLD_DATABASE_INDEX_H_
