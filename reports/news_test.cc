// News Agent filters as whole files, their split below the newsreader's
// limit, and the postings check against the missing pictures.
#include "reports/news.h"

#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/unit/test_database.h"

namespace {

class NewsTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    AddCollection("Done", {{"Full.jpg", 5, 0x01, "?", kHave, 0}});
    TestCollectionShape idle;
    idle.make_dir = false;
    idle.inactive = true;
    AddCollection("Quiet", {{"Moon.jpg", 3000, 0x11, "?", kMissing, 0},
                            {"star.jpg", 3100, 0x12, "?", kMissing, 0}},
                  idle);
    AddCollection("Sunset", {{"Sun_Set.jpg", 1000, 0x21, "?", kMissing, 0},
                             {"Dune.jpg", 1500, 0x22, "?", kHave, 0},
                             {"Beach Walk.jpg", 2000, 0x23, "?", kMissing, 0}});
    AddCollection("Twice", {{"BEACH WALK.JPG", 4000, 0x31, "?", kWrongSize, 4001},
                            {"Shell.jpg", 4100, 0x32, "?", kHave, 0}});
    // The counts and totals come from the report run.
    for (int i = 0; i < g_db.collection_count; i++) WriteCollectionReport(i);
    TakeLog();
  }
};

TEST(NewsKeyTest, SpacesGoBeforeUnderscoresBecomeSpaces) {
  const struct {
    const char* text;
    const char* key;
  } kCases[] = {
      {"Sun_Set.jpg", "sun set.jpg"},
      {"Sun Set.jpg", "sunset.jpg"},
      {"  Re: A_B  C.JPG ", "re:a bc.jpg"},
      {"Caf\xe9 (1/2)", "cafe(1/2)"},
      {"", ""},
  };
  for (const auto& c : kCases) {
    char key[64];
    size_t n = NewsKey(key, c.text, strlen(c.text));
    EXPECT_EQ(std::string(key, n), c.key) << c.text;
  }
}

TEST_F(NewsTest, FiltersAsWholeFilesOldOnesDeleted) {
  snprintf(g_settings.news_dir, sizeof g_options.news_dir, "news/");
  MakeFile("news/filterA_ALL_9_part01.txt", "old");
  MakeFile("news/FILTERB_Gone_2.TXT", "old");
  MakeFile("news/keep.txt", "not a filter");
  WriteNewsFilters();
  // Quiet is inactive: only the collections with something missing or
  // wrong, and the count of the ALL files is that of the report totals.
  EXPECT_EQ(Tree("news"),
            "filterA_ALL_3.txt filterA_Sunset_2.txt filterA_Twice_1.txt filterB_ALL_3.txt "
            "filterB_Sunset_2.txt filterB_Twice_1.txt keep.txt");
  EXPECT_EQ(ReadFile("news/filterA_ALL_3.txt"),
            "subject: (\"Sun_Set\" or\n\"Beach Walk\" or\n\"BEACH WALK\")\n");
  EXPECT_EQ(ReadFile("news/filterB_ALL_3.txt"),
            "subject: ((\"Sun_Set\" and 1000) or\n(\"Beach Walk\" and 2000) or\n"
            "(\"BEACH WALK\" and 4000))\n");
  EXPECT_EQ(ReadFile("news/filterA_Sunset_2.txt"),
            "subject: (\"Sun_Set\" or\n\"Beach Walk\")\n");
  EXPECT_EQ(ReadFile("news/filterB_Twice_1.txt"), "subject: ((\"BEACH WALK\" and 4000))\n");
  EXPECT_EQ(TakeLog(), "Writing filters for News Agent...\n");

  // With -rA the inactive collection takes part; nothing selected leaves
  // the two ALL files with an empty filter.
  g_settings.report_all = 1;
  WriteNewsFilters();
  EXPECT_EQ(ReadFile("news/filterA_Quiet_2.txt"), "subject: (\"Moon\" or\n\"star\")\n");
  g_settings.report_all = 0;
  collections_[2]->inactive = collections_[3]->inactive = 1;
  WriteNewsFilters();
  EXPECT_EQ(Tree("news"), "filterA_ALL_3.txt filterB_ALL_3.txt keep.txt");
  EXPECT_EQ(ReadFile("news/filterA_ALL_3.txt"), "subject: ()\n");
  EXPECT_EQ(ReadFile("news/filterB_ALL_3.txt"), "subject: ()\n");
}

// 289 terms of 95 bytes bring the count to 28896.  A last term of 100
// bytes reaches 29000 exactly and still fits; one of 101 would cross it and
// starts part 2 instead.
TEST_F(NewsTest, TermThatWouldCrossTheLimitStartsTheNextPart) {
  const std::string name(93, 'n');
  std::string part1 = "subject: (";
  for (int i = 0; i < 289; i++) part1 += (i ? " or\n\"" : "\"") + name + "\"";
  for (int last : {98, 99}) {
    SCOPED_TRACE(last);
    const std::string tail(last, 't');
    FilterFile filter;
    OpenFilter(&filter, "filterA_ALL_5000.txt");
    for (int i = 0; i < 289; i++) AddFilterTerm(&filter, name.c_str(), 0);
    EXPECT_EQ(filter.byte_count, 28896);
    AddFilterTerm(&filter, tail.c_str(), 0);
    AddFilterTerm(&filter, "b", 7);
    CloseFilter(&filter);
    // Part 1 is renamed; either way the next term goes to part 2.
    EXPECT_FALSE(Exists("filterA_ALL_5000.txt"));
    if (last == 98) {
      EXPECT_EQ(ReadFile("filterA_ALL_5000_part01.txt"), part1 + " or\n\"" + tail + "\")\n");
      EXPECT_EQ(ReadFile("filterA_ALL_5000_part02.txt"), "subject: ((\"b\" and 7))\n");
    } else {
      EXPECT_EQ(ReadFile("filterA_ALL_5000_part01.txt"), part1 + ")\n");
      EXPECT_EQ(ReadFile("filterA_ALL_5000_part02.txt"),
                "subject: (\"" + tail + "\" or\n(\"b\" and 7))\n");
    }
    EXPECT_EQ(filter.part_count, 2);
    unlink("filterA_ALL_5000_part01.txt");
    unlink("filterA_ALL_5000_part02.txt");
  }
}

