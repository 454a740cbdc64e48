// Club CSV splitting (-F): the Talon Cyberclub's one large CSV made into
// CSVs per decade, year or category, or an E-CSV; with an older club CSV
// (the base CSV) only the portfolios that changed since then.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "core/log.h"
#include "core/names.h"
#include "core/options.h"
#include "database/collection.h"
#include "database/csv.h"
#include "platform/fileops.h"
#include "platform/listing.h"
#include "tools/tools.h"

namespace {

constexpr const char* kClubPattern = "Talon_PCC_xxxx_*.csv";
constexpr size_t kClubPrefixLength = 15;  // "Talon_PCC_xxxx_"

// Two-digit years: the portfolios run from 1953 to 2052 (the loops over
// years below), but decades and the E-CSV's directories from 1950 to 2049.
int DecadeYear(int yy) { return yy >= 50 ? 1900 + yy : 2000 + yy; }
int DecadeStart(int yy) { return DecadeYear(yy) / 10 * 10; }

// The decade's list for a decade's first year, 1950 to 2040.
int DecadeIndex(int decade) { return decade % 100 / 10; }

// Stores the run of the portfolio (yy, mm) in its cell; false when the
// cell has one already: the portfolio stands in two places.
bool CloseRun(PortfolioTable* table, int yy, int mm, int count) {
  PortfolioCell* cell = &table->cells[yy][mm];
  if (cell->count != 0) return false;
  cell->count = count;
  return true;
}

// The number behind the last '_' of |base|: above 0 and digits only, else
// 0.  More than nine digits are no picture number either.
int PictureNumber(const char* base) {
  const char* mark = strrchr(base, '_');
  if (!mark || mark[1] == 0 || strlen(mark + 1) > 9) return 0;
  int n = 0;
  for (const char* p = mark + 1; *p; p++) {
    if (!IsDigit(*p)) return 0;
    n = n * 10 + (*p - '0');
  }
  return n;
}

enum Category { kLPort, kDapple, kCenterfold, kCover, kHead };

Category CategoryOf(const char* base) {
  if (FoldedSuffixMatch("_data", base)) return kDapple;
  if (FoldedSuffixMatch("_cf", base)) return kCenterfold;
  if (FoldedSuffixMatch("_cover", base)) return kCover;
  if (FoldedSuffixMatch("_00", base)) return kHead;
  return kLPort;
}

void AddLine(StringList* list, const char* line) { StringList::Add(list, line); }

// The club CSV of the current directory with the greatest number behind
// "Talon_PCC_xxxx_", or the first one when none has a number.
const char* FindClubCsv() {
  StringList* found = StringList::Create(g_pool, 5);
  if (ListMatching(found, kClubPattern, false) == 0)
    FatalError("Can't find %s in current directory", kClubPattern);
  const char* best = found->items[0];
  long best_number = 0;
  for (int i = 0; i < found->count; i++) {
    const char* name = FileNamePart(found->items[i]);
    if (strlen(name) < kClubPrefixLength) continue;
    long number = 0;
    for (const char* p = name + kClubPrefixLength; IsDigit(*p) && number < 100000000; p++)
      number = number * 10 + (*p - '0');
    if (number > best_number) {
      best_number = number;
      best = found->items[i];
    }
  }
  return best;
}

// Reads a club CSV into collection |number| and builds its table.
void ReadClubCsv(int number, const char* name, PortfolioTable* table) {
  if (ReadIntoSharedBuffer(name) == 0) FatalError("Can't open %s", name);
  const char* text = reinterpret_cast<const char*>(g_file_buffer.data);
  Collection* c = g_db.collections[number];
  c->csv_name = mm_strdup(g_pool, FileNamePart(name));
  c->pictures = static_cast<PictureEntry*>(
      mm_alloc_aligned(g_pool, sizeof(PictureEntry) * (CountLines(text) + 1)));
  ReadCsv(number, text);
  LogMessage(kLogConsole, "(%d pics)\n", c->picture_count);
  BuildPortfolioTable(c, table);
}

// Same number of pictures, and picture by picture the same size and CRC.
bool SamePortfolio(const Collection* club, const PortfolioCell& a,
                   const Collection* base, const PortfolioCell& b) {
  if (a.count != b.count) return false;
  for (int i = 0; i < a.count; i++) {
    const PictureEntry& x = club->pictures[a.first + i];
    const PictureEntry& y = base->pictures[b.first + i];
    if (x.size != y.size || x.crc != y.crc) return false;
  }
  return true;
}

// Drops from the club's table every portfolio the base CSV has unchanged.
void RemoveUnchanged(const Collection* club, PortfolioTable* club_table,
                     const Collection* base, const PortfolioTable* base_table) {
  LogMessage(kLogConsole, "Updated Portfolios:\n");
  for (int year = 1953; year <= 2052; year++) {
    int yy = year % 100;
    for (int mm = 0; mm <= 12; mm++) {
      PortfolioCell* cell = &club_table->cells[yy][mm];
      if (SamePortfolio(club, *cell, base, base_table->cells[yy][mm]))
        cell->count = 0;
      else
        LogMessage(kLogConsole, " %02d/%d", mm, year);
    }
  }
  LogMessage(kLogConsole, "\n");
}

// A copy of |list| in FoldedCompare order, for the L-Port files.
StringList* SortedCopy(const StringList* list) {
  StringList* sorted = StringList::Create(g_pool, list->count > 2 ? list->count : 2);
  std::vector<const char*> lines(list->items, list->items + list->count);
  std::stable_sort(lines.begin(), lines.end(), [](const char* a, const char* b) {
    return FoldedCompare(a, b) < 0;
  });
  for (const char* line : lines) AddLine(sorted, line);
  return sorted;
}

// One file per decade, 1950s to 2040s.
void WriteDecades(const char* format, StringList* const* decades, bool sorted) {
  for (int decade = 1950; decade <= 2040; decade += 10) {
    char base[64];
    snprintf(base, sizeof base, format, decade);
    const StringList* list = decades[DecadeIndex(decade)];
    WriteSplitList(base, sorted ? SortedCopy(list) : list);
  }
}

void WriteOutputs(SplitLists* lists) {
  const RunOptions& o = g_options;
  if (o.split_ecsv) {
    WriteSplitList("Talon_PCC_xxxE", lists->all);
  } else if (o.split_original_names && o.split_decade) {
    WriteDecades("Talon_L-Port_Original_%ds", lists->decades, true);
  } else if (o.split_original_names) {
    WriteSplitList("Talon_L-Port_Original", SortedCopy(lists->all));
  } else if (o.split_category) {
    WriteSplitList("Talon_L-Head", lists->head);
    WriteSplitList("Talon_L-Cover", lists->cover);
    WriteSplitList("Talon_BigCenterfold", lists->centerfold);
    WriteSplitList("Talon_Dapple_Data_Renamed", lists->dapple);
    if (o.split_decade)
      WriteDecades("Talon_L-Port_Renamed_%ds", lists->decades, false);
    else
      WriteSplitList("Talon_L-Port_Renamed", lists->all);
  } else if (o.split_decade) {
    WriteDecades("Talon_PCC_%ds", lists->decades, false);
  } else if (o.split_year) {
    for (int year = 1953; year <= 2052; year++) {
      char base[64];
      snprintf(base, sizeof base, "Talon_PCC_%ds", year);
      WriteSplitList(base, lists->years[year % 100]);
    }
  } else {
    WriteSplitList("Talon_PCC_xxdiff", lists->all);
  }
}

}  // namespace

