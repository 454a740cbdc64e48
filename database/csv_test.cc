/*
 * Checks the CSV splitter, line counter, writers and reader against tables of input lines and the
 * results they must give. The splitter, the counter and the field writer work on plain text alone,
 * while the reader tests use a fixture that puts one collection into g_db. The fixture's Read
 * counts the lines, sizes the picture table by that count and then runs the reader, after which a
 * test looks at the entries and the collection's totals. This state is global, so a test that
 * reads several texts calls SetUp between them and sets its switches after that call.
 */
#include "database/csv.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/unit/test_support.h"

namespace {

// Holds the table that g_db.collections points into, so the global state is usable only while the
// fixture object lives.
class CsvTest : public ::testing::Test {
 protected:
  // Also called within a test for a fresh start.
  void SetUp() override {
    SetUpGlobals();
    UseJpgExtensionOnly();
    collection_ = NewCollection();
    // The name is a string literal behind a const_cast: nothing may write to it or free it. The
    // messages expected in InvalidLinesAreSkippedAndCounted contain it.
    collection_->csv_name = const_cast<char*>("test.csv");
    table_[0] = collection_;
    g_db.collections = table_;
    g_db.collection_count = 1;
  }
  void TearDown() override { TearDownGlobals(); }

  // Reads |text| as collection 0; returns the no-CRC count.
  int Read(const std::string& text) {
    // Kept in a member, so the text outlives this call. The added line ends are blank lines, which
    // CountLines leaves out, so they don't enlarge the table.
    text_ = text + "\n\n\n";
    int lines = CountLines(text_.c_str());
    // ReadCsv is not told the table's size, so the count has to come first and from the same text.
    // The spare entry keeps the request above zero bytes when the text has no lines.
    collection_->pictures = static_cast<PictureEntry*>(
        mm_alloc_aligned(g_pool, sizeof(PictureEntry) * (lines + 1)));
    return ReadCsv(0, text_.c_str());
  }

  // Valid only for i below picture_count; entries behind that are not filled. Tests therefore
  // assert the count before they look at an entry.
  const PictureEntry& Entry(int i) { return collection_->pictures[i]; }

