#include "sorting/identify.h"

#include "sorting/test_fixture.h"

namespace {

using IdentifyTest = SortingTest;

TEST_F(IdentifyTest, MatchRule) {
  std::string bytes = Picture(1000, 1);
  uint32_t crc = Crc32(bytes.data(), bytes.size());
  AddCollection("C", {{"Sun Set.jpg", bytes}, {"Other.jpg", bytes, true}});
  const PictureEntry* with_crc = &table_[0]->pictures[0];
  const PictureEntry* without_crc = &table_[0]->pictures[1];
  struct Case {
    const PictureEntry* entry;
    uint32_t size;
    uint32_t crc;
    const char* name;
    bool match;
  } cases[] = {
      {with_crc, 1000, crc, "whatever.jpg", true},   // the name plays no part
      {with_crc, 1000, crc ^ 1, "Sun Set.jpg", false},
      {with_crc, 999, crc, "Sun Set.jpg", false},
      {without_crc, 1000, 0x12345678, "OTHER.JPG", true},  // name stands in
      {without_crc, 1000, 0x12345678, "other.jpg", true},
      {without_crc, 1000, 0x12345678, "another.jpg", false},
      {without_crc, 1001, 0x12345678, "other.jpg", false},
      // A file whose CRC happens to be 0 is not every CRC-less entry.
      {without_crc, 1000, 0, "another.jpg", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EntryMatches(c.entry, c.size, c.crc, c.name), c.match)
        << c.entry->file_name << " " << c.size << " " << c.name;
  }
  // Space and underscore fold together.
  EXPECT_TRUE(EntryMatches(&table_[0]->pictures[1], 1000, 1, "Other.jpg"));
  PictureEntry spaced = *with_crc;
  spaced.crc = 0;
  EXPECT_TRUE(EntryMatches(&spaced, 1000, 7, "sun_set.JPG"));
}

TEST_F(IdentifyTest, SourceOverlap) {
  struct Case {
    const char* target;
    const char* source;
    int expected;
  } cases[] = {
      {"/data/PICS/coll", "/data/pics", 0},   // letter case ignored
      {"/data/pics2/coll", "/data/pics", 0},  // a plain substring test
      {"/data/pics/coll", "/data/pics/", 0},  // a trailing separator
      {"/data/pics", "/data/pics", 0},        // the target itself
      {"/data/pics", "/data/pics/new", 0},    // inside the target
      {"/data/pics", "/data/picsnew", -1},
      {"/data/coll", "/data/pics", -1},
      {"relative/coll", "/data/pics", -1},
  };
  for (const Case& c : cases) {
    g_db.collection_count = 0;
    Collection* collection = AddCollection("C", {});
    collection->target_dir = mm_strdup(g_pool, c.target);
    EXPECT_EQ(CheckSourceOverlap(c.source), c.expected) << c.target << " " << c.source;
  }
  Messages();
  // The second collection is the one that overlaps.
  g_db.collection_count = 0;
  AddCollection("A", {})->target_dir = mm_strdup(g_pool, "/x/a");
  AddCollection("B", {})->target_dir = mm_strdup(g_pool, "/y/b");
  EXPECT_EQ(CheckSourceOverlap("/y"), 1);
  EXPECT_EQ(Messages(), "Source/Target overlap: /Y /Y/B\n");
}

// Every spelling of a target directory that exists is caught: links to it
// or to a level above it, "..", doubled and trailing separators, a target
// that does not exist yet below a linked level, and an E-CSV sub-directory
// that is a link into the source.
TEST_F(IdentifyTest, SourceOverlapAsTheFileSystemSeesIt) {
  ASSERT_EQ(system(("mkdir -p '" + Path("real/A/sub") + "' '" + Path("elsewhere/in") + "' '" +
                    Path("E") + "'").c_str()),
            0);
  ASSERT_EQ(symlink(Path("real").c_str(), Path("pics").c_str()), 0);
  ASSERT_EQ(symlink(Path("real/A").c_str(), Path("linkA").c_str()), 0);
  ASSERT_EQ(symlink(Path("elsewhere/in").c_str(), Path("E/1999").c_str()), 0);
  struct Case {
    std::string target;
    std::string source;
    int expected;
  } cases[] = {
      {Path("pics/A"), Path("real/A"), 0},        // the picture root is a link
      {Path("real/A"), Path("linkA"), 0},         // the source is a link
      {Path("real/A"), Path("linkA/sub"), 0},     // below a link
      {Path("pics/A/"), Path("real//A/"), 0},     // separators
      {Path("real/A"), Path("pics/A/sub/.."), 0}, // ".." of a real directory
      {Path("pics/A"), Path("real"), 0},          // the target lies in the source
      {Path("pics/new/B"), Path("real"), 0},      // and does not exist yet
      {Path("pics/A"), Path("elsewhere/in"), -1},
      {Path("pics/new/B"), Path("elsewhere"), -1},
  };
  for (const Case& c : cases) {
    g_db.collection_count = 0;
    AddCollection("C", {})->target_dir = mm_strdup(g_pool, c.target.c_str());
    EXPECT_EQ(CheckSourceOverlap(c.source.c_str()), c.expected) << c.target << " " << c.source;
  }
  g_db.collection_count = 0;
  std::string pic = Picture(100, 1);
  AddCollection("Plain", {{"a.jpg", pic}});
  AddCollection("E", {{"p.jpg", pic, false, "\\1999\\"}, {"q.jpg", pic, false, "\\"}}, true);
  Messages();
  EXPECT_EQ(CheckSourceOverlap(Path("elsewhere/in").c_str()), 1);
  std::string upper = Path("E/1999");
  StrUpper(&upper[0]);
  EXPECT_NE(Messages().find(" " + upper + "\n"), std::string::npos);
  EXPECT_EQ(CheckSourceOverlap(Path("elsewhere").c_str()), 1);
  EXPECT_EQ(CheckSourceOverlap(Path("real").c_str()), -1);
}

}  // namespace
