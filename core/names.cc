// Folding, comparing and normalising names.
#include "core/names.h"

#include <stdint.h>
#include <string.h>
#include <utf8proc.h>

#include "platform/simd.h"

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

// Ring of buffers for ShownName: room for a path whose every byte is
// escaped, four at once.
struct ShownNameRing {
  char buffers[4][4096];  // the results
  int position;           // buffer of the last result
};
ShownNameRing g_shown_names;

bool IsLower(unsigned char c) { return c >= 'a' && c <= 'z'; }
bool IsUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the UTF-8 sequence led by |lead| in a text known to be valid.
size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// The code point of the sequence at |p| in a text known to be valid.
uint32_t CodePoint(const unsigned char* p, size_t length) {
  if (length == 1) return p[0];
  uint32_t value = p[0] & (0x7F >> length);
  for (size_t i = 1; i < length; i++) value = value << 6 | (p[i] & 0x3F);
  return value;
}

// The byte a character |point| of U+0000-U+00FF folds as.  Of U+0080-U+00FF only
// the letters from U+00C0 up are letters: the accent table's entries
// below 0xC0 are the PC code page's, which a UTF-8 text never is, so
// those characters fold as a space.
unsigned char Latin1Byte(uint32_t point) {
  return point < 0x80 || point >= 0xC0 ? static_cast<unsigned char>(point) : ' ';
}

// Letter case counts for nothing beyond Latin-1 either: a character there
// compares as its lower case (which may be a Latin-1 one: U+0178 is ÿ),
// unless that takes more bytes (U+023A, whose lower case is U+2C65), so
// that names can be folded in place.  Otherwise composing would part "C"
// and U+0301 (Ć) from "c" and U+0301.
size_t EncodedLength(uint32_t point) {
  return point < 0x80 ? 1 : point < 0x800 ? 2 : point < 0x10000 ? 3 : 4;
}

uint32_t LowerBeyondLatin1(uint32_t point) {
  if (point <= 0xFF) return point;
  uint32_t lower = static_cast<uint32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(point)));
  return EncodedLength(lower) <= EncodedLength(point) ? lower : point;
}

// Reads a name one compared character at a time: a byte, or with |utf8|
// a whole UTF-8 character.  Latin-1 characters and bytes give their
// FoldTable value; longer characters their lower case's code point above
// 0xFF, so that they equal only themselves and their other case.
struct FoldedReader {
  const unsigned char* p;
  bool utf8;

  // The next value (0 at the end, where the reader stays).
  uint32_t Next() {
    unsigned char c = *p;
    if (c == 0) return 0;
    if (c < 0x80 || !utf8) {
      p++;
      return g_fold_table[c];
    }
    size_t length = SequenceLength(c);
    uint32_t point = LowerBeyondLatin1(CodePoint(p, length));
    p += length;
    return point <= 0xFF ? g_fold_table[Latin1Byte(point)] : 0x100 + point;
  }
};

// Whether valid UTF-8 from a lead byte on may change when composed: it
// holds a character that joins the one before it, reorders against it, or
// has a canonical decomposition.  None below U+0300 does.
bool MayCompose(const unsigned char* p, size_t length) {
  for (size_t i = 0; i < length;) {
    size_t n = SequenceLength(p[i]);
    uint32_t point = CodePoint(p + i, n);
    i += n;
    if (point < 0x300) continue;
    const utf8proc_property_t* property = utf8proc_get_property(static_cast<utf8proc_int32_t>(point));
    bool canonical = property->decomp_seqindex != UINT16_MAX && property->decomp_type == 0;
    utf8proc_propval_t category = property->category;
    bool mark = category == UTF8PROC_CATEGORY_MN || category == UTF8PROC_CATEGORY_MC ||
                category == UTF8PROC_CATEGORY_ME;
    // Hangul vowel and final jamo join a syllable before them.
    bool jamo = point >= 0x1160 && point <= 0x11FF;
    if (property->combining_class != 0 || canonical || mark || jamo) return true;
  }
  return false;
}

