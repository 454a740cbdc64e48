// Fuzz target: the names of CSV files found in the CSV directories, which
// other people choose: the clean name, version number and key they give
// (affixes of the list, -p and -P among them), and the name -K renames
// such a file to.
//
// Input: a mode byte (the line count -K numbers a file by when its name
// has no version), up to four lines of further affixes (a leading 'P'
// marks one for removal, a leading 'p' not), then the file name; ".csv"
// is added when it does not end so.  What must hold: the clean name fits
// the buffer of the name's size and is no longer than the name, the
// number is not negative, the renaming mark comes only from an affix
// marked for removal, the key holds only lower-case letters and digits,
// and a name -K gives the file (it keeps the name when the new one would
// read as another collection) reads back as the same collection, the same
// clean name and key, with the same version number.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "core/names.h"
#include "core/options.h"
#include "database/config.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Highest version number a file name carries (a larger one is a date).
constexpr int kVersionLimit = 50000;

struct Cleaned {
  std::string clean;
  std::string key;
  int number;
  bool rename;
};

Cleaned Clean(const std::string& file_name) {
  // Exactly the size the caller promises, so that a longer write is seen.
  std::vector<char> clean(file_name.size() + 1);
  Cleaned result;
  result.rename = false;
  result.number = CleanCsvName(file_name.c_str(), clean.data(), &result.rename);
  FUZZ_CHECK(strlen(clean.data()) <= file_name.size());
  result.clean = clean.data();
  std::vector<char> key(result.clean.size() + 1);
  CollectionKey(key.data(), result.clean.c_str());
  result.key = key.data();
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  unsigned mode = TakeFuzzByte(&data, &size);
  FuzzText input(data, size);
  FuzzGlobals globals;
  bool marked = false;
  std::vector<std::string> lines;
  for (const char* p = input.text(); *p;) {
    const char* end = strchr(p, '\n');
    if (!end) end = input.end();
    lines.emplace_back(p, end);
    p = *end ? end + 1 : end;
  }
  if (lines.empty()) return 0;
  std::string file_name = lines.back();
  lines.pop_back();
  if (lines.size() > 4) return 0;
  for (const std::string& line : lines) {
    if (line.size() < 2 || (line[0] != 'p' && line[0] != 'P')) return 0;
    if (line.size() >= static_cast<size_t>(kPathSize)) return 0;
    AddCsvAffix(line.c_str() + 1, line[0] == 'P');
    marked |= line[0] == 'P';
  }
  // A name from a directory listing: no separator, at most 255 bytes.
  if (file_name.find('/') != std::string::npos) return 0;
  if (file_name.size() < 4 || strcasecmp(file_name.c_str() + file_name.size() - 4, ".csv") != 0)
    file_name += ".csv";
  if (file_name.size() > 255) return 0;

  Cleaned first = Clean(file_name);
  FUZZ_CHECK(first.number >= 0);
  FUZZ_CHECK(!first.rename || marked);
  for (char c : first.key) FUZZ_CHECK((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
  if (first.key.empty()) return 0;

  // -K numbers a file without a version by its lines.
  int number = first.number != 0 ? first.number : static_cast<int>(mode % 4) * 7;
  char renamed[kPathSize];
  int n = CleanCsvFileName(file_name.c_str(), first.clean.c_str(), number, renamed,
                           sizeof renamed);
  if (n < 0 || n >= kPathSize || !HasCleanName(renamed, first.clean.c_str())) return 0;
  Cleaned again = Clean(renamed);
  if (again.clean != first.clean || again.key != first.key ||
      (number <= kVersionLimit && again.number != number))
    fprintf(stderr, "\"%s\": \"%s\" %d, renamed \"%s\": \"%s\" %d\n", file_name.c_str(),
            first.clean.c_str(), number, renamed, again.clean.c_str(), again.number);
  FUZZ_CHECK(again.clean == first.clean && again.key == first.key);
  // A larger number is no version when read again: the file is numbered
  // by its lines then.
  FUZZ_CHECK(number > kVersionLimit || again.number == number);
  return 0;
}
