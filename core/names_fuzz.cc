// Fuzz target: the name folding and comparing every lookup relies on, and
// the name helpers that cut and clean names from other people's files.
//
// The input is two names, split at the first zero byte.  What must hold:
// FoldedCompare is the plain order of the folded characters of the names
// composed (NFC, as utf8proc makes it; so it is antisymmetric and names
// are equal exactly when their folds are, and a name equals its
// decomposed spelling); names it calls equal get the same NameHash (else
// a lookup by name misses a picture of the table); the prefix and suffix
// matches agree with the folds of the names as they stand; folding never
// makes a path separator; every helper stays inside its name and gives
// only the characters it promises; and a name as messages show it holds
// no control character.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include <utf8proc.h>

#include "core/names.h"
#include "database/index.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

int Sign(int value) { return (value > 0) - (value < 0); }

// A name as FoldedCompare reads it: the folded value of each character
// and where each begins (with the end behind the last).  A name that is
// valid UTF-8 has characters: a longer one than U+00FF is first its lower
// case (unless that takes more bytes), then one of U+0080-U+00BF folds as
// a space, one of U+00C0-U+00FF as its ISO 8859-1 byte, a longer one is
// its code point above 0xFF; any other name has bytes.
struct Folded {
  std::vector<uint32_t> values;
  std::vector<size_t> starts;
};

// The code points of |s|, or false when it is not valid UTF-8.
bool DecodeUtf8(const std::string& s, std::vector<uint32_t>* points, std::vector<size_t>* starts) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    uint32_t point = n == 1 ? c : c & (0xFF >> (n + 1));
    for (size_t k = 1; k < n; k++) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      point = point << 6 | (d & 0x3F);
    }
    static const uint32_t kLowest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < kLowest[n] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
      return false;
    points->push_back(point);
    starts->push_back(i);
    i += n;
  }
  return true;
}

Folded Fold(const std::string& s) {
  Folded f;
  std::vector<uint32_t> points;
  if (DecodeUtf8(s, &points, &f.starts)) {
    for (uint32_t p : points) {
      if (p > 0xFF) {
        // The lower case, unless it takes more bytes.
        uint32_t lower = static_cast<uint32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(p)));
        utf8proc_uint8_t a[8], b[8];
        if (utf8proc_encode_char(static_cast<utf8proc_int32_t>(lower), a) <=
            utf8proc_encode_char(static_cast<utf8proc_int32_t>(p), b))
          p = lower;
      }
      if (p >= 0x80 && p < 0xC0) p = ' ';
      f.values.push_back(p <= 0xFF ? g_fold_table[p] : 0x100 + p);
    }
  } else {
    f.starts.clear();
    for (size_t i = 0; i < s.size(); i++) {
      f.values.push_back(g_fold_table[static_cast<unsigned char>(s[i])]);
      f.starts.push_back(i);
    }
  }
  f.starts.push_back(s.size());
  return f;
}

// The order FoldedCompare must give: character by character over the
// folded values, from |from| on in each; a name that ends first is the
// smaller.
int ReferenceCompare(const Folded& a, size_t from_a, const Folded& b, size_t from_b) {
  for (size_t i = 0;; i++) {
    bool end_a = from_a + i == a.values.size();
    bool end_b = from_b + i == b.values.size();
    if (end_a || end_b) return (end_a && end_b) ? 0 : end_a ? -1 : 1;
    uint32_t fa = a.values[from_a + i];
    uint32_t fb = b.values[from_b + i];
    if (fa != fb) return fa < fb ? -1 : 1;
  }
}

// |s| through utf8proc's NFC (or NFD), or null when it is no UTF-8.
bool Normalized(const std::string& s, bool compose, std::string* out) {
  std::vector<uint32_t> points;
  std::vector<size_t> starts;
  if (!DecodeUtf8(s, &points, &starts)) return false;
  const utf8proc_uint8_t* in = reinterpret_cast<const utf8proc_uint8_t*>(s.c_str());
  utf8proc_uint8_t* done = compose ? utf8proc_NFC(in) : utf8proc_NFD(in);
  if (!done) return false;
  *out = reinterpret_cast<char*>(done);
  free(done);
  return true;
}

