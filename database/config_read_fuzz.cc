// Fuzz target: the config file reader, head (switch lines, comments, the
// -rI line) and body (collection entries with their -p and -r fields,
// wildcards, alternative names, -dp and -dr among them), over a fixed set
// of CSV files in a directory of its own that is made afresh for every
// input (-K and -Kr rename and delete CSV files).
//
// An input may end the run with a fatal error or a help text: that is a
// proper answer to a config file with an unknown switch, and the target
// goes on.  When the reading succeeds, what must hold: the collections are
// sorted by name, numbered in order, each takes its own CSV file, their
// paths fit the path buffers, the picture counts add up, every stored
// entry is sound (see entry_checks.h) and the picture index finds each one.
//
// Inputs that could make the reader touch files outside its directory are
// passed over: directory values are kept relative and below it (no "..",
// no '~', no separator inside a word), and with -Kr, which renames CSV
// files after their collections, no '/' at all (any 'K' counts).  Other
// paths of the body never reach the disk here, so they are not limited.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <set>
#include <string>

#include "app/run.h"
#include "core/names.h"
#include "core/options.h"
#include "database/config.h"
#include "tests/fuzz/entry_checks.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

namespace fs = std::filesystem;

// The CSV files every input starts with: versions, affixes, a duplicate,
// an E-CSV, an empty and an illegally named file.
const struct {
  const char* name;
  const char* text;
} kCsvFiles[] = {
    {"Sunset_12.csv", "a.jpg,100,0A1B2C3D,Red sky\nb.jpg,200,,\nc,300,12345678,\"x, y\"\n"},
    {"Sunset_7.csv", "a.jpg,100,0A1B2C3D,Red sky\n"},
    {"LWCM_Beach_final.csv", "x.jpg,400,DEADBEEF,\\sub\\dir\\\ny.jpg,500,,\\\n"},
    {"Sea (ongoing).csv", "s.jpg,600,,A wave\nS.JPG,600,,the same name\n"},
    {"Empty.csv", ""},
    {"LWCM.csv", "z.jpg,700,,\n"},
    {"notes.txt", "not a CSV\n"},
};

std::string g_box;  // the directory the reader works in, made at start

bool IsBlank(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }

// Whether the reader may be given |text| (see the head of this file).
bool StaysInItsDirectory(const uint8_t* text, size_t size) {
  bool renames = memchr(text, 'K', size) != nullptr;
  for (size_t i = 0; i < size; i++) {
    unsigned char c = text[i];
    if (c == '~') return false;
    if (c == '.' && i + 1 < size && text[i + 1] == '.') return false;
    if (c == '/' && renames) return false;
    if ((c == '/' || c == '\\') && i > 0 && !IsBlank(text[i - 1])) return false;
  }
  return true;
}

void MakeFixture() {
  std::error_code error;
  fs::remove_all(g_box, error);
  fs::create_directories(g_box);
  for (const auto& file : kCsvFiles) {
    FILE* out = fopen((g_box + "/" + file.name).c_str(), "wb");
    FUZZ_CHECK(out != nullptr);
    fputs(file.text, out);
    FUZZ_CHECK(fclose(out) == 0);
  }
}

void CheckDatabase() {
  FUZZ_CHECK(g_db.total_pictures > 0);
  std::set<std::string> csv_paths;
  int32_t total = 0;
  for (int i = 0; i < g_db.collection_count; i++) {
    const Collection* c = g_db.collections[i];
    FUZZ_CHECK(c->number == i);
    FUZZ_CHECK(c->name && c->name[0] != 0);
    if (i > 0) FUZZ_CHECK(FoldedCompare(g_db.collections[i - 1]->name, c->name) <= 0);
    FUZZ_CHECK(strlen(c->target_dir) < static_cast<size_t>(kPathSize));
    FUZZ_CHECK(strlen(c->report_path) < static_cast<size_t>(kPathSize));
    FUZZ_CHECK(csv_paths.insert(c->csv_path).second);
    FUZZ_CHECK(c->picture_count >= 0);
    total += c->picture_count;
    for (int j = 0; j < c->picture_count; j++) CheckStoredEntry(c, &c->pictures[j], i);
  }
  FUZZ_CHECK(total == g_db.total_pictures);
  CheckIndexFindsEveryEntry();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_box = (fs::current_path() / "config_box").string();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!StaysInItsDirectory(data, size)) return 0;
  MakeFixture();
  fs::current_path(g_box);
  FILE* out = fopen("fuzz.cfg", "wb");
  FUZZ_CHECK(out != nullptr);
  FUZZ_CHECK(fwrite(data, 1, size, out) == size);
  FUZZ_CHECK(fclose(out) == 0);
  {
    FuzzGlobals globals;
    if (RunUntilEnd([] { ReadConfig("fuzz.cfg", RunConfigHooks()); })) CheckDatabase();
  }
  fs::current_path(fs::path(g_box).parent_path());
  return 0;
}
