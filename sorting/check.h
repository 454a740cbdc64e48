// The check of the collections' target directories on disk: sets every
// entry's state from what lies there and lists the extra files.
#ifndef MARIGOLD_SORTING_CHECK_H_
#define MARIGOLD_SORTING_CHECK_H_

#include <stdint.h>

#include "database/collection.h"
#include "platform/listing.h"

// Logs "Checking for pics on HD...\n" and checks every collection in table
// order.
void CheckAllCollections();

// Lists the target directory of collection |collection| (recursing with
// -rR or for an E-CSV) and checks each picture file in it.  A directory
// that does not exist or is empty changes nothing.  With -m extra files
// are sorted, and their moves are finished before it returns.
void CheckCollection(int collection);

// Decides what the file |path| in the target tree of |collection| is:
// sets the entry's state (have, wrong size, wrong CRC), renames a name that
// differs only in case, or records an extra file (sorting and, with -E,
// removing it first under -m).
void CheckTargetFile(const char* path, const char* name, FileStamp stamp,
                     uint32_t size, int collection);

// Forgets the CRCs read of files of several names: a run's start.
void ResetCheckState();

// Entries of |collection| in state have: the count the "Completed" line
// tests when no report run has counted the collection.
int32_t CountHaveEntries(const Collection* collection);

#endif  // MARIGOLD_SORTING_CHECK_H_
