// CSV picture lists: splitting, counting, reading and writing lines.
#include "database/csv.h"

#include <string.h>
#include <strings.h>

#include "core/log.h"
#include "core/names.h"
#include "core/options.h"
#include "core/run.h"
#include "platform/simd.h"

namespace {

constexpr size_t kNameLimit = 100;         // file name field
constexpr size_t kDescriptionLimit = 150;  // description field


// A zero byte ends the text wherever it stands, so it ends a line too.
bool IsLineEnd(unsigned char c) { return c == '\n' || c == '\r' || c == 0; }

// Characters that stop the scan of a field, one table per scan state.
struct StopTables {
  bool line_end[256];      // the last field of a rest-taking split
  bool quoted[256];        // inside quotes: the closing quote
  bool comma[256];         // unquoted, only commas separate
  bool comma_space[256];   // unquoted, white space separates too
  bool trim[256];          // cut from a field's end: white space and '"'
  bool forbidden[256];     // what no file name may hold: path separators,
                           // and control characters (they would reach
                           // the console and names on disk)
  signed char hex[256];    // value of a hexadecimal digit, else -1
};

constexpr StopTables MakeStopTables() {
  StopTables t{};
  for (int c = 0; c < 256; c++) {
    bool end = c == 0 || c == '\n' || c == '\r';
    bool space = IsSpace(static_cast<unsigned char>(c));
    t.line_end[c] = end;
    t.quoted[c] = end || c == '"';
    t.comma[c] = end || c == '"' || c == ',';
    t.comma_space[c] = t.comma[c] || space;
    t.trim[c] = space || c == '"';
    t.forbidden[c] = c == kPathSeparator || c == kAltSeparator || c < 0x20 || c == 0x7F;
    t.hex[c] = c >= '0' && c <= '9'   ? static_cast<signed char>(c - '0')
               : c >= 'a' && c <= 'f' ? static_cast<signed char>(c - 'a' + 10)
               : c >= 'A' && c <= 'F' ? static_cast<signed char>(c - 'A' + 10)
                                      : -1;
  }
  return t;
}

constexpr StopTables kStop = MakeStopTables();


using simd::Bytes;

inline Bytes Load16(const unsigned char* p) { return simd::Load(p); }

inline Bytes Equal(Bytes v, char c) {
  return simd::Equal(v, simd::Splat(static_cast<unsigned char>(c)));
}

// Bytes 9 to 13 and the space: the white space of the readers.
inline Bytes Blank(Bytes v) {
  Bytes offset = simd::Subtract(v, simd::Splat(9));
  Bytes control = simd::Equal(simd::Min(offset, simd::Splat(4)), offset);
  return simd::Or(Equal(v, ' '), control);
}

// Unsigned decimal from the start of the field: a leading minus negates
// modulo 2^32, values too large read as the largest.  0 without digits
// (a plus sign is no digit).
uint32_t ParseSize(const char* field, int length) {
  int i = 0;
  bool negative = false;
  if (i < length && field[i] == '-') {
    negative = true;
    i++;
  }
  // Nine digits never pass 2^32; only longer numbers need the test.
  uint64_t value = 0;
  int unchecked = length - i < 9 ? length : i + 9;
  for (; i < unchecked; i++) {
    unsigned digit = static_cast<unsigned char>(field[i]) - static_cast<unsigned>('0');
    if (digit > 9) break;
    value = value * 10 + digit;
  }
  if (i == unchecked) {
    for (; i < length; i++) {
      unsigned digit = static_cast<unsigned char>(field[i]) - static_cast<unsigned>('0');
      if (digit > 9) break;
      value = value * 10 + digit;
      if (value > 0xFFFFFFFFu) return 0xFFFFFFFFu;
    }
  }
  uint32_t size = static_cast<uint32_t>(value);
  return negative ? 0u - size : size;
}

// A CRC field holds at most eight hexadecimal digits and nothing else;
// an empty field is a valid CRC of 0.
bool ParseCrc(const char* field, int length, uint32_t* crc) {
  if (length > 8) return false;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(field);
  if (length == 8) {
    // The usual field: all eight digits at once, one test for them all.
    int d[8];
    for (int i = 0; i < 8; i++) d[i] = kStop.hex[p[i]];
    if ((d[0] | d[1] | d[2] | d[3] | d[4] | d[5] | d[6] | d[7]) < 0) return false;
    uint32_t value = 0;
    for (int i = 0; i < 8; i++) value = value << 4 | static_cast<uint32_t>(d[i]);
    *crc = value;
    return true;
  }
  uint32_t value = 0;
  for (int i = 0; i < length; i++) {
    int digit = kStop.hex[p[i]];
    if (digit < 0) return false;
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  *crc = value;
  return true;
}

// Byte equality of two runs of |n| bytes, sixteen at a time where the runs
// are that long (the last block overlapping the one before it).
inline bool SameBytes(const char* a, const char* b, size_t n) {
  if (n < 16) return memcmp(a, b, n) == 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
  for (size_t i = 0; i + 16 < n; i += 16) {
    if (simd::Mask(simd::Equal(Load16(p + i), Load16(q + i))) != 0xFFFF) return false;
  }
  return simd::Mask(simd::Equal(Load16(p + n - 16), Load16(q + n - 16))) == 0xFFFF;
}

// Copies |n| bytes, sixteen at a time where there are that many.
inline void CopyBytes(char* out, const char* in, size_t n) {
  if (n < 16) {
    memcpy(out, in, n);
    return;
  }
  const unsigned char* p = reinterpret_cast<const unsigned char*>(in);
  Bytes last = Load16(p + n - 16);
  for (size_t i = 0; i + 16 < n; i += 16) simd::Store(out + i, Load16(p + i));
  simd::Store(out + n - 16, last);
}

// Names and sub-directories come from other people's files and become
// paths below a target directory: they must not climb out of it.
bool IsLegalFileName(const char* name, size_t length) {
  return !(length == 1 && name[0] == '.') &&
         !(length == 2 && name[0] == '.' && name[1] == '.');
}

bool HasParentComponent(const char* path) {
  const char* p = path;
  while (*p) {
    const char* end = p;
    while (*end && *end != kPathSeparator && *end != kAltSeparator) end++;
    if (end - p == 2 && p[0] == '.' && p[1] == '.') return true;
    p = *end ? end + 1 : end;
  }
  return false;
}

// A sub-directory text becomes names on disk too: no control characters.
bool HasControlCharacter(const char* text) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++) {
    if (*p < 0x20 || *p == 0x7F) return true;
  }
  return false;
}