// ComposeName of |in| with its ASCII letters in lower case first, into
// |out| (kComposeLimit bytes): the form names compare and hash by, so that
// a change of ASCII case never changes what composing makes of a name.
bool ComposeLowered(char* out, const unsigned char* in, size_t* length) {
  size_t n = *length;
  if (n > kComposeLimit) return false;
  size_t first = 0;
  while (first < n && in[first] < 0xCC) first++;
  if (first == n) return false;
  for (size_t i = 0; i < n; i++) out[i] = static_cast<char>(IsUpper(in[i]) ? in[i] - 'A' + 'a' : in[i]);
  return ComposeName(out, out, length);
}

// Compares the rest of two readers.
int CompareFolded(FoldedReader a, FoldedReader b) {
  for (;;) {
    uint32_t fa = a.Next();
    uint32_t fb = b.Next();
    if (fa != fb) return fa < fb ? -1 : 1;
    if (fa == 0) return 0;
  }
}

// The slow part of FoldedCompare, for names with bytes from 0x80 up: the
// first |offset| bytes of |a| and |b| are equal, or ASCII that folds alike.
int CompareFromOffset(const unsigned char* a, const unsigned char* b, size_t offset) {
  size_t length_a = strlen(reinterpret_cast<const char*>(a));
  size_t length_b = strlen(reinterpret_cast<const char*>(b));
  bool utf8_a = IsUtf8Text(reinterpret_cast<const char*>(a), length_a);
  bool utf8_b = IsUtf8Text(reinterpret_cast<const char*>(b), length_b);
  // Composed names compare from their start: a mark may join a character
  // in front of |offset|.
  char composed_a[kComposeLimit + 1];
  char composed_b[kComposeLimit + 1];
  bool changed_a = utf8_a && ComposeLowered(composed_a, a, &length_a);
  bool changed_b = utf8_b && ComposeLowered(composed_b, b, &length_b);
  if (changed_a || changed_b) {
    composed_a[changed_a ? length_a : 0] = 0;
    composed_b[changed_b ? length_b : 0] = 0;
    const unsigned char* from_a = changed_a ? reinterpret_cast<unsigned char*>(composed_a) : a;
    const unsigned char* from_b = changed_b ? reinterpret_cast<unsigned char*>(composed_b) : b;
    return CompareFolded(FoldedReader{from_a, utf8_a}, FoldedReader{from_b, utf8_b});
  }
  size_t start = offset;
  if (utf8_a && utf8_b) {
    // The bytes before |offset| from 0x80 up are the same in both: a
    // character begun there is the same in both too.
    while (start > 0 && IsContinuation(a[start])) start--;
  } else if (utf8_a != utf8_b) {
    // Equal bytes from 0x80 up read differently: from the first of them.
    for (size_t i = 0; i < offset; i++) {
      if (a[i] >= 0x80) {
        start = i;
        break;
      }
    }
  }
  return CompareFolded(FoldedReader{a + start, utf8_a}, FoldedReader{b + start, utf8_b});
}

