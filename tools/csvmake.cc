// CSV creation from a directory (-C) and E-CSV creation (-CE).
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <vector>

#include "core/log.h"
#include "core/names.h"
#include "core/options.h"
#include "database/collection.h"
#include "database/csv.h"
#include "database/index.h"
#include "platform/fileops.h"
#include "platform/listing.h"
#include "core/crc32.h"
#include "tools/tools.h"

namespace {

// A file the listing selected: its full path (in a pool), where its name
// starts in that path, and its size.
struct ListedFile {
  char* path;
  uint32_t name_offset;
  uint32_t size;
};

// Selected by the extension (only the last three characters count, so
// "photojpg" qualifies), or every file with -Ca / -CEa.
bool Selected(const char* path) {
  return g_options.csv_all_files ||
         FoldedSuffixMatch(g_options.default_ext, path) != nullptr;
}

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// A control character in what the CSV line holds (a line end above all)
// would break the line apart or make the reader refuse the name: such a
// file is left out, and named with its control characters shown as '?'.
bool HasControlCharacter(const char* text) {
  for (const char* p = text; *p; p++)
    if (IsControl(static_cast<unsigned char>(*p))) return true;
  return false;
}

void LogSkippedName(const char* path) {
  char shown[kPathSize];
  snprintf(shown, sizeof shown, "%s", path);
  for (char* p = shown; *p; p++)
    if (IsControl(static_cast<unsigned char>(*p))) *p = '?';
  LogMessage(kLogConsole, "Skipping %s: control character in the name\n", shown);
}

// Lists |dir| (a copy is changed by the listing), keeping the selected
// files in listing order.  |with_dirs|: the lines hold the sub-directories
// below |dir| as well as the names (an E-CSV), so those are checked too.
// Returns false when the listing gave nothing.
bool ListFiles(const char* dir, bool recurse, bool with_dirs, minimem_buffer* pool,
               std::vector<ListedFile>* files) {
  char start[kPathSize + 2];
  snprintf(start, sizeof start, "%s", dir);
  size_t dir_length = strlen(dir);
  DirEntry entry;
  Listing* listing = OpenListing(start, &entry, recurse, false, true);
  if (!listing) return false;
  do {
    if (!Selected(entry.path)) continue;
    const char* held = with_dirs ? entry.path + std::min(dir_length, strlen(entry.path))
                                 : entry.name;
    if (HasControlCharacter(held)) {
      LogSkippedName(entry.path);
      continue;
    }
    ListedFile file;
    file.path = mm_strdup(pool, entry.path);
    file.name_offset = static_cast<uint32_t>(entry.name - entry.path);
    file.size = entry.size;
    files->push_back(file);
  } while (NextEntry(listing, &entry));
  return true;
}

// The part of |name| behind its directories: dots in a directory name are
// no extension.
size_t NameStart(const char* name) { return FileNamePart(name) - name; }

// Where the extension's dot of |name| stands, or its end when it has none.
size_t ExtensionDot(const char* name) {
  const char* dot = strrchr(name + NameStart(name), '.');
  return dot ? static_cast<size_t>(dot - name) : strlen(name);
}

// The letter case a new entry's name gets: short names (at most eight
// characters before the last dot) in upper case unless -L, -Le or -u;
// -L and -Le lower the whole name or its extension.
void ApplyLetterCase(char* name) {
  if (g_options.lower_case_names) {
    LowerCaseName(name, g_options.lower_case_names == 2);
  } else if (g_options.upper_short_names &&
             strlen(TempNameWithoutExtension(name)) <= 8) {
    StrUpper(name);
  }
}

// CRC-32 of the first |size| bytes of the file; false when it cannot be
// read (the reader has logged why).
bool FileCrc(const char* path, uint32_t size, uint32_t* crc) {
  uint32_t got = ReadIntoSharedBuffer(path);
  if (got == 0) return false;
  *crc = Crc32(g_file_buffer.data, std::min(got, size));
  return true;
}

// The name column of an entry.  The reader gives a name without a
// three-letter extension the default one, so only such a name loses its
// extension here; any other (another extension, a base that itself ends
// like an extension, as in img.001.jpg, or in a blank or quote, which the
// reader cuts) is written whole, or it would read back as another name.
const char* CsvNameColumn(const char* file_name) {
  if (g_options.csv_all_files) return file_name;
  const char* extension = ThreeLetterExtension(file_name);
  if (!extension || strcasecmp(extension, g_options.default_ext) != 0) return file_name;
  const char* base = TempNameWithoutExtension(file_name);
  size_t length = strlen(base);
  if (length == 0 || ThreeLetterExtension(base) || strchr(" \t\v\f\"", base[length - 1]))
    return file_name;
  return base;
}

bool EntryBefore(const PictureEntry& a, const PictureEntry& b) {
  int order = FoldedCompare(a.file_name, b.file_name);
  if (order != 0) return order < 0;
  return FoldedCompare(a.description, b.description) < 0;
}

// Brings an existing NAME into the one collection of the run; false when
// there is no such file.
bool ReadExistingCsv(const char* name, Collection* c, int room) {
  if (!FileExists(name, 0)) return false;
  if (ReadIntoSharedBuffer(name) == 0) FatalError("aborting");
  const char* text = reinterpret_cast<const char*>(g_file_buffer.data);
  int lines = CountLines(text);
  c->pictures = static_cast<PictureEntry*>(
      mm_alloc_aligned(g_pool, sizeof(PictureEntry) * (lines + room + 1)));
  c->csv_name = mm_strdup(g_pool, FileNamePart(name));
  ReadCsv(0, text);
  g_db.total_pictures = c->picture_count;
  g_db.total_bytes = c->total_bytes;
  g_db.largest_collection = c->picture_count;
  BuildPictureIndex();
  return true;
}

// Takes the file into the collection, as an entry of NAME or a new one.
// Returns the entry, or null when the file is passed over.
PictureEntry* TakeFile(Collection* c, const ListedFile& file, bool name_read) {
  const char* file_name = file.path + file.name_offset;
  if (name_read) {
    int64_t slot = PictureIndex::FindByName(file_name);
    if (slot >= 0) {
      PictureEntry* entry = g_index.name_table[slot];
      LogMessage(kLogOnly, "Already in collection: %s\n", file_name);
      if (entry->size != file.size) {
        LogMessage(kLogConsole, "Filesize changed for %s from %u to %u\n",
                   entry->file_name, entry->size, file.size);
        entry->crc = 0;
      }
      return entry;
    }
    if (g_options.csv_update_crcs) return nullptr;
  }
  LogMessage(kLogOnly, "New picture found:     %s\n", file_name);
  char* stored = mm_strdup(g_pool, file_name);
  ApplyLetterCase(stored);
  PictureEntry* entry = &c->pictures[c->picture_count++];
  memset(entry, 0, sizeof *entry);
  entry->file_name = stored;
  entry->description = const_cast<char*>("NEW");
  entry->crc = 0;
  entry->partner_state = kNotMentioned;
  return entry;
}

}  // namespace

