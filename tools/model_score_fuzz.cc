// Fuzz target: the fuzzy score of the model search (-M) over names and
// descriptions from other people's CSV files, against the plain way of
// computing it.
//
// The input is the model name and a text, split at the first zero byte;
// the name is normalised as the search normalises it.  What must hold: the
// score is exactly the one that comes from searching every trigram and
// every long gram of the key in the normalised text with a space in front
// (grams straddling two words passed over), -1 only for a key without any
// gram, otherwise 0 to 100, and 0 for a text too long to search.  So the
// search's prepared grams and byte table change its speed only.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "core/names.h"
#include "core/options.h"
#include "tests/fuzz/fuzz_support.h"
#include "tools/tools.h"

namespace {

// The score as the search defines it, computed the slow and obvious way.
int PlainScore(const std::string& key, const std::string& text) {
  if (text.size() >= 998) return 0;
  std::string haystack = " " + text;
  FuzzyNormalize(&haystack[0]);
  haystack.resize(strlen(haystack.c_str()));
  int n = static_cast<int>(key.size());
  int k = n >= 7 ? 5 : 2;
  int tried = 0;
  int found = 0;
  for (int i = 0; i + 3 <= n; i++) {
    if (key[i + 1] == ' ' && key[i] != ' ') continue;
    tried += 3;
    if (haystack.find(key.substr(i, 3)) != std::string::npos) found += 3;
  }
  for (int j = 0; j + k <= n; j++) {
    if (key[j + k - 2] == ' ' && key[j] != ' ') {
      j += k - 3;
      continue;
    }
    tried += k;
    if (haystack.find(key.substr(j, k)) != std::string::npos) found += k;
  }
  if (tried == 0) return -1;
  return static_cast<int>(static_cast<double>(found) * 100.0 / tried);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzGlobals globals;
  const uint8_t* zero = static_cast<const uint8_t*>(memchr(data, 0, size));
  size_t key_size = zero ? static_cast<size_t>(zero - data) : size;
  // The model name is a switch value: it fits a path buffer.
  if (key_size >= static_cast<size_t>(kPathSize)) return 0;
  std::string key(reinterpret_cast<const char*>(data), key_size);
  FuzzyNormalize(&key[0]);
  key.resize(strlen(key.c_str()));
  const uint8_t* rest = zero ? zero + 1 : data + size;
  size_t rest_size = size - static_cast<size_t>(rest - data);
  const void* end = memchr(rest, 0, rest_size);
  size_t text_size = end ? static_cast<size_t>(static_cast<const uint8_t*>(end) - rest) : rest_size;
  // A text in a block of exactly its size, so that a read past it is seen.
  FuzzText text(rest, text_size);

  int score = FuzzyScore(key.c_str(), text.text());
  int plain = PlainScore(key, std::string(text.text(), text.length()));
  if (score != plain)
    fprintf(stderr, "key \"%s\" text \"%s\": score %d, plainly %d\n", key.c_str(), text.text(),
            score, plain);
  FUZZ_CHECK(score == plain);
  FUZZ_CHECK(score >= -1 && score <= 100);
  FUZZ_CHECK((score == -1) == (key.size() < 2 && text.length() < 998));
  return 0;
}
