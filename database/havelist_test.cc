// Havelists: the text and binary files written, reading them back, the
// line forms of other tools, conversion to binary, and damaged input.
#include "database/havelist.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "database/index.h"
#include "tests/unit/test_database.h"

namespace {

// Runs the havelist writer and reader against a small database, comparing exact file bytes, log
// text and marked pictures. The fixture registers two collections, indexes them and empties the
// log. A typical test then sets switches, writes or makes a list, forgets what is present, reads
// the list and compares the entry states. The switches, database, index and log are shared
// globals, so loops over several forms must restore switches and states between rounds. Int and
// Header build the expected binary files independently of the writer.
std::string Int(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; i++) s += (char)((v >> (8 * i)) & 0xFF);
  return s;
}

// The explicit length keeps the zero byte that ends the 32-byte header; building the string from
// the pointer alone would stop in front of it.
std::string Header() { return std::string(kBinaryHavelistHeader, 32); }

// The entries are chosen to work against each other: A01 and B01 share size and CRC, A02 has no
// CRC and must be matched by name, A03 is missing, and X,Y needs quoting.
class HavelistTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    ResetSwitches();
    alpha_ = AddCollection("Alpha",
                           {{"A01.JPG", 1234, 0x0000ABCD, "Nice, red", kHave, 0},
                            {"A02.JPG", 2000, 0, "?", kHave, 0},
                            {"A03.JPG", 3000, 0x3, "?", kMissing, 0},
                            {"X,Y.JPG", 4000, 0x4, "plain", kHave, 0}});
    beta_ = AddCollection("Beta",
                          {{"B01.JPG", 1234, 0x0000ABCD, "?", kMissing, 0},
                           {"B02.JPG", 5000, 0x5, "?", kHave, 0}});
    // Lookups by size and name go through the index, which is filled from the collections
    // registered so far, so this has to follow both AddCollection calls. It also sorts each
    // picture table in place, so a position may hold another picture afterwards.
    BuildPictureIndex();
    alpha_ = g_db.collections[0];
    beta_ = g_db.collections[1];
    // Drops the messages of the set-up, since the tests compare the log exactly.
    TakeLog();
  }

  // Defaults, and two havelist slots, so every collection gets two bits.
  void ResetSwitches() {
    SetSwitchDefaults();
    StringList::Add(g_options.havelist_files, "/media/one.txt");
    StringList::Add(g_options.havelist_files, "/media/two.bin");
  }

  // Finds an entry by its exact stored name, because sorting may have moved it. An unknown name
  // fails the test but still yields the first entry, so the caller has something to dereference;
  // the collection must therefore not be empty.
  PictureEntry* Entry(Collection* c, const char* name) {
    for (int32_t i = 0; i < c->picture_count; i++)
      if (strcmp(c->pictures[i].file_name, name) == 0) return &c->pictures[i];
    ADD_FAILURE() << "no entry " << name;
    return &c->pictures[0];
  }

  // Forgets what is present, as at the start of a run.
  void ForgetAll() {
    for (Collection* c : collections_) {
      // Reading a list must set this back to 0 for a collection in which it marks a picture;
      // starting at 1 makes that visible.
      c->inactive = 1;
      for (int32_t i = 0; i < c->picture_count; i++)
        c->pictures[i].state = kMissing;
    }
  }

  // Gives one digit per entry, collection by collection in table order. The fixture starts as
  // "110101": A01, A02 and X,Y present, A03 missing, then B01 missing and B02 present.
  std::string States() {
    std::string s;
    for (Collection* c : collections_)
      for (int32_t i = 0; i < c->picture_count; i++)
        s += (char)('0' + c->pictures[i].state);
    return s;
  }

  Collection* alpha_;
  Collection* beta_;
};

// Compared as part of the exact text, so the time the writer sees must be this same moment on each
// run.
const char kHeading[] =
    "# Marigold 1.81 automatically generated list of files in collection\n"
    "# Tue Mar  5 09:07:00 2024\n\n";

