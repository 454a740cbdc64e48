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
#include "tests/unit/plain_fuzzy_score.h"
#include "tools/tools.h"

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
  int plain = PlainFuzzyScore(key, std::string(text.text(), text.length()));
  if (score != plain)
    fprintf(stderr, "key \"%s\" text \"%s\": score %d, plainly %d\n", key.c_str(), text.text(),
            score, plain);
  FUZZ_CHECK(score == plain);
  FUZZ_CHECK(score >= -1 && score <= 100);
  FUZZ_CHECK((score == -1) == (key.size() < 2 && text.length() < 998));
  return 0;
}