int FoldedCompareBytes(const unsigned char* a, const unsigned char* b) {
  const unsigned char* a_start = a;
  const unsigned char* b_start = b;
  // Equal bytes fold alike, and neighbouring names in a sorted table share
  // long beginnings: those are skipped sixteen bytes at a time, as far as
  // both texts reach.
  size_t common = strlen(reinterpret_cast<const char*>(a));
  size_t other = strlen(reinterpret_cast<const char*>(b));
  if (other < common) common = other;
  // Equal bytes from 0x80 up read alike only when both names are read
  // alike (both UTF-8 or neither): those go the slow way.
  unsigned high = 0;
  while (common >= 16) {
    simd::Bytes x = simd::Load(a);
    simd::Bytes y = simd::Load(b);
    unsigned differ = ~simd::Mask(simd::Equal(x, y)) & 0xFFFF;
    unsigned high_bytes = simd::Mask(x);
    if (differ != 0) {
      size_t same = static_cast<size_t>(__builtin_ctz(differ));
      high |= high_bytes & ((1u << same) - 1);
      a += same;
      b += same;
      break;
    }
    high |= high_bytes;
    a += 16;
    b += 16;
    common -= 16;
  }
  for (; *a == *b; a++, b++) {
    if (*a == 0) return 0;
    high |= *a & 0x80;
  }
  if (high) return CompareFromOffset(a_start, b_start, static_cast<size_t>(a - a_start));
  // Plain ASCII folds byte by byte, whatever the rest of the names holds,
  // unless a mark behind the first difference joins its character.
  for (; *a < 0x80 && *b < 0x80; a++, b++) {
    unsigned char fa = g_fold_table[*a];
    unsigned char fb = g_fold_table[*b];
    if (fa != fb) {
      if ((fa != 0 && a[1] >= 0xCC) || (fb != 0 && b[1] >= 0xCC)) break;
      return fa < fb ? -1 : 1;
    }
    if (fa == 0) return 0;
  }
  return CompareFromOffset(a_start, b_start, static_cast<size_t>(a - a_start));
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
  bool utf8_suffix = IsUtf8Text(suffix, suffix_length);
  bool utf8_text = IsUtf8Text(text, text_length);
  if (!utf8_suffix && !utf8_text) {
    if (text_length < suffix_length) return nullptr;
    // Byte by byte, as the whole text reads: its tail alone might pass
    // for UTF-8.
    const char* tail = text + text_length - suffix_length;
    FoldedReader a{reinterpret_cast<const unsigned char*>(suffix), false};
    FoldedReader b{reinterpret_cast<const unsigned char*>(tail), false};
    return CompareFolded(a, b) == 0 ? tail : nullptr;
  }
  // Characters match one to one: the tail is as many characters long as
  // the suffix.
  size_t wanted = static_cast<size_t>(TextCharacters(suffix));
  size_t have = static_cast<size_t>(TextCharacters(text));
  if (have < wanted) return nullptr;
  FoldedReader tail{reinterpret_cast<const unsigned char*>(text), utf8_text};
  for (size_t i = 0; i < have - wanted; i++) tail.Next();
  const char* start = reinterpret_cast<const char*>(tail.p);
  FoldedReader a{reinterpret_cast<const unsigned char*>(suffix), utf8_suffix};
  return CompareFolded(a, tail) == 0 ? start : nullptr;
}

const char* FoldedPrefixMatch(const char* prefix, const char* text) {
  size_t n = strlen(prefix);
  if (n > 199) return nullptr;
  bool utf8_prefix = IsUtf8Text(prefix, n);
  bool utf8_text = IsUtf8Text(text, strlen(text));
  FoldedReader p{reinterpret_cast<const unsigned char*>(prefix), utf8_prefix};
  FoldedReader t{reinterpret_cast<const unsigned char*>(text), utf8_text};
  for (;;) {
    uint32_t fp = p.Next();
    if (fp == 0) return reinterpret_cast<const char*>(t.p);
    if (t.Next() != fp) return nullptr;
  }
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
  size_t rest = strlen(name + dot);
  if (dot <= 8 && rest <= 4) {
    StrUpper(name);
    return;
  }
  // A UTF-8 name is short by its characters, of up to four bytes each.
  if (dot > 32 || rest > 16 || !IsUtf8Text(name, dot + rest)) return;
  char saved = name[dot];
  name[dot] = 0;
  int before = TextCharacters(name);
  name[dot] = saved;
  if (before <= 8 && TextCharacters(name + dot) <= 4) StrUpper(name);
}

void SanitizeFileName(char* name) {
  // A UTF-8 character becomes one '_', not one for each of its bytes.
  bool utf8 = IsUtf8Text(name, strlen(name));
  char* out = name;
  for (const char* in = name; *in != 0;) {
    unsigned char c = static_cast<unsigned char>(*in);
    bool keep = IsLower(c) || IsUpper(c) || IsDigit(c) || c == '-' || c == ':' ||
                c == '.' || c == kPathSeparator || c == kAltSeparator;
    *out++ = keep ? *in : '_';
    in += utf8 ? SequenceLength(c) : 1;
  }
  *out = 0;
}

