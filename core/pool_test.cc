/*
 * Exercises the pool allocator, the raw block counters beneath it, the string list and bit set
 * that live in pool memory, and an integer comparison. The tests read the pool's own fields and
 * follow the link word at the start of a block, so they pin the memory layout as well as the
 * results. Pools made through the fixture are destroyed in its TearDown, which then expects the
 * live byte count to be back where SetUp found it. The raw block tests instead overwrite the
 * global counters and put the saved copy back. Log text is checked by swapping the global log
 * state for a temporary stream, so saving, swapping and restoring must keep that order.
 */
#include "core/pool.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/log.h"

namespace {

// Each block starts with one pointer to the block taken before it, 8 bytes on a 64-bit platform.
constexpr size_t kLink = sizeof(void*);
// The first chunk also carries the pool's header behind its link. Later chunks lose only the link.
constexpr size_t kHeaderSpace = kLink + sizeof(minimem_buffer);
constexpr size_t kAlign = alignof(max_align_t);

bool IsAligned(const void* p) {
  return reinterpret_cast<uintptr_t>(p) % kAlign == 0;
}

// Sends the log to a temporary stream and hands back what was written.
class LogCapture {
 public:
  // The whole state is copied, not just the stream, so that the mirror comes back as well.
  LogCapture() : saved_(g_log) {
    g_log.log = tmpfile();
    g_log.mirror = nullptr;
  }
  ~LogCapture() {
    // Closing a tmpfile stream also deletes its file. This must precede the restore, which
    // overwrites the only pointer to the stream.
    if (g_log.log != nullptr) fclose(g_log.log);
    g_log = saved_;
  }
  std::string Text() {
    // The stream was last written to, and C demands a flush or a repositioning before it may be
    // read.
    fflush(g_log.log);
    rewind(g_log.log);
    std::string text;
    // An int, because EOF must stay distinct from the byte 0xFF.
    int c;
    while ((c = fgetc(g_log.log)) != EOF) text.push_back(static_cast<char>(c));
    return text;
  }

 private:
  LogState saved_;
};

// Runs |body| with the log on standard error, where death tests look.
#define FATAL_TO_STDERR(body) \
  do {                        \
    g_log.log = stderr;       \
    body;                     \
  } while (0)

// Owns the pools made through Create. A test that calls mm_create itself must also destroy that
// pool, or the leak check fails.
class PoolTest : public ::testing::Test {
 protected:
  void SetUp() override { live_before_ = g_raw_stats.live_bytes; }
  void TearDown() override {
    // The pools go first, since their chunks count as live bytes and would otherwise be reported
    // as leaks.
    for (minimem_buffer* pool : pools_) mm_destroy(pool);
    EXPECT_EQ(g_raw_stats.live_bytes, live_before_) << "raw blocks leaked";
  }
  minimem_buffer* Create(size_t chunk, size_t waste) {
    // Recorded at once, so that TearDown frees the pool even when a failed ASSERT ends the test
    // early.
    pools_.push_back(mm_create(chunk, waste));
    return pools_.back();
  }
  // Uses up the current chunk until |left| bytes remain.
  static void LeaveFree(minimem_buffer* pool, size_t left) {
    // Guards the unsigned subtraction below, which would wrap to a huge request. A failed ASSERT
    // leaves only this helper; the calling test goes on.
    ASSERT_GE(pool->free, left);
    mm_alloc(pool, pool->free - left);
    ASSERT_EQ(pool->free, left);
  }

