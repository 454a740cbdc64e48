// The picture index: sorting the picture tables, the size and name hash
// tables, and the lists of collections that share a target directory.
#include "database/index.h"

#include <math.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <string>

#include "core/crc32.h"
#include "core/log.h"
#include "core/names.h"
#include "core/options.h"
#include "platform/simd.h"

namespace {

constexpr PictureIndex kFreshIndex = {
    nullptr, 0, 0,  // size table
    nullptr, 0, 0,  // name table
    1000,           // overflow
    0, 0.0,         // size statistics
    0, 0.0,         // name statistics
};

}  // namespace

PictureIndex g_index = kFreshIndex;

void ResetIndex() {
  RawFree(g_index.size_table);
  RawFree(g_index.name_table);
  g_index = kFreshIndex;
}

namespace {

// Slots behind a table's home positions never fall below this, so that a
// probe run always meets the growth test before the table's end.
constexpr uint32_t kMinimumOverflow = 4;

bool EntryLess(const PictureEntry* a, const PictureEntry* b) {
  int order = FoldedCompare(a->file_name, b->file_name);
  if (order != 0) return order < 0;
  return FoldedCompare(a->description, b->description) < 0;
}

bool InOrder(const PictureEntry* table, int count) {
  for (int i = 1; i < count; i++) {
    if (EntryLess(&table[i], &table[i - 1])) return false;
  }
  return true;
}

// Sorts one picture table through a scratch copy, so that the table itself
// stays where it is.
void SortPictures(Collection* c, PictureEntry* scratch, PictureEntry** order) {
  memcpy(scratch, c->pictures, sizeof(PictureEntry) * c->picture_count);
  for (int i = 0; i < c->picture_count; i++) order[i] = &scratch[i];
  std::sort(order, order + c->picture_count, EntryLess);
  for (int i = 0; i < c->picture_count; i++) c->pictures[i] = *order[i];
}

// Hints about long runs: for a position, the end of the occupied stretch
// that begins there.  A small table by position: a newer hint may take the
// place of an older one, which only makes a later walk longer, and every
// hint stays true because nothing is ever removed from the table.
struct RunHints {
  static constexpr uint32_t kSize = 1u << 16;
  struct Hint {
    uint32_t position;
    uint32_t end;  // slots position .. end - 1 are occupied; 0: none
  };
  Hint* hints;     // kSize entries, a raw block

  void Create() {
    hints = static_cast<Hint*>(RawAlloc(sizeof(Hint) * kSize));
    memset(hints, 0, sizeof(Hint) * kSize);
  }
  void Release() { RawFree(hints); }
  // The end of the stretch known to begin at |i|, or |i| itself.
  uint32_t End(uint32_t i) const {
    const Hint& h = hints[i & (kSize - 1)];
    return h.position == i && h.end > i ? h.end : i;
  }
  void Set(uint32_t i, uint32_t end) { hints[i & (kSize - 1)] = Hint{i, end}; }
};

// Linear probing with growth of the overflow part.  Runs are walked slot
// by slot; only a run longer than a few slots consults the hints, so that
// long runs of equal sizes or names keep the build from turning quadratic.
// The slot found is the same as that of a plain walk.
struct TableBuilder {
  PictureEntry** table;
  uint32_t length;        // home positions
  uint32_t slots;         // allocated slots
  int max_probe;
  double probe_sum;
  RunHints* hints;        // shared by both tables, emptied for each

  static constexpr uint32_t kShortRun = 8;

  void Create(uint32_t home_positions) {
    if (g_index.overflow < kMinimumOverflow) g_index.overflow = kMinimumOverflow;
    length = home_positions;
    slots = length + g_index.overflow;
    size_t bytes = sizeof(PictureEntry*) * static_cast<size_t>(slots);
    table = static_cast<PictureEntry**>(RawAlloc(bytes));
    memset(table, 0, bytes);
    max_probe = 0;
    probe_sum = 0;
    memset(hints->hints, 0, sizeof(RunHints::Hint) * RunHints::kSize);
  }

  uint32_t FirstFreeFrom(uint32_t start) {
    uint32_t i = start;
    while (true) {
      uint32_t end = hints->End(i);
      if (end > i) {
        i = end;
      } else if (table[i]) {
        i++;
      } else {
        break;
      }
    }
    hints->Set(start, i);
    return i;
  }

  void Grow() {
    uint32_t v = g_index.overflow;
    uint32_t new_slots = length + 2 * v;
    table = static_cast<PictureEntry**>(
        RawResize(table, sizeof(PictureEntry*) * static_cast<size_t>(new_slots)));
    memset(table + slots, 0, sizeof(PictureEntry*) * (new_slots - slots));
    slots = new_slots;
    g_index.overflow = 2 * v;
  }

