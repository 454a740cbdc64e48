// Fuzz target: the CSV reader over any text, under the switches that
// change what it stores (-_, -L, -Le, -u, -e).
//
// What must hold for any text: it stores at most CountLines entries (the
// table it fills has exactly that many, so ASan sees one more), every
// entry has a size, a name of bounded length that is never a path leaving
// the collection's directory ('/', '\', "." or ".."), and for an E-CSV a
// sub-directory that starts and ends with '\' and never climbs out with
// "..".  The place the sorting makes of an entry always lies below the
// target directory, the picture index finds every entry by its size and
// by its name, and the entries written as CSV lines read back unchanged,
// as do those of the "missing.csv" export (written in the directory the
// target runs in) with the collection's name in front of each
// sub-directory.
#include <ctype.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "core/options.h"
#include "database/collection.h"
#include "database/csv.h"
#include "reports/missing.h"
#include "tests/fuzz/entry_checks.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr const char* kTarget = "/pictures/Fuzz";

// The entries of |c| written as CSV lines, as every CSV writer writes
// them, read back into a second collection: the same entries come back
// (an empty description reads back as none, which it is; a name longer
// than the 100 characters a name field holds, made so by an added
// extension, is cut; blanks and quotes at a description's end go).
void CheckWrittenLinesReadBack(Collection* c, Collection** table) {
  char* text = nullptr;
  size_t length = 0;
  FILE* out = open_memstream(&text, &length);
  FUZZ_CHECK(out != nullptr);
  for (int i = 0; i < c->picture_count; i++) WriteCsvEntry(out, &c->pictures[i]);
  FUZZ_CHECK(fclose(out) == 0);

  Collection* back = NewCollection();
  back->name = c->name;
  back->csv_name = c->csv_name;
  back->target_dir = c->target_dir;
  table[1] = back;
  g_db.collection_count = 2;
  int lines = CountLines(text);
  back->pictures = static_cast<PictureEntry*>(
      malloc(sizeof(PictureEntry) * static_cast<size_t>(lines > 0 ? lines : 1)));
  ReadCsv(1, text);
  FUZZ_CHECK(back->picture_count == c->picture_count);
  FUZZ_CHECK(back->ecsv == c->ecsv);
  for (int i = 0; i < c->picture_count; i++) {
    const PictureEntry* a = &c->pictures[i];
    const PictureEntry* b = &back->pictures[i];
    // A name field is cut to 100 characters before the extension is
    // added: a longer stored name cannot come back whole, by the format.
    bool whole = strlen(a->file_name) <= 100;
    if ((whole && strcmp(a->file_name, b->file_name) != 0) || a->size != b->size ||
        a->crc != b->crc) {
      fprintf(stderr, "written \"%s\" %u %08X, read back \"%s\" %u %08X\n%s", a->file_name,
              a->size, a->crc, b->file_name, b->size, b->crc, text);
    }
    FUZZ_CHECK(!whole || strcmp(a->file_name, b->file_name) == 0);
    FUZZ_CHECK(a->size == b->size && a->crc == b->crc);
    std::string before = a->description[0] ? a->description : g_db.default_description;
    // The reader drops blanks and quotes at any field's end; a description
    // can still end in them, cut to 150 characters or taken raw from the
    // third field on behind a CRC that is none.
    while (!before.empty() &&
           (before.back() == '"' || isspace(static_cast<unsigned char>(before.back()))))
      before.pop_back();
    if (before.empty()) before = g_db.default_description;
    if (before != b->description)
      fprintf(stderr, "description \"%s\" read back as \"%s\"\n%s", before.c_str(),
              b->description, text);
    FUZZ_CHECK(before == b->description);
  }
  free(back->pictures);
  free(text);
  g_db.collection_count = 1;
}

