/*
 * Checks how the picture index is built and searched, from the order of the picture tables to slot
 * placement, lookups, hashes and same-target lists. A test fills collections through the fixture,
 * may set a small overflow or the debug flag, and then calls BuildPictureIndex, which works on
 * g_db and leaves its result in g_index. The tests then look at slots, lookup results or the
 * caught log text. Two tests compare the whole size table, slot by slot, with one built by a
 * simple reference walk. Pointers are compared rather than contents, so an entry with equal fields
 * in the wrong place still fails.
 */
#include "database/index.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "tests/unit/test_support.h"

namespace {

// Gives each test its own collection table inside the fixture object, which gtest destroys only
// after TearDown, so g_db.collections stays valid while the globals are taken down.
class IndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUpGlobals();
    g_db.collections = table_;
    messages_.Start();
  }
  void TearDown() override {
    messages_.Stop();
    TearDownGlobals();
  }

  // A collection of entries "name:size" (description "?").
  Collection* Add(const char* target, std::vector<std::pair<std::string, uint32_t>> entries) {
    Collection* c = NewCollection();
    c->name = mm_strdup(g_pool, target);
    c->target_dir = mm_strdup(g_pool, target);
    c->number = g_db.collection_count;
    // One entry more than needed is requested, so an empty list still asks for a non-zero size.
    c->pictures = static_cast<PictureEntry*>(
        mm_alloc_aligned(g_pool, sizeof(PictureEntry) * (entries.size() + 1)));
    for (size_t i = 0; i < entries.size(); i++) {
      PictureEntry& e = c->pictures[i];
      e.size = entries[i].second;
      e.crc = 0;
      e.file_name = mm_strdup(g_pool, entries[i].first.c_str());
      // Entries share this literal. A test that needs another description replaces the pointer and
      // must not write through it.
      e.description = const_cast<char*>("?");
      e.collection = static_cast<uint16_t>(c->number);
    }
    c->picture_count = static_cast<int32_t>(entries.size());
    // The collection's number equals its position here, because both come from the count before it
    // is raised. Nothing checks the bound: a test may add at most eight collections.
    table_[g_db.collection_count++] = c;
    g_db.total_pictures += c->picture_count;
    return c;
  }

  std::string Log() { return messages_.Peek(); }

  // Every entry met walking the size table from the lookup's slot.
  std::vector<PictureEntry*> SizeRun(uint32_t size) {
    std::vector<PictureEntry*> run;
    int64_t slot = PictureIndex::FindBySize(size);
    // Testing slot >= 0 before the table access covers a failed lookup, which gives -1. Runs of
    // different sizes can merge, so the walk passes over other sizes and stops only at an empty
    // slot.
    for (int64_t i = slot; slot >= 0 && g_index.size_table[i]; i++) {
      if (g_index.size_table[i]->size == size) run.push_back(g_index.size_table[i]);
    }
    return run;
  }

  Collection* table_[8];
  MessageCatcher messages_;
};

TEST_F(IndexTest, SortsOutOfOrderTablesInPlace) {
  Collection* c = Add("/t/a", {{"b.jpg", 1}, {"A.jpg", 2}, {"a_b.jpg", 3}, {"a b.jpg", 4}});
  // "a_b.jpg" and "a b.jpg" fold to the same name, so the description has to decide between them.
  c->pictures[2].description = const_cast<char*>("z");
  PictureEntry* before = c->pictures;
  BuildPictureIndex();
  EXPECT_EQ(c->pictures, before);  // the table itself never moves
  EXPECT_STREQ(c->pictures[0].file_name, "A.jpg");
  EXPECT_STREQ(c->pictures[1].file_name, "a b.jpg");  // "?" before "z"
  EXPECT_STREQ(c->pictures[2].file_name, "a_b.jpg");
  EXPECT_STREQ(c->pictures[3].file_name, "b.jpg");
  EXPECT_EQ(Log(),
            "Sorting images...\nHashtable for size...\nHashtable for name...\n"
            "Index done\nSorting images finished\n");
}

TEST_F(IndexTest, TablesInOrderAreLeftAlone) {
  // Entries equal in name and description are in order as they stand; a
  // sort (which need not keep equal entries in place) must not run.
  std::vector<std::pair<std::string, uint32_t>> same;
  // Each size records the entry's original position, so a reordering among these 200 equal names
  // shows up below.
  for (uint32_t i = 1; i <= 200; i++) same.push_back({i % 2 ? "a.jpg" : "A.JPG", i});
  Collection* c = Add("/t/a", same);
  BuildPictureIndex();
  for (uint32_t i = 0; i < 200; i++) EXPECT_EQ(c->pictures[i].size, i + 1);
}

