// Exports of the pictures still missing (or wrong) as CSV files.
#ifndef MARIGOLD_REPORTS_MISSING_H_
#define MARIGOLD_REPORTS_MISSING_H_

// Writes "missing.csv" in the report directory: an E-CSV whose
// sub-directory is each picture's collection.  Ends the run when the file
// cannot be created.
void WriteMissingCsv();

// Writes "missing_NAME_COUNT.csv" in the report directory for every
// incomplete collection.  Ends the run when a file cannot be created.
void WriteMissingPerCollection();

#endif  // MARIGOLD_REPORTS_MISSING_H_