  int64_t live_before_ = 0;
  std::vector<minimem_buffer*> pools_;
};

TEST_F(PoolTest, CreateLaysTheHeaderBehindTheFirstLink) {
  int64_t live = g_raw_stats.live_bytes;
  minimem_buffer* pool = Create(1024, 100);
  char* chunk = static_cast<char*>(pool->head);
  // The chunk is charged in full: of the 1024 bytes, kHeaderSpace are not available to callers.
  EXPECT_EQ(g_raw_stats.live_bytes - live, 1024);
  EXPECT_EQ(reinterpret_cast<char*>(pool), chunk + kLink);
  // A null link marks the oldest block, where a walk along the chain ends.
  EXPECT_EQ(*static_cast<void**>(pool->head), nullptr);
  EXPECT_EQ(pool->current, chunk + kHeaderSpace);
  EXPECT_EQ(pool->chunk_size, 1024u);
  EXPECT_EQ(pool->free, 1024 - kHeaderSpace);
  EXPECT_EQ(pool->waste, 100u);
}

// The suffix DeathTest makes GoogleTest run this suite ahead of the ordinary ones. 1023 is one
// byte below the limit; other tests create pools of exactly 1024.
TEST(PoolDeathTest, ChunkBelowMinimumIsFatal) {
  EXPECT_EXIT(FATAL_TO_STDERR(mm_create(1023, 0)), ::testing::ExitedWithCode(1),
              "ERROR: Minimum size for minimem_buffer is 1024");
}

TEST(PoolDeathTest, UnobtainableBlockIsFatal) {
  EXPECT_EXIT(FATAL_TO_STDERR(RawAlloc(SIZE_MAX - 4)), ::testing::ExitedWithCode(1),
              "ERROR: Can't allocate -?[0-9]+ bytes of memory");
}

TEST_F(PoolTest, AllocationsArePackedBackToBack) {
  minimem_buffer* pool = Create(16384, 1024);
  char* a = static_cast<char*>(mm_alloc(pool, 3));
  char* b = static_cast<char*>(mm_alloc(pool, 5));
  char* c = mm_strdup(pool, "xyz");
  // Copied by length: the leading zero byte would end a string copy at once.
  char* d = static_cast<char*>(mm_alloc_copy(pool, "\0\1\2", 3));
  EXPECT_EQ(b, a + 3);
  EXPECT_EQ(c, b + 5);
  EXPECT_STREQ(c, "xyz");
  EXPECT_EQ(d, c + 4);
  EXPECT_EQ(memcmp(d, "\0\1\2", 3), 0);
  // 3 + 5 + 4 + 3 = 15. The string pays for its terminator, and nothing is lost to padding.
  EXPECT_EQ(pool->free, 16384 - kHeaderSpace - 15);
}

TEST_F(PoolTest, RequestOfExactlyFreeBytesUsesTheCurrentChunk) {
  minimem_buffer* pool = Create(4096, 1024);
  void* head = pool->head;
  char* current = pool->current;
  // The boundary case: a request equal to the free count still fits, and the used-up chunk stays
  // at the head until something more is asked for.
  EXPECT_EQ(mm_alloc(pool, pool->free), current);
  EXPECT_EQ(pool->free, 0u);
  EXPECT_EQ(pool->head, head);
}

TEST_F(PoolTest, LargeRestKeepsTheChunkAndTakesADedicatedBlock) {
  minimem_buffer* pool = Create(4096, 1024);
  // 2000 is above the waste limit of 1024, so this rest is worth keeping when the next request
  // does not fit.
  LeaveFree(pool, 2000);
  void* old_head = pool->head;
  char* current = pool->current;
  int64_t live = g_raw_stats.live_bytes;

  char* big = static_cast<char*>(mm_alloc(pool, 3000));
  EXPECT_EQ(g_raw_stats.live_bytes - live, static_cast<int32_t>(3000 + kLink));
  EXPECT_EQ(big, static_cast<char*>(pool->head) + kLink);
  // The new block is linked in front, so head is the newest block and not necessarily the one that
  // current points into.
  EXPECT_EQ(*static_cast<void**>(pool->head), old_head);
  EXPECT_EQ(pool->current, current);
  EXPECT_EQ(pool->free, 2000u);
  // The chunk's rest still serves small requests.
  EXPECT_EQ(mm_alloc(pool, 10), current);
}

TEST_F(PoolTest, SmallRestIsAbandonedForAFreshChunk) {
  minimem_buffer* pool = Create(4096, 1024);
  // 500 is below the waste limit of 1024, and 3000 plus the link fits a chunk, so the rest is
  // given up.
  LeaveFree(pool, 500);
  void* old_head = pool->head;
  int64_t live = g_raw_stats.live_bytes;

  char* p = static_cast<char*>(mm_alloc(pool, 3000));
  EXPECT_EQ(g_raw_stats.live_bytes - live, 4096);
  EXPECT_EQ(*static_cast<void**>(pool->head), old_head);
  EXPECT_EQ(p, static_cast<char*>(pool->head) + kLink);
  EXPECT_EQ(pool->current, p + 3000);
  // With 8-byte pointers 4096 - 8 - 3000 = 1088 bytes remain; there is no pool header in a later
  // chunk.
  EXPECT_EQ(pool->free, 4096 - kLink - 3000);
}

TEST_F(PoolTest, RequestBeyondAChunkAlwaysGetsItsOwnBlock) {
  minimem_buffer* pool = Create(4096, 1024);
  LeaveFree(pool, 100);  // a small rest that would otherwise be abandoned
  char* current = pool->current;
  int64_t live = g_raw_stats.live_bytes;
  // n plus the link just exceeds the chunk.
  mm_alloc(pool, 4096 - kLink + 1);
  // With 8-byte pointers the request is 4089, and 4089 + 8 = 4097 is more than a chunk. The block
  // gets exactly that size, and the small rest survives.
  EXPECT_EQ(g_raw_stats.live_bytes - live, 4097);
  EXPECT_EQ(pool->current, current);
  EXPECT_EQ(pool->free, 100u);
  // n plus the link exactly fills a chunk: a fresh chunk.
  mm_alloc(pool, 4096 - kLink);
  // 4088 + 8 = 4096 still counts as fitting. The rest of 100 is abandoned, and the request uses
  // the new chunk to its last byte.
  EXPECT_EQ(pool->free, 0u);
}

TEST_F(PoolTest, DestroyReturnsEveryBlock) {
  int64_t live = g_raw_stats.live_bytes;
  // Made without Create, because this test destroys the pool itself and TearDown would free it a
  // second time.
  minimem_buffer* pool = mm_create(2048, 256);
  // Sizes jump about below 700 and begin with a request of 0 bytes, so chunks are left with rests
  // of many lengths.
  for (int i = 0; i < 200; i++) mm_alloc(pool, static_cast<size_t>(i * 13 % 700));
  mm_alloc(pool, 100000);
  EXPECT_GT(g_raw_stats.live_bytes, live + 100000);
  mm_destroy(pool);
  EXPECT_EQ(g_raw_stats.live_bytes, live);
}

TEST_F(PoolTest, AlignedAllocationCountsItsPadding) {
  minimem_buffer* pool = Create(4096, 1024);
  // One byte puts current on an odd address, so the aligned request has to pad.
  mm_alloc(pool, 1);
  size_t free_before = pool->free;
  char* current = pool->current;
  char* p = static_cast<char*>(mm_alloc_aligned(pool, 24));
  EXPECT_TRUE(IsAligned(p));
  EXPECT_GE(p, current);
  EXPECT_LT(p, current + kAlign);
  EXPECT_EQ(pool->current, p + 24);
  // The gap is charged like payload: p - current bytes of padding plus the 24 asked for.
  EXPECT_EQ(pool->free, free_before - static_cast<size_t>(p - current) - 24);
  // Aligned also in a fresh chunk and in a dedicated block.
  LeaveFree(pool, 10);
  // The 10 bytes left cannot hold 100 and are below the waste limit, so this opens a new chunk,
  // whose link may itself need padding behind it.
  char* fresh = static_cast<char*>(mm_alloc_aligned(pool, 100));
  EXPECT_TRUE(IsAligned(fresh));
  EXPECT_EQ(pool->current, fresh + 100);
  char* dedicated = static_cast<char*>(mm_alloc_aligned(pool, 5000));
  EXPECT_TRUE(IsAligned(dedicated));
  memset(dedicated, 1, 5000);  // the whole block is ours (sanitizers check)
  // 5000 is more than a chunk, so the block stands alone and small requests continue behind
  // |fresh|.
  EXPECT_EQ(pool->current, fresh + 100);
}

TEST_F(PoolTest, DebugDumpListsHeaderAndChainNewestFirst) {
  minimem_buffer* pool = Create(1024, 256);
  // 900 is above the waste limit of 256, so the dedicated block below leaves this chunk current
  // and the dump still shows 900 free.
  LeaveFree(pool, 900);
  mm_alloc(pool, 2000);  // dedicated block of 2008 bytes
  LogCapture capture;
  mm_debug(pool);
  char expected[512];
  void* dedicated = pool->head;
  void* first = *static_cast<void**>(dedicated);
  // The form of %p differs between platforms, so the expected text is built with the same
  // conversion.
  snprintf(expected, sizeof expected,
           "mm_debug (m = %p)\n"
           "Base %p  Current %p  size 1024  free 900  waste 256\n"
           "%p  %d\n"
           "%p  1024\n",
           static_cast<void*>(pool), dedicated, static_cast<void*>(pool->current),
           dedicated, static_cast<int>(2000 + kLink), first);
  EXPECT_EQ(capture.Text(), expected);
}

// Lets a test set the global counters to invented values. A test must free its blocks before
// TearDown, since the restored copy knows nothing of them.
class RawStatsTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = g_raw_stats; }
  void TearDown() override { g_raw_stats = saved_; }
  RawStats saved_;
};