// The entries of |c| exported to "missing.csv", an E-CSV whose
// sub-directory is the collection's name followed by an entry's own, read
// back into a second collection: the same names, sizes and CRCs, and each
// sub-directory where the export puts it (as the reader folds it, when it
// fits the 150 characters of a description).
void CheckMissingExportReadsBack(Collection* c, Collection** table) {
  if (c->picture_count == 0) return;
  g_settings.report_dir[0] = 0;
  c->inactive = 0;  // some picture of it was found
  WriteMissingCsv();
  FILE* in = fopen("missing.csv", "rb");
  FUZZ_CHECK(in != nullptr);
  std::string text;
  char block[4096];
  size_t got;
  while ((got = fread(block, 1, sizeof block, in)) > 0) text.append(block, got);
  fclose(in);

  Collection* back = NewCollection();
  back->name = c->name;
  back->csv_name = mm_strdup(g_pool, "missing.csv");
  back->target_dir = c->target_dir;
  table[1] = back;
  g_db.collection_count = 2;
  int lines = CountLines(text.c_str());
  back->pictures = static_cast<PictureEntry*>(
      malloc(sizeof(PictureEntry) * static_cast<size_t>(lines > 0 ? lines : 1)));
  ReadCsv(1, text.c_str());
  // A sub-directory the export makes longer than a description holds (150
  // characters, the collection's name in front) is cut where it is read,
  // and a cut through a name like "..b" leaves "..": such an entry may be
  // refused, by the format.  Every other entry comes back, in its order.
  int long_subs = 0;
  for (int i = 0; i < c->picture_count; i++) {
    const char* own = c->ecsv ? c->pictures[i].description + 1 : "";
    if (strlen(c->name) + strlen(own) + 2 > 150) long_subs++;
  }
  FUZZ_CHECK(back->picture_count <= c->picture_count &&
             back->picture_count >= c->picture_count - long_subs);
  FUZZ_CHECK(back->ecsv || back->picture_count == 0);
  if (back->picture_count != c->picture_count) {
    free(back->pictures);
    g_db.collection_count = 1;
    return;
  }
  for (int i = 0; i < c->picture_count; i++) {
    const PictureEntry* a = &c->pictures[i];
    const PictureEntry* b = &back->pictures[i];
    FUZZ_CHECK(strlen(a->file_name) > 100 || strcmp(a->file_name, b->file_name) == 0);
    FUZZ_CHECK(a->size == b->size && a->crc == b->crc);
    std::string sub = std::string("\\") + c->name + "\\";
    if (c->ecsv) sub += a->description + 1;
    if (g_options.lower_case_names == 1)
      for (char& ch : sub) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    if (sub.size() <= 150 && sub != b->description)
      fprintf(stderr, "exported \"%s\" read back as \"%s\"\n%s", sub.c_str(), b->description,
              text.c_str());
    FUZZ_CHECK(sub.size() > 150 || sub == b->description);
  }
  free(back->pictures);
  g_db.collection_count = 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  unsigned mode = TakeFuzzByte(&data, &size);
  FuzzGlobals globals;
  UseJpgExtensionOnly();
  g_settings.keep_names = mode & 1;
  g_settings.lower_case_names = (mode >> 1) % 3;
  if (g_options.lower_case_names || (mode & 8)) g_settings.upper_short_names = 0;
  if (mode & 16) snprintf(g_settings.default_ext, kPathSize, "gif");
  FuzzText input(data, size);

  Collection* c = NewCollection();
  c->name = mm_strdup(g_pool, "Fuzz");
  c->csv_name = mm_strdup(g_pool, "Fuzz.csv");
  c->target_dir = mm_strdup(g_pool, kTarget);
  Collection* table[2] = {c, nullptr};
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
  CheckWrittenLinesReadBack(c, table);
  CheckMissingExportReadsBack(c, table);
  // The index over what was stored finds every entry by size and name.
  g_db.total_pictures = c->picture_count;
  BuildPictureIndex();
  CheckIndexFindsEveryEntry();
  free(c->pictures);
  g_db.collections = nullptr;
  g_db.collection_count = 0;
  return 0;
}