  void Insert(PictureEntry* entry, uint32_t home) {
    uint32_t slot = home;
    for (uint32_t k = 0; k < kShortRun && table[slot]; k++) slot++;
    if (table[slot]) slot = FirstFreeFrom(slot);
    uint32_t distance = slot - home;
    // A walk grows the table when it passes distance overflow - 2; the
    // last two slots therefore always stay empty and end every walk.
    while (distance > g_index.overflow - 2) Grow();
    table[slot] = entry;
    if (distance >= kShortRun) hints->Set(home, slot + 1);
    if (static_cast<int>(distance) > max_probe) max_probe = static_cast<int>(distance);
    probe_sum += distance;
  }

  // Mean number of occupied slots from each home position up to the first
  // empty one.
  double AverageSearch() const {
    if (length == 0) return 0;
    double sum = 0;
    uint32_t run = 0;
    for (uint32_t i = slots; i-- > 0;) {
      run = table[i] ? run + 1 : 0;
      if (i < length) sum += run;
    }
    return sum / length;
  }
};

// Every picture entry, collection by collection, in table order.
struct EntryWalk {
  int collection;  // index in the collection table
  int next;        // next entry of that collection

  PictureEntry* Next() {
    while (collection < g_db.collection_count) {
      Collection* c = g_db.collections[collection];
      if (next < c->picture_count) return &c->pictures[next++];
      collection++;
      next = 0;
    }
    return nullptr;
  }
};

// FuzzyNormalize of a name that is not UTF-8 works byte by byte, so one
// table holds all it does; the name hash runs for every entry and every
// lookup by name.
struct NameFoldTable {
  unsigned char map[256];
  NameFoldTable() {
    map[0] = 0;
    for (int c = 1; c < 256; c++) {
      char text[2] = {static_cast<char>(c), 0};
      FuzzyNormalize(text);
      map[c] = static_cast<unsigned char>(text[0]);
    }
  }
};

// Built on first use, after the fold table.
const NameFoldTable& NameFold() {
  static const NameFoldTable table;
  return table;
}

// Room for every name a CSV can give (100 characters and an extension);
// longer names take NameHash's slower way.
constexpr size_t kFoldedName = 512;

// FuzzyNormalize of sixteen bytes at |in| into |out|: letters to lower
// case, '_' to space.  False, with nothing stored, when a byte from 0x80
// up is among them: those take the table.
inline bool FoldPlainBlock(const unsigned char* in, unsigned char* out) {
  using namespace simd;
  Bytes v = Load(in);
  if (Mask(v) != 0) return false;
  // Every byte is below 0x80 here, so signed comparisons order them.
  Bytes upper = And(GreaterSigned(v, Splat('A' - 1)), GreaterSigned(Splat('Z' + 1), v));
  v = Or(v, And(upper, Splat(0x20)));
  Bytes underscore = Equal(v, Splat('_'));
  v = Xor(v, And(underscore, Splat('_' ^ ' ')));
  Store(out, v);
  return true;
}

// Folds |name| into |out| (kFoldedName bytes) for the name hash; false,
// with |out| unusable, when it does not fit.
bool FoldName(const char* name, unsigned char* out, size_t* length) {
  const unsigned char* in = reinterpret_cast<const unsigned char*>(name);
  size_t n = strlen(name);
  if (n >= kFoldedName) return false;
  *length = n;
  if (n >= 16) {
    // Whole blocks, the last one overlapping the one before it.
    bool plain = true;
    for (size_t i = 0; plain && i + 16 < n; i += 16) plain = FoldPlainBlock(in + i, out + i);
    if (plain && FoldPlainBlock(in + n - 16, out + n - 16)) return true;
  }
  unsigned char bits = 0;
  for (size_t i = 0; i < n; i++) bits |= in[i];
  if (bits >= 0x80 && IsUtf8Text(name, n)) {
    memcpy(out, in, n + 1);
    FuzzyNormalize(reinterpret_cast<char*>(out));
    *length = strlen(reinterpret_cast<char*>(out));
    return true;
  }
  const NameFoldTable& fold = NameFold();
  for (size_t i = 0; i < n; i++) out[i] = fold.map[in[i]];
  return true;
}

// The entries in table order with their home positions in the size table.
struct SizeHomes {
  EntryWalk walk;
  uint32_t length;  // home positions of the table