char* CollectionKey(char* dest, const char* source) {
  if (dest != source) memmove(dest, source, strlen(source) + 1);
  StrLower(dest);
  size_t length = strlen(dest);
  if (ComposeName(dest, dest, &length)) dest[length] = 0;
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
  size_t length = strlen(text);
  bool utf8 = IsUtf8Text(text, length);
  if (utf8) {
    // As names compare: composed with the ASCII letters in lower case.
    StrLower(text);
    if (ComposeName(text, text, &length)) text[length] = 0;
  }
  char* out = text;
  for (const char* in = text; *in != 0;) {
    unsigned char c = static_cast<unsigned char>(*in);
    if (c >= 0x80 && utf8) {
      // A Latin-1 character becomes what its byte becomes; a longer one
      // its lower case, as it compares.
      size_t length = SequenceLength(c);
      uint32_t point = CodePoint(reinterpret_cast<const unsigned char*>(in), length);
      uint32_t lower = LowerBeyondLatin1(point);
      if (lower <= 0xFF) {
        *out++ = static_cast<char>(FoldChar(Latin1Byte(lower), false));
      } else {
        utf8proc_encode_char(static_cast<utf8proc_int32_t>(lower),
                             reinterpret_cast<utf8proc_uint8_t*>(out));
        out += EncodedLength(lower);
      }
      in += length;
      continue;
    }
    if (IsUpper(c)) {
      c = static_cast<unsigned char>(c - 'A' + 'a');
    } else if (c == '_') {
      c = ' ';
    } else if (!IsLower(c) && !IsDigit(c)) {
      c = FoldChar(c, false);
    }
    *out++ = static_cast<char>(c);
    in++;
  }
  *out = 0;
}

bool IsUtf8Text(const char* text, size_t length) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* end = p + length;
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      p++;
      continue;
    }
    size_t n;
    uint32_t lowest;
    if (c >= 0xC2 && c <= 0xDF) {
      n = 2;
      lowest = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 3;
      lowest = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 4;
      lowest = 0x10000;
    } else {
      return false;
    }
    if (static_cast<size_t>(end - p) < n) return false;
    for (size_t i = 1; i < n; i++) {
      if (!IsContinuation(p[i])) return false;
    }
    uint32_t point = CodePoint(p, n);
    // Overlong forms, surrogates and values beyond Unicode are no UTF-8.
    if (point < lowest || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF)
      return false;
    p += n;
  }
  return true;
}

int TextCharacters(const char* text) {
  size_t length = strlen(text);
  if (!IsUtf8Text(text, length)) return static_cast<int>(length);
  int count = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++) {
    if (!IsContinuation(*p)) count++;
  }
  return count;
}

int DisplayWidth(const char* text) {
  size_t length = strlen(text);
  if (!IsUtf8Text(text, length)) return static_cast<int>(length);
  int width = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p;) {
    size_t n = SequenceLength(*p);
    width += *p < 0x80 ? 1 : utf8proc_charwidth(static_cast<utf8proc_int32_t>(CodePoint(p, n)));
    p += n;
  }
  return width;
}

int PadWidth(const char* text, int width) {
  int extra = static_cast<int>(strlen(text)) - DisplayWidth(text);
  if (extra == 0 || width == 0) return width;
  return width < 0 ? width - extra : width + extra;
}

size_t CharacterCut(const char* text, size_t length, size_t limit) {
  if (length <= limit) return length;
  if (!IsUtf8Text(text, length)) return limit;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (limit > 0 && IsContinuation(p[limit])) limit--;
  return limit;
}

size_t FoldNameChars(char* out, const char* in, size_t length, bool space_to_underscore) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(in);
  unsigned char* q = reinterpret_cast<unsigned char*>(out);
  if (!IsUtf8Text(in, length)) {
    for (size_t i = 0; i < length; i++) q[i] = FoldChar(p[i], space_to_underscore);
    return length;
  }
  // A decomposed accent folds as the composed one does.
  if (ComposeName(out, in, &length)) p = q;
  size_t n = 0;
  for (size_t i = 0; i < length;) {
    size_t sequence = SequenceLength(p[i]);
    uint32_t point = CodePoint(p + i, sequence);
    if (point <= 0xFF) {
      q[n++] = FoldChar(Latin1Byte(point), space_to_underscore);
    } else {
      memmove(q + n, p + i, sequence);
      n += sequence;
    }
    i += sequence;
  }
  return n;
}

