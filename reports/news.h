// News Agent subject filters for the missing pictures, and the check of an
// exported list of postings against them.
#ifndef MARIGOLD_REPORTS_NEWS_H_
#define MARIGOLD_REPORTS_NEWS_H_

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>

// Writes the filter files into the -dN directory, old "filter*.txt" files
// deleted first.  A file that cannot be created ends the run.
void WriteNewsFilters();
// Matches "list.txt" against the missing pictures into "getlist.txt".
// A missing list or an unwritable result ends the run.
void CheckNewsPostings();

// One filter file being written, split into parts below the newsreader's
// limit.
struct FilterFile {
  bool first_term;        // the current part has no term yet
  int part_count;         // 1 for the first part
  int byte_count;         // bytes counted for the current part
  FILE* stream;           // the open part
  std::string base_name;  // the file's name as first opened
};
// Creates |path| with the filter's head; ends the run when it cannot.
void OpenFilter(FilterFile* filter, const std::string& path);
// Ends the filter and closes its part.
void CloseFilter(FilterFile* filter);
// Appends the term of |name|: "name" for a |size| of 0, ("name" and size)
// otherwise; a term that would take the part over the limit starts the
// next part.
void AddFilterTerm(FilterFile* filter, const char* name, uint32_t size);

// The key of |n| bytes of |text|: spaces removed, then lower case, '_' to
// a space and accents away.  |dest| holds at least |n| bytes; returns the
// key's length (no terminator is written).
size_t NewsKey(char* dest, const char* text, size_t n);

// The open keys of the postings check.  Keys of equal text are taken in
// list order.
struct NewsMatcher;
NewsMatcher* BuildNewsMatcher(const char* const* keys, int count);
// The first key in list order, still open, that the |n| bytes of
// |subject| contain; it is closed.  -1 when there is none.
int MatchNewsSubject(NewsMatcher* matcher, const char* subject, size_t n);
// The key a line of "list.txt" selects, closed then: the first open one
// that the key of the line's subject (its text between the first two
// commas) contains, unless the subject names one part of two ("(1/2)",
// "(2/2)").  -1 for none, or a line without two commas.
int MatchPosting(NewsMatcher* matcher, const char* line, size_t length);
void FreeNewsMatcher(NewsMatcher* matcher);

#endif  // MARIGOLD_REPORTS_NEWS_H_