// What a file name's bytes become: FoldChar with spaces to underscores
// (FoldNameChars, by characters in a UTF-8 name), or the bytes themselves
// with -_.
struct NameFold {
  bool fold;  // false: the bytes themselves
  explicit NameFold(bool fold_names) : fold(fold_names) {}
  // Maps |text| in place; a UTF-8 text may grow shorter.
  void Apply(char* text) const {
    if (!fold) return;
    text[FoldNameChars(text, text, strlen(text), true)] = 0;
  }
  // Sixteen bytes of plain ASCII: spaces become underscores, nothing else
  // changes.  False, with nothing stored, for a byte from 0x80 up, which
  // takes the way by characters.
  bool CopyBlock(unsigned char* q, const unsigned char* p, bool* forbidden, bool* high) const {
    Bytes v = Load16(p);
    if (simd::Mask(v) != 0) {
      if (fold) return false;
      *high = true;
    }
    if (fold) v = simd::Xor(v, simd::And(Equal(v, ' '), simd::Splat(' ' ^ '_')));
    Bytes slash = simd::Or(Equal(v, kPathSeparator), Equal(v, kAltSeparator));
    // Unsigned v <= 0x1F: the control characters, and DEL beside them.
    Bytes control =
        simd::Or(simd::Equal(simd::Min(v, simd::Splat(0x1F)), v), Equal(v, 0x7F));
    *forbidden |= simd::Mask(simd::Or(slash, control)) != 0;
    simd::Store(q, v);
    return true;
  }