PortfolioCheck FillPortfolioTable(const Collection* collection,
                                  PortfolioTable* table, int* bad) {
  for (int yy = 0; yy < 100; yy++)
    for (int mm = 0; mm <= 12; mm++) table->cells[yy][mm] = PortfolioCell{0, 0};
  int previous_yy = -1;
  int previous_mm = -1;
  int run = 0;
  for (int i = 0; i < collection->picture_count; i++) {
    const char* name = collection->pictures[i].file_name;
    *bad = i;
    // The digit test stops at the terminator of a shorter name.
    if (!IsDigit(name[0]) || !IsDigit(name[1]) || !IsDigit(name[2]) || !IsDigit(name[3]))
      return kNoClubName;
    int yy = (name[0] - '0') * 10 + (name[1] - '0');
    int mm = (name[2] - '0') * 10 + (name[3] - '0');
    if (mm > 12) return kNoClubName;
    if (yy == previous_yy && mm == previous_mm) {
      run++;
      continue;
    }
    if (previous_yy >= 0 && !CloseRun(table, previous_yy, previous_mm, run))
      return kPortfolioUnsorted;
    previous_yy = yy;
    previous_mm = mm;
    run = 1;
    table->cells[yy][mm].first = i;
  }
  *bad = collection->picture_count - 1;
  if (previous_yy >= 0 && !CloseRun(table, previous_yy, previous_mm, run))
    return kPortfolioUnsorted;
  return kPortfolioOk;
}

void BuildPortfolioTable(const Collection* collection, PortfolioTable* table) {
  int bad = 0;
  switch (FillPortfolioTable(collection, table, &bad)) {
    case kPortfolioOk:
      return;
    case kNoClubName:
      FatalError("%s is no valid name for a Cyberclub CSV",
                 collection->pictures[bad].file_name);
    case kPortfolioUnsorted:
      FatalError("CSV must be sorted for splitting !");
  }
}

void CreateSplitLists(SplitLists* lists) {
  lists->all = StringList::Create(g_pool, 5);
  for (StringList*& list : lists->decades) list = StringList::Create(g_pool, 5);
  for (StringList*& list : lists->years) list = StringList::Create(g_pool, 5);
  lists->dapple = StringList::Create(g_pool, 5);
  lists->centerfold = StringList::Create(g_pool, 5);
  lists->cover = StringList::Create(g_pool, 5);
  lists->head = StringList::Create(g_pool, 5);
}

