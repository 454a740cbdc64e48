// Tidying the CSV directories: duplicate CSV files of one collection.
#ifndef MARIGOLD_DATABASE_HOUSEKEEPING_H_
#define MARIGOLD_DATABASE_HOUSEKEEPING_H_

#include "database/config.h"

// Reports |duplicate|, which lost against |kept|.  With -K a larger
// duplicate moves into "old_comment" beside it, any other one is deleted
// into the wastebasket.  A failed move or delete is logged and the file
// stays; a directory that cannot be made ends the run.
void HandleDuplicateCsv(const CsvCandidate* duplicate, const CsvCandidate* kept);

#endif  // MARIGOLD_DATABASE_HOUSEKEEPING_H_
