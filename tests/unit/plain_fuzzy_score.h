// The model search's fuzzy score computed the slow and obvious way, for
// the unit test and the fuzz target that hold the fast search to it: the
// normalised text behind a space, one plain substring search per trigram
// and per long gram of the key (grams straddling two words passed over).
#ifndef MARIGOLD_TESTS_UNIT_PLAIN_FUZZY_SCORE_H_
#define MARIGOLD_TESTS_UNIT_PLAIN_FUZZY_SCORE_H_

#include <string.h>

#include <string>

#include "core/names.h"

// -1 for a key without any gram, 0 for a text too long to search.
inline int PlainFuzzyScore(const std::string& key, const std::string& text) {
  if (text.size() >= 998) return 0;
  std::string hay = " " + text;
  FuzzyNormalize(&hay[0]);
  hay.resize(strlen(hay.c_str()));
  int n = static_cast<int>(key.size());
  int k = n >= 7 ? 5 : 2;
  int tried = 0, found3 = 0, foundk = 0;
  for (int i = 0; i + 3 <= n; i++) {
    if (key[i + 1] == ' ' && key[i] != ' ') continue;
    tried += 3;
    if (hay.find(key.substr(i, 3)) != std::string::npos) found3++;
  }
  for (int j = 0; j + k <= n; j++) {
    if (key[j + k - 2] == ' ' && key[j] != ' ') {
      j += k - 3;
      continue;
    }
    tried += k;
    if (hay.find(key.substr(j, k)) != std::string::npos) foundk++;
  }
  if (tried == 0) return -1;
  return static_cast<int>((3.0 * found3 + k * foundk) * 100.0 / tried);
}

#endif  // MARIGOLD_TESTS_UNIT_PLAIN_FUZZY_SCORE_H_
