// Fuzz target: the News postings check, line by line, against the plain
// comparison of every subject with every open key.
//
// Input: a mode byte (the number of picture names), then one line per
// picture name, then the postings list: any bytes, NUL bytes, lines of
// any length, junk without commas, a last line without its line end.
//
// What must hold: for every line, MatchPosting selects exactly the key
// that the plain loop selects (the first open key in list order that the
// subject key contains, none for a subject naming one part of two), so
// the index changes speed only, never the result.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "reports/news.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::string Key(const char* text, size_t n) {
  std::string key(n, 0);
  key.resize(NewsKey(&key[0], text, n));
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  unsigned mode = TakeFuzzByte(&data, &size);
  FuzzGlobals globals;
  std::string input(reinterpret_cast<const char*>(data), size);

  int count = 1 + mode % 16;
  std::vector<std::string> keys;
  size_t at = 0;
  for (int i = 0; i < count; i++) {
    size_t end = input.find('\n', at);
    if (end == std::string::npos) end = input.size();
    // A file name ends at a NUL byte.
    std::string name = input.substr(at, end - at).c_str();
    at = std::min(end + 1, input.size());
    keys.push_back(Key(name.data(), name.size()));
  }
  std::vector<const char*> pointers;
  for (const std::string& key : keys) pointers.push_back(key.c_str());
  NewsMatcher* matcher = BuildNewsMatcher(pointers.data(), count);
  std::vector<bool> open(count, true);

  while (at < input.size()) {
    size_t end = input.find('\n', at);
    end = end == std::string::npos ? input.size() : end + 1;
    // A block of exactly the line, so that a read past it is caught.
    std::vector<char> line(input.begin() + at, input.begin() + end);
    at = end;

    int expected = -1;
    size_t first = std::string(line.begin(), line.end()).find(',');
    size_t second = first == std::string::npos
                        ? std::string::npos
                        : std::string(line.begin(), line.end()).find(',', first + 1);
    if (second != std::string::npos) {
      std::string subject = Key(line.data() + first + 1, second - first - 1);
      bool one_part = subject.find("(1/2)") != std::string::npos ||
                      subject.find("(2/2)") != std::string::npos;
      for (int k = 0; k < count && !one_part && expected < 0; k++) {
        if (open[k] && subject.find(keys[k]) != std::string::npos) expected = k;
      }
    }
    if (expected >= 0) open[expected] = false;
    FUZZ_CHECK(MatchPosting(matcher, line.data(), line.size()) == expected);
  }
  FreeNewsMatcher(matcher);
  return 0;
}