TEST_F(RawStatsTest, BlockBelowTheLowestOnlyMovesTheLowest) {
  // No block known yet: an address is below the maximum, so the first block lowers the lowest
  // address.
  g_raw_stats = {UINTPTR_MAX, 0, 0, nullptr};
  void* block = RawAlloc(100);
  EXPECT_EQ(g_raw_stats.lowest_address, reinterpret_cast<uintptr_t>(block));
  // The end stays at 0 although the block lies above it: one allocation moves one bound at most.
  EXPECT_EQ(g_raw_stats.highest_end, 0u);
  EXPECT_EQ(g_raw_stats.live_bytes, 100);
  RawFree(block);
  EXPECT_EQ(g_raw_stats.live_bytes, 0);
}

TEST_F(RawStatsTest, BlockAboveTheHighestEndMovesTheEnd) {
  // Nothing lies below 0, so the comparison goes on to the end of the range.
  g_raw_stats = {0, 0, 0, nullptr};
  void* block = RawAlloc(100);
  EXPECT_EQ(g_raw_stats.lowest_address, 0u);
  // The end is exclusive: the block's address plus its 100 bytes.
  EXPECT_EQ(g_raw_stats.highest_end, reinterpret_cast<uintptr_t>(block) + 100);
  // A block inside the known range moves neither.
  g_raw_stats.highest_end = UINTPTR_MAX;
  void* inner = RawAlloc(50);
  EXPECT_EQ(g_raw_stats.lowest_address, 0u);
  EXPECT_EQ(g_raw_stats.highest_end, UINTPTR_MAX);
  EXPECT_EQ(g_raw_stats.live_bytes, 150);
  RawFree(inner);
  RawFree(block);
  EXPECT_EQ(g_raw_stats.live_bytes, 0);
}

