// Havelists: lists of the pictures a collector has, written from the
// entries in state have and read back to mark pictures kept elsewhere.
#include "database/havelist.h"

#include <string.h>

#include <string>

#include "core/log.h"
#include "core/names.h"
#include "core/options.h"
#include "core/run.h"
#include "database/collection.h"
#include "database/csv.h"
#include "database/index.h"
#include "platform/fileops.h"
#include "platform/listing.h"

const char kBinaryHavelistHeader[32] =
    "Marigold binary havelist\n\n\n\n\n\n\n";

namespace {

constexpr size_t kHeaderLength = 31;

void WriteBinaryHeader(FILE* out) {
  fwrite(kBinaryHavelistHeader, 1, kHeaderLength + 1, out);
}

// |name| as the havelist holds it: without the extension.
void WriteBinaryRecord(FILE* out, uint32_t size, uint32_t crc,
                       const char* name) {
  WriteBinaryInt(size, out);
  WriteBinaryInt(crc, out);
  if (crc == 0) {
    // Without a CRC the picture is known by its name.
    fputs(name, out);
    fputc(0, out);
  }
}

uint32_t ReadLittleEndian(const unsigned char* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 |
         (uint32_t)p[3] << 24;
}

int DigitValue(char c, int base) {
  int value;
  if (c >= '0' && c <= '9')
    value = c - '0';
  else if (c >= 'a' && c <= 'f')
    value = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F')
    value = c - 'A' + 10;
  else
    return -1;
  return value < base ? value : -1;
}

// The unsigned number at the start of a field, read as the C library reads
// one: an optional sign (a minus negates modulo 2^32), for base 16 an
// optional "0x", then digits up to the first other character; a value
// that does not fit gives 4294967295.  0 when there are no digits.
uint32_t ParseField(const char* text, int length, int base) {
  int i = 0;
  bool negative = false;
  if (i < length && (text[i] == '+' || text[i] == '-'))
    negative = text[i++] == '-';
  if (base == 16 && i + 2 < length && text[i] == '0' &&
      (text[i + 1] == 'x' || text[i + 1] == 'X') &&
      DigitValue(text[i + 2], 16) >= 0)
    i += 2;
  uint64_t value = 0;
  bool overflow = false;
  for (; i < length; i++) {
    int digit = DigitValue(text[i], base);
    if (digit < 0) break;
    value = value * base + digit;
    if (value > UINT32_MAX) {
      overflow = true;
      value = UINT32_MAX;
    }
  }
  if (overflow) return UINT32_MAX;
  uint32_t result = (uint32_t)value;
  return negative ? 0u - result : result;
}

// |path| without the extension of its file-name part, plus ".bin".
std::string BinaryName(const char* path) {
  std::string name = path;
  size_t dot = name.rfind('.');
  size_t file = FileNamePart(path) - path;
  if (dot != std::string::npos && dot >= file) name.resize(dot);
  return name + ".bin";
}

}  // namespace

bool IsBinaryHavelist(const unsigned char* data, size_t length) {
  return length >= kHeaderLength &&
         memcmp(data, kBinaryHavelistHeader, kHeaderLength) == 0;
}

void StartHavelistReader(HavelistReader* r, const char* path,
                         const unsigned char* data, size_t length) {
  *r = HavelistReader{};
  r->path = path;
  r->data = data;
  r->length = length;
  r->cursor = reinterpret_cast<const char*>(data);
  r->binary = IsBinaryHavelist(data, length);
  // Past the header and its zero byte, as far as the file has them.
  r->position = length > kHeaderLength ? kHeaderLength + 1 : length;
}

