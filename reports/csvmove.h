// After the report run: the CSV files of the collections move into the
// -dC directories, complete ones into the last, the others into the first.
#ifndef MARIGOLD_REPORTS_CSVMOVE_H_
#define MARIGOLD_REPORTS_CSVMOVE_H_

// Moves every collection's CSV file into its -dC directory (the counts of
// the report run decide which) and points the collection at the new
// place.  A failed move is logged and the CSV stays; a directory that
// cannot be created ends the run.
void MoveUsedCsvFiles();

#endif  // MARIGOLD_REPORTS_CSVMOVE_H_