  bool Next(PictureEntry** entry, uint32_t* home) {
    *entry = walk.Next();
    if (*entry == nullptr) return false;
    *home = SizeHash((*entry)->size, length);
    return true;
  }
};

// The same for the name table, a batch at a time: all names of a batch
// are folded before the first checksum is taken, so that no checksum waits
// for the bytes it reads to be stored, and the checksums, each a long chain
// of dependent steps, run side by side.
struct NameHomes {
  static constexpr int kBatch = 8;
  EntryWalk walk;
  uint32_t length;                           // home positions of the table
  PictureEntry* entries[kBatch];             // the batch
  uint32_t homes[kBatch];
  int count;                                 // entries in the batch
  int next;                                  // the next one to hand out
  unsigned char text[kBatch][kFoldedName];   // scratch: the folded names

  void Start(uint32_t home_positions) {
    walk = {0, 0};
    length = home_positions;
    count = 0;
    next = 0;
  }

  void Refill() {
    size_t text_length[kBatch];
    bool folded[kBatch];
    count = 0;
    next = 0;
    while (count < kBatch && (entries[count] = walk.Next()) != nullptr) {
      folded[count] = FoldName(entries[count]->file_name, text[count], &text_length[count]);
      count++;
    }
    for (int i = 0; i < count; i++) {
      if (length == 0) {
        homes[i] = 0;
      } else if (folded[i]) {
        homes[i] = Crc32(text[i], text_length[i]) % length;
      } else {
        homes[i] = NameHash(entries[i]->file_name, length);
      }
    }
  }

  bool Next(PictureEntry** entry, uint32_t* home) {
    if (next == count) Refill();
    if (count == 0) return false;
    *entry = entries[next];
    *home = homes[next];
    next++;
    return true;
  }
};

uint32_t TableLength() { return static_cast<uint32_t>(g_db.total_pictures * 1.5); }

template <typename Homes>
void FillTable(TableBuilder* builder, const char* skip_format, Homes* source) {
  builder->Create(source->length);
  // The table is far larger than the caches: the homes of the next few
  // entries are computed ahead and their slots fetched, so that the
  // hashing overlaps the waits for memory.
  constexpr int kAhead = 16;
  PictureEntry* entries[kAhead];
  uint32_t homes[kAhead];
  int ahead = 0;
  for (; ahead < kAhead; ahead++) {
    if (!source->Next(&entries[ahead], &homes[ahead])) break;
    __builtin_prefetch(&builder->table[homes[ahead]], 1);
  }
  for (int k = 0; ahead > 0; k = (k + 1) % kAhead, ahead--) {
    PictureEntry* entry = entries[k];
    uint32_t home = homes[k];
    if (source->Next(&entries[k], &homes[k])) {
      __builtin_prefetch(&builder->table[homes[k]], 1);
      ahead++;
    }
    builder->Insert(entry, home);
  }
  if (g_options.debug) {
    double total = g_db.total_pictures > 0 ? g_db.total_pictures : 1;
    LogMessage(kLogConsole, skip_format, builder->max_probe, builder->probe_sum / total);
    LogMessage(kLogConsole, "Average hash search: %.2f\n", builder->AverageSearch());
  }
}

void SetSameTargetLists(minimem_buffer* pool) {
  int count = g_db.collection_count;
  Collection** sorted = static_cast<Collection**>(
      mm_alloc_aligned(pool, sizeof(Collection*) * (count > 0 ? count : 1)));
  for (int i = 0; i < count; i++) sorted[i] = g_db.collections[i];
  std::sort(sorted, sorted + count, [](const Collection* a, const Collection* b) {
    int order = strcasecmp(a->target_dir, b->target_dir);
    if (order != 0) return order < 0;
    return a->number < b->number;
  });
  for (int start = 0; start < count;) {
    int end = start + 1;
    while (end < count &&
           strcasecmp(sorted[start]->target_dir, sorted[end]->target_dir) == 0)
      end++;
    int n = end - start;
    if (n == 1) {
      sorted[start]->same_target = g_empty_same_target;
    } else {
      int32_t* list = static_cast<int32_t*>(
          mm_alloc_aligned(g_pool, sizeof(int32_t) * (n + 1)));
      LogMessage(kLogOnly, "Same target path %s for %d collections:\n",
                 sorted[start]->target_dir, n);
      for (int i = 0; i < n; i++) {
        list[i] = sorted[start + i]->number;
        LogMessage(kLogOnly, "   %s\n", sorted[start + i]->name);
      }
      list[n] = -1;
      for (int i = start; i < end; i++) sorted[i]->same_target = list;
    }
    start = end;
  }
}

}  // namespace