  // Copies and maps |*length| bytes of a name field, setting |*length| to
  // the bytes written (a UTF-8 name may grow shorter) and |*high| to
  // whether the field holds a byte from 0x80 up; answers whether they hold
  // a byte no file name may hold (mapping never makes one).
  bool CopyName(char* out, const char* in, size_t* name_length, bool* high) const {
    size_t length = *name_length;
    *high = false;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in);
    unsigned char* q = reinterpret_cast<unsigned char*>(out);
    bool forbidden = false;
    if (length >= 16) {
      // Whole blocks, the last one overlapping the one before it.
      bool plain = true;
      for (size_t i = 0; plain && i + 16 < length; i += 16)
        plain = CopyBlock(q + i, p + i, &forbidden, high);
      if (plain && CopyBlock(q + length - 16, p + length - 16, &forbidden, high))
        return forbidden;
      forbidden = false;
    }
    unsigned char bits = 0;
    for (size_t i = 0; i < length; i++) {
      forbidden |= kStop.forbidden[p[i]];
      bits |= p[i];
    }
    *high = bits >= 0x80;
    if (fold && *high) {
      *name_length = FoldNameChars(out, in, length, true);
    } else if (fold) {
      for (size_t i = 0; i < length; i++) q[i] = p[i] == ' ' ? '_' : p[i];
    } else {
      memcpy(q, p, length);
    }
    return forbidden;
  }
};

bool SameExtension(const char* item, const char* extension) {
  for (int i = 0; i < 3; i++) {
    unsigned char a = static_cast<unsigned char>(item[i]);
    unsigned char b = static_cast<unsigned char>(extension[i]);
    if (a == 0) return false;
    if (a >= 'A' && a <= 'Z') a += 32;
    if (b >= 'A' && b <= 'Z') b += 32;
    if (a != b) return false;
  }
  return item[3] == 0;
}

// The extension list always starts with the default extension.
StringList* Extensions() {
  if (g_run.extensions == nullptr) {
    g_run.extensions = StringList::Create(g_pool, 4);
    StringList::Add(g_run.extensions, g_options.default_ext);
  }
  return g_run.extensions;
}

// Records a name's three-letter extension: new ones join the list, and
// any but the default marks the collection as mixed.
void NoteExtension(Collection* collection, const char* extension) {
  StringList* list = Extensions();
  for (int i = 0; i < list->count; i++) {
    if (SameExtension(list->items[i], extension)) {
      if (i != 0) collection->mixed_extensions = 1;
      return;
    }
  }
  collection->mixed_extensions = 1;
  char lower[4];
  CopyBytesTerminated(lower, extension, 3);
  StrLower(lower);
  StringList::Add(list, lower);
}

char g_empty_text[1] = "";

}  // namespace