bool NextHavelistRecord(HavelistReader* r, HavelistRecord* record) {
  if (r->binary) {
    // Whatever breaks the data ends the reading behind the last whole
    // record; the list may be someone else's, so the user is told.
    size_t at = r->position;
    bool whole = r->length - at >= 8;
    if (whole) {
      const unsigned char* p = r->data + at;
      record->size = ReadLittleEndian(p);
      record->crc = ReadLittleEndian(p + 4);
      if (record->size == 0) return false;  // the end record
      whole = !(r->erased_size_ends && record->size == UINT32_MAX);
    }
    const void* end = nullptr;
    if (whole && record->crc == 0) {
      end = memchr(r->data + at + 8, 0, r->length - at - 8);
      whole = end != nullptr;  // a name needs its terminator
    }
    if (!whole) {
      LogMessage(kLogConsole, "Havelist %s is damaged at byte %zu: read up to the last whole record\n",
                 ShownName(r->path), at);
      r->position = r->length;
      return false;
    }
    record->name = "";
    r->position = at + 8;
    if (record->crc == 0) {
      record->name = reinterpret_cast<const char*>(r->data + at + 8);
      r->position = static_cast<const unsigned char*>(end) - r->data + 1;
    }
    return true;
  }

  for (;;) {
    const char* starts[3];
    int lengths[3];
    const char* line_start = r->cursor;
    int count = SplitFields(&r->cursor, 3, starts, lengths, true, false);
    if (count == 0) return false;
    int size_field = 1, crc_field = 2;
    if (count != 3) {
      // Lines of other tools: size and CRC apart by a comma or blanks.
      r->cursor = line_start;
      count = SplitFields(&r->cursor, 2, starts, lengths, false, false);
      if (count == 0) return false;
      size_field = 0;
      crc_field = 1;
    }
    r->line++;
    // A '#' opens a comment; in quotes it is the first letter of a name.
    bool quoted = starts[0] > line_start && starts[0][-1] == '"';
    if (lengths[0] > 0 && starts[0][0] == '#' && !quoted) continue;
    record->size = 0;
    if (count >= 2)
      record->size = ParseField(starts[size_field], lengths[size_field], 10);
    if (record->size == 0) {
      LogMessage(kLogConsole, "no filesize in %s line %d\n", ShownName(r->path), r->line);
      continue;
    }
    record->crc = ParseField(starts[crc_field], lengths[crc_field], 16);
    int n = lengths[0] < kPathSize - 1 ? lengths[0] : kPathSize - 1;
    memcpy(r->name, starts[0], n);
    r->name[n] = 0;
    record->name = r->name;
    return true;
  }
}

bool HavelistRecordMatches(const HavelistRecord& record, const PictureEntry* e) {
  if (e->size != record.size) return false;
  if (record.crc != 0) return e->crc == record.crc;
  return FoldedCompare(record.name, TempNameWithoutExtension(e->file_name)) ==
         0;
}

namespace {

// Whether |text| reads back the same as a field that opens with a quote:
// the quotes in front of its first comma must be even in number.
bool MayOpenQuoted(const char* text) {
  const char* comma = strchr(text, ',');
  int quotes = 0;
  for (const char* p = text; comma && p < comma; p++) quotes += *p == '"';
  return quotes % 2 == 0;
}

void WriteTextLine(FILE* out, const Collection* c, const PictureEntry* e,
                   int mode) {
  const bool plain = g_options.havelist_no_comments != 0;
  // Quoted by the stored name, so a comma behind the last dot counts too;
  // a leading '#' would make the line a comment.  A comma of the name that
  // stands behind an odd number of quotes is data only when the field does
  // not open with a quote ("a\"b,c" reads back so, and quoted it would
  // not): WriteCsvField then writes the name as it needs.
  const char* name = TempNameWithoutExtension(e->file_name);
  bool quote = (strchr(e->file_name, ',') || e->file_name[0] == '#') && MayOpenQuoted(name);
  int width = WriteCsvField(out, name, quote);
  // Padded by columns: a UTF-8 name takes fewer columns than bytes.
  width -= static_cast<int>(strlen(name)) - DisplayWidth(name);
  if (plain)
    fprintf(out, ",%u,%08x,%s", e->size, e->crc, c->name);
  else
    fprintf(out, "%*s, %7u, %08x", c->name_width > width ? c->name_width - width : 0,
            "", e->size, e->crc);
  if (mode == kFormVerbose && strcmp(e->description, g_db.default_description) != 0) {
    fputs(plain ? "," : ", ", out);
    if (strchr(e->description, ','))
      fprintf(out, "\"%s\"\n", e->description);
    else
      fprintf(out, "%s\n", e->description);
  } else {
    fputs("\n", out);
  }
}

}  // namespace

