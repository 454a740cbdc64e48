// Collection reports: the report file of one collection, its counters,
// the run-wide report totals and the ACDSee description file.
#ifndef MARIGOLD_REPORTS_REPORT_H_
#define MARIGOLD_REPORTS_REPORT_H_

#include <stdint.h>
#include <stdio.h>

#include "core/units.h"
#include "database/collection.h"

// Run-wide totals over the active collections, all starting at zero and
// only ever increased.  The summary reads them after the last report.
struct ReportTotals {
  int32_t correct_files;         // have counts
  double correct_bytes;          // have bytes
  int32_t incorrect_files;       // wrong counts (size or CRC)
  double incorrect_bytes;        // wrong bytes
  int32_t missing_files;         // missing counts
  double missing_bytes;          // missing bytes
  int32_t extra_files;           // extra counts
  double extra_bytes;            // extra bytes
  int32_t active_collections;    // collections counted here
  int32_t active_files;          // their picture counts
  double active_bytes;           // their total bytes
  double disk_bytes;             // their disk bytes
  int32_t complete_collections;  // active collections with every picture
  int32_t complete_files;        // their picture counts
  double complete_bytes;         // their have bytes
  int32_t skipped_missing;       // pictures of collections skipped entirely
};

struct ReportState {
  ReportTotals totals;  // see above
  FILE* stream;         // the report being written, or null
  bool tried;           // the report of this call has been opened or refused
  bool written;         // a report was opened in this call
};
extern ReportState g_reports;

// Writes the report of collection |index| (if it has one), recomputes its
// have, wrong and missing counters, adds it to the totals and writes
// "descript.ion" with -rd/-rD.  A report that cannot be written is logged
// and the counters are still made.
void WriteCollectionReport(int index);

// Opens the report of |c| and writes its header, once per
// WriteCollectionReport.  Leaves g_reports.stream null when the report is
// not wanted ("none", fresh enough under -rf) or cannot be created.
void OpenCollectionReport(const Collection* c);

// g_reports as a run starts.
void ResetReportState();

#endif  // MARIGOLD_REPORTS_REPORT_H_