namespace {

// The byte sets that end the scan of a field.
enum StopSet {
  kStopLineEnd,     // the last field of a rest-taking split
  kStopQuoted,      // inside quotes
  kStopComma,       // unquoted, only commas separate
  kStopCommaSpace,  // unquoted, white space separates too
};

// Bit i set when byte i of the sixteen at |p| is the zero byte, a line
// feed or a carriage return, or for |kSet| also a quote or a comma.
template <StopSet kSet>
inline unsigned StopBits(const unsigned char* p) {
  Bytes v = Load16(p);
  Bytes m = simd::Or(simd::Equal(v, simd::Zero()), simd::Or(Equal(v, '\n'), Equal(v, '\r')));
  if (kSet == kStopQuoted || kSet == kStopComma) m = simd::Or(m, Equal(v, '"'));
  if (kSet == kStopComma) m = simd::Or(m, Equal(v, ','));
  return simd::Mask(m);
}

// The first byte at or after |p| that is in |kSet|.  Bytes before
// |readable| may be read sixteen at a time; the zero byte that ends the
// text is in every set, so the scan never passes it.
template <StopSet kSet>
inline const unsigned char* ScanTo(const unsigned char* p,
                                   const unsigned char* readable) {
  const bool* table = kSet == kStopLineEnd ? kStop.line_end
                      : kSet == kStopQuoted ? kStop.quoted
                      : kSet == kStopComma  ? kStop.comma
                                            : kStop.comma_space;
  if (kSet != kStopCommaSpace) {
    while (readable - p >= 16) {
      unsigned bits = StopBits<kSet>(p);
      if (bits != 0) return p + __builtin_ctz(bits);
      p += 16;
    }
  }
  while (!table[*p]) p++;
  return p;
}

// The splitter, specialised for each mode: the readers call it once per
// line, and the mode decides the stop table of the inner scan.
template <bool kWhitespaceIsData, bool kLastTakesRest>
inline __attribute__((always_inline)) int Split(
    const char** cursor, int max_fields, const char** starts, int* lengths,
    const unsigned char* readable) {
  constexpr StopSet kUnquoted = kWhitespaceIsData ? kStopComma : kStopCommaSpace;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(*cursor);
  while (IsSpace(*p)) p++;
  if (*p == 0) {
    *cursor = reinterpret_cast<const char*>(p);
    return 0;
  }
  int count = 0;
  bool at_line_end = false;
  while (true) {
    bool quoted = false;
    if (*p == '"') {
      quoted = true;
      p++;
    }
    const unsigned char* start = p;
    const bool takes_rest = kLastTakesRest && count == max_fields - 1;
    if (IsLineEnd(*p)) {
      at_line_end = true;
    } else if (!takes_rest && !quoted &&
               (*p == ',' || (!kWhitespaceIsData && IsSpace(*p)))) {
      // An empty field, ended by this separator.
    } else {
      // Every quote toggles the quoting; a line end always ends the field,
      // a separator only outside quotes and before the last field.
      if (*p == '"') quoted = !quoted;
      p++;
      if (takes_rest) {
        p = ScanTo<kStopLineEnd>(p, readable);
        at_line_end = true;
      } else {
        while (true) {
          p = quoted ? ScanTo<kStopQuoted>(p, readable)
                     : ScanTo<kUnquoted>(p, readable);
          if (IsLineEnd(*p)) {
            at_line_end = true;
            break;
          }
          if (*p != '"') break;  // a separator
          quoted = !quoted;
          p++;
        }
      }
    }
    int length = static_cast<int>(p - start);
    while (length > 0 && kStop.trim[start[length - 1]]) length--;
    starts[count] = reinterpret_cast<const char*>(start);
    lengths[count] = length;
    count++;
    // Step over the character that ended the field (never over the zero
    // byte) and the white space behind it.
    if (*p != 0) p++;
    while (IsSpace(*p)) {
      if (*p == '\n' || *p == '\r') at_line_end = true;
      p++;
    }
    if (*p == 0) at_line_end = true;
    if (count == max_fields || at_line_end) break;
  }
  if (!at_line_end) {
    while (!IsLineEnd(*p)) p++;
  }
  *cursor = reinterpret_cast<const char*>(p);
  return count;
}

}  // namespace

namespace {

// Where the bytes of a 64-byte window stand: bit i for byte i.
struct WindowBits {
  uint64_t comma;
  uint64_t line_end;  // line feed, carriage return, the zero byte
  uint64_t quote;
  uint64_t space;     // white space, line ends included
};

inline WindowBits ClassifyWindow(const unsigned char* p) {
  WindowBits bits = {0, 0, 0, 0};
  for (int k = 0; k < 4; k++) {
    Bytes v = Load16(p + 16 * k);
    Bytes end = simd::Or(simd::Equal(v, simd::Zero()), simd::Or(Equal(v, '\n'), Equal(v, '\r')));
    int shift = 16 * k;
    bits.comma |= static_cast<uint64_t>(simd::Mask(Equal(v, ','))) << shift;
    bits.line_end |= static_cast<uint64_t>(simd::Mask(end)) << shift;
    bits.quote |= static_cast<uint64_t>(simd::Mask(Equal(v, '"'))) << shift;
    bits.space |= static_cast<uint64_t>(simd::Mask(Blank(v))) << shift;
  }
  return bits;
}

// Bits from..to-1 (to at most 63).
inline uint64_t BitRange(int from, int to) {
  return ((uint64_t{1} << to) - 1) & (~uint64_t{0} << from);
}

// The CSV split of the line at |p| (its first byte is not white space)
// when the line ends within the 64 readable bytes at |p| and holds no
// quote, the common case: the fields come from the window's bits instead
// of a scan byte by byte, exactly as Split<true, true> gives them.  Leaves
// |*line_end| at the line's end.  Returns -1 for any other line.
inline int SplitPlainCsvLine(const unsigned char* p, const char** starts,
                             int* lengths, const unsigned char** line_end) {
  WindowBits bits = ClassifyWindow(p);
  if (bits.line_end == 0) return -1;
  int end_of_line = __builtin_ctzll(bits.line_end);
  if (bits.quote & BitRange(0, end_of_line)) return -1;
  uint64_t stops = bits.comma | bits.line_end;
  int count = 0;
  int start = 0;
  while (true) {
    // The fourth field takes the rest of the line; the others end at a
    // comma (an empty field when one stands at the start).
    int end = count == 3 ? end_of_line
                         : __builtin_ctzll(stops & (~uint64_t{0} << start));
    uint64_t body = ~bits.space & BitRange(start, end);
    starts[count] = reinterpret_cast<const char*>(p + start);
    lengths[count] = body ? 64 - __builtin_clzll(body) - start : 0;
    count++;
    if (end == end_of_line || count == 4) break;
    // Behind the comma, white space is skipped; reaching the line end
    // ends the line.
    uint64_t next = ~bits.space & (~uint64_t{0} << (end + 1));
    if (next == 0) break;
    start = __builtin_ctzll(next);
    if (start >= end_of_line) break;
  }
  *line_end = p + end_of_line;
  return count;
}

}  // namespace