// Reading a trading file of a gigabyte or more holds the file and a copy:
// the live count passes 2 GB, and the statistics line shows what fits.
TEST_F(RawStatsTest, LiveCountPassesTwoGigabytes) {
  // INT32_MAX - 10 + 100 is INT32_MAX + 90, which needs the 64-bit counter.
  g_raw_stats.live_bytes = INT32_MAX - 10;
  void* block = RawAlloc(100);
  EXPECT_EQ(g_raw_stats.live_bytes, int64_t{INT32_MAX} + 90);
  {
    // The inner scope puts the log back before the block is freed.
    LogCapture capture;
    MemoryStatistics(kLogOnly);
    EXPECT_NE(capture.Text().find("  2147483647\n"), std::string::npos) << capture.Text();
  }
  RawFree(block);
  // Only the printed number is capped. The counter stayed exact, so subtracting 100 returns to the
  // start value.
  EXPECT_EQ(g_raw_stats.live_bytes, INT32_MAX - 10);
}

TEST_F(RawStatsTest, ResizeKeepsTheBytesAndTheLiveCount) {
  g_raw_stats.live_bytes = 0;
  // Resizing null acts as an allocation and counts all 8 bytes.
  char* block = static_cast<char*>(RawResize(nullptr, 8));
  EXPECT_EQ(g_raw_stats.live_bytes, 8);
  memcpy(block, "abcdefgh", 8);
  block = static_cast<char*>(RawResize(block, 20000));
  // The count moves by the difference, here 20000 - 8, and not by the whole new size.
  EXPECT_EQ(g_raw_stats.live_bytes, 20000);
  EXPECT_EQ(memcmp(block, "abcdefgh", 8), 0);
  memset(block + 8, 'z', 20000 - 8);
  block = static_cast<char*>(RawResize(block, 4));
  EXPECT_EQ(g_raw_stats.live_bytes, 4);
  EXPECT_EQ(memcmp(block, "abcd", 4), 0);
  RawFree(block);
  EXPECT_EQ(g_raw_stats.live_bytes, 0);
}

