// Fuzz target: a club CSV read, its portfolio table built, and its
// pictures routed into the split lists, under the -F switches the first
// byte picks.
//
// What must hold for any text: a table is either refused or accounts for
// every picture exactly once, each portfolio a run of pictures of its own
// year and month; routing puts every picture into exactly one list, or
// refuses an L-Port name (only with -Fc or -Fo) that has no number; every
// line is one line ending in a line end.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "database/collection.h"
#include "database/csv.h"
#include "tests/fuzz/fuzz_support.h"
#include "tools/tools.h"

namespace {

int ListedLines(const SplitLists& lists) {
  int count = lists.all->count + lists.dapple->count + lists.centerfold->count +
              lists.cover->count + lists.head->count;
  for (const StringList* list : lists.decades) count += list->count;
  for (const StringList* list : lists.years) count += list->count;
  return count;
}

void CheckLines(const StringList* list) {
  for (int i = 0; i < list->count; i++) {
    const char* line = list->items[i];
    size_t length = strlen(line);
    FUZZ_CHECK(length > 0 && line[length - 1] == '\n');
    FUZZ_CHECK(strchr(line, '\n') == line + length - 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  unsigned mode = TakeFuzzByte(&data, &size);
  FuzzText input(data, size);
  FuzzGlobals globals;
  UseJpgExtensionOnly();
  g_settings.split_decade = mode & 1;
  g_settings.split_year = (mode >> 1) & 1;
  g_settings.split_category = (mode >> 2) & 1;
  g_settings.split_ecsv = (mode >> 3) & 1;
  g_settings.split_original_names = (mode >> 4) & 1;
  g_db.default_description = "";

  Collection* club = NewCollection();
  club->name = mm_strdup(g_pool, "club");
  club->key = club->name;
  club->same_target = g_empty_same_target;
  g_db.collections = static_cast<Collection**>(mm_alloc_aligned(g_pool, sizeof(Collection*)));
  g_db.collections[0] = club;
  g_db.collection_count = 1;
  int lines = CountLines(input.text());
  club->pictures = static_cast<PictureEntry*>(
      mm_alloc_aligned(g_pool, sizeof(PictureEntry) * (lines + 1)));
  ReadCsv(0, input.text());
  FUZZ_CHECK(club->picture_count <= lines);

  PortfolioTable* table = static_cast<PortfolioTable*>(
      mm_alloc_aligned(g_pool, sizeof(PortfolioTable)));
  int bad = -1;
  PortfolioCheck check = FillPortfolioTable(club, table, &bad);
  if (check != kPortfolioOk) {
    FUZZ_CHECK(bad >= 0 && bad < club->picture_count);
    return 0;
  }
  int total = 0;
  for (int yy = 0; yy < 100; yy++) {
    for (int mm = 0; mm <= 12; mm++) {
      const PortfolioCell& cell = table->cells[yy][mm];
      FUZZ_CHECK(cell.count >= 0);
      if (cell.count == 0) continue;
      FUZZ_CHECK(cell.first >= 0 && cell.first + cell.count <= club->picture_count);
      for (int i = 0; i < cell.count; i++) {
        const char* name = club->pictures[cell.first + i].file_name;
        FUZZ_CHECK((name[0] - '0') * 10 + (name[1] - '0') == yy);
        FUZZ_CHECK((name[2] - '0') * 10 + (name[3] - '0') == mm);
      }
      total += cell.count;
    }
  }
  FUZZ_CHECK(total == club->picture_count);

  SplitLists lists;
  CreateSplitLists(&lists);
  const char* refused = nullptr;
  if (!RouteClubPictures(club, table, &lists, &refused)) {
    FUZZ_CHECK(refused != nullptr);
    FUZZ_CHECK(!g_options.split_ecsv &&
               (g_options.split_category || g_options.split_original_names));
    return 0;
  }
  FUZZ_CHECK(ListedLines(lists) == club->picture_count);
  CheckLines(lists.all);
  for (const StringList* list : lists.decades) CheckLines(list);
  for (const StringList* list : lists.years) CheckLines(list);
  return 0;
}
