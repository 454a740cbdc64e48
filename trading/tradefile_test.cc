#include <string>
#include <vector>

#include "core/names.h"
#include "database/havelist.h"
#include "sorting/test_fixture.h"
#include "trading/trading.h"

namespace {

class TradeFileTest : public SortingTest {
 protected:
  // The base fixture is set up first. The reset then drops what picture lookups of an earlier test
  // in this process have learnt.
  void SetUp() override {
    SortingTest::SetUp();
    ResetTradingState();
  }
  // A collection of pictures "<prefix>01.jpg".. with sizes 12000, 13000..
  // (or the sizes given).
  Collection* Add(const std::string& name, const std::vector<std::string>& files,
                  uint32_t first_size = 12000) {
    std::vector<TestEntry> entries;
    // Sizes follow the order of the arguments, not the sorted table: with the default start the
    // third file named gets 14000, wherever its name sorts. A trading text must quote that size
    // for its line to match.
    uint32_t size = first_size;
    for (const std::string& file : files) {
      entries.push_back({file, Picture(size, size)});
      size += 1000;
    }
    Collection* c = AddCollection(name, entries);
    char key[kPathSize];
    // The comma operator fills the stack buffer before mm_strdup reads it, and the pool copy is
    // what outlives this call.
    c->key = mm_strdup(g_pool, (CollectionKey(key, name.c_str()), key));
    return c;
  }
  // Reads |text| as the trading file "partner.txt".
  int Read(const std::string& text) {
    MakeFile(Path("partner.txt"), text);
    return ReadTradingItem(Path("partner.txt").c_str());
  }
  // The partner states of |c| in table order (sorted by name): 'h' has, 'm' misses, '-' not
  // mentioned.
  static std::string States(const Collection* c) {
    std::string states;
    for (int32_t i = 0; i < c->picture_count; i++) {
      unsigned char s = c->pictures[i].partner_state;
      states += s == kPartnerHas ? 'h' : s == kPartnerMisses ? 'm' : '-';
    }
    return states;
  }
  static void Forget(Collection* c) {
    for (int32_t i = 0; i < c->picture_count; i++) c->pictures[i].partner_state = kNotMentioned;
  }
};

TEST_F(TradeFileTest, ReportOfThisProgramSectionsDecide) {
  Collection* sun = Add("Sun", {"pic01.jpg", "pic02.jpg", "pic03.jpg", "pic04.jpg", "pic05.jpg"});
  Build();
  // Return value 0 is the number of the first collection added. The lines also vary in form: PIC05
  // matches without its extension and in upper case, and the wrong-size line counts as missing
  // through its first size, 14000.
  EXPECT_EQ(Read("Marigold 1.81 Collection Manager Report\n"
                 "Collection: /home/x/Sun\nCSV file:   Sun.csv    1.1.2020 10:00\n\n"
                 "Files in Collection:\n"
                 "pic01.jpg         12000      0ab1cd23\n"
                 "Files missing:\n"
                 "pic02.jpg         13000      0ab1cd23      a description\n"
                 "Wrong Size:\n"
                 "pic03.jpg         14000  (correct)       14004  (in collection)\n"
                 "Files I have\n"  // a has section again: words anywhere in a heading
                 "PIC05             16000\n"),
            0);
  EXPECT_EQ(States(sun), "hmm-h");  // both kinds mentioned: pic04 stays unmentioned
  // The unmentioned picture is in neither count, so 2 and 2 add up to 4 of the 5 pictures.
  EXPECT_EQ(Messages(),
            "Identified collection: Sun  (5 Pictures)\n"
            "Trader has 2 files in collection and needs 2 files\n");
}

TEST_F(TradeFileTest, StatusWordsOfTheFirstFieldOverrideTheSection) {
  Collection* sun = Add("Sun", {"pic01.jpg", "pic02.jpg", "pic03.jpg", "pic04.jpg", "pic05.jpg",
                                "pic06.jpg"});
  Build();
  g_settings.verbose = 1;
  EXPECT_EQ(Read("Status        Filename      File Size      CRC-32       Description\n"
                 "OK            pic01      12000      a1b2d3e4      Some text\n"
                 "Missing       pic02      13000      00000000\n"
                 "Bad Filesize  pic03      14000\n"
                 "| Wrong CRC | pic04.jpg | 15000 | 00000000 |\n"
                 "Files in collection:\n"
                 "Dunno         pic05      16000\n"  // no status word: the section
                 "pic06.jpg     17000      good\n"),  // the name first: the section
            0);
  EXPECT_EQ(States(sun), "hmmmhh");
  EXPECT_EQ(Messages(),
            "Identified collection: Sun  (6 Pictures)\n"
            "Have pic01\nMiss pic02\nMiss pic03\nMiss pic04\nHave pic05\nHave pic06\n"
            "Trader has 3 files in collection and needs 3 files\n");
}

TEST_F(TradeFileTest, NameCandidatesRunThroughUnderscores) {
  Collection* c = Add("Beach", {"my_pic.jpg", "the.odd.one.jpg", "ab.jpg", "tabbed_name.jpg"});
  Build();
  struct Case {
    const char* line;
    int keep_names;
    const char* states;
  } cases[] = {
      {"my pic.jpg   12000\n", 0, "-m--"},
      {"my pic.jpg   12000\n", 1, "-m--"},  // a space folds like '_' anyway
      {"the.odd.one.jpg  13000\n", 0, "---m"},
      {"x the.odd.one 13000\n", 0, "---m"},
      {"ab 14000\n", 0, "m---"},           // no field of 3: the first field
      {"tabbed\tname.jpg 15000\n", 0, "--m-"},
      {"tabbed\tname.jpg 15000\n", 1, "----"},  // a tab stays a tab
      {"my pic.jpg   12001\n", 0, "----"},  // wrong size
      // Beside a line found by its size: another spelling of a name, of
      // another length (decomposed, a and U+0308; UTF-8 against the folded
      // name) is found by its size too.
      {"a\xCC\x88" "b.jpg 14000\nmy pic.jpg 12000\n", 0, "mm--"},
      {"\xC3\xA4" "b 14000\nmy pic.jpg 12000\n", 0, "mm--"},
  };
  for (const Case& k : cases) {
    Forget(c);
    g_settings.keep_names = k.keep_names;
    std::string text = std::string("Files missing:\n") + k.line + "nothing.jpg 99999\n";
    int found = Read(text);
    // Unmatched: pass 2 finds no name either.
    if (std::string(k.states) == "----") {
      EXPECT_EQ(found, -1) << k.line;
    } else {
      EXPECT_EQ(found, 0) << k.line;
    }
    std::string states = States(c);
    // Only the matched picture is mentioned; the rest is assumed present.
    for (char& s : states) {
      if (s == 'h') s = '-';
    }
    EXPECT_EQ(states, k.states) << k.line << " keep " << k.keep_names;
  }
}

TEST_F(TradeFileTest, WhatIsNotMentionedFollowsTheDocumentsKind) {
  Collection* sun = Add("Sun", {"pic01.jpg", "pic02.jpg", "pic03.jpg"});
  Build();
  // An ask list names only what the partner misses.
  EXPECT_EQ(Read("Marigold 1.81 automatically generated trading list\n"
                 "Please send me some of these files I'm missing:\n\n"
                 "pic02         13000      ?\n\n1 files to ask for (13 k)\n"),
            0);
  EXPECT_EQ(States(sun), "hmh");
  EXPECT_EQ(Messages(), "Identified collection: Sun  (3 Pictures)\n"
                        "Assuming pics not mentioned to be in collection\n"
                        "Trader has 2 files in collection and needs 1 files\n");
  // A havelist names only what the partner has.
  Forget(sun);
  // The marks had to be cleared first: pictures still marked from the ask list would not be filled
  // in by the assumption. Here only pic01 is listed, so the other two become missing.
  EXPECT_EQ(Read("This is an automatically generated list of files in collection\n"
                 "pic01.jpg,12000,00000000\n"),
            0);
  EXPECT_EQ(States(sun), "hmm");
  EXPECT_EQ(Messages(), "Identified collection: Sun  (3 Pictures)\n"
                        "Assuming pics not mentioned to be missing\n"
                        "Trader has 1 files in collection and needs 2 files\n");
  // A second file about the same collection starts from what the first left.
  EXPECT_EQ(Read("Files missing:\npic01 12000\n"), 0);
  // Only pic01 changes, from has to missing. After a Forget the same text would have given "mhh",
  // with the two unlisted pictures assumed present.
  EXPECT_EQ(States(sun), "mmm");
}

TEST_F(TradeFileTest, PlainNameListsAreReadByNameOnly) {
  // The sizes are 100, 200, 300 and 400, all too small to be recognised in a trading text.
  Collection* small = Add("Small", {"a01.jpg", "a02.jpg", "a03.gif", "a04.jpg"}, 100);
  Collection* other = Add("Other", {"b01.jpg"}, 100);
  Build();
  // Sizes under 10000 are not sizes; the first field is a name.
  EXPECT_EQ(Read("Files I have:\na01   200\nA02.JPG\nb01\na03.gif\na04.gif\n"), 0);
  // Names found without sizes are marked missing, even under a heading that says "have". The 200
  // beside a01 is not compared with its real size of 100, and a04.gif does not stand for a04.jpg,
  // which therefore gets the assumed 'h'.
  EXPECT_EQ(States(small), "mmmh");
  EXPECT_EQ(States(other), "-");  // another collection: skipped
  EXPECT_EQ(Messages(), "Identified collection: Small  (4 Pictures)\n"
                        "Assuming pics not mentioned to be in collection\n"
                        "Trader has 1 files in collection and needs 3 files\n");
  Forget(small);
  EXPECT_EQ(Read("nothing here\nzz 12\n"), -1);
  EXPECT_EQ(Messages(), "No collection found in report " + Path("partner.txt") +
                            " (maybe not in config file)\n");
  EXPECT_EQ(States(small), "----");
}

TEST_F(TradeFileTest, OnlyTheFirstCollectionMatchedIsMarked) {
  Collection* sun = Add("Sun", {"pic01.jpg", "pic02.jpg"});
  Collection* moon = Add("Moon", {"pic01.jpg", "moon02.jpg"});  // same names and sizes
  Build();
  // The first line fits only Moon, which settles the collection. The second fits both and goes to
  // Moon; the third fits only Sun and is passed over.
  EXPECT_EQ(Read("Files missing:\nmoon02.jpg 13000\npic01.jpg 12000\npic02 13000\n"), 1);
  EXPECT_EQ(States(moon), "mm");
  EXPECT_EQ(States(sun), "--");
}

TEST_F(TradeFileTest, WholeCollectionsByName) {
  Collection* sun = Add("Sun Set", {"pic01.jpg", "pic02.jpg"});
  Build();
  g_settings.trade_whole = 1;
  EXPECT_EQ(ReadTradingItem("SUN-set scans"), 0);
  EXPECT_EQ(States(sun), "mm");
  EXPECT_EQ(Messages(), "Assuming pics not mentioned to be missing\n"
                        "Trader has 0 files in collection and needs 2 files\n");
  EXPECT_EQ(ReadTradingItem("Moon"), -1);
  EXPECT_EQ(Messages(), "No collection named Moon found (maybe not in config file)\n");
}

TEST_F(TradeFileTest, AnyBytesAreReadSafely) {
  Collection* sun = Add("Sun", {"pic01.jpg", "pic02.jpg", "pic03.jpg"});
  Build();
  std::string junk;
  // 7919 is odd, so any 256 consecutive steps produce every byte value once, and the junk is the
  // same on each run.
  for (int i = 0; i < 3000; i++) junk += static_cast<char>((i * 7919) % 256);
  // Zero bytes are added as one-character strings because a literal converted from a C string
  // would stop at the first of them.
  std::string text = junk + "\nFiles missing:\n" + std::string(1, '\0') +
                     "pic01.jpg 12000\n" + std::string(2000000, 'x') + " 13000\n" +
                     "pic02 99999999999999999999999 13000\n" +
                     std::string(1, '\0') + std::string(1, '\0') + "pic03.jpg 14000";
  EXPECT_EQ(Read(text), 0);
  // The zero bytes do not end the text; the last line has no line end.
  EXPECT_EQ(States(sun), "mhm");
  // pic02's line has a size beyond 32 bits first: it is taken and
  // matches nothing.
  Messages();
  // Messages from the successful read were discarded just above, so the text searched for below
  // must come from the empty file. A file that does not exist also gives -1.
  EXPECT_EQ(ReadTradingItem(Path("no such file").c_str()), -1);
  EXPECT_EQ(Read(""), -1);
  EXPECT_NE(Messages().find("No collection found in report " + Path("partner.txt")),
            std::string::npos);
}

TEST_F(TradeFileTest, CollectingTheItems) {
  Add("Sun", {"pic01.jpg"});
  Build();
  MakeFile(Path("in/a.txt"), "x");
  MakeFile(Path("in/b.txt"), "x");
  MakeFile(Path("in/c.doc"), "x");
  StringList* names = StringList::Create(g_pool, 4);
  StringList::Add(names, Path("in/*.txt").c_str());
  g_settings.ask_list = 1;
  g_settings.offer_list = 1;
  g_settings.missing_list = 1;
  CollectTradingFiles(names);
  ASSERT_EQ(g_trading.items->count, 2);
  std::vector<std::string> items = {g_trading.items->items[0], g_trading.items->items[1]};
  std::sort(items.begin(), items.end());
  EXPECT_EQ(items[0], Path("in/a.txt"));
  EXPECT_EQ(items[1], Path("in/b.txt"));
  EXPECT_EQ(AskListMode(), 2);
  EXPECT_EQ(OfferListMode(), 2);
  EXPECT_EQ(g_options.missing_list, 1);
  EXPECT_EQ(GiveNamesWithCollection(), true);

  StringList* none = StringList::Create(g_pool, 4);
  StringList::Add(none, Path("in/*.zip").c_str());
  EXPECT_EXIT(
      {
        dup2(2, 1);
        CollectTradingFiles(none);
      },
      testing::ExitedWithCode(1), "ERROR: no reports found for trading");
}

// Sun, Moon and Star with pictures of every kind a havelist tells apart:
// under 10000 bytes, without a CRC.
class HavelistTradeTest : public TradeFileTest {
 protected:
  void SetUp() override {
    TradeFileTest::SetUp();
    sun = AddNamed("Sun", {{"pic01.jpg", Picture(3000, 1)}, {"pic02.jpg", Picture(12000, 2)},
                           {"pic03.jpg", Picture(13000, 3)}});
    TestEntry no_crc{"moon03.jpg", Picture(16000, 6)};
    no_crc.no_crc = true;
    moon = AddNamed("Moon", {{"moon01.jpg", Picture(3100, 4)}, {"moon02.jpg", Picture(14000, 5)},
                             no_crc});
    star = AddNamed("Star", {{"star01.jpg", Picture(15000, 7)}});
    Build();
  }
  Collection* AddNamed(const std::string& name, const std::vector<TestEntry>& entries) {
    Collection* c = AddCollection(name, entries);
    char key[kPathSize];
    c->key = mm_strdup(g_pool, (CollectionKey(key, name.c_str()), key));
    return c;
  }
  static std::string Crc(const Collection* c, int i) {
    char text[16];
    snprintf(text, sizeof text, "%08x", c->pictures[i].crc);
    return text;
  }
  static std::string Int(uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; i++) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
  }
  static std::string Header() { return std::string(kBinaryHavelistHeader, 32); }
  // The binary records of pic01, moon01 and moon03 (by name).
  std::string Records() const {
    return Int(3000) + Int(sun->pictures[0].crc) + Int(3100) + Int(moon->pictures[0].crc) +
           Int(16000) + Int(0) + "MOON03" + std::string(1, '\0');
  }
  static void ForgetAll() {
    for (int i = 0; i < g_db.collection_count; i++) Forget(g_db.collections[i]);
  }
  Collection* sun;
  Collection* moon;
  Collection* star;
};

