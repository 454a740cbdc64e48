// A partner's trading file: collected from the command line, read without
// knowing its kind, its collection found from the pictures it mentions,
// and every picture of that collection marked partner-has or
// partner-misses.  The file is outside input: any bytes are read safely,
// and a line only ever marks entries of the identified collection.  A
// partner's havelist, whose layout is this program's own, is the one
// kind about several collections: each it touches is traded in turn.
#include <string.h>

#include <string_view>
#include <vector>

#include "core/log.h"
#include "core/names.h"
#include "core/options.h"
#include "database/csv.h"
#include "database/havelist.h"
#include "database/index.h"
#include "platform/fileops.h"
#include "platform/listing.h"
#include "platform/safeio.h"
#include "trading/trading.h"

TradingState g_trading;

namespace {

constexpr int kFieldsPerLine = 10;
constexpr uint32_t kSizeThreshold = 10000;
constexpr int kNameLength = 3;

const char* const kSectionHas[] = {"IN COLLECTION", "HAVE", "HAVING"};
const char* const kSectionMisses[] = {"MISS", "WRONG"};
const char* const kStatusHas[] = {"OK",    "O.K.",    "GOOD",    "HAVE", "VALID",
                                  "CORRECT", "OKAY", "UNKNOWN", "EXTRA"};
const char* const kStatusMisses[] = {"MISSING", "BAD", "WRONG"};

enum Mode { kModeMisses = 0, kModeHas = 1 };

// What one trading item's reading keeps, and the blocks it reads into.
struct ReaderState {
  unsigned char* file;       // the file as read (grown, reused)
  size_t file_capacity;      // bytes of file
  int identified;            // collection number, -1 = none yet
  int mode;                  // the section mode of pass 1
  int has_count;             // pictures marked partner-has
  int misses_count;          // pictures marked partner-misses
  // A havelist is about every collection it lists a picture of:
  bool havelist;             // the item is a havelist
  std::vector<int> marks;    // per collection: its pictures marked partner-has
  int next;                  // the collection NextHavelistCollection looks at next
};
const ReaderState kFreshReader = {nullptr, 0, -1, kModeMisses, 0, 0, false, {}, 0};
ReaderState g_reader = kFreshReader;

template <size_t N>
bool HoldsWord(std::string_view text, const char* const (&words)[N]) {
  for (const char* word : words) {
    if (text.find(word) != std::string_view::npos) return true;
  }
  return false;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The value of the leading decimal digits; a value beyond 32 bits stays
// above every picture size.
uint64_t LeadingNumber(const char* field, int length) {
  uint64_t value = 0;
  for (int i = 0; i < length && field[i] >= '0' && field[i] <= '9'; i++) {
    value = value * 10 + static_cast<uint64_t>(field[i] - '0');
    if (value > UINT32_MAX) return uint64_t{UINT32_MAX} + 1;
  }
  return value;
}

// The working copy in |text| (n + 1 bytes): |n| bytes with every zero
// byte turned to a blank (so that a zero byte in the file does not end its
// text early), then the zero byte that ends the text.
char* WorkingCopy(char* text, const unsigned char* data, uint32_t n) {
  for (uint32_t i = 0; i < n; i++) text[i] = data[i] ? static_cast<char>(data[i]) : ' ';
  text[n] = 0;
  return text;
}

void IdentifyCollection(int number) {
  g_reader.identified = number;
  const Collection* c = g_db.collections[number];
  LogMessage(kLogConsole, "Identified collection: %s  (%d Pictures)\n", c->name, c->picture_count);
}

// The first matched entry identifies the document's collection (logged).
// False for an entry of another collection: it is never marked.
bool Identify(const PictureEntry* entry) {
  if (g_reader.identified < 0) IdentifyCollection(entry->collection);
  return entry->collection == g_reader.identified;
}

void Mark(PictureEntry* entry, int status) {
  entry->partner_state = status == kModeHas ? kPartnerHas : kPartnerMisses;
  if (status == kModeHas) {
    g_reader.has_count++;
  } else {
    g_reader.misses_count++;
  }
  if (g_options.verbose)
    LogMessage(kLogOnly, "%s %s\n", status == kModeHas ? "Have" : "Miss",
               TempNameWithoutExtension(entry->file_name));
}

// True when the candidate [start, end) (|end| is the zero byte that ends
// it) names |bare|, the entry's file name without extension: as it
// stands, or without its own extension.  Equal names may differ in length
// (a decomposed accent, UTF-8 against a folded name).
bool CandidateMatches(char* start, char* end, const char* bare) {
  size_t length = static_cast<size_t>(end - start);
  if (FoldedCompare(start, bare) == 0) return true;
  char* dot = static_cast<char*>(memrchr(start, '.', length));
  if (!dot) return false;
  *dot = 0;
  bool equal = FoldedCompare(start, bare) == 0;
  *dot = '.';
  return equal;
}

// One line of pass 1 with the size |value| in field |s|.
void PictureLine(const char** starts, const int* lengths, int s, uint64_t value) {
  int n = 0;
  for (int k = s - 1; k >= 0; k--) {
    if (lengths[k] >= kNameLength) {
      n = k;
      break;
    }
  }
  char* first = const_cast<char*>(starts[0]);
  char* end = const_cast<char*>(starts[n]) + lengths[n];
  *end = 0;  // a separator or line end of this line, behind field n
  if (!g_options.keep_names) {
    for (char* p = first; p < starts[n]; p++) {
      if (IsBlank(*p)) *p = '_';
    }
  }
  if (value > UINT32_MAX) return;
  uint32_t size = static_cast<uint32_t>(value);
  int64_t slot = PictureIndex::FindBySize(size);
  if (slot < 0) return;
  for (uint64_t i = static_cast<uint64_t>(slot);
       i < g_index.size_slots && g_index.size_table[i]; i++) {
    PictureEntry* entry = g_index.size_table[i];
    if (entry->size != size) continue;
    const char* bare = TempNameWithoutExtension(entry->file_name);
    int matched = -1;
    for (int k = n; k >= 0 && matched < 0; k--) {
      if (CandidateMatches(const_cast<char*>(starts[k]), end, bare)) matched = k;
    }
    if (matched < 0 || !Identify(entry)) continue;
    int status = g_reader.mode;
    if (matched != 0) {
      std::string_view status_field(starts[0], static_cast<size_t>(lengths[0]));
      if (HoldsWord(status_field, kStatusHas)) {
        status = kModeHas;
      } else if (HoldsWord(status_field, kStatusMisses)) {
        status = kModeMisses;
      }
    }
    Mark(entry, status);
  }
}

void PassBySize(char* text) {
  StrUpper(text);
  for (char* p = text; *p; p++) {
    if (*p == '|') *p = ' ';
  }
  const char* cursor = text;
  const char* starts[kFieldsPerLine];
  int lengths[kFieldsPerLine];
  int count;
  while ((count = SplitFields(&cursor, kFieldsPerLine, starts, lengths, false, false)) > 0) {
    int s = -1;
    uint64_t value = 0;
    for (int i = 1; i < count; i++) {
      value = LeadingNumber(starts[i], lengths[i]);
      if (value >= kSizeThreshold) {
        s = i;
        break;
      }
    }
    if (s >= 0) {
      PictureLine(starts, lengths, s, value);
      continue;
    }
    std::string_view line(starts[0], static_cast<size_t>(SkipToLineEnd(starts[0]) - starts[0]));
    if (HoldsWord(line, kSectionHas)) {
      g_reader.mode = kModeHas;
    } else if (HoldsWord(line, kSectionMisses)) {
      g_reader.mode = kModeMisses;
    }
  }
}

void PassByName(char* text) {
  const char* cursor = text;
  const char* starts[kFieldsPerLine];
  int lengths[kFieldsPerLine];
  while (SplitFields(&cursor, kFieldsPerLine, starts, lengths, false, false) > 0) {
    char name[kPathSize];
    if (lengths[0] <= 0 || lengths[0] >= kPathSize) continue;
    CopyBytesTerminated(name, starts[0], static_cast<size_t>(lengths[0]));
    int64_t slot = PictureIndex::FindByName(name);
    if (slot < 0) continue;
    bool dotted = strchr(name, '.') != nullptr;
    for (uint64_t i = static_cast<uint64_t>(slot);
         i < g_index.name_slots && g_index.name_table[i]; i++) {
      PictureEntry* entry = g_index.name_table[i];
      const char* other = dotted ? entry->file_name : TempNameWithoutExtension(entry->file_name);
      if (FoldedCompare(name, other) != 0 || !Identify(entry)) continue;
      entry->partner_state = kPartnerMisses;
      g_reader.misses_count++;
    }
  }
}

// Pictures the document does not mention, and the closing count.
int Conclude() {
  Collection* c = g_db.collections[g_reader.identified];
  if (g_reader.misses_count == 0) {
    for (int32_t i = 0; i < c->picture_count; i++) {
      if (c->pictures[i].partner_state != kNotMentioned) continue;
      c->pictures[i].partner_state = kPartnerMisses;
      g_reader.misses_count++;
    }
    LogMessage(kLogConsole, "Assuming pics not mentioned to be missing\n");
  } else if (g_reader.has_count == 0) {
    for (int32_t i = 0; i < c->picture_count; i++) {
      if (c->pictures[i].partner_state != kNotMentioned) continue;
      c->pictures[i].partner_state = kPartnerHas;
      g_reader.has_count++;
    }
    LogMessage(kLogConsole, "Assuming pics not mentioned to be in collection\n");
  }
  LogMessage(kLogConsole, "Trader has %d files in collection and needs %d files\n", g_reader.has_count,
             g_reader.misses_count);
  return g_reader.identified;
}

void StartItem() {
  g_reader.identified = -1;
  g_reader.mode = kModeMisses;
  g_reader.has_count = 0;
  g_reader.misses_count = 0;
  g_reader.havelist = false;
  g_reader.marks.clear();
  g_reader.next = 0;
}

// The heading -H writes: "# <program> automatically generated list of
// files in collection", then a comment line with the time.
bool HasHavelistHeading(const char* text) {
  static const char kWords[] = " automatically generated list of files in collection";
  const size_t words = sizeof kWords - 1;
  if (strncmp(text, "# ", 2) != 0) return false;
  const char* end = SkipToLineEnd(text);
  size_t length = static_cast<size_t>(end - text);
  if (length < 2 + words + 1 || memcmp(end - words, kWords, words) != 0) return false;
  if (end[0] == '\r' && end[1] == '\n') end++;
  return end[0] && end[1] == '#';
}

bool IsDigits(const char* field, int length) {
  for (int i = 0; i < length; i++) {
    if (field[i] < '0' || field[i] > '9') return false;
  }
  return length > 0;
}

bool IsLowerHex(const char* field, int length) {
  for (int i = 0; i < length; i++) {
    if (!(field[i] >= '0' && field[i] <= '9') && !(field[i] >= 'a' && field[i] <= 'f'))
      return false;
  }
  return true;
}

// The form -rHs writes for a database: "name,size,crc,collection" (and
// a description) on every line, the CRC as eight lower-case digits, and
// no heading.  One of its collections must be one of ours: a CSV file has
// the same fields (its CRC in capitals), and read as a havelist it would
// say the opposite of what it means.
bool IsDatabaseHavelist(const char* text) {
  const char* cursor = text;
  const char* starts[4];
  int lengths[4];
  int count;
  bool ours = false;
  std::string_view previous;
  while ((count = SplitFields(&cursor, 4, starts, lengths, true, false)) > 0) {
    if (count < 4 || !IsDigits(starts[1], lengths[1]) || lengths[2] != 8 ||
        !IsLowerHex(starts[2], lengths[2]) || lengths[3] == 0)
      return false;
    std::string_view collection(starts[3], static_cast<size_t>(lengths[3]));
    if (ours || collection == previous || lengths[3] >= kPathSize) continue;
    // The lines of one collection follow each other: its key is made once.
    previous = collection;
    char key[kPathSize];
    CopyBytesTerminated(key, starts[3], static_cast<size_t>(lengths[3]));
    CollectionKey(key, key);
    for (int i = 0; i < g_db.collection_count && !ours; i++)
      ours = strcmp(key, g_db.collections[i]->key) == 0;
  }
  return ours;
}

// A havelist: every entry it names is partner-has, in every collection,
// whatever its size.  |data| is the binary list, or the text with a zero
// byte behind it.
void ReadHavelistItem(const char* item, const unsigned char* data, size_t length) {
  g_reader.havelist = true;
  g_reader.marks.assign(static_cast<size_t>(g_db.collection_count), 0);
  HavelistReader reader;
  StartHavelistReader(&reader, item, data, length);
  reader.erased_size_ends = true;
  HavelistRecord record;
  while (NextHavelistRecord(&reader, &record)) {
    if (record.size <= 1) continue;
    int64_t slot = PictureIndex::FindBySize(record.size);
    if (slot < 0) continue;
    for (uint64_t i = static_cast<uint64_t>(slot);
         i < g_index.size_slots && g_index.size_table[i]; i++) {
      PictureEntry* entry = g_index.size_table[i];
      if (!HavelistRecordMatches(record, entry)) continue;
      entry->partner_state = kPartnerHas;
      g_reader.marks[entry->collection]++;
      if (g_options.verbose)
        LogMessage(kLogOnly, "Have %s\n", TempNameWithoutExtension(entry->file_name));
    }
  }
}

}  // namespace

void CollectTradingFiles(const StringList* names) {
  int count = names ? names->count : 0;
  if (g_options.trade_whole) {
    g_trading.items = StringList::Create(g_pool, count < 2 ? 2 : count);
    for (int i = 0; i < count; i++) StringList::Add(g_trading.items, names->items[i]);
  } else {
    g_trading.items = StringList::Create(g_pool, 6);
    for (int i = 0; i < count; i++) ListMatching(g_trading.items, names->items[i], false);
    // Messages name the items by their full paths, and the need list is
    // told apart from the item by them.
    for (int i = 0; i < g_trading.items->count; i++) {
      char full[kPathSize];
      if (FullPath(g_trading.items->items[i], sizeof full, full) == 0)
        g_trading.items->items[i] = mm_strdup(g_pool, full);
    }
  }
  if (g_trading.items->count == 0) FatalError("no reports found for trading");
  if (g_trading.items->count > 1) NameListsAfterCollections();
}

void NameListsAfterCollections() { g_trading.named_after_collections = true; }

int AskListMode() {
  return g_options.ask_list && g_trading.named_after_collections ? kFormVerbose : g_options.ask_list;
}

int OfferListMode() {
  return g_options.offer_list && g_trading.named_after_collections ? kFormVerbose
                                                                 : g_options.offer_list;
}

bool GiveNamesWithCollection() {
  return g_options.verbose_give_names || g_trading.named_after_collections;
}

int ReadTradingText(const char* item, const unsigned char* data, uint32_t length) {
  StartItem();
  if (IsBinaryHavelist(data, length)) {
    ReadHavelistItem(item, data, length);
    return NextHavelistCollection();
  }
  char* work = static_cast<char*>(RawAlloc(static_cast<size_t>(length) + 1));
  WorkingCopy(work, data, length);
  if (HasHavelistHeading(work) || IsDatabaseHavelist(work)) {
    ReadHavelistItem(item, reinterpret_cast<unsigned char*>(work), length);
    RawFree(work);
    return NextHavelistCollection();
  }
  PassBySize(work);
  if (g_reader.identified < 0) PassByName(WorkingCopy(work, data, length));
  RawFree(work);
  if (g_reader.identified < 0) return -1;
  return Conclude();
}

bool TradingItemIsHavelist() { return g_reader.havelist; }

int HavelistCollectionCount() {
  int count = 0;
  for (int marks : g_reader.marks) count += marks > 0;
  return count;
}

int NextHavelistCollection() {
  while (g_reader.next < static_cast<int>(g_reader.marks.size())) {
    int number = g_reader.next++;
    if (g_reader.marks[static_cast<size_t>(number)] == 0) continue;
    g_reader.has_count = g_reader.marks[static_cast<size_t>(number)];
    g_reader.misses_count = 0;
    IdentifyCollection(number);
    return Conclude();
  }
  return -1;
}

int ReadTradingItem(const char* item) {
  if (g_options.trade_whole) {
    StartItem();
    char key[kPathSize];
    CopyBytesTerminated(key, item, strnlen(item, kPathSize - 1));
    CollectionKey(key, key);
    for (int i = 0; i < g_db.collection_count; i++) {
      if (strcmp(key, g_db.collections[i]->key) == 0) {
        g_reader.identified = i;
        return Conclude();
      }
    }
    LogMessage(kLogConsole, "No collection named %s found (maybe not in config file)\n", ShownName(item));
    return -1;
  }
  uint32_t n = ReadWholeFile(item, &g_reader.file, &g_reader.file_capacity);
  // Nothing read: an empty file is a document without pictures; any other
  // failure has been logged.
  if (n == 0 && FileSizeAt(item) != 0) return -1;
  int found = ReadTradingText(item, g_reader.file, n);
  if (found < 0)
    LogMessage(kLogConsole, "No collection found in report %s (maybe not in config file)\n",
               ShownName(item));
  return found;
}

void ResetTradingReader() {
  RawFree(g_reader.file);
  g_reader = kFreshReader;
  g_trading = TradingState{};
}