// The spelling a name compares by: composed with its ASCII letters in
// lower case, unless it is no UTF-8, too long, or its composed form longer.
std::string Composed(const std::string& s) {
  std::string lower = s;
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  std::string nfc;
  if (s.size() > kComposeLimit || !Normalized(lower, true, &nfc) || nfc.size() > s.size()) return s;
  return nfc;
}

int ReferenceCompare(const std::string& a, const std::string& b) {
  return ReferenceCompare(Fold(Composed(a)), 0, Fold(Composed(b)), 0);
}

// Whether |s| holds a control character: a C0 byte, DEL, or a C1 control
// (a UTF-8 character in a UTF-8 text, else a byte).
bool HasControl(const char* s, size_t n) {
  bool utf8 = IsUtf8Text(s, n);
  for (size_t i = 0; i < n; i++) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    unsigned char next = i + 1 < n ? static_cast<unsigned char>(s[i + 1]) : 0;
    if (c < 0x20 || c == 0x7F) return true;
    if (utf8 ? c == 0xC2 && next >= 0x80 && next <= 0x9F : c >= 0x80 && c <= 0x9F) return true;
  }
  return false;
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
  // Decomposed and composed, a name is the same name; except with U+0130
  // (İ, whose lower case is a plain i, while "I" and U+0307 give an i with
  // the dot).
  std::string nfd;
  std::string nfc;
  if (Normalized(a, false, &nfd) && Normalized(a, true, &nfc) && nfd.size() <= kComposeLimit &&
      a.find("\xC4\xB0") == std::string::npos) {
    FUZZ_CHECK(FoldedCompare(nfd.c_str(), nfc.c_str()) == 0);
    FUZZ_CHECK(NameHash(nfd.c_str(), 1000) == NameHash(nfc.c_str(), 1000));
  }

  // The affix matches compare as many characters of |b| as |a| has.
  Folded fa = Fold(a);
  Folded fb = Fold(b);
  size_t na = fa.values.size();
  size_t nb = fb.values.size();
  const char* behind = FoldedPrefixMatch(a.c_str(), b.c_str());
  bool prefix = a.size() <= 199 && nb >= na;
  for (size_t i = 0; prefix && i < na; i++) prefix = fa.values[i] == fb.values[i];
  FUZZ_CHECK((behind != nullptr) == prefix);
  if (behind) FUZZ_CHECK(behind == b.c_str() + fb.starts[na]);

  const char* tail = FoldedSuffixMatch(a.c_str(), b.c_str());
  bool suffix = nb >= na && ReferenceCompare(fa, 0, fb, nb - na) == 0;
  FUZZ_CHECK((tail != nullptr) == suffix);
  if (tail) FUZZ_CHECK(tail == b.c_str() + fb.starts[nb - na]);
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
  // A UTF-8 name loses a byte for each Latin-1 character; others keep
  // their length.
  FUZZ_CHECK(strlen(fuzzy.c_str()) <= length);
  if (!IsUtf8Text(text, length)) FUZZ_CHECK(strlen(fuzzy.c_str()) == length);
  for (const char* p = fuzzy.c_str(); *p; p++) FUZZ_CHECK(!(*p >= 'A' && *p <= 'Z') && *p != '_');

  std::string clean = name;
  SanitizeFileName(&clean[0]);
  // One byte for each character: a UTF-8 character's bytes, or a byte.
  FUZZ_CHECK(strlen(clean.c_str()) == static_cast<size_t>(TextCharacters(text)));
  for (char c : std::string(clean.c_str())) {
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
  // Behind the last separator only: a ':' is part of the name.
  FUZZ_CHECK(!strchr(part, '/'));
  FUZZ_CHECK(part == text || part[-1] == '/');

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

  // Shown, a name holds no control character, and one without any is
  // shown as it is.
  const char* shown = ShownName(text);
  size_t shown_length = strlen(shown);
  FUZZ_CHECK(shown_length < 4096);
  FUZZ_CHECK(!HasControl(shown, shown_length));
  FUZZ_CHECK((shown == text) == !HasControl(text, length));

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
  std::string a = TakeFuzzText(&data, &size);
  std::string b = TakeFuzzText(&data, &size);
  CheckCompare(a, b);
  CheckHelpers(a);
  CheckHelpers(b);
  return 0;
}