  Collection* collection_;
  Collection* table_[1];
  std::string text_;
};

// One call of SplitFields: max, whitespace_is_data and rest are passed on as its limit and its two
// mode switches.
struct Fields {
  const char* line;
  int max;
  bool whitespace_is_data;
  bool rest;
  std::vector<std::string> expected;
};

TEST(SplitFieldsTest, ModesAndQuotes) {
  // Edge cases worth knowing: a comma at the line end opens no further field (three fields), but
  // ",," gives an empty one and so does a quoted "". In x,y,"z" the closing quote goes with the
  // blanks at the end, while the quote inside stays. Without rest, "a b c d e" at a limit of 3
  // loses d and e. A quote left open ends with its line and doesn't swallow the next one.
  const Fields cases[] = {
      {"a.jpg,1234,0000ABCD,Nice picture\n", 4, true, true,
       {"a.jpg", "1234", "0000ABCD", "Nice picture"}},
      {"a.jpg,1234,Nice, picture\n", 4, true, true,
       {"a.jpg", "1234", "Nice", "picture"}},
      {"a.jpg,1,2,x,y,\"z\"  \n", 4, true, true, {"a.jpg", "1", "2", "x,y,\"z"}},
      {"a.jpg,1234,0000ABCD,\"Nice, picture\"\n", 4, true, true,
       {"a.jpg", "1234", "0000ABCD", "Nice, picture"}},
      {"\"a,b.jpg\",5\n", 4, true, true, {"a,b.jpg", "5"}},
      {"a.jpg,1234,0000ABCD,\n", 4, true, true, {"a.jpg", "1234", "0000ABCD"}},
      {"a.jpg,1234,,def\n", 4, true, true, {"a.jpg", "1234", "", "def"}},
      {"  a b  , c \r\n", 4, true, true, {"a b", "c"}},
      {"a.jpg,1,2,\"\"\n", 4, true, true, {"a.jpg", "1", "2", ""}},
      {"\"Blue Sky\" Bluesky2 -pD:\\pics -rblue.txt\n", 50, false, false,
       {"Blue Sky", "Bluesky2", "-pD:\\pics", "-rblue.txt"}},
      {"Blue Sky,  x\n", 50, false, false, {"Blue", "Sky", "x"}},
      {"a b c d e\n", 3, false, false, {"a", "b", "c"}},
      {"unterminated \"quote, still one line\nnext\n", 4, true, true,
       {"unterminated \"quote, still one line"}},
  };
  for (const Fields& c : cases) {
    const char* cursor = c.line;
    // No case may have a max above 50, the size of both arrays.
    const char* starts[50];
    int lengths[50];
    int n = SplitFields(&cursor, c.max, starts, lengths, c.whitespace_is_data,
                        c.rest);
    std::vector<std::string> got;
    for (int i = 0; i < n; i++) got.emplace_back(starts[i], lengths[i]);
    // Comparing the whole vectors checks the number of fields and their text in one step.
    EXPECT_EQ(got, c.expected) << c.line;
  }
}

// Whatever first field the splitter gives for a line, WriteCsvField writes
// it so that the splitter gives the same field back, followed by the next
// one: commas and quotes at any place, a leading quote or '#'.
TEST(WriteCsvFieldTest, FieldsOfTheSplitterReadBackUnchanged) {
  // Each line ends in ",1", so the first field is always followed by a separator that the splitter
  // has to find.
  std::vector<std::string> lines = {"plain,1",      "\"a,b\",1", "a\"b,c\"d,1",
                                    "\"\"x,1",       "\"x\"y,z\",1", "a\"b,1",
                                    "#x,1",         "\"#a,b\",1",  "a b ,1",
                                    "\" a\",1"};
  // And random lines of the characters that matter.
  unsigned int seed = 4711;
  for (int i = 0; i < 2000; i++) {
    std::string line;
    // Builds one to eight characters out of the six in the literal; the index stays below 6 and so
    // never picks the terminating zero.
    for (int n = 1 + rand_r(&seed) % 8; n > 0; n--) line += "a,\"# \t"[rand_r(&seed) % 6];
    lines.push_back(line + ",1");
  }
  for (const std::string& line : lines) {
    const char* starts[2];
    int lengths[2];
    const char* cursor = line.c_str();
    if (SplitFields(&cursor, 2, starts, lengths, true, false) == 0) continue;
    // Copied, because the second split below overwrites starts and lengths.
    std::string field(starts[0], lengths[0]);
    // Example: the line a"b,c"d,1 gives the field a"b,c"d with one quote before its first comma.
    // One is odd, so the forced form is left out and only the plain one is tested. The field a,b
    // has no quote before its comma and is tested both ways. The test for a comma must come first,
    // as the count runs up to its position.
    for (bool quote : {false, true}) {
      // A forced quote gives a field that starts inside quotes; the
      // splitter cannot give back one whose commas need the opposite.
      if (quote && field.find(',') != std::string::npos &&
          std::count(field.begin(), field.begin() + field.find(','), '"') % 2 == 1)
        continue;
      char* buffer = nullptr;
      size_t size = 0;
      FILE* out = open_memstream(&buffer, &size);
      int written = WriteCsvField(out, field.c_str(), quote);
      fputs(",next\n", out);
      // The stream sets buffer and size for good only when it is flushed or closed, so this must
      // come before the buffer is read. The buffer then belongs to the caller, who frees it.
      fclose(out);
      std::string text = buffer;
      free(buffer);
      SCOPED_TRACE(line + " -> " + text);
      // The 6 bytes are ",next" and the line end, written behind the field. For plain without
      // quotes the text has 11 bytes, and WriteCsvField must have returned 5.
      EXPECT_EQ(written, static_cast<int>(text.size()) - 6);
      if (quote) {
        EXPECT_EQ(text[0], '"');
      }
      cursor = text.c_str();
      // An assertion that stops the test, since starts[1] is not set when fewer than two fields
      // come back.
      ASSERT_EQ(SplitFields(&cursor, 2, starts, lengths, true, false), 2);
      EXPECT_EQ(std::string(starts[0], lengths[0]), field);
      EXPECT_EQ(std::string(starts[1], lengths[1]), "next");
    }
  }
}

TEST(SplitFieldsTest, CursorMovesOneLineAtATime) {
  // CR LF, LF and CR line ends, blank lines, and a line cut by the field
  // limit: one call per line with content, and 0 at the zero byte.
  const char* text = "\r\n  a,b\r\n\r\nc,d\re f g\n   \n\"h\0i,j\n";
  const char* cursor = text;
  const char* starts[3];
  int lengths[3];
  std::vector<std::string> firsts;
  int n;
  while ((n = SplitFields(&cursor, 2, starts, lengths, false, false)) != 0) {
    firsts.emplace_back(starts[0], lengths[0]);
  }
  EXPECT_EQ(firsts, (std::vector<std::string>{"a", "c", "e", "h"}));
  EXPECT_EQ(*cursor, 0);
  // The literal holds a second zero byte at its very end, so the check above could pass there too.
  // This one pins the cursor to the first.
  EXPECT_EQ(cursor, text + strlen(text));
}

TEST(CountLinesTest, CountsLinesWithContent) {
  EXPECT_EQ(CountLines(""), 0);
  EXPECT_EQ(CountLines(" \r\n\t\n\v\f"), 0);
  // CR LF counts as one line end, a lone CR ends a line as well, and d counts without any line end
  // behind it: 4.
  EXPECT_EQ(CountLines("a\nb\r\nc\rd"), 4);
  EXPECT_EQ(CountLines("a\n\n  \nb\n\n\n"), 2);
  EXPECT_EQ(CountLines("a\nb\0c\nd\n"), 2);  // a zero byte ends the text
  // Where char is signed these bytes are negative, so a plain "not above a blank" comparison would
  // wrongly take them for white space.
  EXPECT_EQ(CountLines("\x80\xff\n"), 1);    // upper-half bytes are not blank
}

TEST(CountLinesTest, LongTextsCountAlike) {
  // Texts longer than the blocks the counter takes at a time, with blank
  // runs and line ends at every position around the block edges.
  std::string repeated;
  for (int i = 0; i < 100; i++) repeated += "a\n";
  EXPECT_EQ(CountLines(repeated.c_str()), 100);
  std::replace(repeated.begin(), repeated.end(), '\n', '\r');
  EXPECT_EQ(CountLines(repeated.c_str()), 100);
  // The line ends stay and only the letters go: a hundred lines that hold nothing but a blank
  // count as none.
  std::replace(repeated.begin(), repeated.end(), 'a', ' ');
  EXPECT_EQ(CountLines(repeated.c_str()), 0);
  EXPECT_EQ(CountLines(std::string(300, 'x').c_str()), 1);
  for (int offset = 0; offset < 200; offset++) {
    // Two lines have content: the run of x, which is empty at offset 0, and the one from the tab
    // to z, whose inner blanks don't split it. The different remainders shift the pieces against
    // each other, so that they meet block edges in many combinations.
    std::string text = std::string(offset, 'x') + "\n" +
                       std::string(offset % 70, ' ') + "\r\n\t\v\fy" +
                       std::string(offset % 13, ' ') + "z\n" +
                       std::string(offset, ' ') + "\n\n" + std::string(offset % 7, '\t');
    EXPECT_EQ(CountLines(text.c_str()), offset > 0 ? 2 : 1) << offset;
    // The tabs at the end of the text and the w form one line, so the count rises by exactly one.
    text += "w" + std::string(offset % 64, ' ') + "\r";
    EXPECT_EQ(CountLines(text.c_str()), offset > 0 ? 3 : 2) << offset;
  }
}

// A line and the single entry it must give; a crc of 0 stands for an entry without a CRC.
struct LineCase {
  const char* line;
  const char* name;
  uint32_t size;
  uint32_t crc;
  const char* description;
};

TEST_F(CsvTest, LinesAndWhatTheyGive) {
  // The third field is a CRC only when it is all hex digits, eight at most: abc gives 0xABC, but
  // 123456789 and 12g4 become the start of the description, with the comma behind them kept.
  // aaaaaaaa reads as no CRC. UNKNOWN, --- and a missing description give "?", while a quoted
  // empty one stays empty. A size of -1 or one too large gives 4294967295, and 12kb gives 12.
  const LineCase cases[] = {
      {"a.jpg,1234,0000ABCD,Nice picture", "A.JPG", 1234, 0xABCD, "Nice picture"},
      {"a.jpg,1234,Nice picture", "A.JPG", 1234, 0, "Nice picture"},
      {"a.jpg,1234,Nice, picture", "A.JPG", 1234, 0, "Nice, picture"},
      {"a.jpg,1234,abc,def", "A.JPG", 1234, 0xABC, "def"},
      {"a.jpg,1234,123456789,def", "A.JPG", 1234, 0, "123456789,def"},
      {"a.jpg,1234,12g4,def", "A.JPG", 1234, 0, "12g4,def"},
      {"a.jpg,1234,,def", "A.JPG", 1234, 0, "def"},
      {"a.jpg,1234,0000ABCD,\"Nice, picture\"", "A.JPG", 1234, 0xABCD,
       "Nice, picture"},
      {"a.jpg,1234,0000ABCD,UNKNOWN", "A.JPG", 1234, 0xABCD, "?"},
      {"a.jpg,1234,0000ABCD,---", "A.JPG", 1234, 0xABCD, "?"},
      {"a.jpg,1234,0000ABCD,", "A.JPG", 1234, 0xABCD, "?"},
      {"a.jpg,1234,0000ABCD", "A.JPG", 1234, 0xABCD, "?"},
      {"a.jpg,1234,aaaaaaaa,x", "A.JPG", 1234, 0, "x"},
      {"a.jpg,1234,0000ABCD,\"\"", "A.JPG", 1234, 0xABCD, ""},
      {"Holiday photograph.jpeg,5,0", "Holiday_photograph.jpeg.jpg", 5, 0, "?"},
      {"picture,5,1", "PICTURE.JPG", 5, 1, "?"},
      {"Long name.png,5,1", "Long_name.png", 5, 1, "?"},
      {"caf\xe9 au lait.JPG,5,1", "cafe_au_lait.JPG", 5, 1, "?"},
      {"a.jpg,-1,1", "A.JPG", 4294967295u, 1, "?"},
      {"a.jpg,99999999999,1", "A.JPG", 4294967295u, 1, "?"},
      {"a.jpg,12kb,1", "A.JPG", 12, 1, "?"},
      // Fields longer than the blocks the splitter scans at a time.
      {"a_rather_long_file_name_01.jpg,1234567,0000ABCD,A description "
       "longer than sixteen, with a comma",
       "a_rather_long_file_name_01.jpg", 1234567, 0xABCD,
       "A description longer than sixteen, with a comma"},
      {"\"a long name, with a comma inside.jpg\",5,1",
       "a_long_name,_with_a_comma_inside.jpg", 5, 1, "?"},
      {"x.jpg,5,0000ABCD,\"quoted text that runs long, with commas, past "
       "a block\"  ",
       "X.JPG", 5, 0xABCD, "quoted text that runs long, with commas, past a block"},
      {"x.jpg,5,not a CRC but a long text,followed by more text",
       "X.JPG", 5, 0, "not a CRC but a long text,followed by more text"},
  };
  // Each line alone, and with blank text behind it: the reader takes
  // lines with plenty of text behind them a block at a time.
  for (const LineCase& c : cases) {
    for (const std::string& behind : {std::string(), "\n" + std::string(80, ' ')}) {
      // A fresh collection for each read, so that the count of 1 and the flags checked below come
      // from this line alone.
      SetUp();
      Read(c.line + behind);
      ASSERT_EQ(collection_->picture_count, 1) << c.line;
      EXPECT_STREQ(Entry(0).file_name, c.name) << c.line;
      EXPECT_EQ(Entry(0).size, c.size) << c.line;
      EXPECT_EQ(Entry(0).crc, c.crc) << c.line;
      EXPECT_STREQ(Entry(0).description, c.description) << c.line;
      EXPECT_EQ(Entry(0).state, kMissing);
      EXPECT_EQ(Entry(0).partner_state, kNotMentioned);
      EXPECT_EQ(collection_->ecsv, 0) << c.line;
    }
  }
}

TEST_F(CsvTest, InvalidLinesAreSkippedAndCounted) {
  MessageCatcher messages;
  messages.Start();
  g_settings.verbose = 1;
  int no_crc = Read(
      "a.jpg,0,0000ABCD\n"
      "b.jpg,x12\n"
      "c.jpg\n"
      "\n"
      "d.jpg,7,,x\n"
      "e.jpg,8,0\n"
      "g.jpg,+5,1\n"
      "../evil.jpg,9,1\n"
      "sub/evil.jpg,9,1\n"
      "sub\\evil.jpg,9,1\n"
      "..,9,1\n"
      ".,9,1\n"
      "f.jpg,10,2\n"
      "h.jpg,11,AAAAAAAA\n"
      "i.jpg,12,00000000\n");
  // Lines are numbered without the blank ones; only the first three
  // entries without a CRC are named.
  EXPECT_EQ(messages.Take(),
            "no filesize in test.csv line 1 - entry ignored\n"
            "no filesize in test.csv line 2 - entry ignored\n"
            "No CRC: D.JPG 7\n"
            "No CRC: E.JPG 8\n"
            "no filesize in test.csv line 6 - entry ignored\n"
            "illegal file name in test.csv line 7 - entry ignored\n"
            "illegal file name in test.csv line 8 - entry ignored\n"
            "illegal file name in test.csv line 9 - entry ignored\n"
            "illegal file name in test.csv line 10 - entry ignored\n"
            "illegal file name in test.csv line 11 - entry ignored\n"
            "No CRC: H.JPG 11\n");
  // Stored are d, e, f, h and i.
  ASSERT_EQ(collection_->picture_count, 5);
  EXPECT_STREQ(Entry(0).file_name, "D.JPG");
  EXPECT_STREQ(Entry(1).file_name, "E.JPG");
  EXPECT_STREQ(Entry(2).file_name, "F.JPG");
  // Without a CRC are d, e, h and i, as AAAAAAAA and 00000000 both read as none. No message names
  // i, because three were named before it.
  EXPECT_EQ(no_crc, 4);
  // Only stored entries add to the total: 7 + 8 + 10 + 11 + 12 = 48.
  EXPECT_EQ(collection_->total_bytes, 48.0);
  EXPECT_EQ(collection_->described_count, 1);
}

// A control character in a name (an escape sequence, say) would reach the
// console and names on disk: the entry is refused like a name with '/',
// wherever the byte stands (short and long names take different paths),
// with names folded or kept (-_), and in an E-CSV sub-directory.
TEST_F(CsvTest, ControlCharactersMakeANameIllegal) {
  const char* names[] = {
      "\x1b[2Jevil.jpg", "a\x01.jpg", "del\x7f.jpg", "a_long_picture_name_here\x1b.jpg",
      "\x1f_long_picture_name_here.jpg", "caf\xe9_and_a_long_name\x07.jpg",
  };
  for (int keep = 0; keep <= 1; keep++) {
    SetUp();
    g_settings.keep_names = keep;
    MessageCatcher messages;
    messages.Start();
    std::string text;
    for (const char* name : names) text += std::string(name) + ",9,1\n";
    text += "caf\xe9_plain_long_name.jpg,9,1\n"
            "e.jpg,9,1,\\Sub\x1b[0m\\\n";
    Read(text);
    std::string expected;
    for (int line = 1; line <= 6; line++)
      expected += "illegal file name in test.csv line " + std::to_string(line) +
                  " - entry ignored\n";
    expected += "illegal file name in test.csv line 8 - entry ignored\n";
    EXPECT_EQ(messages.Take(), expected) << keep;
    EXPECT_EQ(collection_->picture_count, 1) << keep;
  }
}

TEST_F(CsvTest, NameCaseSwitches) {
  // lower 1 folds the whole name and 2 only the extension. upper_short leaves abcdefghi.jpg alone,
  // as nine letters are too long for it. keep preserves the blank in "my pic.jpg" but doesn't stop
  // the upper case.
  struct {
    int lower;
    int upper_short;
    int keep;
    const char* line;
    const char* name;
  } cases[] = {
      {1, 0, 0, "My pic.jpg,5,0", "my_pic.jpg"},
      {2, 0, 0, "PIC.JPG,5,0", "PIC.jpg"},
      {0, 0, 0, "abc.jpg,5,0", "abc.jpg"},          // -u
      {0, 1, 0, "abcdefghi.jpg,5,0", "abcdefghi.jpg"},
      {0, 1, 1, "my pic.jpg,5,0", "MY PIC.JPG"},     // -_
  };
  for (const auto& c : cases) {
    SetUp();
    g_settings.lower_case_names = c.lower;
    g_settings.upper_short_names = c.upper_short;
    g_settings.keep_names = c.keep;
    Read(c.line);
    ASSERT_EQ(collection_->picture_count, 1);
    EXPECT_STREQ(Entry(0).file_name, c.name) << c.line;
  }
}

TEST_F(CsvTest, NameCutTo100BeforeExtension) {
  std::string name(120, 'x');
  Read(name + ".jpg,5,1");
  // The cut to 100 characters takes the line's own .jpg away as well, so the extension is added
  // again and the stored name has 104. The width leaves out those last 4.
  EXPECT_EQ(std::string(Entry(0).file_name), std::string(100, 'x') + ".jpg");
  EXPECT_EQ(collection_->name_width, 100);
  std::string description(200, 'd');
  SetUp();
  Read("a.jpg,5,1," + description);
  EXPECT_EQ(std::string(Entry(0).description), std::string(150, 'd'));
}

TEST_F(CsvTest, Utf8NamesFoldAndCutBetweenCharacters) {
  g_settings.upper_short_names = 0;
  struct {
    std::string line;
    std::string name;
    std::string description;
    int width;  // columns of the longest name, less 4
  } cases[] = {
      {"m\xC3\xBCller.jpg,5,1,Herr M\xC3\xBCller", "muller.jpg", "Herr M\xC3\xBCller", 6},
      {"M\xFCller.jpg,5,1", "Muller.jpg", "", 6},                      // ISO 8859-1
      {"\xE6\x97\xA5\xE6\x9C\xAC.jpg,5,1", "\xE6\x97\xA5\xE6\x9C\xAC.jpg", "", 4},  // two wide
      // Decomposed (u and U+0308) folds as the composed one does.
      {"Mu\xCC\x88ller.jpg,5,1", "Muller.jpg", "", 6},
      // 99 bytes and an 'é' that the cut at 100 would split: it goes whole;
      // so does the 'ü' that byte 150 of the description falls into.
      {std::string(99, 'x') + "\xC3\xA9.jpg,5,1," + std::string(149, 'd') + "\xC3\xBC",
       std::string(99, 'x') + ".jpg", std::string(149, 'd'), 99},
      {std::string(98, 'x') + "\xC3\xA9.jpg,5,1," + std::string(148, 'd') + "\xC3\xBC",
       std::string(98, 'x') + "e.jpg", std::string(148, 'd') + "\xC3\xBC", 99},
  };
  for (const auto& c : cases) {
    SetUp();
    // SetUp has just reset the switches, and the expected names need their case kept.
    g_settings.upper_short_names = 0;
    Read(c.line);
    ASSERT_EQ(collection_->picture_count, 1) << c.line;
    EXPECT_EQ(std::string(Entry(0).file_name), c.name) << c.line;
    // An empty description in the table means that it is not compared, not that it must be empty.
    if (!c.description.empty()) {
      EXPECT_EQ(std::string(Entry(0).description), c.description) << c.line;
    }
    EXPECT_EQ(collection_->name_width, c.width) << c.line;
  }
}

TEST_F(CsvTest, ECsvSubDirectories) {
  // One description that starts with a backslash makes the whole list an E-CSV, so c and e get the
  // bare "\" as their sub-directory. In a the text behind the last backslash goes; b has no
  // closing one, so the whole rest becomes the directory name. f, g and h are refused for a ".."
  // part, while "a..b" and "." are allowed in i.
  Read("a.jpg,5,0000ABCD,\\Sub Dir\\,old text\n"
       "b.jpg,5,0000ABCD,\\Sub Dir,old text\n"
       "c.jpg,5,0000ABCD\n"
       "d.jpg,5,0000ABCD,\\1999\\June  \n"
       "e.jpg,5,0000ABCD,plain\n"
       "f.jpg,5,0000ABCD,\\a\\..\\..\\x\\\n"
       "g.jpg,5,0000ABCD,\\..\\\n"
       "h.jpg,5,0000ABCD,\\a/../b\\\n"
       "i.jpg,5,0000ABCD,\\a..b\\.\\\n");
  EXPECT_EQ(collection_->ecsv, 1);
  ASSERT_EQ(collection_->picture_count, 6);
  EXPECT_STREQ(Entry(0).description, "\\Sub_Dir\\");
  EXPECT_STREQ(Entry(1).description, "\\Sub_Dir,old_text\\");
  EXPECT_STREQ(Entry(2).description, "\\");
  EXPECT_STREQ(Entry(3).description, "\\1999\\June\\");
  EXPECT_STREQ(Entry(4).description, "\\");
  EXPECT_STREQ(Entry(5).description, "\\a..b\\.\\");
  // Sub-directories are not counted as descriptions.
  EXPECT_EQ(collection_->described_count, 0);
  EXPECT_EQ(collection_->total_bytes, 30.0);
}

// The value 2 lowers just the extension of a file name, so a sub-directory keeps its case under
// it.
TEST_F(CsvTest, ECsvLowerCaseOnlyWithFullLowerCase) {
  g_settings.lower_case_names = 2;
  g_settings.upper_short_names = 0;
  Read("a.jpg,5,1,\\Sub\\");
  EXPECT_STREQ(Entry(0).description, "\\Sub\\");
  SetUp();
  g_settings.lower_case_names = 1;
  g_settings.upper_short_names = 0;
  Read("a.jpg,5,1,\\Sub\\");
  EXPECT_STREQ(Entry(0).description, "\\sub\\");
}

TEST_F(CsvTest, EqualNeighbourDescriptionsShareOneString) {
  Read("a.jpg,5,1,Beach\nb.jpg,6,2,Beach\nc.jpg,7,3,Sea\nd.jpg,8,4,Beach\n");
  // These compare addresses, not text. Since neighbours can share a string, changing it through
  // one entry would change the other too. Only the entry just before counts: d repeats Beach after
  // Sea and gets its own copy.
  EXPECT_EQ(Entry(0).description, Entry(1).description);
  EXPECT_NE(Entry(1).description, Entry(3).description);
  EXPECT_STREQ(Entry(3).description, "Beach");
  EXPECT_EQ(collection_->described_count, 4);
}

TEST_F(CsvTest, ExtensionsAndWidth) {
  Read("a.jpg,5,1\nlonger_name.gif,5,1\nc.GIF,5,1\nd.PNG,5,1\n");
  EXPECT_EQ(collection_->mixed_extensions, 1);
  // jpg is in the list from SetUp, gif and png are added in lower case, and c.GIF adds nothing as
  // gif is known by then.
  ASSERT_EQ(g_run.extensions->count, 3);
  EXPECT_STREQ(g_run.extensions->items[1], "gif");
  EXPECT_STREQ(g_run.extensions->items[2], "png");
  // The 11 letters of longer_name; the extension is left out.
  EXPECT_EQ(collection_->name_width, 11);
  SetUp();
  Read("a.JPG,5,1\n");
  EXPECT_EQ(collection_->mixed_extensions, 0);
}

TEST_F(CsvTest, NoFileSizeNameStillWidens) {
  Read("a_very_long_name.jpg,0\nb.jpg,1\n");
  EXPECT_EQ(collection_->picture_count, 1);
  // The width is that of a_very_long_name, whose line is refused for its size of 0, so name_width
  // can be larger than any stored name needs.
  EXPECT_EQ(collection_->name_width, 16);
}

TEST_F(CsvTest, JunkNeverOverrunsTheTable) {
  // Random bytes with zero bytes, CRs and commas: ReadCsv must stay within
  // the CountLines entries that the caller allocates.
  unsigned int seed = 12345;
  for (int round = 0; round < 200; round++) {
    SetUp();
    std::string junk;
    int n = rand_r(&seed) % 3000;
    // sizeof counts the terminating zero too, so 2 of the 13 choices are zero bytes, which end the
    // text early for both CountLines and ReadCsv.
    const char alphabet[] = "a1,\"\r\n \\.\t\xe9\0";
    for (int i = 0; i < n; i++) {
      junk += rand_r(&seed) % 4 ? alphabet[rand_r(&seed) % (sizeof alphabet)]
                                : static_cast<char>(rand_r(&seed));
    }
    text_ = junk + std::string("\n\n\n\0", 4);
    int lines = CountLines(text_.c_str());
    // Unlike in Read there is no spare entry: the + 1 is a single byte, which keeps the size above
    // zero when lines is 0.
    collection_->pictures = static_cast<PictureEntry*>(
        mm_alloc_aligned(g_pool, sizeof(PictureEntry) * lines + 1));
    ReadCsv(0, text_.c_str());
    EXPECT_LE(collection_->picture_count, lines);
  }
}

TEST_F(CsvTest, WrittenLinesReadBackUnchanged) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buffer, &size);
  WriteCsvLine(out, "A.JPG", 1234, 0xABCD, "Nice, picture");
  // The placeholder is written as nothing, and the reader turns the missing description into "?"
  // again.
  WriteCsvLine(out, "B.JPG", 5, 0, "?");
  WriteCsvLine(out, "C.JPG", 3000000000u, 0xFFFFFFFF, "plain");
  WriteCsvLine(out, "D,E.JPG", 7, 0x7, "?");
  fclose(out);
  EXPECT_STREQ(buffer,
               "A.JPG,1234,0000ABCD,\"Nice, picture\"\n"
               "B.JPG,5,00000000,\n"
               "C.JPG,3000000000,FFFFFFFF,plain\n"
               "\"D,E.JPG\",7,00000007,\n");
  // Read copies the text into the fixture, so the buffer can be freed right after it.
  Read(buffer);
  free(buffer);
  ASSERT_EQ(collection_->picture_count, 4);
  EXPECT_STREQ(Entry(3).file_name, "D,E.JPG");
  EXPECT_EQ(Entry(3).size, 7u);
  EXPECT_STREQ(Entry(0).description, "Nice, picture");
  EXPECT_STREQ(Entry(1).description, "?");
  // Above the range of a signed 32-bit int, so this fails if writer or reader handles a size as
  // signed.
  EXPECT_EQ(Entry(2).size, 3000000000u);
  EXPECT_EQ(Entry(2).crc, 0xFFFFFFFFu);
}

}  // namespace
