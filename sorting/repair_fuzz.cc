// Fuzz target: the sorting of one source file over arbitrary bytes, and
// with it the damaged-file repairs (the JPEG end marker, extra bytes
// appended) and the handling of bad files (the bad-pictures copy, the
// deletion into the wastebasket), under the switches that steer them
// (-m, -e, -b, -b50, -B).
//
// The first input byte holds the switches, which of four names the source
// has (three that the collections know, one that none does) and whether
// a good copy of "p.jpg" is already in place; the rest is the file.  What
// must hold: whatever lands in a target directory is the picture its name
// stands for there (size and CRC, or size alone without a CRC); the source
// is never changed, only deleted; a deleted source is kept whole in the
// wastebasket or the bad-pictures directory unless it went into a target
// as a picture; and a bad-pictures copy holds the source's bytes exactly.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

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
#include "sorting/crc32.h"
#include "sorting/sort.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

namespace fs = std::filesystem;

std::string g_box;  // the directory everything happens in

// |size| bytes from |seed| ending in the JPEG end marker, as the seeds'
// pictures are made.
std::string Picture(size_t size, uint32_t seed) {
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
const FixturePicture kPicturesC[] = {{"p.jpg", 64, 1}, {"q.jpg", 100, 0}, {"r.jpg", 48, 3}};
const FixturePicture kPicturesD[] = {{"p.jpg", 80, 2}, {"s.jpg", 64, 1}};
const char* const kSourceNames[] = {"p.jpg", "q.jpg", "r.jpg", "x.jpg"};

std::string Csv(const FixturePicture* pictures, size_t count) {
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

Collection* g_table[2];

void AddCollection(const char* name, const std::string& csv) {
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

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  FUZZ_CHECK(out.good());
}

// Every file below |dir|.
std::vector<fs::path> FilesBelow(const std::string& dir) {
  std::vector<fs::path> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_regular_file()) files.push_back(it->path());
  }
  return files;
}

// A file in a target directory is a picture of that collection.
bool IsPictureOf(const Collection* c, const fs::path& file) {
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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_box = (fs::current_path() / "repair_box").string();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  unsigned mode = TakeFuzzByte(&data, &size);
  const std::string source(reinterpret_cast<const char*>(data), size);
  std::error_code error;
  fs::remove_all(g_box, error);
  for (const char* dir : {"C", "D", "in"}) fs::create_directories(g_box + "/" + dir);
  const bool good_copy = mode & 0x80;
  // As the entry names it: short names are upper case.
  if (good_copy) WriteAll(g_box + "/C/P.JPG", Picture(64, 1));

  FuzzGlobals globals;
  UseJpgExtensionOnly();
  g_options.move_files = mode & 1;
  g_options.ext_given = (mode >> 1) & 1;
  g_options.always_delete_bad = (mode >> 2) & 1;
  g_options.bad_size_limit = (mode & 8) ? 50 : 0;
  g_options.ignore_bad = (mode >> 4) & 1;
  snprintf(g_options.wastebasket_dir, kPathSize, "%s/Waste/", g_box.c_str());
  snprintf(g_options.bad_dir, kPathSize, "%s/Bad", g_box.c_str());
  g_run.files_sorted = 0;
  g_run.files_deleted = 0;
  AddCollection("C", Csv(kPicturesC, 3));
  AddCollection("D", Csv(kPicturesD, 2));
  BuildPictureIndex();

  const char* name = kSourceNames[(mode >> 5) & 3];
  const std::string path = g_box + "/in/" + name;
  WriteAll(path, source);
  FUZZ_CHECK(RunUntilEnd([&] {
    SortFile(path.c_str(), name, StampFromTime(1700000000), static_cast<uint32_t>(size));
    FinishPendingMoves();
  }));

  // A picture taken from the source is its beginning, the last two bytes
  // perhaps replaced by the end marker.
  bool in_target = false;
  for (int i = 0; i < g_db.collection_count; i++) {
    const Collection* c = g_db.collections[i];
    for (const fs::path& file : FilesBelow(c->target_dir)) {
      FUZZ_CHECK(IsPictureOf(c, file));
      std::string picture = ReadAll(file);
      in_target |= picture.size() >= 2 && picture.size() <= source.size() &&
                   source.compare(0, picture.size() - 2, picture, 0, picture.size() - 2) == 0;
    }
  }
  const std::vector<fs::path> bad = FilesBelow(g_box + "/Bad");
  for (const fs::path& file : bad) FUZZ_CHECK(ReadAll(file) == source);
  if (fs::exists(path)) {
    FUZZ_CHECK(ReadAll(path) == source);
  } else {
    bool kept = in_target || !bad.empty();
    for (const fs::path& file : FilesBelow(g_box + "/Waste")) kept |= ReadAll(file) == source;
    FUZZ_CHECK(kept);
  }
  g_db.collections = nullptr;
  g_db.collection_count = 0;
  return 0;
}