void WriteBinaryInt(uint32_t value, FILE* stream) {
  for (int i = 0; i < 4; i++) fputc((int)((value >> (8 * i)) & 0xFF), stream);
}

void WriteHavelist(int mode) {
  const bool binary = g_options.binary_havelist != 0;
  const char* name = binary ? "have.bin" : "have.txt";
  LogMessage(kLogConsole, "Writing list of files you have to %s ...\n", name);
  FILE* out = OpenOutputFile(name, "writing");
  if (binary)
    WriteBinaryHeader(out);
  else if (!g_options.havelist_no_comments)
    fprintf(out, "# %s automatically generated list of files in collection\n"
                 "# %s\n",
            kProgramName, g_run.start_text);
  for (int i = 0; i < g_db.collection_count; i++) {
    const Collection* c = g_db.collections[i];
    bool first = true;
    for (int32_t j = 0; j < c->picture_count; j++) {
      const PictureEntry* e = &c->pictures[j];
      if (e->state != kHave) continue;
      if (binary) {
        WriteBinaryRecord(out, e->size, e->crc, TempNameWithoutExtension(e->file_name));
        continue;
      }
      if (first && !g_options.havelist_no_comments)
        fprintf(out, "\n# %s\n", c->name);
      first = false;
      WriteTextLine(out, c, e, mode);
    }
  }
  if (binary) {
    WriteBinaryInt(0, out);
    WriteBinaryInt(1, out);
  }
  CloseOutputFile(out);
}

int ReadHavelist(const char* path, int number) {
  uint32_t length = ReadIntoSharedBuffer(path);
  if (length == 0) {
    LogMessage(kLogConsole, "Cannot read havelist %s\n", path);
    return 0;
  }
  HavelistReader reader;
  StartHavelistReader(&reader, path, g_file_buffer.data, length);

  FILE* converted = nullptr;
  if (!reader.binary && g_options.binary_havelist_in) {
    std::string out_name = BinaryName(path);
    // A text havelist that is itself named *.bin would be overwritten by
    // its own conversion; it comes from someone else, so it is kept.
    if (out_name == path) {
      LogMessage(kLogConsole, "Text havelist %s is not converted: it would replace itself\n",
                 path);
    } else {
      LogMessage(kLogConsole, "Convert text havelist %s to binary havelist %s\n", path,
                 out_name.c_str());
      converted = OpenOutputFile(out_name.c_str(), "writing");
      WriteBinaryHeader(converted);
    }
  }

  const int havelists =
      g_options.havelist_files ? g_options.havelist_files->count : 0;
  int found = 0, fresh = 0;
  int last_collection = -1;
  HavelistRecord record;
  while (NextHavelistRecord(&reader, &record)) {
    if (record.size <= 1) continue;
    // The name as the text gives it: it has no extension to take off, and
    // a dot in it belongs to the name.
    if (converted)
      WriteBinaryRecord(converted, record.size, record.crc, record.name);
    int64_t slot = PictureIndex::FindBySize(record.size);
    if (slot < 0) continue;
    for (PictureEntry** s = g_index.size_table + slot; *s; s++) {
      PictureEntry* e = *s;
      if (!HavelistRecordMatches(record, e)) continue;
      Collection* c = g_db.collections[e->collection];
      if (e->collection != last_collection) {
        last_collection = e->collection;
        c->inactive = 0;
      }
      if (g_options.verbose)
        LogMessage(kLogOnly, "%s %s %s\n", e->state == kHave ? "(Have)" : "Have  ",
                   c->name, e->file_name);
      found++;
      if (e->state != kHave) {
        fresh++;
        if (number >= 0 && number < havelists)
          BitSet::Set(c->havelist_bits, number);
      }
      e->state = kHave;
    }
  }

  if (converted) {
    WriteBinaryInt(0, converted);
    WriteBinaryInt(1, converted);
    CloseOutputFile(converted);
  }
  LogMessage(kLogConsole, "found %d   new %d\n", found, fresh);
  return fresh;
}
