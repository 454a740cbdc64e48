#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>

#include <string>
#include <vector>

#include "app/options.h"
#include "core/names.h"
#include "sorting/test_fixture.h"
#include "trading/trading.h"

namespace {

// Giving from a collection "Sun" of five pictures p01.jpg.. (12000,
// 13000, .. bytes), all in its target directory, to a partner whose file
// says which of them it misses.
class GiveTest : public SortingTest {
 protected:
  void SetUp() override {
    SortingTest::SetUp();
    std::vector<TestEntry> entries;
    for (int i = 1; i <= 5; i++) {
      char name[16];
      snprintf(name, sizeof name, "p%02d.jpg", i);
      entries.push_back({name, Picture(11000 + 1000 * i, i)});
    }
    Collection* c = AddCollection("Sun", entries);
    char key[kPathSize];
    c->key = mm_strdup(g_pool, (CollectionKey(key, "Sun"), key));
    c->csv_name = mm_strdup(g_pool, "Sun_5.csv");
    ASSERT_EQ(mkdir(Path("Sun").c_str(), 0777), 0);
    for (const TestEntry& e : entries) MakeFile(Path("Sun/" + e.name), e.bytes);
    Build();
    ASSERT_EQ(mkdir(Path("out").c_str(), 0777), 0);
    ParseSwitch(("-dt" + Path("out/")).c_str());
  }
  void TearDown() override {
    if (!saved_path_.empty()) setenv("PATH", saved_path_.c_str(), 1);
    SortingTest::TearDown();
  }

  // The partner misses the pictures |numbers|; the trading runs with
  // |switches| and gives.  The messages of the run.
  std::string Trade(const std::vector<int>& numbers, const std::vector<const char*>& switches) {
    std::string text = "Files missing:\n";
    for (int n : numbers) text += "P0" + std::to_string(n) + " " + std::to_string(11000 + 1000 * n) + "\n";
    MakeFile(Path("partner.txt"), text);
    for (const char* word : switches) ParseSwitch(word);
    StringList* names = StringList::Create(g_pool, 1);
    StringList::Add(names, Path("partner.txt").c_str());
    CollectTradingFiles(names);
    Messages();
    RunTrading();
    return Messages();
  }

  // The pictures copied to the partner, in the order they were copied.
  static std::string CopyOrder(const std::string& messages) {
    std::string order;
    size_t at = 0;
    while ((at = messages.find("Copy ", at)) != std::string::npos) {
      size_t end = messages.find('\n', at);
      size_t slash = messages.rfind('/', end);
      order += messages.substr(slash + 1, end - slash - 1) + " ";
      at = end;
    }
    return order;
  }

  // The state of SetUp again: no settings, nothing given yet.
  void Fresh() {
    ResetAllTradingState();
    SetSwitchDefaults();
    ParseSwitch(("-dt" + Path("out/")).c_str());
    ASSERT_EQ(system(("rm -rf '" + Path("out") + "'/* '" + Path("MarigoldWaste") + "'").c_str()), 0);
    Collection* c = g_db.collections[0];
    for (int32_t i = 0; i < c->picture_count; i++) c->pictures[i].partner_state = kNotMentioned;
  }

  // A zip that ends at once, failing, without reading what it was given.
  void UseFailingZip() {
    ASSERT_EQ(mkdir(Path("bin").c_str(), 0777), 0);
    MakeFile(Path("bin/zip"), "#!/bin/sh\nexit 5\n");
    ASSERT_EQ(chmod(Path("bin/zip").c_str(), 0755), 0);
    saved_path_ = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (Path("bin") + ":" + saved_path_).c_str(), 1);
  }

  std::string saved_path_;
};

TEST_F(GiveTest, OrderAndLimits) {
  struct Case {
    std::vector<const char*> switches;
    std::vector<int> missing;  // what the partner misses
    std::string order;         // what is copied, in order
    std::string total;
  };
  const std::vector<Case> cases = {
      {{"-v", "-tg2"}, {1, 2, 3, 4, 5}, "p01.jpg p02.jpg ", "2 pics given (25 k)"},
      {{"-v", "-tg2", "-tb"}, {1, 2, 3, 4, 5}, "p05.jpg p04.jpg ", "2 pics given (31 k)"},
      // Only what the partner misses, in the collection's order.
      {{"-v", "-tg9"}, {4, 2}, "p02.jpg p04.jpg ", "2 pics given (28 k)"},
      {{"-v", "-tg9", "-tb"}, {5, 1, 3}, "p05.jpg p03.jpg p01.jpg ", "3 pics given (42 k)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.switches.back());
    Fresh();
    std::string messages = Trade(c.missing, c.switches);
    EXPECT_EQ(CopyOrder(messages), c.order) << messages;
    EXPECT_NE(messages.find(c.total), std::string::npos) << messages;
  }
}

TEST_F(GiveTest, AtRandomEveryPictureOnce) {
  SeedRandom(12345);
  std::string order = CopyOrder(Trade({1, 2, 3, 4, 5}, {"-v", "-tg", "-tr"}));
  std::vector<std::string> names;
  for (size_t at = 0, end; (end = order.find(' ', at)) != std::string::npos; at = end + 1)
    names.push_back(order.substr(at, end - at));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"p01.jpg", "p02.jpg", "p03.jpg", "p04.jpg", "p05.jpg"}));
}

// A zip that fails gives nothing: every picture it was handed is taken
// back, stays in the need list and is not counted; the partner's file
// stays.
TEST_F(GiveTest, AFailedZipTakesItsPicturesBack) {
  UseFailingZip();
  std::string messages = Trade({1, 3}, {"-tz", "-tg"});
  EXPECT_NE(messages.find("2 files packed into 1 Zips"), std::string::npos) << messages;
  EXPECT_NE(messages.find("Error: Zip returned status 5\n"), std::string::npos) << messages;
  EXPECT_EQ(messages.find("pics given"), std::string::npos) << messages;
  std::string need = ReadFile(Path("out/need.txt"));
  EXPECT_NE(need.find("\np01 "), std::string::npos) << need;
  EXPECT_NE(need.find("\np03 "), std::string::npos) << need;
  EXPECT_NE(need.find("2 files needed"), std::string::npos) << need;
  EXPECT_TRUE(Exists("partner.txt"));
}

}  // namespace