TEST_F(IndexTest, EqualSizesInTwoCollectionsAreBothFound) {
  Collection* a = Add("/t/a", {{"x.jpg", 500}, {"y.jpg", 600}});
  Collection* b = Add("/t/b", {{"z.jpg", 500}});
  BuildPictureIndex();
  std::vector<PictureEntry*> run = SizeRun(500);
  ASSERT_EQ(run.size(), 2u);
  // Collections are entered in order, so the entry of the first one stands earlier in the run.
  EXPECT_EQ(run[0], &a->pictures[0]);
  EXPECT_EQ(run[1], &b->pictures[0]);
  EXPECT_EQ(PictureIndex::FindBySize(501), -1);
  // Every slot points into a picture table.
  for (uint32_t i = 0; i < g_index.size_slots; i++) {
    PictureEntry* e = g_index.size_table[i];
    bool inside = (e >= a->pictures && e < a->pictures + 2) || e == b->pictures;
    EXPECT_TRUE(e == nullptr || inside);
  }
}

TEST_F(IndexTest, RunsNearTheEndGoIntoTheOverflowWithoutWrapAround) {
  // Six entries: the size table has nine home positions.  Three sizes
  // with the last home position, and three others.
  const uint32_t n = 9;
  std::vector<uint32_t> last, other;
  for (uint32_t s = 1; last.size() < 3 || other.size() < 3; s++) {
    // Sizes with home position 0 are left out of the others, so slot 0 can only be filled if a run
    // from position 8 wraps around.
    if (SizeHash(s, n) == n - 1) {
      if (last.size() < 3) last.push_back(s);
    } else if (SizeHash(s, n) != 0 && other.size() < 3) {
      other.push_back(s);
    }
  }
  Add("/t/a", {{"a.jpg", last[0]}, {"b.jpg", last[1]}, {"c.jpg", last[2]},
               {"d.jpg", other[0]}, {"e.jpg", other[1]}, {"f.jpg", other[2]}});
  BuildPictureIndex();
  ASSERT_EQ(g_index.size_length, n);
  // The three colliding sizes come first by name and are placed first: slots 8, 9 and 10, the last
  // two already in the overflow.
  EXPECT_EQ(g_index.size_table[n - 1]->size, last[0]);
  EXPECT_EQ(g_index.size_table[n]->size, last[1]);
  EXPECT_EQ(g_index.size_table[n + 1]->size, last[2]);
  EXPECT_EQ(g_index.size_table[0], nullptr);
  for (uint32_t s : last) EXPECT_EQ(SizeRun(s).size(), 1u);
  for (uint32_t s : other) EXPECT_EQ(SizeRun(s).size(), 1u);
}

TEST_F(IndexTest, LongRunGrowsTheTableAndDoublesTheOverflow) {
  // Growth comes when the distance reaches overflow - 2: at 6 the overflow goes from 8 to 16, at
  // 14 to 32. The next step would need distance 30, but 20 equal sizes reach only 19.
  g_index.overflow = 8;
  std::vector<std::pair<std::string, uint32_t>> entries;
  for (int i = 0; i < 20; i++) entries.push_back({"p" + std::to_string(i) + ".jpg", 777});
  Collection* c = Add("/t/a", entries);
  // Brings out the probe statistics checked at the end; the exact log in the sorting test, run
  // without it, has no such lines.
  g_settings.debug = 1;
  BuildPictureIndex();
  // A run of 20 passes distances 6 and 14: the overflow grew twice.
  EXPECT_EQ(g_index.overflow, 32u);
  EXPECT_EQ(g_index.size_slots, 30u + 32u);
  EXPECT_EQ(g_index.size_max_probe, 19);
  EXPECT_GE(g_index.name_slots, 30u + 32u);  // built with the doubled overflow
  EXPECT_EQ(SizeRun(777).size(), 20u);
  for (int i = 0; i < 20; i++) {
    // Names are read back after the build, so the check holds even if the entries were reordered.
    int64_t slot = PictureIndex::FindByName(c->pictures[i].file_name);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(g_index.name_table[slot], &c->pictures[i]);
  }
  // Sum of distances 0..19 = 190 over 20 pictures.
  EXPECT_NE(Log().find("Hashsizeskip: max 19  avg 9.50\n"), std::string::npos) << Log();
  EXPECT_NE(Log().find("Average hash search: "), std::string::npos);
}

// The size table as the plain walk builds it: from the home slot to the
// first empty one, growing when the distance reaches overflow - 2.
std::vector<PictureEntry*> PlainSizeWalk(uint32_t v) {
  // Rounded down, as in the build: 6 pictures give 9 home positions, 700 give 1050.
  uint32_t n = g_db.total_pictures * 3 / 2;
  std::vector<PictureEntry*> expected(n + v, nullptr);
  for (int i = 0; i < g_db.collection_count; i++) {
    Collection* c = g_db.collections[i];
    for (int j = 0; j < c->picture_count; j++) {
      uint32_t h = SizeHash(c->pictures[j].size, n);
      uint32_t d = 0;
      while (expected[h + d]) {
        if (d == v - 2) {
          // Growing only adds slots at the end. The home positions depend on n alone, so entries
          // already placed stay where they are. With h at most n - 1 and d at most v - 2, the last
          // two slots remain empty.
          expected.resize(n + 2 * v, nullptr);
          v *= 2;
        }
        d++;
      }
      expected[h + d] = &c->pictures[j];
    }
  }
  return expected;
}

