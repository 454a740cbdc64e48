// What the havelist targets share: a database of a fixed collection and
// one read from CSV text of the input, havelists read from a file in a
// buffer of exactly its size, and the round trip every havelist the
// program writes must pass.
#ifndef MARIGOLD_TESTS_FUZZ_HAVELIST_ROUND_TRIP_H_
#define MARIGOLD_TESTS_FUZZ_HAVELIST_ROUND_TRIP_H_

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/options.h"
#include "database/collection.h"
#include "database/csv.h"
#include "database/havelist.h"
#include "database/index.h"
#include "core/names.h"
#include "tests/fuzz/fuzz_support.h"

// Pictures of every kind a havelist tells apart: with and without CRC,
// sizes shared within and across collections, a name with a comma.
constexpr const char kFixedCsv[] =
    "a.jpg,1000,0A1B2C3D,A sunset\n"
    "b.jpg,1000,,\n"
    "c.jpg,2000,DEADBEEF,\"with, comma\"\n"
    "Comma,name.jpg,3000,,\n"
    "same.jpg,4000,,\n"
    "Long name of a picture.jpg,5000,00000001,\n";

// The database: collection 0 from kFixedCsv, collection 1 from |csv|
// (which may be empty), and the index over both.
class HavelistDatabase {
 public:
  explicit HavelistDatabase(const std::string& csv) {
    AddCollection("Fixed", kFixedCsv);
    AddCollection("Fuzz collection", csv.c_str());
    g_db.collections = table_;
    BuildPictureIndex();
  }
  ~HavelistDatabase() {
    g_db.collections = nullptr;
    g_db.collection_count = 0;
  }
  HavelistDatabase(const HavelistDatabase&) = delete;
  HavelistDatabase& operator=(const HavelistDatabase&) = delete;

  // Every entry, in table order.
  std::vector<PictureEntry*> Entries() const {
    std::vector<PictureEntry*> entries;
    for (int i = 0; i < g_db.collection_count; i++) {
      Collection* c = g_db.collections[i];
      for (int j = 0; j < c->picture_count; j++) entries.push_back(&c->pictures[j]);
    }
    return entries;
  }
  // The state of every entry: have or not, in table order.
  std::vector<bool> Marks() const {
    std::vector<bool> marks;
    for (const PictureEntry* e : Entries()) marks.push_back(e->state == kHave);
    return marks;
  }
  void ClearMarks() {
    for (int i = 0; i < g_db.collection_count; i++) {
      Collection* c = g_db.collections[i];
      for (int j = 0; j < c->picture_count; j++) c->pictures[j].state = kMissing;
    }
  }

 private:
  void AddCollection(const char* name, const char* csv) {
    Collection* c = NewCollection();
    int number = g_db.collection_count;
    c->name = mm_strdup(g_pool, name);
    c->csv_name = mm_strdup(g_pool, "fuzz.csv");
    c->target_dir = mm_strdup(g_pool, "/pictures/fuzz");
    c->number = number;
    int lines = CountLines(csv);
    c->pictures = static_cast<PictureEntry*>(
        mm_alloc_aligned(g_pool, sizeof(PictureEntry) * (lines > 0 ? lines : 1)));
    table_[number] = c;
    g_db.collections = table_;
    g_db.collection_count = number + 1;
    ReadCsv(number, csv);
    g_db.total_pictures += c->picture_count;
  }

  Collection* table_[2];
};

inline int ReadHavelistExactly(const char* path) {
  ExactFileBufferFor(path);
  int fresh = ReadHavelist(path, -1);
  UnpoisonFileBuffer();
  return fresh;
}

inline void WriteFile(const char* path, const void* bytes, size_t size) {
  FILE* out = fopen(path, "wb");
  FUZZ_CHECK(out != nullptr);
  FUZZ_CHECK(fwrite(bytes, 1, size, out) == size);
  FUZZ_CHECK(fclose(out) == 0);
}

inline int CountMarks(const std::vector<bool>& marks) {
  int n = 0;
  for (bool m : marks) n += m;
  return n;
}

// Whether a havelist record written for |had| marks |other| too: the same
// size and the same CRC, or for a picture without a CRC the same name
// (without its extension, folded).  Such a picture is the same picture.
inline bool SamePicture(const PictureEntry* had, const PictureEntry* other) {
  if (had->size != other->size) return false;
  if (had->crc != 0) return had->crc == other->crc;
  std::string stem = TempNameWithoutExtension(had->file_name);
  return FoldedCompare(stem.c_str(), TempNameWithoutExtension(other->file_name)) == 0;
}

// Every havelist the program writes from the pictures marked have, read
// back into a database where nothing is marked, marks the same pictures:
// each one marked before, and besides them only the same pictures under
// other entries.  Checked for text with and without descriptions and
// comments, and for binary.
inline void CheckWrittenHavelistsReadBack(HavelistDatabase* db) {
  const std::vector<bool> had = db->Marks();
  const std::vector<PictureEntry*> entries = db->Entries();
  std::vector<bool> expected = had;
  for (size_t i = 0; i < entries.size(); i++) {
    for (size_t j = 0; j < entries.size() && !expected[i]; j++)
      expected[i] = had[j] && SamePicture(entries[j], entries[i]);
  }
  struct Form {
    int binary, no_comments, mode;
    const char* file;
  };
  // A name that begins with '#' and has a comma behind an odd number of
  // quotes has no text form: opening it with a quote puts that comma
  // outside the quotes, and without one the line is a comment.
  bool text_form = true;
  for (size_t i = 0; i < entries.size(); i++) {
    std::string stem = TempNameWithoutExtension(entries[i]->file_name);
    size_t comma = stem.find(',');
    if (had[i] && stem[0] == '#' && comma != std::string::npos &&
        std::count(stem.begin(), stem.begin() + comma, '"') % 2 == 1)
      text_form = false;
  }
  for (const Form& form : {Form{0, 0, 1, "have.txt"}, Form{0, 1, 2, "have.txt"},
                           Form{0, 0, 2, "have.txt"}, Form{1, 0, 1, "have.bin"}}) {
    if (!form.binary && !text_form) continue;
    g_settings.binary_havelist = form.binary;
    g_settings.havelist_no_comments = form.no_comments;
    WriteHavelist(form.mode);
    db->ClearMarks();
    int fresh = ReadHavelistExactly(form.file);
    const std::vector<bool> read = db->Marks();
    for (size_t i = 0; i < entries.size(); i++) {
      if (read[i] != expected[i]) {
        fprintf(stderr, "%s (form %d%d%d): \"%s\" %u %08X %s\n", form.file, form.binary,
                form.no_comments, form.mode, entries[i]->file_name, entries[i]->size,
                entries[i]->crc, read[i] ? "marked, but was not had" : "had, but not marked");
      }
    }
    FUZZ_CHECK(read == expected);
    FUZZ_CHECK(fresh == CountMarks(expected));
    // The pictures marked before, for the next form.
    for (size_t i = 0; i < entries.size(); i++) entries[i]->state = had[i] ? kHave : kMissing;
  }
  g_settings.binary_havelist = 0;
  g_settings.havelist_no_comments = 0;
}

#endif  // MARIGOLD_TESTS_FUZZ_HAVELIST_ROUND_TRIP_H_
