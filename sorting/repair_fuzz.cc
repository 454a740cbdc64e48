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
#include "core/crc32.h"
#include "sorting/sort.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/sort_fixture.h"

namespace {

const char* const kSourceNames[] = {"p.jpg", "q.jpg", "r.jpg", "x.jpg"};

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
  g_settings.move_files = mode & 1;
  g_settings.ext_given = (mode >> 1) & 1;
  g_settings.always_delete_bad = (mode >> 2) & 1;
  g_settings.bad_size_limit = (mode & 8) ? 50 : 0;
  g_settings.ignore_bad = (mode >> 4) & 1;
  SetWastebasket(true, (g_box + "/Waste/").c_str());
  snprintf(g_db.bad_dir, kPathSize, "%s/Bad", g_box.c_str());
  g_run.files_sorted = 0;
  g_run.files_deleted = 0;
  SetUpSortFixture();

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
      in_target |= TakenFrom(ReadAll(file), source);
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
