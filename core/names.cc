// Folding, comparing and normalising names.
#include "core/names.h"

#include <emmintrin.h>
#include <string.h>

unsigned char g_fold_table[256];

namespace {

// Plain lower-case letters for the accented letters of the PC code page
// (0x80-0xA7) and of ISO 8859-1 (0xC0-0xFF); other upper-half bytes are
// spaces.
const char kAccents[129] =
    "cueaaaaceeeiiiaa"   // 0x80
    "eaaooouuyou     "   // 0x90
    "aiounnao        "   // 0xA0
    "                "   // 0xB0
    "aaaaaaaceeeeiiii"   // 0xC0
    "dnooooo ouuuuyps"   // 0xD0
    "aaaaaaaceeeeiiii"   // 0xE0
    "dnooooo ouuuuypy";  // 0xF0

// Ring of buffers for TempNameWithoutExtension.
struct TempNameRing {
  char buffers[5][250];  // the results, up to five valid at once
  int position;          // buffer of the last result (0 at start)
};
TempNameRing g_temp_names;

bool IsLower(unsigned char c) { return c >= 'a' && c <= 'z'; }
bool IsUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

int FoldedCompareBytes(const unsigned char* a, const unsigned char* b) {
  // Equal bytes fold alike, and neighbouring names in a sorted table share
  // long beginnings: those are skipped sixteen bytes at a time, as far as
  // both texts reach.
  size_t common = strlen(reinterpret_cast<const char*>(a));
  size_t other = strlen(reinterpret_cast<const char*>(b));
  if (other < common) common = other;
  while (common >= 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    unsigned differ = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) & 0xFFFF;
    if (differ != 0) {
      size_t same = static_cast<size_t>(__builtin_ctz(differ));
      a += same;
      b += same;
      break;
    }
    a += 16;
    b += 16;
    common -= 16;
  }
  for (; *a == *b; a++, b++) {
    if (*a == 0) return 0;
  }
  for (; *a != 0; a++, b++) {
    unsigned char fa = g_fold_table[*a];
    unsigned char fb = g_fold_table[*b];
    if (fa != fb) return fa < fb ? -1 : 1;
  }
  return *b == 0 ? 0 : -1;
}

}  // namespace

unsigned char FoldChar(unsigned char c, bool space_to_underscore) {
  if (c >= 0x80) c = static_cast<unsigned char>(kAccents[c - 0x80]);
  if (space_to_underscore && c == ' ') c = '_';
  return c;
}

void BuildFoldTable() {
  for (int b = 0; b < 256; b++) {
    unsigned char c = static_cast<unsigned char>(b);
    if (IsUpper(c)) c = static_cast<unsigned char>(c - 'A' + 'a');
    g_fold_table[b] = FoldChar(c, true);
  }
}

int FoldedCompare(const char* a, const char* b) {
  return FoldedCompareBytes(reinterpret_cast<const unsigned char*>(a),
                            reinterpret_cast<const unsigned char*>(b));
}

const char* FoldedSuffixMatch(const char* suffix, const char* text) {
  size_t suffix_length = strlen(suffix);
  size_t text_length = strlen(text);
  if (text_length < suffix_length) return nullptr;
  const char* tail = text + text_length - suffix_length;
  return FoldedCompare(suffix, tail) == 0 ? tail : nullptr;
}

const char* FoldedPrefixMatch(const char* prefix, const char* text) {
  size_t n = strlen(prefix);
  if (n > 199) return nullptr;
  if (strnlen(text, n) < n) return nullptr;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(prefix);
  const unsigned char* t = reinterpret_cast<const unsigned char*>(text);
  for (size_t i = 0; i < n; i++) {
    if (g_fold_table[p[i]] != g_fold_table[t[i]]) return nullptr;
  }
  return text + n;
}

void StrLower(char* text) {
  for (; *text != 0; text++) {
    if (IsUpper(static_cast<unsigned char>(*text))) *text = static_cast<char>(*text - 'A' + 'a');
  }
}

void StrUpper(char* text) {
  for (; *text != 0; text++) {
    if (IsLower(static_cast<unsigned char>(*text))) *text = static_cast<char>(*text - 'a' + 'A');
  }
}

void LowerCaseName(char* name, bool extension_only) {
  if (!extension_only) {
    StrLower(name);
    return;
  }
  char* dot = strrchr(name, '.');
  if (dot != nullptr) StrLower(dot);
}

void UpperCaseShortName(char* name) {
  size_t dot = strcspn(name, ".");
  if (dot <= 8 && strlen(name + dot) <= 4) StrUpper(name);
}

void SanitizeFileName(char* name) {
  for (; *name != 0; name++) {
    unsigned char c = static_cast<unsigned char>(*name);
    bool keep = IsLower(c) || IsUpper(c) || IsDigit(c) || c == '-' || c == ':' ||
                c == '.' || c == kPathSeparator || c == kAltSeparator;
    if (!keep) *name = '_';
  }
}

char* CollectionKey(char* dest, const char* source) {
  if (dest != source) memmove(dest, source, strlen(source) + 1);
  StrLower(dest);
  // "scan" and "scans" are noise in collection names, except at the start.
  if (dest[0] != 0) {
    char* found;
    while ((found = strstr(dest + 1, "scan")) != nullptr) {
      size_t length = found[4] == 's' ? 5 : 4;
      memmove(found, found + length, strlen(found + length) + 1);
    }
  }
  char* out = dest;
  for (const char* in = dest; *in != 0; in++) {
    unsigned char c = static_cast<unsigned char>(*in);
    if (IsLower(c) || IsDigit(c)) *out++ = *in;
  }
  *out = 0;
  return out;
}

void FuzzyNormalize(char* text) {
  for (; *text != 0; text++) {
    unsigned char c = static_cast<unsigned char>(*text);
    if (IsLower(c) || IsDigit(c)) continue;
    if (IsUpper(c)) {
      *text = static_cast<char>(c - 'A' + 'a');
    } else if (c == '_') {
      *text = ' ';
    } else {
      *text = static_cast<char>(FoldChar(c, false));
    }
  }
}

const char* FileNamePart(const char* path) {
  const char* p = path + strlen(path);
  while (p > path && p[-1] != kPathSeparator && p[-1] != ':') p--;
  return p;
}

char* FileNamePart(char* path) {
  return const_cast<char*>(FileNamePart(static_cast<const char*>(path)));
}

const char* ThreeLetterExtension(const char* name) {
  size_t length = strlen(name);
  if (length >= 4 && name[length - 4] == '.') return name + length - 3;
  return nullptr;
}

char* TempNameWithoutExtension(const char* name) {
  g_temp_names.position = (g_temp_names.position + 1) % 5;
  char* buffer = g_temp_names.buffers[g_temp_names.position];
  // Names are shorter than the buffer; a longer one is cut, never overrun.
  size_t length = strnlen(name, sizeof g_temp_names.buffers[0] - 1);
  CopyBytesTerminated(buffer, name, length);
  char* dot = strrchr(buffer, '.');
  if (dot != nullptr) *dot = 0;
  return buffer;
}

void CopyBytesTerminated(char* dest, const char* source, size_t n) {
  memcpy(dest, source, n);
  dest[n] = 0;
}

const char* SkipToLineEnd(const char* cursor) {
  while (*cursor != 0 && *cursor != '\r' && *cursor != '\n') cursor++;
  return cursor;
}
