// The web page of complete and incomplete collections, the CSV zips it
// links to and the zip of the report directory's text files.
#ifndef MARIGOLD_REPORTS_HTML_H_
#define MARIGOLD_REPORTS_HTML_H_

#include <stdio.h>

#include <string>

#include "database/collection.h"

// Fills "trade.html" from "trade_tp.html" (both in the report directory),
// making the CSV zips of the listed collections, then packs "requests.zip".
// A template that cannot be read, is no regular file or is larger than
// 16 MB, or a page that cannot be written, ends the run.
void WriteHtmlTables();

// The page from its template |text|: every piece of at most 399 bytes (a
// line, or a part of a longer one) that is exactly "CHANGE-DATE",
// "COMPLETE-TABLE" or "INCOMPLETE-TABLE" with its line end becomes the
// start time or the table's rows (making the CSV zips); every other piece
// is copied.
void FillHtmlTemplate(const std::string& text, FILE* out);

// The name of the collection's CSV zip, "M_name_count.zip" made safe as a
// file name; the zip is made in the report directory unless it exists.
std::string MakeCsvZip(const Collection* c);

#endif  // MARIGOLD_REPORTS_HTML_H_