TEST_F(NewsTest, SizesOfTwoGigabytesAndMoreAreUnsigned) {
  FilterFile filter;
  OpenFilter(&filter, "filterB_ALL_1.txt");
  AddFilterTerm(&filter, "big", 3000000000u);
  CloseFilter(&filter);
  EXPECT_EQ(ReadFile("filterB_ALL_1.txt"), "subject: ((\"big\" and 3000000000))\n");
}

TEST_F(NewsTest, PostingsCheckTakesTheFirstPostingOfEachMissingPicture) {
  std::string far(2000, 'x');
  MakeFile("list.txt",
           // Names keys 2 and 0: the first in list order is taken.
           "1,Sun_Set.jpg + Moon.jpg,alt.pictures\n"
           "2,Sun Set.jpg,alt.pictures\n"  // "sunset.jpg" is no "sun set.jpg"
           "no commas here\n"
           "only,one comma\n"
           "5,BeachWalk.jpg (1/2),x\n"  // one part of two is no use
           "6,beach walk.jpg (2/2),x\n"
           "7,BeachWalk.jpg,x\r\n"  // key 3; key 4 has the same text
           "8,beach walk.jpg,x\n"    // so key 4 goes to the next posting
           "9,beach walk.jpg,x\n" +
           std::string("10,st\0ar.jpg,x\n", 15) +  // a NUL byte splits the name
           "11," + far + "star.jpg" + far + ",x\n" +
           ",Re: sun_set.jpg,no line end");
  CheckNewsPostings();
  EXPECT_EQ(ReadFile("getlist.txt"),
            "moon.jpg - 1,Sun_Set.jpg + Moon.jpg,alt.pictures\n"
            "beachwalk.jpg - 7,BeachWalk.jpg,x\r\n"
            "beachwalk.jpg - 8,beach walk.jpg,x\n"
            "star.jpg - 11," + far + "star.jpg" + far + ",x\n"
            "sun set.jpg - ,Re: sun_set.jpg,no line end\n");
  // Quiet takes part although it is inactive; its pictures count as
  // skipped in the totals.
  EXPECT_EQ(TakeLog(),
            "Checking News postings in list.txt against 5 missing files...\n"
            "   0  Moon.jpg  moon.jpg\n"
            "   1  star.jpg  star.jpg\n"
            "   2  Sun_Set.jpg  sun set.jpg\n"
            "   3  Beach Walk.jpg  beachwalk.jpg\n"
            "   4  BEACH WALK.JPG  beachwalk.jpg\n"
            "  0  >moon.jpg<\n"
            "  1  >star.jpg<\n"
            "  2  >sun set.jpg<\n"
            "  3  >beachwalk.jpg<\n"
            "  4  >beachwalk.jpg<\n"
            "    1     0 >moon.jpg<\n"
            "    7     3 >beachwalk.jpg<\n"
            "    8     4 >beachwalk.jpg<\n"
            "   11     1 >star.jpg<\n"
            "   12     2 >sun set.jpg<\n");
}

TEST_F(NewsTest, MissingListEndsTheRun) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        CheckNewsPostings();
      },
      testing::ExitedWithCode(1), "ERROR: Can't open list.txt for reading: No such file or directory");
}

// The index gives what comparing each subject with every open key in list
// order gives: random keys and subjects over a small alphabet, so that
// keys overlap, repeat, nest and are empty.
TEST(NewsMatcherTest, SameAnswersAsThePlainLoop) {
  uint32_t state = 12345;
  auto draw = [&state](uint32_t n) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % n;
  };
  auto text = [&draw](uint32_t longest) {
    std::string s;
    for (uint32_t i = draw(longest + 1); i > 0; i--) s += "ab\xe9"[draw(3)];
    return s;
  };
  for (int round = 0; round < 200; round++) {
    std::vector<std::string> keys;
    for (uint32_t i = 1 + draw(30); i > 0; i--) keys.push_back(text(round % 2 ? 3 : 6));
    std::vector<const char*> pointers;
    for (const std::string& k : keys) pointers.push_back(k.c_str());
    NewsMatcher* matcher = BuildNewsMatcher(pointers.data(), static_cast<int>(keys.size()));
    std::vector<bool> open(keys.size(), true);
    for (int line = 0; line < 40; line++) {
      std::string subject = text(12);
      int expected = -1;
      for (size_t k = 0; k < keys.size() && expected < 0; k++) {
        if (open[k] && subject.find(keys[k]) != std::string::npos) expected = static_cast<int>(k);
      }
      if (expected >= 0) open[expected] = false;
      ASSERT_EQ(MatchNewsSubject(matcher, subject.data(), subject.size()), expected)
          << "round " << round << " subject " << subject;
    }
    FreeNewsMatcher(matcher);
  }
}

}  // namespace
