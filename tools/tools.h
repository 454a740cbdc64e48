// CSV tools: writing a CSV from a directory, gathering one model's
// pictures from the whole database, and splitting the picture club's CSV.
#ifndef MARIGOLD_TOOLS_TOOLS_H_
#define MARIGOLD_TOOLS_TOOLS_H_

#include <stddef.h>
#include <stdint.h>

#include "core/pool.h"
#include "database/collection.h"

// -C: creates or updates the CSV |name| from the directory |path| (a
// CSV-name pattern and a directory as typed).  Ends the program on errors.
void CreateCsv(const char* name, const char* path);
// -CE: writes an E-CSV of every picture below |path|, named after |name|.
void CreateECsv(const char* name, const char* path);

// The name -C writes for |name| and |lines| lines into |out| (|size|
// bytes); sets |*same| when that is |name| itself (which is backed up
// first).  False when it does not fit.
bool CsvOutputName(const char* name, int lines, char* out, size_t size,
                   bool* same);

// How much of |key| (already normalised) occurs in |text|, 0 to 100; -1
// when the key is too short to give any gram, which no threshold reaches.
int FuzzyScore(const char* key, const char* text);
// -M: the fuzzy search over every entry with its CSV, AIS file and copies.
void MakeModelCollection();

// One cell per two-digit year and month (0 to 12) of the club CSV: how
// many pictures the portfolio holds and where its run begins.
struct PortfolioCell {
  int32_t count;  // pictures in the portfolio, 0 = none
  int32_t first;  // index of its first picture in the picture table
};
struct PortfolioTable {
  PortfolioCell cells[100][13];
};

// Fills |table| from the collection's picture table; ends the program on a
// name that is no club name or a portfolio in two separate runs.
void BuildPortfolioTable(const Collection* collection, PortfolioTable* table);
// The same without ending the program: what is wrong, and in |*bad| the
// index of the entry at fault.
enum PortfolioCheck { kPortfolioOk, kNoClubName, kPortfolioUnsorted };
PortfolioCheck FillPortfolioTable(const Collection* collection,
                                  PortfolioTable* table, int* bad);

// The lines of the output files, each list in the global pool.
struct SplitLists {
  StringList* all;          // every line, also the E-CSV and L-Port lines
  StringList* decades[10];  // index: two-digit year / 10
  StringList* years[100];   // index: two-digit year
  StringList* dapple;
  StringList* centerfold;
  StringList* cover;
  StringList* head;
};
void CreateSplitLists(SplitLists* lists);
// Adds the line of every picture of every portfolio |table| still holds
// to its list, as the -F switches say.  False for an L-Port picture
// without a number behind its last '_' (with -Fc or -Fo); |*bad| is then
// its name without extension.
bool RouteClubPictures(const Collection* club, const PortfolioTable* table,
                       SplitLists* lists, const char** bad);
// Writes "<base>_<lines>.csv" holding the lines, unless the list is empty.
void WriteSplitList(const char* base, const StringList* list);
// True when -F asks for anything: a split letter or a base CSV (the run
// driver shows the club help otherwise).
bool ClubSplitAsked(const char* base);
// -F: splits the club CSV; |base| is the older club CSV to compare with,
// or null.
void SplitClubCsv(const char* base);

#endif  // MARIGOLD_TOOLS_TOOLS_H_