TEST_F(RawStatsTest, StatisticsLine) {
  struct Case {
    RawStats stats;
    const char* line;
  };
  // The first number is highest_end - lowest_address held between 0 and INT32_MAX, as in 5096 -
  // 1000 = 4096. The second is the live count, which may be negative.
  const Case cases[] = {
      {{1000, 5096, 42, nullptr}, "Memory used: 4096  42\n"},
      {{UINTPTR_MAX, 0, 0, nullptr}, "Memory used: 0  0\n"},   // nothing spans yet
      {{5000, 4000, -3, nullptr}, "Memory used: 0  -3\n"},      // end below the lowest
      {{0, UINTPTR_MAX, 7, nullptr}, "Memory used: 2147483647  7\n"},  // capped
  };
  for (const Case& c : cases) {
    LogCapture capture;
    // The invented counters are in place only around the call and are gone before the text is
    // compared.
    g_raw_stats = c.stats;
    MemoryStatistics(kLogOnly);
    g_raw_stats = saved_;
    EXPECT_EQ(capture.Text(), c.line);
  }
}

class StringListTest : public PoolTest {
 protected:
  void SetUp() override {
    // The base class must note live_before_ before the pool exists. Otherwise the pool would be
    // part of the baseline, and destroying it would look like a mismatch.
    PoolTest::SetUp();
    pool_ = Create(16384, 1024);
  }
  minimem_buffer* pool_ = nullptr;
};

TEST_F(StringListTest, CreateStartsEmptyWithAlignedParts) {
  StringList* list = StringList::Create(pool_, 4);
  EXPECT_TRUE(IsAligned(list));
  EXPECT_TRUE(IsAligned(list->items));
  EXPECT_EQ(list->count, 0);
  EXPECT_EQ(list->capacity, 4);
  EXPECT_EQ(list->pool, pool_);
  // Spare storage comes from outgrown arrays, and a new list has none.
  EXPECT_EQ(list->storage_left, 0u);
}