bool CsvOutputName(const char* name, int lines, char* out, size_t size,
                   bool* same) {
  *same = false;
  size_t dot = ExtensionDot(name);
  size_t digits = dot;
  size_t floor = NameStart(name);
  while (digits > floor && name[digits - 1] >= '0' && name[digits - 1] <= '9')
    digits--;
  int n;
  if (digits < dot) {
    // Leading zeros count for nothing; a number too long for an int never
    // equals a line count.
    long long value = 0;
    for (size_t i = digits; i < dot && value <= 0x7FFFFFFF; i++)
      value = value * 10 + (name[i] - '0');
    if (value == lines) {
      *same = true;
      n = snprintf(out, size, "%s", name);
    } else {
      n = snprintf(out, size, "%.*s%d.csv", static_cast<int>(digits), name, lines);
    }
  } else {
    n = snprintf(out, size, "%.*s_%d.csv", static_cast<int>(dot), name, lines);
  }
  return n >= 0 && static_cast<size_t>(n) < size;
}

void CreateCsv(const char* name, const char* path) {
  minimem_buffer* pool = mm_create(65536, 1024);
  std::vector<ListedFile> files;
  ListFiles(path, g_options.csv_recurse != 0, false, pool, &files);
  if (files.empty())
    LogMessage(kLogConsole, "no pictures found in \"%s\": %s\n", path, SystemErrorText());

  Collection* c = NewCollection();
  c->name = mm_strdup(g_pool, "created");
  c->key = mm_strdup(g_pool, "created");
  c->target_dir = mm_strdup(g_pool, path);
  c->number = 0;
  c->name_width = 8;
  c->same_target = g_empty_same_target;
  g_db.collections = static_cast<Collection**>(mm_alloc_aligned(g_pool, sizeof(Collection*)));
  g_db.collections[0] = c;
  g_db.collection_count = 1;

  int room = static_cast<int>(files.size());
  bool name_read = ReadExistingCsv(name, c, room);
  if (!name_read) {
    c->pictures = static_cast<PictureEntry*>(
        mm_alloc_aligned(g_pool, sizeof(PictureEntry) * (room + 1)));
  }

  for (const ListedFile& file : files) {
    const char* file_name = file.path + file.name_offset;
    if (strcasecmp(file_name, "marigold.log") == 0 ||
        strcasecmp(file_name, "descript.ion") == 0)
      continue;
    PictureEntry* entry = TakeFile(c, file, name_read);
    if (!entry) continue;
    entry->size = file.size;
    entry->state = kHave;
    entry->collection = 0;
    if (entry->crc == 0 || g_options.csv_rebuild_crcs) {
      uint32_t crc = 0;
      if (!FileCrc(file.path, file.size, &crc) && entry->crc != 0) {
        // A read error must not erase a checksum the catalogue knew.
        LogMessage(kLogConsole, "Can't read %s - CRC %08X kept\n", file.path, entry->crc);
        crc = entry->crc;
      }
      if (entry->crc != 0 && entry->crc != crc)
        LogMessage(kLogConsole, "CRC changed for %s from %08x to %08x\n", entry->file_name,
                   entry->crc, crc);
      entry->crc = crc;
    }
    LogMessage(kLogOnly, "%*s  %6u  %08X  %s\n", PadWidth(entry->file_name, -(c->name_width + 4)),
               entry->file_name, entry->size, entry->crc, entry->description);
  }
  mm_destroy(pool);

  // Stable: two new files of one name keep their listing order.
  std::stable_sort(c->pictures, c->pictures + c->picture_count, EntryBefore);
  int lines = 0;
  for (int i = 0; i < c->picture_count; i++) {
    if (!g_options.csv_existing_only || c->pictures[i].state == kHave) lines++;
  }

  char output[kPathSize];
  bool same = false;
  if (!CsvOutputName(name, lines, output, sizeof output, &same))
    FatalError("CSV name %s is too long", name);
  if (same) BackupFile(output);
  LogMessage(kLogConsole, "Open CSV-file %s with %d lines for writing\n", output, lines);
  FILE* out = OpenOutputFile(output, "writing");
  for (int i = 0; i < c->picture_count; i++) {
    const PictureEntry* entry = &c->pictures[i];
    if (g_options.csv_existing_only && entry->state != kHave) continue;
    const char* written = CsvNameColumn(entry->file_name);
    // Quoted there when it holds a comma, so that the reader keeps it whole.
    WriteCsvLine(out, written, entry->size, entry->crc, entry->description);
  }
  CloseOutputFile(out);
}