// The havelist lists pic01 (3000 bytes), moon01 (3100) and moon03 (no
// CRC): in every form each collection it touches is traded in turn, its
// pictures partner-has whatever their size, the rest partner-misses;
// Star, untouched, is not traded.
TEST_F(HavelistTradeTest, EveryFormTradesEveryCollectionItTouches) {
  const std::string heading =
      "# Marigold 1.81 automatically generated list of files in collection\n"
      "# Mon Jan  4 00:00:00 2027\n\n";
  const std::string crlf_heading =
      "# Marigold 1.80 automatically generated list of files in collection\r\n"
      "# Sun Jan  3 00:00:00 2027\r\n\r\n";
  struct Case {
    const char* what;
    std::string file;
  } cases[] = {
      {"-H", heading + "\n# Sun\npic01, 3000, " + Crc(sun, 0) + "\n\n# Moon\nmoon01, 3100, " +
                 Crc(moon, 0) + "\nmoon03, 16000, 00000000\n"},
      {"-Hv, CR LF", crlf_heading + "\r\n# Sun\r\npic01, 3000, " + Crc(sun, 0) +
                         ", \"a, b\"\r\n\r\n# Moon\r\nmoon01, 3100, " + Crc(moon, 0) +
                         ", dawn\r\nmoon03, 16000, 00000000\r\n"},
      {"-rHs", "pic01,3000," + Crc(sun, 0) + ",Sun\nmoon01,3100," + Crc(moon, 0) +
                   ",Moon,\"a, b\"\nmoon03,16000,00000000,Moon\n"},
      {"-rHs of a partner's other collections",
       "pic01,3000," + Crc(sun, 0) + ",Sunset scans\nmoon01,3100," + Crc(moon, 0) +
           ",Moon\nmoon03,16000,00000000,Moons\n"},
      {"-Hb", Header() + Records() + Int(0) + Int(1)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ForgetAll();
    EXPECT_EQ(Read(k.file), 0);
    EXPECT_TRUE(TradingItemIsHavelist());
    EXPECT_EQ(HavelistCollectionCount(), 2);
    EXPECT_EQ(States(sun), "hmm");
    EXPECT_EQ(States(moon), "h-h");  // the rest is settled when its turn comes
    EXPECT_EQ(Messages(), "Identified collection: Sun  (3 Pictures)\n"
                          "Assuming pics not mentioned to be missing\n"
                          "Trader has 1 files in collection and needs 2 files\n");
    EXPECT_EQ(NextHavelistCollection(), 1);
    EXPECT_EQ(States(moon), "hmh");
    EXPECT_EQ(Messages(), "Identified collection: Moon  (3 Pictures)\n"
                          "Assuming pics not mentioned to be missing\n"
                          "Trader has 2 files in collection and needs 1 files\n");
    EXPECT_EQ(NextHavelistCollection(), -1);
    EXPECT_EQ(States(star), "-");
  }
}

// Without the marks of a havelist a file is read as today: sizes under
// 10000 are no sizes, and only the first collection matched is marked.
TEST_F(HavelistTradeTest, OtherDocumentsKeepTheirRules) {
  struct Case {
    const char* what;
    std::string file;
    const char* sun;
    const char* moon;
  } cases[] = {
      {"a report with a 3000-byte picture",
       "Files I have:\npic01   3000\npic02   12000\nmoon02   14000\n", "mhm", "---"},
      {"the heading's first line alone",
       "# Marigold 1.81 automatically generated list of files in collection\n"
       "pic01, 3000, " + Crc(sun, 0) + "\npic02, 12000, " + Crc(sun, 1) + "\n",
       "mhm", "---"},
      // The fields of the database form, but a CSV: the fourth field is
      // a description, or the CRC is in capitals.
      {"a CSV with descriptions", "pic02,12000," + Crc(sun, 1) + ",Sunrise\n", "hmh", "---"},
      {"a CSV with capitals", "pic02,12000,ABCDEF01,Sun\n", "hmh", "---"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ForgetAll();
    EXPECT_EQ(Read(k.file), 0);
    EXPECT_FALSE(TradingItemIsHavelist());
    EXPECT_EQ(States(sun), k.sun);
    EXPECT_EQ(States(moon), k.moon);
    EXPECT_EQ(NextHavelistCollection(), -1);
  }
}

// A broken binary havelist is read up to its last whole record, with one
// message; what it names before the damage is traded.
TEST_F(HavelistTradeTest, DamagedBinaryHavelistsAreReadUpToTheDamage) {
  const std::string pic01 = Int(3000) + Int(sun->pictures[0].crc);
  const std::string moon01 = Int(3100) + Int(moon->pictures[0].crc);
  struct Case {
    const char* what;
    std::string file;
    size_t at;  // the byte the message names
    int collections;
  } cases[] = {
      {"cut in a record", Header() + pic01 + moon01.substr(0, 5), 40, 1},
      {"cut behind a record", Header() + pic01 + moon01, 48, 2},
      {"a name without its zero byte", Header() + pic01 + Int(16000) + Int(0) + "MOON03", 40, 1},
      {"a size 0xFFFFFFFF", Header() + pic01 + Int(0xFFFFFFFF) + Int(7) + moon01 + Int(0) + Int(1),
       40, 1},
      {"header alone", Header().substr(0, 31), 31, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ForgetAll();
    int found = Read(k.file);
    EXPECT_EQ(HavelistCollectionCount(), k.collections);
    EXPECT_EQ(found, k.collections ? 0 : -1);
    std::string damage = "Havelist " + Path("partner.txt") + " is damaged at byte " +
                         std::to_string(k.at) + ": read up to the last whole record\n";
    std::string messages = Messages();
    EXPECT_EQ(messages.substr(0, damage.size()), damage);
    EXPECT_EQ(messages.find("damaged", damage.size()), std::string::npos);
    EXPECT_EQ(States(sun)[0], k.collections ? 'h' : '-');
    if (k.collections == 2) {
      EXPECT_EQ(NextHavelistCollection(), 1);
      Messages();
    }
  }
}

}  // namespace