TEST_F(StringListTest, GrowthFollowsOneAndAHalf) {
  StringList* list = StringList::Create(pool_, 4);
  std::vector<int> capacities;
  for (int i = 0; i < 28; i++) {
    StringList::Add(list, "x");
    if (capacities.empty() || capacities.back() != list->capacity) {
      capacities.push_back(list->capacity);
    }
  }
  // Each step adds half, rounded down: 9 + 4 = 13, 13 + 6 = 19, 19 + 9 = 28. The 28th entry just
  // fits, so no further growth follows.
  EXPECT_EQ(capacities, (std::vector<int>{4, 6, 9, 13, 19, 28}));
  EXPECT_EQ(list->count, 28);
  EXPECT_TRUE(IsAligned(list->items));
}

TEST_F(StringListTest, OutgrownArrayStoresLaterEntries) {
  // 32 bytes with 8-byte pointers.
  const size_t array_bytes = 4 * sizeof(char*);
  std::string fits(array_bytes - 1, 'f');  // with its terminator: exactly fits
  for (bool longer : {false, true}) {
    StringList* list = StringList::Create(pool_, 4);
    for (const char* s : {"a", "b", "c", "d"}) StringList::Add(list, s);
    // Noted before the fifth entry, which moves the pointers to a larger array and turns this one
    // into text storage.
    char* old_items = reinterpret_cast<char*>(list->items);
    std::string text = longer ? fits + "g" : fits;
    char* fifth = StringList::Add(list, text.c_str());
    EXPECT_EQ(list->capacity, 6);
    EXPECT_STREQ(fifth, text.c_str());
    EXPECT_STREQ(list->items[0], "a");
    EXPECT_STREQ(list->items[3], "d");
    EXPECT_EQ(list->items[4], fifth);
    if (longer) {
      EXPECT_NE(fifth, old_items);
      // One byte too long for the old array, the text goes elsewhere, and the array stays whole
      // for shorter entries to come.
      EXPECT_EQ(list->storage, old_items);
      EXPECT_EQ(list->storage_left, array_bytes);
    } else {
      EXPECT_EQ(fifth, old_items);
      // 31 characters and the terminator use up all 32 bytes.
      EXPECT_EQ(list->storage_left, 0u);
    }
  }
}

TEST_F(StringListTest, StorageIsPackedAndEntriesNeverMove) {
  StringList* list = StringList::Create(pool_, 4);
  for (int i = 0; i < 4; i++) StringList::Add(list, "0123456789");
  char* a = StringList::AddBytes(list, "\x01", 1);  // into the old array
  char* b = StringList::AddBytes(list, "xy", 2);
  // AddBytes stores no terminator, so the second entry begins directly behind the single byte of
  // the first.
  EXPECT_EQ(b, a + 1);

  std::vector<char*> stored;
  std::vector<std::string> texts;
  StringList* big = StringList::Create(pool_, 4);
  for (int i = 0; i < 5000; i++) {
    texts.push_back("entry " + std::to_string(i * 7919));
    stored.push_back(StringList::Add(big, texts.back().c_str()));
  }
  ASSERT_EQ(big->count, 5000);
  for (int i = 0; i < 5000; i++) {
    // The same pointer, not just the same text: growth moves the array of pointers, while the
    // entries stay where callers may still refer to them.
    EXPECT_EQ(big->items[i], stored[i]);
    EXPECT_EQ(texts[i], stored[i]);
  }
}