TEST_F(IndexTest, PlacementEqualsAPlainLinearWalk) {
  // Heavy collisions (few sizes, runs far longer than the short-run walk)
  // and a small overflow that must grow several times.
  unsigned int seed = 7;
  std::vector<std::pair<std::string, uint32_t>> a, b;
  for (int i = 0; i < 700; i++) {
    // About four in five entries get one of only six sizes, which makes runs of roughly ninety or
    // more. The fixed seed repeats the same data on each run.
    uint32_t size = rand_r(&seed) % 5 == 0 ? 1 + rand_r(&seed) % 2000 : 1 + rand_r(&seed) % 6;
    (i % 3 ? a : b).push_back({"n" + std::to_string(i) + ".jpg", size});
  }
  Add("/t/a", a);
  Add("/t/b", b);
  g_index.overflow = 6;
  BuildPictureIndex();

  // Must follow the build, which may sort the picture tables: the walk has to meet the entries in
  // their final order.
  std::vector<PictureEntry*> expected = PlainSizeWalk(6);
  // Stops the test on a mismatch, since the comparison below reads expected.size() slots of the
  // raw table.
  ASSERT_EQ(g_index.size_slots, expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), g_index.size_table));
  for (const auto& e : a) EXPECT_GE(PictureIndex::FindBySize(e.second), 0);
}

TEST_F(IndexTest, LongRunsFarApartStillPlaceLikeThePlainWalk) {
  // Long runs whose home slots lie 65536 apart, so that whatever the
  // build remembers about one run may be overwritten by the other.
  const int kTotal = 80000;
  const uint32_t n = kTotal * 3 / 2;
  std::vector<uint32_t> by_home(n, 0);
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  // The upper bound ends the search if too few pairs turn up; the assertion after the loop then
  // reports it.
  for (uint32_t size = 1; pairs.size() < 20 && size < 5000000; size++) {
    uint32_t h = SizeHash(size, n);
    // Keeps the first size found for each home slot, to be paired with a later size whose home
    // lies 65536 slots higher.
    if (by_home[h] == 0) by_home[h] = size;
    if (h >= 65536 && by_home[h - 65536] != 0 && by_home[h - 65536] != size &&
        pairs.size() < 20 && (pairs.empty() || pairs.back().second != size))
      pairs.push_back({by_home[h - 65536], size});
  }
  ASSERT_EQ(pairs.size(), 20u);
  std::vector<uint32_t> sizes;
  // Each round adds both sizes of every pair in turn, so the two runs grow alternately: 500 rounds
  // of 20 pairs make 20000 entries.
  for (int round = 0; round < 500; round++) {
    for (const auto& p : pairs) {
      sizes.push_back(p.first);
      sizes.push_back(p.second);
    }
  }
  unsigned int seed = 11;
  // The remaining 60000 sizes start at 5000000, above every size the search could pick, so they
  // never repeat a paired size.
  while (sizes.size() < static_cast<size_t>(kTotal))
    sizes.push_back(5000000 + rand_r(&seed) % 100000000);
  // Names in order, so that the table is taken as it stands.
  std::vector<std::pair<std::string, uint32_t>> entries;
  char name[32];
  for (size_t i = 0; i < sizes.size(); i++) {
    // Zero padding to six digits makes text order equal number order for all 80000 names.
    snprintf(name, sizeof name, "n%06zu.jpg", i);
    entries.push_back({name, sizes[i]});
  }
  Add("/t/a", entries);
  BuildPictureIndex();

  // The overflow is not set here, so the reference walk starts from the default of 1000.
  std::vector<PictureEntry*> expected = PlainSizeWalk(1000);
  ASSERT_EQ(g_index.size_slots, expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), g_index.size_table));
}