TEST_F(HavelistTest, TextForms) {
  struct Case {
    std::vector<const char*> switches;
    int mode;
    std::string text;
  };
  // Missing entries such as A03 and B01 give no line, and a "?" description is left out. The long
  // form pads sizes to seven places after a comma and a space, while the short form has no padding
  // and carries the collection name in each line instead of headings.
  const std::vector<Case> cases = {
      {{"-H"}, 1,
       std::string(kHeading) +
           "\n# Alpha\n"
           "A01,    1234, 0000abcd\n"
           "A02,    2000, 00000000\n"
           "\"X,Y\",    4000, 00000004\n"
           "\n# Beta\n"
           "B02,    5000, 00000005\n"},
      {{"-Hv"}, 2,
       std::string(kHeading) +
           "\n# Alpha\n"
           "A01,    1234, 0000abcd, \"Nice, red\"\n"
           "A02,    2000, 00000000\n"
           "\"X,Y\",    4000, 00000004, plain\n"
           "\n# Beta\n"
           "B02,    5000, 00000005\n"},
      {{"-rHs"}, 1,
       "A01,1234,0000abcd,Alpha\n"
       "A02,2000,00000000,Alpha\n"
       "\"X,Y\",4000,00000004,Alpha\n"
       "B02,5000,00000005,Beta\n"},
      {{"-rHvs"}, 2,
       "A01,1234,0000abcd,Alpha,\"Nice, red\"\n"
       "A02,2000,00000000,Alpha\n"
       "\"X,Y\",4000,00000004,Alpha,plain\n"
       "B02,5000,00000005,Beta\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.switches[0]);
    // Clears the switches of the previous case; otherwise the short form, for example, would carry
    // over.
    SetSwitchDefaults();
    for (const char* w : k.switches) ParseSwitch(w);
    WriteHavelist(k.mode);
    EXPECT_EQ(ReadFile("have.txt"), k.text);
    EXPECT_EQ(TakeLog(), "Writing list of files you have to have.txt ...\n");
  }
}

// Nothing is read back here, so the index is not rebuilt for Gamma: writing takes the entries from
// the collections themselves.
TEST_F(HavelistTest, QuotedWhenTheStoredNameHasAComma) {
  // The comma stands behind the last dot: the name written has none.
  AddCollection("Gamma", {{"G01.J,G", 700, 0x7, "?", kHave, 0}});
  ParseSwitch("-rHs");
  WriteHavelist(1);
  EXPECT_EQ(ReadFile("have.txt"),
            "A01,1234,0000abcd,Alpha\n"
            "A02,2000,00000000,Alpha\n"
            "\"X,Y\",4000,00000004,Alpha\n"
            "B02,5000,00000005,Beta\n"
            "\"G01\",700,00000007,Gamma\n");
}

// A quote in front of the comma already puts the comma inside quotes: the
// name is written without an opening quote (which would end the field at
// that comma), only with the closing one the reader drops.
TEST_F(HavelistTest, NameWithQuoteBeforeItsCommaReadsBack) {
  ForgetAll();
  AddCollection("Gamma", {{"a\"b,c.jpg", 700, 0, "?", kHave, 0}});
  // BuildPictureIndex stores new tables without freeing the old ones, so they are released first.
  // Without a rebuild the new entry could not be found by name.
  ResetIndex();
  BuildPictureIndex();
  ParseSwitch("-rHs");
  WriteHavelist(1);
  EXPECT_EQ(ReadFile("have.txt"), "a\"b,c\",700,00000000,Gamma\n");
  ForgetAll();
  EXPECT_EQ(ReadHavelist("have.txt", 0), 1);
  EXPECT_EQ(States(), "000000" "1");
}

// A record is size and CRC, four bytes each. Where the CRC is 0, as for A02, the name follows with
// its zero byte, hence length 4 for three letters. Size 0 with CRC 1 ends the list.
TEST_F(HavelistTest, BinaryForm) {
  ParseSwitch("-Hb");
  WriteHavelist(1);
  EXPECT_EQ(ReadFile("have.bin"),
            Header() + Int(1234) + Int(0xABCD) + Int(2000) + Int(0) +
                std::string("A02", 4) + Int(4000) + Int(4) + Int(5000) +
                Int(5) + Int(0) + Int(1));
  EXPECT_EQ(TakeLog(), "Writing list of files you have to have.bin ...\n");
  EXPECT_FALSE(Exists("have.txt"));
}

TEST_F(HavelistTest, WrittenListsReadBackToTheSameEntries) {
  // B01 has the same size and CRC as A01, so it is found through A01's line.
  const std::string written = States();
  const std::string expected = "1101" "11";
  for (const char* form : {"-H", "-Hb", "-rHs", "-rHvs", "-Hv"}) {
    SCOPED_TRACE(form);
    ResetSwitches();
    ParseSwitch(form);
    // For "-H" this index reaches the terminating zero, which is still inside the string.
    bool binary = form[2] == 'b';
    const char* file = binary ? "have.bin" : "have.txt";
    WriteHavelist(strchr(form, 'v') ? 2 : 1);
    ForgetAll();
    TakeLog();
    // Four lines are written but five entries become present, because the size and CRC on A01's
    // line match B01 too.
    EXPECT_EQ(ReadHavelist(file, 1), 5);
    EXPECT_EQ(States(), expected);
    EXPECT_EQ(alpha_->inactive, 0);
    EXPECT_EQ(beta_->inactive, 0);
    // The list was read as slot 1, so bit 1 is set and bit 0 stays clear.
    EXPECT_TRUE(BitSet::Test(alpha_->havelist_bits, 1));
    EXPECT_FALSE(BitSet::Test(alpha_->havelist_bits, 0));
    EXPECT_TRUE(BitSet::Test(beta_->havelist_bits, 1));
    EXPECT_EQ(TakeLog(), "found 5   new 5\n");
    // Everything is present now: found again, but nothing new.
    EXPECT_EQ(ReadHavelist(file, 0), 0);
    EXPECT_EQ(TakeLog(), "found 5   new 0\n");
    // The second reading used slot 0 but made nothing new, so its bit is still clear.
    EXPECT_FALSE(BitSet::Test(alpha_->havelist_bits, 0));
    // Back to the states the next form writes.
    for (Collection* c : collections_) BitSet::Clear(c->havelist_bits, 1);
    // The reading marked B01 as well. Left present, it would add a fifth line to the next form.
    Entry(beta_, "B01.JPG")->state = kMissing;
    ASSERT_EQ(States(), written);
  }
}

// Names beginning with '#' and sizes of 2^31 and above: written so that
// the list reads back to the same pictures (no CRC: found by name).
TEST_F(HavelistTest, HashNamesAndLargeSizesReadBack) {
  // The value 3000 is also A03's size, so a line without CRC that matched by size alone would
  // wrongly mark A03. The largest size, 4294967295, would turn into -1 in a signed 32-bit number.
  Collection* delta =
      AddCollection("Delta", {{"#1.JPG", 3000, 0, "?", kHave, 0},
                              {"#2.JPG", 3000000000u, 0x9, "?", kHave, 0},
                              {"D3.JPG", 4294967295u, 0, "?", kHave, 0}});
  ResetIndex();
  BuildPictureIndex();
  alpha_ = g_db.collections[0];
  beta_ = g_db.collections[1];
  delta = g_db.collections[2];
  struct Case {
    const char* form;
    const char* lines;  // Delta's lines
  };
  // The quotes keep a line from beginning with '#', which the reader takes for a comment. Sizes of
  // ten digits overflow the padded column and are written whole.
  const Case cases[] = {
      {"-H",
       "\n# Delta\n"
       "\"#1\",    3000, 00000000\n"
       "\"#2\", 3000000000, 00000009\n"
       "D3, 4294967295, 00000000\n"},
      {"-rHs",
       "\"#1\",3000,00000000,Delta\n"
       "\"#2\",3000000000,00000009,Delta\n"
       "D3,4294967295,00000000,Delta\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.form);
    ResetSwitches();
    ParseSwitch(k.form);
    WriteHavelist(1);
    std::string text = ReadFile("have.txt");
    // Searches for Delta's part alone, since the heading and the other collections surround it.
    EXPECT_NE(text.find(k.lines), std::string::npos) << text;
    ForgetAll();
    TakeLog();
    // Five entries of Alpha and Beta, B01 again through A01's line, plus Delta's three.
    EXPECT_EQ(ReadHavelist("have.txt", 0), 8);
    EXPECT_EQ(States(), "110111" "111");
    EXPECT_EQ(TakeLog(), "found 8   new 8\n");
    Entry(beta_, "B01.JPG")->state = kMissing;  // as the next form writes
  }
  // The binary form keeps the names as they are.
  ResetSwitches();
  ParseSwitch("-Hb");
  WriteHavelist(1);
  ForgetAll();
  EXPECT_EQ(ReadHavelist("have.bin", 0), 8);
  // '#' sorts before letters, so position 0 is "#1.JPG". It has no CRC and is found by the name
  // stored in the binary record.
  EXPECT_EQ(delta->pictures[0].state, kHave);
}

TEST_F(HavelistTest, LinesOfOtherTools) {
  ForgetAll();
  MakeFile("list.txt",
            "# Sunset\n"
            "A01, 1234, 0000abcd\n"
            "\n"
            "1234 0000abcd\n"
            "5000,5\n"
            "a02 , 2000 , 0\n"
            "sunset01,abc,0000abcd\n"
            "hello\n"
            "x,1,00000004\n"
            "nothing, 4000, 00000009, with, more, fields\n"
            "\"X,Y\",4000,,\n");
  ParseSwitch("-v");
  EXPECT_EQ(ReadHavelist("list.txt", 0), 5);
  EXPECT_EQ(States(), "110111");
  EXPECT_EQ(TakeLog(),
            "Have   Alpha A01.JPG\n"
            "Have   Beta B01.JPG\n"
            "(Have) Alpha A01.JPG\n"
            "(Have) Beta B01.JPG\n"
            "Have   Beta B02.JPG\n"
            "Have   Alpha A02.JPG\n"
            "no filesize in list.txt line 6\n"
            "no filesize in list.txt line 7\n"
            "Have   Alpha X,Y.JPG\n"
            "found 7   new 5\n");
}

TEST_F(HavelistTest, NamesFoundInAnyLetterCase) {
  ForgetAll();
  // Both records have A02's size and no CRC, so the name decides: "a02" matches despite its case,
  // and "OTHER" marks nothing.
  std::string data = Header() + Int(2000) + Int(0) + std::string("a02", 4) +
                     Int(2000) + Int(0) + std::string("OTHER", 6) + Int(0) +
                     Int(1);
  MakeFile("names.bin", data);
  EXPECT_EQ(ReadHavelist("names.bin", 0), 1);
  EXPECT_EQ(Entry(alpha_, "A02.JPG")->state, kHave);
  EXPECT_EQ(States(), "010000");
}

TEST_F(HavelistTest, ConvertsTextToBinaryBesideTheText) {
  ForgetAll();
  std::filesystem::create_directory("lists.d");
  MakeFile("lists.d/mylist",
            "# comment\n"
            "A01, 1234, 0000abcd\n"
            "junk\n"
            "tiny, 1, 0\n"
            "pic.jpg, 2000, 0\n"
            "9999 77\n");
  MakeFile("lists.d/mylist.txt", ReadFile("lists.d/mylist"));
  ParseSwitch("-hb");
  EXPECT_EQ(ReadHavelist("lists.d/mylist.txt", 0), 2);
  // The name as the text gives it: a dot in it is part of the name.
  const std::string converted = Header() + Int(1234) + Int(0xABCD) +
                                Int(2000) + Int(0) + std::string("pic.jpg", 8) +
                                Int(9999) + Int(0x77) + Int(0) + Int(1);
  EXPECT_EQ(ReadFile("lists.d/mylist.bin"), converted);
  EXPECT_EQ(TakeLog(),
            "Convert text havelist lists.d/mylist.txt to binary havelist "
            "lists.d/mylist.bin\n"
            "no filesize in lists.d/mylist.txt line 3\n"
            "found 2   new 2\n");

  // A name without extension in a directory with a dot keeps the directory.
  EXPECT_EQ(ReadHavelist("lists.d/mylist", 0), 0);
  EXPECT_EQ(ReadFile("lists.d/mylist.bin"), converted);
  EXPECT_FALSE(Exists("lists.bin"));

  // The binary list needs no conversion and marks the same entries.
  TakeLog();
  ForgetAll();
  EXPECT_EQ(ReadHavelist("lists.d/mylist.bin", 0), 2);
  EXPECT_EQ(TakeLog(), "found 2   new 2\n");
  EXPECT_EQ(States(), "100010");
}

// A name with a dot, as "my.pic.JPG" is written to a text havelist: its
// conversion used to cut it at the dot, and the binary list then marked
// another picture than the text did.
TEST_F(DatabaseTest, ConvertedListMarksWhatItsTextMarks) {
  // This test uses the base fixture, so it sets the defaults itself; no havelist slots are added,
  // and the reads pass -1 instead of a slot number.
  SetSwitchDefaults();
  Collection* c = AddCollection("Gamma", {{"my.pic.JPG", 6000, 0, "?", kMissing, 0},
                                          {"my.JPG", 6000, 0, "?", kMissing, 0}});
  BuildPictureIndex();
  c = g_db.collections[0];
  MakeFile("list.txt", "my.pic, 6000, 00000000\n");
  ParseSwitch("-hb");
  EXPECT_EQ(ReadHavelist("list.txt", -1), 1);
  EXPECT_EQ(ReadFile("list.bin"), Header() + Int(6000) + Int(0) + std::string("my.pic", 7) +
                                      Int(0) + Int(1));
  // Compares by name, not position: sorting puts "my.JPG" in front of "my.pic.JPG". Each state is
  // reset after its check so that the binary list has to mark the picture anew.
  for (int32_t i = 0; i < c->picture_count; i++) {
    EXPECT_EQ(c->pictures[i].state, strcmp(c->pictures[i].file_name, "my.pic.JPG") == 0 ? kHave : kMissing);
    c->pictures[i].state = kMissing;
  }
  EXPECT_EQ(ReadHavelist("list.bin", -1), 1);
  for (int32_t i = 0; i < c->picture_count; i++)
    EXPECT_EQ(c->pictures[i].state, strcmp(c->pictures[i].file_name, "my.pic.JPG") == 0 ? kHave : kMissing);
}

// Replacing the extension of "friend.bin" gives the same name. The list is still read as text and
// marks A01 and B01.
TEST_F(HavelistTest, TextListNamedBinIsNotReplacedByItsConversion) {
  ForgetAll();
  const std::string text = "# from a friend\nA01, 1234, 0000abcd\n";
  MakeFile("friend.bin", text);
  ParseSwitch("-hb");
  EXPECT_EQ(ReadHavelist("friend.bin", 0), 2);
  EXPECT_EQ(ReadFile("friend.bin"), text);
  EXPECT_EQ(TakeLog(),
            "Text havelist friend.bin is not converted: it would replace "
            "itself\n"
            "found 2   new 2\n");
}

TEST_F(HavelistTest, DamagedBinaryListsEndCleanly) {
  const std::string a01 = Int(1234) + Int(0xABCD);
  const std::string b02 = Int(5000) + Int(5);
  struct Case {
    const char* what;
    std::string data;
    int fresh;
    int damaged_at;  // the byte the one message names, -1 for none
  };
  // The byte named is where the first incomplete record starts. The header takes 32 bytes and
  // B02's record 8, so a cut in the next record is reported at 40, and a missing end record after
  // two whole ones at 48. Records in front of the damage still count.
  const std::vector<Case> cases = {
      {"header without its zero byte", Header().substr(0, 31), 0, 31},
      {"header alone", Header(), 0, 32},
      {"no end record", Header() + b02 + a01, 3, 48},
      {"truncated size", Header() + b02 + Int(1234).substr(0, 3), 1, 40},
      {"truncated CRC", Header() + b02 + a01.substr(0, 6), 1, 40},
      {"name without terminator", Header() + b02 + Int(2000) + Int(0) + "A02",
       1, 40},
      {"empty name at the end", Header() + Int(2000) + Int(0), 0, 32},
      {"records behind the end record", Header() + b02 + Int(0) + Int(1) + a01,
       1, -1},
      {"size one is no picture", Header() + Int(1) + Int(5) + b02, 1, 48},
      // The user's own list: a size of 0xFFFFFFFF is read as a size.
      {"the largest size", Header() + Int(0xFFFFFFFF) + Int(5) + b02 + Int(0) + Int(1), 1, -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ForgetAll();
    MakeFile("damaged.bin", k.data);
    TakeLog();
    EXPECT_EQ(ReadHavelist("damaged.bin", 0), k.fresh);
    std::string damage;
    if (k.damaged_at >= 0)
      damage = "Havelist damaged.bin is damaged at byte " + std::to_string(k.damaged_at) +
               ": read up to the last whole record\n";
    // The five extra characters are the length of "found". For a list without damage the expected
    // text is just that word, which proves that no message came before it.
    EXPECT_EQ(TakeLog().substr(0, damage.size() + 5), damage + "found");
  }
}

TEST_F(HavelistTest, UnreadableHavelistIsLoggedAndSkipped) {
  ForgetAll();
  EXPECT_EQ(ReadHavelist("missing.txt", 0), 0);
  std::string log = TakeLog();
  EXPECT_NE(log.find("Cannot read havelist missing.txt\n"), std::string::npos)
      << log;
  EXPECT_EQ(States(), "000000");
}

TEST_F(HavelistTest, UncreatableHavelistEndsTheRun) {
  // A directory of this name makes opening the file for writing fail, even for a user whom
  // permission bits would not stop.
  std::filesystem::create_directory("have.txt");
  // The statement runs in a child process, so its exit does not end the tests. The pattern is
  // matched against standard error, so standard output is redirected there first.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        WriteHavelist(1);
      },
      testing::ExitedWithCode(1), "ERROR: Can't open have.txt for writing: ");
}

TEST(BinaryInt, LeastSignificantByteFirst) {
  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  WriteBinaryInt(0x12345678u, f);
  WriteBinaryInt(0xFFFFFFFFu, f);
  WriteBinaryInt(1, f);
  // A stream that was just written must be repositioned before it is read.
  rewind(f);
  unsigned char bytes[12];
  // Stops at a short read, since the comparison below would otherwise use bytes that were never
  // filled.
  ASSERT_EQ(fread(bytes, 1, 12, f), 12u);
  fclose(f);
  const unsigned char expected[12] = {0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF,
                                      0xFF, 0xFF, 1,    0,    0,    0};
  EXPECT_EQ(memcmp(bytes, expected, 12), 0);
}

}  // namespace