int SplitFields(const char** cursor, int max_fields, const char** starts,
                int* lengths, bool whitespace_is_data, bool last_takes_rest) {
  // The text's length is unknown here, so it is read byte by byte.
  const unsigned char* readable = reinterpret_cast<const unsigned char*>(*cursor);
  if (whitespace_is_data) {
    return last_takes_rest
               ? Split<true, true>(cursor, max_fields, starts, lengths, readable)
               : Split<true, false>(cursor, max_fields, starts, lengths, readable);
  }
  return last_takes_rest
             ? Split<false, true>(cursor, max_fields, starts, lengths, readable)
             : Split<false, false>(cursor, max_fields, starts, lengths, readable);
}

int CountLines(const char* text) {
  // A line counts at its first byte that is not white space when a line
  // end (or the start of the text) came before it with only white space in
  // between.  Sixty-four bytes at a time: in the mask of white space, a run
  // that holds a line end carries, when the line-end bits are added to it,
  // into the bit above the run, which is that first byte.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* end = p + strlen(text);
  int count = 0;
  uint64_t pending = 1;  // at the start of a line that has no content yet
  while (end - p >= 64) {
    uint64_t line_end = 0;
    uint64_t space = 0;
    for (int k = 0; k < 4; k++) {
      Bytes v = Load16(p + 16 * k);
      Bytes ends = simd::Or(Equal(v, '\n'), Equal(v, '\r'));
      Bytes blank = Blank(v);
      line_end |= static_cast<uint64_t>(simd::Mask(ends)) << (16 * k);
      space |= static_cast<uint64_t>(simd::Mask(blank)) << (16 * k);
    }
    uint64_t sum;
    bool carry = __builtin_add_overflow(space, line_end, &sum);
    carry |= __builtin_add_overflow(sum, pending, &sum);
    // Lines are longer than a few bytes: clearing bit by bit beats a
    // population count without the processor's instruction.
    for (uint64_t starts = sum & ~space; starts != 0; starts &= starts - 1) count++;
    pending = carry ? 1 : 0;
    p += 64;
  }
  for (; p < end; p++) {
    if (*p == '\n' || *p == '\r') {
      pending = 1;
    } else if (pending && !IsSpace(*p)) {
      count++;
      pending = 0;
    }
  }
  return count;
}