TEST_F(IndexTest, NameHashFoldsCaseAccentsAndSpaces) {
  // Length 1 forces every hash to 0, and 4000000000 exceeds the signed 32-bit range, where signed
  // arithmetic would go wrong.
  for (uint32_t n : {1u, 7u, 1000u, 4000000000u}) {
    EXPECT_EQ(NameHash("Sunset.jpg", n), NameHash("SUNSET.JPG", n));
    EXPECT_EQ(NameHash("sun set.jpg", n), NameHash("sun_set.jpg", n));
    // A lone 0x94 byte is not valid UTF-8, yet it has to fold to a plain "o".
    EXPECT_EQ(NameHash("f\x94o.jpg", n), NameHash("foo.jpg", n));
    // Decomposed and composed spellings, with an accent folded and without.
    EXPECT_EQ(NameHash("cafe\xCC\x81.jpg", n), NameHash("caf\xC3\xA9.jpg", n));
    EXPECT_EQ(NameHash("\xE3\x82\xAB\xE3\x82\x99.jpg", n), NameHash("\xE3\x82\xAC.jpg", n));
    EXPECT_LT(NameHash("x", n), n);
  }
  // Pins the formula: the CRC-32 of the folded name, modulo the length. This name is already
  // folded, so its 10 bytes go in unchanged.
  EXPECT_EQ(NameHash("sunset.jpg", 1000), Crc32("sunset.jpg", 10) % 1000);
  // All 2000 bytes must count; a hash over a shortened copy would differ.
  std::string long_name(2000, 'A');
  EXPECT_EQ(NameHash(long_name.c_str(), 97),
            Crc32(std::string(2000, 'a').data(), 2000) % 97);
}

TEST_F(IndexTest, LookupByNameAppendsTheDefaultExtension) {
  Add("/t/a", {{"PICTURE.JPG", 10}, {"picture.jpeg.jpg", 11}, {"Sun Set.jpg", 12}});
  BuildPictureIndex();
  auto found = [](const char* name) -> std::string {
    int64_t slot = PictureIndex::FindByName(name);
    return slot < 0 ? "" : g_index.name_table[slot]->file_name;
  };
  EXPECT_EQ(found("picture"), "PICTURE.JPG");
  EXPECT_EQ(found("Picture.jpg"), "PICTURE.JPG");
  // "jpeg" has four letters and does not count as an extension, so the name searched for is
  // "picture.jpeg.jpg".
  EXPECT_EQ(found("picture.jpeg"), "picture.jpeg.jpg");
  EXPECT_EQ(found("sun_set.JPG"), "Sun Set.jpg");
  EXPECT_EQ(found("other.jpg"), "");
  // An overlong name without an extension must simply miss.
  EXPECT_EQ(found(std::string(300, 'x').c_str()), "");
}

TEST_F(IndexTest, SameTargetLists) {
  Add("/Pics/Sun", {{"a.jpg", 1}});
  Add("/t/alone", {{"b.jpg", 2}});
  Add("/pics/sun", {{"c.jpg", 3}});
  BuildPictureIndex();
  for (int i : {0, 2}) {
    // The two targets differ only in case, so both collections get the list 0, 2, closed by -1.
    const int32_t* list = g_db.collections[i]->same_target;
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list[0], 0);
    EXPECT_EQ(list[1], 2);
    EXPECT_EQ(list[2], -1);
  }
  // Collections of one group share a single list, and one that stands alone points to the common
  // empty list.
  EXPECT_EQ(g_db.collections[0]->same_target, g_db.collections[2]->same_target);
  EXPECT_EQ(g_db.collections[1]->same_target, g_empty_same_target);
  EXPECT_NE(Log().find("Same target path /Pics/Sun for 2 collections:\n"
                       "   /Pics/Sun\n   /pics/sun\n"),
            std::string::npos)
      << Log();
}

TEST_F(IndexTest, NoEntriesAtAll) {
  Add("/t/empty", {});
  g_settings.debug = 1;
  BuildPictureIndex();
  EXPECT_EQ(g_index.size_length, 0u);
  EXPECT_EQ(g_index.name_length, 0u);
  // With no pictures the length is 0, where a plain modulo would divide by zero; the lookups must
  // also miss without touching a slot.
  EXPECT_EQ(SizeHash(1234, 0), 0u);
  EXPECT_EQ(NameHash("a.jpg", 0), 0u);
  EXPECT_EQ(PictureIndex::FindBySize(1234), -1);
  EXPECT_EQ(PictureIndex::FindByName("a.jpg"), -1);
  // The averages must print as 0.00 although there are no pictures to divide by.
  EXPECT_NE(Log().find("Hashsizeskip: max 0  avg 0.00\nAverage hash search: 0.00\n"),
            std::string::npos)
      << Log();
  EXPECT_EQ(g_db.collections[0]->same_target, g_empty_same_target);
}

TEST_F(IndexTest, SizeHashStaysBelowTheLength) {
  for (uint32_t n : {1u, 2u, 3u, 1500u, 1500000u}) {
    // Includes 0 and sizes from 2147483648 up, which would turn negative in signed 32-bit
    // arithmetic.
    for (uint32_t s : {0u, 1u, 1234u, 2147483648u, 4294967295u}) {
      EXPECT_LT(SizeHash(s, n), n);
    }
  }
}

}  // namespace