uint32_t SizeHash(uint32_t size, uint32_t n) {
  if (n == 0) return 0;
  // The remainder of the product by n, as fmod gives it, without fmod's
  // slow loop: the multiple of n below the product is an exact integer.
  double x = size * 376437.34739463974;
  double r = x - floor(x / n) * n;
  if (r < 0) r += n;
  uint32_t home = static_cast<uint32_t>(r);
  return home < n ? home : n - 1;
}

uint32_t NameHash(const char* name, uint32_t n) {
  if (n == 0) return 0;
  unsigned char buffer[kFoldedName];
  size_t length;
  if (FoldName(name, buffer, &length)) return Crc32(buffer, length) % n;
  std::string heap(name);
  if (IsUtf8Text(name, heap.size())) {
    FuzzyNormalize(&heap[0]);
    heap.resize(strlen(heap.c_str()));
  } else {
    const NameFoldTable& fold = NameFold();
    for (char& c : heap) c = static_cast<char>(fold.map[static_cast<unsigned char>(c)]);
  }
  return Crc32(heap.data(), heap.size()) % n;
}

int64_t PictureIndex::FindBySize(uint32_t size) {
  PictureEntry** table = g_index.size_table;
  if (table == nullptr) return -1;
  for (uint32_t i = SizeHash(size, g_index.size_length);
       i < g_index.size_slots && table[i]; i++) {
    if (table[i]->size == size) return i;
  }
  return -1;
}

int64_t PictureIndex::FindByName(const char* name) {
  PictureEntry** table = g_index.name_table;
  if (table == nullptr) return -1;
  char lookup[kPathSize];
  int written = ThreeLetterExtension(name)
                    ? snprintf(lookup, sizeof lookup, "%s", name)
                    : snprintf(lookup, sizeof lookup, "%s.%s", name,
                               g_options.default_ext);
  // Longer names are outside the supported range: no entry has one.
  if (written < 0 || written >= static_cast<int>(sizeof lookup)) return -1;
  for (uint32_t i = NameHash(lookup, g_index.name_length);
       i < g_index.name_slots && table[i]; i++) {
    if (FoldedCompare(table[i]->file_name, lookup) == 0) return i;
  }
  return -1;
}

void BuildPictureIndex() {
  LogMessage(kLogConsole, "Sorting images...\n");
  minimem_buffer* pool = mm_create(16384, 1024);
  int largest = 0;
  for (int i = 0; i < g_db.collection_count; i++) {
    largest = std::max(largest, g_db.collections[i]->picture_count);
  }
  PictureEntry* scratch = static_cast<PictureEntry*>(
      mm_alloc_aligned(pool, sizeof(PictureEntry) * (largest + 1)));
  PictureEntry** order = static_cast<PictureEntry**>(
      mm_alloc_aligned(pool, sizeof(PictureEntry*) * (largest + 1)));
  for (int i = 0; i < g_db.collection_count; i++) {
    Collection* c = g_db.collections[i];
    if (!InOrder(c->pictures, c->picture_count)) SortPictures(c, scratch, order);
  }

  LogMessage(kLogConsole, "Hashtable for size...\n");
  RunHints hints;
  hints.Create();
  TableBuilder sizes{};
  sizes.hints = &hints;
  SizeHomes size_homes = {{0, 0}, TableLength()};
  FillTable(&sizes, "Hashsizeskip: max %d  avg %.2f\n", &size_homes);
  g_index.size_table = sizes.table;
  g_index.size_length = sizes.length;
  g_index.size_slots = sizes.slots;
  g_index.size_max_probe = sizes.max_probe;
  g_index.size_probe_sum = sizes.probe_sum;

  LogMessage(kLogConsole, "Hashtable for name...\n");
  TableBuilder names{};
  names.hints = &hints;
  NameHomes* name_homes =
      static_cast<NameHomes*>(mm_alloc_aligned(pool, sizeof(NameHomes)));
  name_homes->Start(TableLength());
  FillTable(&names, "Hashnameskip: max %d  avg %.2f\n", name_homes);
  g_index.name_table = names.table;
  g_index.name_length = names.length;
  g_index.name_slots = names.slots;
  g_index.name_max_probe = names.max_probe;
  g_index.name_probe_sum = names.probe_sum;
  hints.Release();
  LogMessage(kLogConsole, "Index done\n");

  SetSameTargetLists(pool);
  mm_destroy(pool);
  LogMessage(kLogConsole, "Sorting images finished\n");
}
