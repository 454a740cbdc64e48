// Fuzz target: the wildcard match of the listings (havelist patterns,
// CSV directories, the source scan).
//
// The input is a pattern and a name, split at the first zero byte.  What
// must hold: the match is exactly the one a plain table of "pattern prefix
// matches name prefix" gives ('*' any run, '?' one byte, ASCII letters
// without regard to case), with the rule that a pattern ending in ".*"
// also matches the name without it; and it reads neither text past its end.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/internal.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// match[i][j]: the first i bytes of the pattern match the first j of the name.
bool ReferenceMatch(const std::string& pattern, const std::string& name) {
  size_t m = pattern.size();
  size_t n = name.size();
  std::vector<std::vector<char>> match(m + 1, std::vector<char>(n + 1, 0));
  match[0][0] = 1;
  for (size_t i = 1; i <= m; i++) {
    char p = pattern[i - 1];
    for (size_t j = 0; j <= n; j++) {
      if (p == '*') {
        match[i][j] = match[i - 1][j] || (j > 0 && match[i][j - 1]);
      } else if (j > 0 && (p == '?' || Lower(p) == Lower(name[j - 1]))) {
        match[i][j] = match[i - 1][j - 1];
      }
    }
  }
  return match[m][n];
}

// Exactly |text| in a block of its own size, so that a read past the zero
// byte is an overflow.
std::vector<char> Block(const std::string& text) {
  return std::vector<char>(text.c_str(), text.c_str() + text.size() + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Names and patterns are short; the table grows with their product.
  if (size > 600) return 0;
  std::string pattern = TakeFuzzText(&data, &size);
  std::string name = TakeFuzzText(&data, &size);
  std::vector<char> p = Block(pattern);
  std::vector<char> n = Block(name);

  bool plain = ReferenceMatch(pattern, name);
  FUZZ_CHECK(WildMatch(p.data(), n.data()) == plain);
  // The ".*" rule is made for patterns no longer than a file name.
  size_t m = pattern.size();
  if (m <= 257) {
    bool expected = plain;
    if (!expected && m >= 2 && pattern.compare(m - 2, 2, ".*") == 0)
      expected = ReferenceMatch(pattern.substr(0, m - 2), name);
    FUZZ_CHECK(NameMatches(p.data(), n.data()) == expected);
  }
  // A name matches itself, and "*" and "*.*" match every name.
  if (pattern.find_first_of("*?") == std::string::npos)
    FUZZ_CHECK(WildMatch(p.data(), p.data()));
  FUZZ_CHECK(NameMatches("*", n.data()) && NameMatches("*.*", n.data()));
  return 0;
}
