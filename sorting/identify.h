// Identification of files on disk: the match rule and the check that keeps
// a move from reading a directory that holds a collection's target.
#ifndef MARIGOLD_SORTING_IDENTIFY_H_
#define MARIGOLD_SORTING_IDENTIFY_H_

#include <stdint.h>

#include "database/collection.h"

// True when |entry| is the file: equal size, and equal CRC-32, or the entry
// gives no CRC and its name equals |name| under FoldedCompare.
bool EntryMatches(const PictureEntry* entry, uint32_t size, uint32_t crc,
                  const char* name);

// Index of the first collection whose target path contains |source|
// (fully qualified, letter case ignored), logging the overlap; -1 when none
// does.
int CheckSourceOverlap(const char* source);

#endif  // MARIGOLD_SORTING_IDENTIFY_H_