int ReadCsv(int number, const char* text) {
  Collection* c = g_db.collections[number];
  const char* csv_name = c->csv_name ? c->csv_name : "";
  char* default_description = const_cast<char*>(g_db.default_description);
  // The extension list was begun before the config head could change -e:
  // its first element is compared with, the -e in force is what a name
  // without an extension gets (lookups by name add the same).
  const char* first_ext = Extensions()->items[0];
  const char* ext = g_options.default_ext;
  const size_t ext_length = strlen(ext);
  const int lower_case = g_options.lower_case_names;
  const bool upper_short = g_options.upper_short_names != 0;
  static const NameFold folding(true);
  static const NameFold keeping(false);
  const NameFold& name_map = g_options.keep_names ? keeping : folding;
  const NameFold& text_fold = folding;
  int name_width = 0;
  char* previous = g_empty_text;
  size_t previous_length = 0;
  int line = 0;
  int no_crc = 0;
  int stored = 0;
  int described = 0;
  const char* cursor = text;
  const char* field[4];
  int length[4];
  int fields;
  // Everything up to and including the zero byte may be read in blocks.
  const unsigned char* readable =
      reinterpret_cast<const unsigned char*>(text) + strlen(text) + 1;
  while (true) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(cursor);
    while (IsSpace(*p)) p++;
    if (*p == 0) break;
    const unsigned char* line_end;
    if (readable - p >= 64 &&
        (fields = SplitPlainCsvLine(p, field, length, &line_end)) >= 0) {
      cursor = reinterpret_cast<const char*>(line_end);
    } else {
      cursor = reinterpret_cast<const char*>(p);
      fields = Split<true, true>(&cursor, 4, field, length, readable);
    }
    line++;
    if (fields < 2) continue;
    PictureEntry* entry = &c->pictures[stored];

    // The name as the collection wants it on disk; a default extension of
    // up to a path's length fits behind the longest name.
    char name[kNameLimit + 1 + kPathSize + 1];
    size_t name_length = CharacterCut(field[0], static_cast<size_t>(length[0]), kNameLimit);
    bool high = false;
    bool forbidden = name_map.CopyName(name, field[0], &name_length, &high);
    if (forbidden || !IsLegalFileName(name, name_length)) {
      LogMessage(kLogConsole, "illegal file name in %s line %d - entry ignored\n",
                 csv_name, line);
      continue;
    }
    if (name_length >= 4 && name[name_length - 4] == '.') {
      const char* three = name + name_length - 3;
      if (!SameExtension(first_ext, three)) NoteExtension(c, three);
    } else {
      name[name_length] = '.';
      memcpy(name + name_length + 1, ext, ext_length);
      name_length += 1 + ext_length;
    }
    name[name_length] = 0;
    bool upper_done = false;
    if (lower_case) {
      LowerCaseName(name, lower_case == 2);
    } else if (upper_short && name_length <= 12) {
      // UpperCaseShortName: at most 8 characters before the first dot and
      // at most 4 from it on, so never more than 12 in all.
      const char* dot = static_cast<const char*>(memchr(name, '.', name_length));
      size_t before = dot ? static_cast<size_t>(dot - name) : name_length;
      if (before <= 8 && name_length - before <= 4) {
        StrUpper(name);
        upper_done = true;
      }
    }
    // A UTF-8 name counts characters, not bytes.
    if (high && upper_short && !lower_case && !upper_done) UpperCaseShortName(name);
    char* stored_name = static_cast<char*>(mm_alloc(g_pool, name_length + 1));
    CopyBytes(stored_name, name, name_length + 1);
    int characters = high ? DisplayWidth(name) : static_cast<int>(name_length);
    if (characters > name_width) name_width = characters;

    uint32_t size = ParseSize(field[1], length[1]);
    if (size == 0) {
      LogMessage(kLogVerbose, "no filesize in %s line %d - entry ignored\n", csv_name,
                 line);
      continue;
    }

    uint32_t crc = 0;
    bool crc_valid = fields >= 3 && ParseCrc(field[2], length[2], &crc);
    if (!crc_valid) crc = 0;
    if (crc == 0xAAAAAAAAu) crc = 0;

    // The description: behind a valid CRC the fourth field, else all that
    // follows the size.
    const char* text_start = nullptr;
    int text_length = 0;
    if (fields == 4 && crc_valid) {
      text_start = field[3];
      text_length = length[3];
    } else if (fields == 4) {
      text_start = field[2];
      text_length = static_cast<int>(field[3] + length[3] - field[2]);
    } else if (fields == 3 && !crc_valid) {
      text_start = field[2];
      text_length = length[2];
    }
    char* description = default_description;
    bool subdirectory = false;
    if (text_start) {
      size_t text_size =
          CharacterCut(text_start, static_cast<size_t>(text_length), kDescriptionLimit);
      // The text stays in the CSV buffer unless it is an E-CSV
      // sub-directory, which is rewritten first.
      char text_buffer[kDescriptionLimit + 2];
      if (text_size > 0 && text_start[0] == '\\') {
        CopyBytesTerminated(text_buffer, text_start, text_size);
        subdirectory = true;
        // Text behind the sub-directory ("\,old text") is dropped.
        char* cut = strstr(text_buffer, "\\,");
        if (cut) cut[1] = 0;
        size_t end = strlen(text_buffer);
        while (end > 0 && IsSpace(static_cast<unsigned char>(text_buffer[end - 1])))
          end--;
        text_buffer[end] = 0;
        if (text_buffer[end - 1] != '\\') {
          text_buffer[end] = '\\';
          text_buffer[end + 1] = 0;
        }
        if (!g_options.keep_names) text_fold.Apply(text_buffer);
        if (lower_case == 1) StrLower(text_buffer);
        if (HasParentComponent(text_buffer) || HasControlCharacter(text_buffer)) {
          LogMessage(kLogConsole, "illegal file name in %s line %d - entry ignored\n",
                     csv_name, line);
          continue;
        }
        text_start = text_buffer;
        text_size = strlen(text_buffer);
      }
      if ((text_size == 7 && strncasecmp(text_start, "unknown", 7) == 0) ||
          (text_size == 3 && memcmp(text_start, "---", 3) == 0)) {
        description = default_description;
      } else if (text_size == previous_length &&
                 SameBytes(text_start, previous, text_size)) {
        description = previous;
      } else {
        description = static_cast<char*>(mm_alloc(g_pool, text_size + 1));
        CopyBytes(description, text_start, text_size);
        description[text_size] = 0;
        previous = description;
        previous_length = text_size;
      }
    }

    c->total_bytes += size;
    if (crc == 0) {
      no_crc++;
      if (g_options.verbose && no_crc <= 3) {
        LogMessage(kLogOnly, "No CRC: %s %u\n", stored_name, size);
      }
    }
    if (subdirectory) c->ecsv = 1;
    if (description != default_description &&
        (description[0] != default_description[0] ||
         strcmp(description, default_description) != 0))
      described++;
    entry->size = size;
    entry->crc = crc;
    entry->file_name = stored_name;
    entry->description = description;
    entry->collection = static_cast<uint16_t>(number);
    entry->state = kMissing;
    entry->partner_state = kNotMentioned;
    entry->csv_order = static_cast<uint32_t>(stored);
    stored++;
  }
  c->picture_count = stored;
  c->described_count = 0;
  if (c->ecsv) {
    char* top = nullptr;  // the target directory itself
    for (int i = 0; i < stored; i++) {
      if (c->pictures[i].description[0] != '\\') {
        if (!top) top = mm_strdup(g_pool, "\\");
        c->pictures[i].description = top;
      }
    }
  } else {
    c->described_count = described;
  }
  c->name_width = name_width - 4;
  return no_crc;
}