bool ComposeName(char* out, const char* in, size_t* length) {
  size_t n = *length;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(in);
  // Every character from U+0300 on has a lead byte of 0xCC or more, and no
  // other byte is that large.
  size_t first = 0;
  while (first < n && p[first] < 0xCC) first++;
  if (first == n) return false;
  if (n > kComposeLimit || !IsUtf8Text(in, n) || !MayCompose(p + first, n - first)) return false;
  // Only the stretch from the character before the first of those to the
  // last one beyond ASCII can change: characters below U+0300 join nothing
  // before them, and ASCII behind stops every composition.
  size_t start = first;
  if (start > 0) start--;
  while (start > 0 && IsContinuation(p[start])) start--;
  size_t end = n;
  while (p[end - 1] < 0x80) end--;
  // Decomposed, a character takes at most two code points for each byte
  // it has in UTF-8; the composed text, re-encoded in place, fewer.
  utf8proc_int32_t points[2 * kComposeLimit];
  const auto options = static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE);
  utf8proc_ssize_t count = utf8proc_decompose(p + start, static_cast<utf8proc_ssize_t>(end - start),
                                              points, 2 * kComposeLimit, options);
  if (count < 0 || count > static_cast<utf8proc_ssize_t>(2 * kComposeLimit)) return false;
  utf8proc_ssize_t bytes = utf8proc_reencode(points, count, options);
  if (bytes < 0 || static_cast<size_t>(bytes) > end - start) return false;
  size_t middle = static_cast<size_t>(bytes);
  if (middle == end - start && memcmp(points, p + start, middle) == 0) return false;
  memmove(out, in, start);
  memmove(out + start, points, middle);
  memmove(out + start + middle, in + end, n - end);
  *length = start + middle + (n - end);
  return true;
}

const char* ShownName(const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  size_t length = strlen(text);
  bool utf8 = IsUtf8Text(text, length);
  // The length of the control character at |p| (0 for none).
  auto control = [utf8](const unsigned char* at) -> size_t {
    if (*at < 0x20 || *at == 0x7F) return 1;
    if (!utf8) return *at >= 0x80 && *at <= 0x9F ? 1 : 0;
    return at[0] == 0xC2 && at[1] >= 0x80 && at[1] <= 0x9F ? 2 : 0;
  };
  size_t i = 0;
  while (i < length && control(p + i) == 0) i++;
  if (i == length) return text;
  g_shown_names.position = (g_shown_names.position + 1) % 4;
  char* out = g_shown_names.buffers[g_shown_names.position];
  constexpr size_t kRoom = sizeof g_shown_names.buffers[0] - 4;  // "..." and the end
  size_t n = 0;
  for (i = 0; i < length;) {
    size_t escaped = control(p + i);
    size_t take = escaped ? escaped : utf8 ? SequenceLength(p[i]) : 1;
    size_t need = escaped ? 4 * escaped : take;
    if (n + need > kRoom) {
      memcpy(out + n, "...", 3);
      n += 3;
      break;
    }
    if (escaped) {
      static const char kHex[] = "0123456789ABCDEF";
      for (size_t k = 0; k < escaped; k++) {
        unsigned char c = p[i + k];
        out[n++] = '\\';
        out[n++] = 'x';
        out[n++] = kHex[c >> 4];
        out[n++] = kHex[c & 15];
      }
    } else {
      memcpy(out + n, p + i, take);
      n += take;
    }
    i += take;
  }
  out[n] = 0;
  return out;
}

const char* FileNamePart(const char* path) {
  const char* slash = strrchr(path, kPathSeparator);
  return slash ? slash + 1 : path;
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