bool RouteClubPictures(const Collection* club, const PortfolioTable* table,
                       SplitLists* lists, const char** bad) {
  const RunOptions& o = g_options;
  for (int yy = 0; yy < 100; yy++) {
    for (int mm = 0; mm <= 12; mm++) {
      const PortfolioCell& cell = table->cells[yy][mm];
      for (int i = 0; i < cell.count; i++) {
        PictureEntry* entry = &club->pictures[cell.first + i];
        const char* base = TempNameWithoutExtension(entry->file_name);
        if (o.split_ecsv) {
          char directory[32];
          if (o.split_decade)
            snprintf(directory, sizeof directory, "\\%ds\\,", DecadeStart(yy));
          else if (o.split_year)
            snprintf(directory, sizeof directory, "\\%d\\,", DecadeYear(yy));
          else
            snprintf(directory, sizeof directory, "\\%ds\\%d\\,", DecadeStart(yy),
                     DecadeYear(yy));
          entry->description = mm_strdup(g_pool, directory);
        }
        // A name of up to a path's length and the longest description.  A
        // name with a comma is quoted, or the line would not read back.
        char line[3 * kPathSize];
        const char* quote = strchr(base, ',') ? "\"" : "";
        snprintf(line, sizeof line, "%s%s%s,%u,%08X,%s\n", quote, base, quote, entry->size,
                 entry->crc, entry->description);
        if (o.split_ecsv) {
          AddLine(lists->all, line);
        } else if (o.split_category || o.split_original_names) {
          switch (CategoryOf(base)) {
            case kDapple: AddLine(lists->dapple, line); break;
            case kCenterfold: AddLine(lists->centerfold, line); break;
            case kCover: AddLine(lists->cover, line); break;
            case kHead: AddLine(lists->head, line); break;
            case kLPort: {
              int number = PictureNumber(base);
              if (number <= 0) {
                *bad = base;
                return false;
              }
              if (o.split_original_names)
                snprintf(line, sizeof line, "l-port-%02d-%02d-%02d,%u,%08X,%s\n", mm, yy,
                         number, entry->size, entry->crc, entry->description);
              AddLine(o.split_decade ? lists->decades[yy / 10] : lists->all, line);
              break;
            }
          }
        } else if (o.split_decade) {
          AddLine(lists->decades[yy / 10], line);
        } else if (o.split_year) {
          AddLine(lists->years[yy], line);
        } else {
          AddLine(lists->all, line);
        }
      }
    }
  }
  return true;
}

void WriteSplitList(const char* base, const StringList* list) {
  if (list->count == 0) return;
  char name[kPathSize];
  snprintf(name, sizeof name, "%s_%d.csv", base, list->count);
  FILE* out = OpenOutputFile(name, "writing");
  LogMessage(kLogConsole, "Write %s\n", name);
  for (int i = 0; i < list->count; i++) fputs(list->items[i], out);
  CloseOutputFile(out);
}

bool ClubSplitAsked(const char* base) {
  const RunOptions& o = g_options;
  return o.split_decade || o.split_year || o.split_category || o.split_ecsv ||
         o.split_original_names || base;
}

void SplitClubCsv(const char* base) {
  const RunOptions& o = g_options;
  SplitLists lists;
  CreateSplitLists(&lists);
  const char* club = o.find_club_csv ? FindClubCsv() : o.club_csv;

  // Pictures without a description get none in the split files.
  g_db.default_description = "";
  g_db.collections = static_cast<Collection**>(mm_alloc_aligned(g_pool, 2 * sizeof(Collection*)));
  for (int i = 0; i < 2; i++) {
    Collection* c = NewCollection();
    c->name = mm_strdup(g_pool, i == 0 ? "club" : "base");
    c->key = c->name;
    c->number = i;
    c->same_target = g_empty_same_target;
    g_db.collections[i] = c;
  }
  g_db.collection_count = 2;

  // Two tables of 5 KB each: too large for the stack of a small thread.
  PortfolioTable* tables = static_cast<PortfolioTable*>(
      mm_alloc_aligned(g_pool, 2 * sizeof(PortfolioTable)));
  LogMessage(kLogConsole, "Splitting %s ", club);
  ReadClubCsv(0, club, &tables[0]);
  if (base) {
    LogMessage(kLogConsole, "using Base CSV %s", base);
    ReadClubCsv(1, base, &tables[1]);
    RemoveUnchanged(g_db.collections[0], &tables[0], g_db.collections[1], &tables[1]);
  }
  const char* bad = nullptr;
  if (!RouteClubPictures(g_db.collections[0], &tables[0], &lists, &bad))
    FatalError("illegal name in CSV: %s", bad);
  WriteOutputs(&lists);
}