TEST_F(StringListTest, RecordsAreAlignedWhereverTheyAreStored) {
  struct Record {
    double value;
    void* link;
    int32_t number;
  };
  StringList* list = StringList::Create(pool_, 4);
  StringList::Add(list, "odd");  // leaves the pool unaligned
  std::vector<char*> stored;
  std::vector<std::pair<char*, size_t>> outgrown;  // old items arrays
  for (int i = 0; i < 40; i++) {
    Record r = {i * 0.5, &r, i};
    // Noted before the add, which may replace the array. A changed pointer afterwards means that
    // these bytes have become storage.
    char** items = list->items;
    size_t items_bytes = sizeof(char*) * static_cast<size_t>(list->capacity);
    char* copy = StringList::AddRecord(list, &r, sizeof r);
    if (list->items != items) outgrown.emplace_back(reinterpret_cast<char*>(items), items_bytes);
    EXPECT_TRUE(IsAligned(copy)) << i;
    stored.push_back(copy);
    // "x" takes two bytes with its terminator, so the next record must be padded to its alignment.
    if (i % 3 == 0) StringList::Add(list, "x");  // unaligned storage rest
  }
  bool reused_storage = false;
  for (int i = 0; i < 40; i++) {
    const Record* r = reinterpret_cast<const Record*>(stored[i]);
    EXPECT_EQ(r->number, i);
    EXPECT_EQ(r->value, i * 0.5);
    // Compares each pair once: one record must end before the other begins.
    for (int j = 0; j < i; j++) {
      EXPECT_TRUE(stored[j] + sizeof(Record) <= stored[i] ||
                  stored[i] + sizeof(Record) <= stored[j]);
    }
    for (const auto& array : outgrown) {
      if (stored[i] >= array.first &&
          stored[i] + sizeof(Record) <= array.first + array.second) {
        reused_storage = true;
      }
    }
  }
  // The outgrown arrays are large enough to hold some of the records.
  EXPECT_TRUE(reused_storage);
}

TEST_F(PoolTest, BitSetSizesAndBitOrder) {
  minimem_buffer* pool = Create(4096, 256);
  struct Case {
    int bits;
    size_t bytes;
  };
  // The size is bits / 8 rounded up, with a minimum of one byte: 9 bits take 2, 17 take 3, and 0
  // bits still take 1.
  for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{8, 1}, Case{9, 2}, Case{16, 2},
                        Case{17, 3}}) {
    char* before = pool->current;
    unsigned char* set = BitSet::Create(pool, c.bits);
    // Sets are packed without padding, so the advance of current is exactly their size.
    EXPECT_EQ(static_cast<size_t>(pool->current - before), c.bytes) << c.bits;
    for (size_t i = 0; i < c.bytes; i++) EXPECT_EQ(set[i], 0) << c.bits;
  }
  unsigned char* set = BitSet::Create(pool, 24);
  BitSet::Set(set, 0);
  BitSet::Set(set, 9);
  BitSet::Set(set, 23);
  // Bit n lies in byte n / 8 under the mask 1 << (n % 8): 9 gives 0x02 in byte 1, and 23 gives
  // 0x80 in byte 2.
  EXPECT_EQ(set[0], 0x01);
  EXPECT_EQ(set[1], 0x02);
  EXPECT_EQ(set[2], 0x80);
  EXPECT_EQ(BitSet::Test(set, 9), 1);
  EXPECT_EQ(BitSet::Test(set, 8), 0);
  BitSet::Clear(set, 9);
  BitSet::Clear(set, 10);  // clearing a clear bit changes nothing
  EXPECT_EQ(BitSet::Test(set, 9), 0);
  EXPECT_EQ(set[1], 0x00);
  EXPECT_EQ(BitSet::Test(set, 23), 1);
}

TEST(CompareInt32Test, AscendingOrder) {
  struct Case {
    int32_t a, b;
    int expected;
  };
  // The extreme pairs rule out a comparison by subtraction: INT32_MIN - INT32_MAX overflows.
  const Case cases[] = {
      {5, 5, 0},        {1, 2, -1},   {2, 1, 1},
      {INT32_MIN, INT32_MAX, -1},     {INT32_MAX, INT32_MIN, 1},
      {-1, 0, -1},      {0, -1, 1},   {INT32_MIN, INT32_MIN, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareInt32(c.a, c.b), c.expected) << c.a << " vs " << c.b;
  }
}

}  // namespace
