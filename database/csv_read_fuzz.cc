// Fuzz target: the CSV reader over any text, under the switches that
// change what it stores (-_, -L, -Le, -u, -e).
//
// What must hold for any text: it stores at most CountLines entries (the
// table it fills has exactly that many, so ASan sees one more), every
// entry has a size, a name of bounded length that is never a path leaving
// the collection's directory ('/', '\', "." or ".."), and for an E-CSV a
// sub-directory that starts and ends with '\' and never climbs out with
// "..".  The place the sorting makes of an entry always lies below the
// target directory, and the picture index finds every entry by its size
// and by its name.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "core/options.h"
#include "database/collection.h"
#include "database/csv.h"
#include "tests/fuzz/entry_checks.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr const char* kTarget = "/pictures/Fuzz";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  unsigned mode = TakeFuzzByte(&data, &size);
  FuzzGlobals globals;
  UseJpgExtensionOnly();
  g_options.keep_names = mode & 1;
  g_options.lower_case_names = (mode >> 1) % 3;
  if (g_options.lower_case_names || (mode & 8)) g_options.upper_short_names = 0;
  if (mode & 16) snprintf(g_options.default_ext, kPathSize, "gif");
  FuzzText input(data, size);

  Collection* c = NewCollection();
  c->name = mm_strdup(g_pool, "Fuzz");
  c->csv_name = mm_strdup(g_pool, "Fuzz.csv");
  c->target_dir = mm_strdup(g_pool, kTarget);
  Collection* table[1] = {c};
  g_db.collections = table;
  g_db.collection_count = 1;
  int lines = CountLines(input.text());
  // Exactly as many entries as there are lines: a store past them is an
  // overflow ASan reports.
  c->pictures = static_cast<PictureEntry*>(
      malloc(sizeof(PictureEntry) * static_cast<size_t>(lines > 0 ? lines : 1)));
  int no_crc = ReadCsv(0, input.text());
  FUZZ_CHECK(c->picture_count >= 0 && c->picture_count <= lines);
  FUZZ_CHECK(no_crc >= 0 && no_crc <= c->picture_count);
  int crcless = 0;
  for (int i = 0; i < c->picture_count; i++) {
    CheckStoredEntry(c, &c->pictures[i], 0);
    if (c->pictures[i].crc == 0) crcless++;
  }
  FUZZ_CHECK(crcless == no_crc);
  // The index over what was stored finds every entry by size and name.
  g_db.total_pictures = c->picture_count;
  BuildPictureIndex();
  CheckIndexFindsEveryEntry();
  free(c->pictures);
  g_db.collections = nullptr;
  g_db.collection_count = 0;
  return 0;
}