namespace {

// One line of the E-CSV: where the file lies below the base, its name,
// size and checksum.
struct ECsvRecord {
  const char* dir;   // directory part of the full path (in a pool)
  const char* name;  // file name with its extension
  uint32_t size;
  uint32_t crc;
};

bool RecordBefore(const ECsvRecord& a, const ECsvRecord& b) {
  int order = FoldedCompare(a.dir, b.dir);
  if (order != 0) return order < 0;
  return FoldedCompare(a.name, b.name) < 0;
}

}  // namespace

void CreateECsv(const char* name, const char* path) {
  char base[kPathSize];
  if (FullPath(path, sizeof base, base) != 0)
    FatalError("Nothing found in directory %s", path);
  size_t base_length = strlen(base);
  if (base_length > 0 && base[base_length - 1] == kPathSeparator)
    base[--base_length] = 0;

  minimem_buffer* pool = mm_create(65536, 1024);
  std::vector<ListedFile> files;
  if (!ListFiles(base, true, true, pool, &files))
    FatalError("Nothing found in directory %s", path);

  std::vector<ECsvRecord> records;
  records.reserve(files.size());
  for (ListedFile& file : files) {
    ECsvRecord record;
    // The directory part ends where the name begins; its separator goes.
    file.path[file.name_offset > 0 ? file.name_offset - 1 : 0] = 0;
    record.dir = file.path;
    record.name = file.path + file.name_offset;
    record.size = file.size;
    record.crc = 0;
    // An empty file holds nothing to read; its CRC is that of no bytes.
    if (file.size > 0) {
      char full[kPathSize + 2];
      snprintf(full, sizeof full, "%s%c%s", record.dir, kPathSeparator, record.name);
      if (!FileCrc(full, file.size, &record.crc)) FatalError("aborting");
    }
    records.push_back(record);
  }
  std::sort(records.begin(), records.end(), RecordBefore);

  char output[kPathSize];
  int count = static_cast<int>(records.size());
  int n = snprintf(output, sizeof output, "%.*s_%d.csv",
                   static_cast<int>(ExtensionDot(name)), name, count);
  if (n < 0 || n >= static_cast<int>(sizeof output))
    FatalError("CSV name %s is too long", name);
  LogMessage(kLogConsole, "Open CSV-file %s with %d lines for writing\n", output, count);
  FILE* out = OpenOutputFile(output, "writing");
  for (const ECsvRecord& record : records) {
    WriteCsvField(out, record.name);
    fprintf(out, ",%u,%08X,", record.size, record.crc);
    // The sub-directory is written with backslashes whatever this
    // system's separator: that is the E-CSV form.
    const char* sub = record.dir + std::min(base_length, strlen(record.dir));
    for (; *sub; sub++) fputc(*sub == kPathSeparator ? kAltSeparator : *sub, out);
    fprintf(out, "%c\n", kAltSeparator);
  }
  CloseOutputFile(out);
  mm_destroy(pool);
}