int WriteCsvField(FILE* file, const char* text, bool quote) {
  // The splitter skips blanks before a field, opens quotes at a leading
  // '"', toggles them at every further one and drops quotes and blanks at
  // a field's end: a comma is data inside quotes.  The text came from the splitter, so its commas
  // agree on whether the field must start inside quotes.
  size_t first_comma = strcspn(text, ",");
  int quotes_before = 0, quotes = 0;
  for (size_t i = 0; text[i]; i++) {
    if (text[i] != '"') continue;
    quotes++;
    if (i < first_comma) quotes_before++;
  }
  bool open = quote || text[0] == '"' || IsSpace(static_cast<unsigned char>(text[0])) ||
              (text[first_comma] == ',' && quotes_before % 2 == 0);
  // Still inside quotes at the end: a closing quote, which the reader drops.
  bool close = open != (quotes % 2 == 1);
  fprintf(file, "%s%s%s", open ? "\"" : "", text, close ? "\"" : "");
  return static_cast<int>(strlen(text)) + open + close;
}

void WriteCsvLine(FILE* file, const char* name, uint32_t size, uint32_t crc,
                  const char* description) {
  WriteCsvField(file, name);
  // Unsigned, so that a size above 2^31 is not written as a negative
  // number (the reader would take either form back the same).
  fprintf(file, ",%u,%08X,", size, crc);
  if (strcmp(description, g_db.default_description) != 0)
    WriteCsvField(file, description);
  fputs("\n", file);
}

void WriteCsvEntry(FILE* file, const PictureEntry* entry) {
  WriteCsvLine(file, entry->file_name, entry->size, entry->crc,
               entry->description);
}
