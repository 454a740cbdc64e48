// The sorting fixture the fuzz targets of the source handling share: two
// collections C and D in a box directory, with pictures made from seeds
// (a name in both with other pictures, the same picture under two names,
// a picture without CRC), and the checks on what lands in their targets.
#ifndef MARIGOLD_TESTS_FUZZ_SORT_FIXTURE_H_
#define MARIGOLD_TESTS_FUZZ_SORT_FIXTURE_H_

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/names.h"
#include "core/options.h"
#include "database/collection.h"
#include "database/csv.h"
#include "database/index.h"
#include "core/crc32.h"
#include "tests/fuzz/fuzz_support.h"

namespace fs = std::filesystem;

inline std::string g_box;  // the directory everything happens in

// |size| bytes from |seed| ending in the JPEG end marker, as the seeds'
// pictures are made.
inline std::string Picture(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; i++) {
    seed = seed * 1103515245u + 12345u;
    bytes[i] = static_cast<char>(seed >> 16);
  }
  bytes[size - 2] = static_cast<char>(0xFF);
  bytes[size - 1] = static_cast<char>(0xD9);
  return bytes;
}

struct FixturePicture {
  const char* name;
  size_t size;
  uint32_t seed;  // 0: the CSV gives no CRC
};
// Collection C, then D: a name in both with other pictures, the same
// picture under two names, a picture without CRC.
inline const FixturePicture kPicturesC[] = {{"p.jpg", 64, 1}, {"q.jpg", 100, 0}, {"r.jpg", 48, 3}};
inline const FixturePicture kPicturesD[] = {{"p.jpg", 80, 2}, {"s.jpg", 64, 1}};

inline std::string Csv(const FixturePicture* pictures, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; i++) {
    const FixturePicture& p = pictures[i];
    uint32_t crc = 0;
    if (p.seed) {
      std::string bytes = Picture(p.size, p.seed);
      crc = Crc32(bytes.data(), bytes.size());
    }
    char line[100];
    snprintf(line, sizeof line, "%s,%zu,%08X,\n", p.name, p.size, crc);
    text += line;
  }
  return text;
}

inline Collection* g_table[2];

inline void AddCollection(const char* name, const std::string& csv) {
  Collection* c = NewCollection();
  int number = g_db.collection_count;
  c->name = mm_strdup(g_pool, name);
  c->csv_name = mm_strdup(g_pool, "fuzz.csv");
  c->target_dir = mm_strdup(g_pool, (g_box + "/" + name).c_str());
  c->report_path = mm_strdup(g_pool, "none");
  c->number = number;
  c->pictures = static_cast<PictureEntry*>(
      mm_alloc_aligned(g_pool, sizeof(PictureEntry) * (CountLines(csv.c_str()) + 1)));
  g_table[number] = c;
  g_db.collections = g_table;
  g_db.collection_count = number + 1;
  ReadCsv(number, csv.c_str());
  g_db.total_pictures += c->picture_count;
}

inline std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  FUZZ_CHECK(out.good());
}

// Every file below |dir|.
inline std::vector<fs::path> FilesBelow(const std::string& dir) {
  std::vector<fs::path> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_regular_file()) files.push_back(it->path());
  }
  return files;
}

// A file in a target directory is a picture of that collection.
inline bool IsPictureOf(const Collection* c, const fs::path& file) {
  std::string name = file.filename().string();
  std::string bytes = ReadAll(file);
  for (int i = 0; i < c->picture_count; i++) {
    const PictureEntry* e = &c->pictures[i];
    if (FoldedCompare(e->file_name, name.c_str()) != 0) continue;
    if (bytes.size() != e->size) continue;
    if (e->crc == 0 || Crc32(bytes.data(), bytes.size()) == e->crc) return true;
  }
  return false;
}

// Whether |picture| can have been taken from |source|: its beginning, the
// last two bytes perhaps replaced by the end marker.
inline bool TakenFrom(const std::string& picture, const std::string& source) {
  return picture.size() >= 2 && picture.size() <= source.size() &&
         source.compare(0, picture.size() - 2, picture, 0, picture.size() - 2) == 0;
}

// The two collections, read from their CSVs, and the index over them.
inline void SetUpSortFixture() {
  AddCollection("C", Csv(kPicturesC, 3));
  AddCollection("D", Csv(kPicturesD, 2));
  BuildPictureIndex();
}

#endif  // MARIGOLD_TESTS_FUZZ_SORT_FIXTURE_H_
