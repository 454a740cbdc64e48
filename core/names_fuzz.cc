// Fuzz target: the name folding and comparing every lookup relies on, and
// the name helpers that cut and clean names from other people's files.
//
// The input is two names, split at the first zero byte.  What must hold:
// FoldedCompare is the plain order of the folded bytes (so it is
// antisymmetric and names are equal exactly when their folds are); names
// it calls equal get the same NameHash (else a lookup by name misses a
// picture of the table); the prefix and suffix matches agree with it;
// folding never makes a path separator; and every helper stays inside its
// name and gives only the characters it promises.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "core/names.h"
#include "database/index.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

int Sign(int value) { return (value > 0) - (value < 0); }

// The order FoldedCompare must give: byte by byte over the folded bytes,
// a name that ends first is the smaller.
int ReferenceCompare(const std::string& a, const std::string& b) {
  for (size_t i = 0;; i++) {
    if (i == a.size() || i == b.size()) {
      return (i == a.size() && i == b.size()) ? 0 : i == a.size() ? -1 : 1;
    }
    unsigned char fa = g_fold_table[static_cast<unsigned char>(a[i])];
    unsigned char fb = g_fold_table[static_cast<unsigned char>(b[i])];
    if (fa != fb) return fa < fb ? -1 : 1;
  }
}

bool IsLowerOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

void CheckCompare(const std::string& a, const std::string& b) {
  int order = Sign(FoldedCompare(a.c_str(), b.c_str()));
  FUZZ_CHECK(order == ReferenceCompare(a, b));
  FUZZ_CHECK(order == -Sign(FoldedCompare(b.c_str(), a.c_str())));
  FUZZ_CHECK(FoldedCompare(a.c_str(), a.c_str()) == 0);
  if (order == 0) {
    for (uint32_t n : {1u, 7u, 1000u, 4000000u})
      FUZZ_CHECK(NameHash(a.c_str(), n) == NameHash(b.c_str(), n));
  }

  const char* behind = FoldedPrefixMatch(a.c_str(), b.c_str());
  bool prefix = a.size() <= 199 && b.size() >= a.size() &&
                ReferenceCompare(a, b.substr(0, a.size())) == 0;
  FUZZ_CHECK((behind != nullptr) == prefix);
  if (behind) FUZZ_CHECK(behind == b.c_str() + a.size());

  const char* tail = FoldedSuffixMatch(a.c_str(), b.c_str());
  bool suffix = b.size() >= a.size() &&
                ReferenceCompare(a, b.substr(b.size() - a.size())) == 0;
  FUZZ_CHECK((tail != nullptr) == suffix);
  if (tail) FUZZ_CHECK(tail == b.c_str() + b.size() - a.size());
}

void CheckHelpers(const std::string& name) {
  const char* text = name.c_str();
  size_t length = name.size();

  std::string key = name;
  char* end = CollectionKey(&key[0], text);
  FUZZ_CHECK(end >= key.data() && static_cast<size_t>(end - key.data()) <= length);
  FUZZ_CHECK(*end == 0 && strlen(key.c_str()) == static_cast<size_t>(end - key.data()));
  for (const char* p = key.c_str(); *p; p++) FUZZ_CHECK(IsLowerOrDigit(*p));
  std::string in_place = name;
  CollectionKey(&in_place[0], in_place.c_str());
  FUZZ_CHECK(strcmp(in_place.c_str(), key.c_str()) == 0);

  std::string fuzzy = name;
  FuzzyNormalize(&fuzzy[0]);
  FUZZ_CHECK(strlen(fuzzy.c_str()) == length);
  for (char c : fuzzy) FUZZ_CHECK(!(c >= 'A' && c <= 'Z') && c != '_');

  std::string clean = name;
  SanitizeFileName(&clean[0]);
  FUZZ_CHECK(strlen(clean.c_str()) == length);
  for (char c : clean) {
    FUZZ_CHECK(IsLowerOrDigit(c) || (c >= 'A' && c <= 'Z') || c == '-' || c == ':' ||
               c == '.' || c == '/' || c == '\\' || c == '_');
  }

  for (int kind = 0; kind < 3; kind++) {
    std::string cased = name;
    if (kind == 2) {
      UpperCaseShortName(&cased[0]);
    } else {
      LowerCaseName(&cased[0], kind == 1);
    }
    FUZZ_CHECK(strlen(cased.c_str()) == length);
    FUZZ_CHECK(FoldedCompare(cased.c_str(), text) == 0);
  }

  const char* part = FileNamePart(text);
  FUZZ_CHECK(part >= text && part <= text + length);
  FUZZ_CHECK(!strchr(part, '/') && !strchr(part, ':'));

  const char* extension = ThreeLetterExtension(text);
  if (extension) {
    FUZZ_CHECK(length >= 4 && extension == text + length - 3 && extension[-1] == '.');
  } else {
    FUZZ_CHECK(length < 4 || text[length - 4] != '.');
  }

  // A copy cut at its last dot, never longer than the ring's buffers.
  const char* stem = TempNameWithoutExtension(text);
  size_t stem_length = strlen(stem);
  FUZZ_CHECK(stem_length < 250 && stem_length <= length);
  FUZZ_CHECK(memcmp(stem, text, stem_length) == 0);
  size_t kept = length < 249 ? length : 249;
  const char* dot = static_cast<const char*>(memrchr(text, '.', kept));
  FUZZ_CHECK(stem_length == (dot ? static_cast<size_t>(dot - text) : kept));

  const char* line_end = SkipToLineEnd(text);
  FUZZ_CHECK(line_end >= text && line_end <= text + length);
  FUZZ_CHECK(*line_end == 0 || *line_end == '\n' || *line_end == '\r');
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  BuildFoldTable();
  // Folding keeps names apart from paths: no byte becomes a separator,
  // the zero byte or a dot that was none, and the upper half folds to
  // plain characters (the CSV reader relies on the first).
  for (int c = 1; c < 256; c++) {
    unsigned char b = static_cast<unsigned char>(c);
    for (bool underscore : {false, true}) {
      unsigned char f = FoldChar(b, underscore);
      FUZZ_CHECK(f != 0);
      FUZZ_CHECK((f == '/' || f == '\\') == (b == '/' || b == '\\'));
      FUZZ_CHECK((f == '.') == (b == '.'));
      if (b >= 0x80) FUZZ_CHECK(f < 0x80);
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* zero = static_cast<const uint8_t*>(memchr(data, 0, size));
  size_t first = zero ? static_cast<size_t>(zero - data) : size;
  std::string a(reinterpret_cast<const char*>(data), first);
  std::string b;
  if (zero) {
    const char* rest = reinterpret_cast<const char*>(zero + 1);
    size_t left = size - first - 1;
    b.assign(rest, strnlen(rest, left));
  }
  CheckCompare(a, b);
  CheckHelpers(a);
  CheckHelpers(b);
  return 0;
}
