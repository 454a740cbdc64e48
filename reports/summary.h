// The report run: every collection's report, then the summary table and
// the overall counts.
#ifndef MARIGOLD_REPORTS_SUMMARY_H_
#define MARIGOLD_REPORTS_SUMMARY_H_

// Writes the report of every collection in table order, then the summary
// table to the log (the console with -rS, "summary.txt" with -ro) and the
// "Summary Information" block.  A summary file that cannot be created is
// skipped silently.
void GenerateReports();

#endif  // MARIGOLD_REPORTS_SUMMARY_H_
