#include "core/names.h"

#include <string.h>

#include <set>
#include <string>

#include <gtest/gtest.h>
#include <utf8proc.h>

namespace {

class NamesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { BuildFoldTable(); }
};

// What a function returning a position gives: "none", or the rest of the
// string from there on.
std::string Rest(const char* p) { return p == nullptr ? "none" : std::string(p); }

TEST_F(NamesTest, FoldCharUsesTheAccentTable) {
  struct Case {
    unsigned char in;
    bool underscore;
    unsigned char out;
  };
  const Case cases[] = {
      {0x80, false, 'c'}, {0x81, false, 'u'}, {0x8E, false, 'a'}, {0x8F, false, 'a'},
      {0x90, false, 'e'}, {0x94, false, 'o'}, {0x98, false, 'y'}, {0x9A, false, 'u'},
      {0x9B, false, ' '}, {0x9F, false, ' '}, {0xA0, false, 'a'}, {0xA4, false, 'n'},
      {0xA7, false, 'o'}, {0xA8, false, ' '}, {0xA8, true, '_'},  {0xB7, true, '_'},
      {0xBF, false, ' '}, {0xC0, false, 'a'}, {0xC7, false, 'c'}, {0xCF, false, 'i'},
      {0xD0, false, 'd'}, {0xD1, false, 'n'}, {0xD7, false, ' '}, {0xD8, false, 'o'},
      {0xDD, false, 'y'}, {0xDE, false, 'p'}, {0xDF, false, 's'}, {0xE0, false, 'a'},
      {0xE9, false, 'e'}, {0xF1, false, 'n'}, {0xF7, true, '_'},  {0xFC, false, 'u'},
      {0xFE, false, 'p'}, {0xFF, false, 'y'},
      // Below 0x80 only the space changes, and only with the flag.
      {'A', false, 'A'},  {'A', true, 'A'},   {' ', false, ' '},  {' ', true, '_'},
      {'_', false, '_'},  {0, true, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FoldChar(c.in, c.underscore), c.out)
        << std::hex << static_cast<int>(c.in) << " flag " << c.underscore;
  }
  // Every upper-half byte becomes a plain lower-case letter or a space.
  for (int b = 0x80; b <= 0xFF; b++) {
    unsigned char f = FoldChar(static_cast<unsigned char>(b), false);
    EXPECT_TRUE(f == ' ' || (f >= 'a' && f <= 'z')) << std::hex << b;
  }
}

TEST_F(NamesTest, FoldTableFoldsCaseSpaceAndAccents) {
  for (int c = 'A'; c <= 'Z'; c++) EXPECT_EQ(g_fold_table[c], c - 'A' + 'a');
  EXPECT_EQ(g_fold_table[static_cast<unsigned char>(' ')], '_');
  EXPECT_EQ(g_fold_table[static_cast<unsigned char>('_')], '_');
  EXPECT_EQ(g_fold_table[0], 0);
  EXPECT_EQ(g_fold_table[0xB0], '_');
  EXPECT_EQ(g_fold_table[0x8E], 'a');
  const int kUnchanged[] = {'a', 'z', '0', '9', '.', '-', '~', '\\', '/', 1, 0x7F};
  for (int c : kUnchanged) {
    EXPECT_EQ(g_fold_table[c], c);
  }
  // Only the terminator folds to zero, so a longer string never compares equal.
  for (int c = 1; c < 256; c++) EXPECT_NE(g_fold_table[c], 0) << c;
}

TEST_F(NamesTest, FoldedCompare) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  const Case cases[] = {
      {"abc", "abcd", -1},
      {"abcd", "abc", 1},
      {"A B", "a_b", 0},
      {"\x90", "e", 0},
      {"Foo Bar.JPG", "foo_bar.jpg", 0},
      {"f\x94o bar.jpg", "Foo Bar.JPG", 0},
      {"\xE9t\xE9", "ETE", 0},
      {"", "", 0},
      {"", "a", -1},
      {"a", "", 1},
      {"b", "A", 1},
      {"a", "B", -1},
      // '_' and what folds to it sort after the digits, before every letter.
      {"a9", "a_", -1},
      {"a_", "aa", -1},
      {"a ", "aA", -1},
      {"a b", "aab", -1},
      {"aZ", "a ", 1},
      {"a\xB0", "a0", 1},
      // Folded bytes compare unsigned.
      {"\x7F", "a", 1},
      {"\xFF", "z", -1},
      {"~", "\xB0", 1},
      // Long texts, whose equal beginnings are skipped a block at a time.
      {"coll0001_pic0001.jpg", "coll0001_pic0002.jpg", -1},
      {"coll0001_pic0010.jpg", "coll0001_pic0002.jpg", 1},
      {"a_rather_long_name_0001.jpg", "A RATHER LONG NAME 0001.JPG", 0},
      {"0123456789abcdef", "0123456789abcdefg", -1},
      {"0123456789abcdef0123456789abcdef", "0123456789abcdef", 1},
      {"0123456789abcdef0123456789abcdeF.", "0123456789abcdef0123456789abcdef_", -1},
      {"0123456789abcdef01234567\xE9", "0123456789ABCDEF01234567e", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FoldedCompare(c.a, c.b), c.expected) << '"' << c.a << "\" vs \"" << c.b << '"';
  }
}

TEST_F(NamesTest, FoldedSuffixAndPrefixMatch) {
  struct Case {
    const char* pattern;
    const char* text;
    const char* suffix_rest;  // what FoldedSuffixMatch leaves
    const char* prefix_rest;  // what FoldedPrefixMatch leaves
  };
  const Case cases[] = {
      {".JPG", "pic.jpg", ".jpg", "none"},
      {".jpg", "jpg", "none", "none"},
      {".jpeg", "pic.jpg", "none", "none"},
      {"Foo", "foo_bar", "none", "_bar"},
      {"foo bar", "foo", "none", "none"},
      {"foo bar", "FOO_BAR", "FOO_BAR", ""},
      {"_bar", "foo bar", " bar", "none"},
      {"", "abc", "", "abc"},
      {"abc", "", "none", "none"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Rest(FoldedSuffixMatch(c.pattern, c.text)), c.suffix_rest) << c.pattern;
    EXPECT_EQ(Rest(FoldedPrefixMatch(c.pattern, c.text)), c.prefix_rest) << c.pattern;
  }
  // The returned positions lie inside the text given.
  const char* text = "Pic.JPG";
  EXPECT_EQ(FoldedSuffixMatch(".jpg", text), text + 3);
  EXPECT_EQ(FoldedPrefixMatch("pic", text), text + 3);
}

TEST_F(NamesTest, PrefixLongerThan199NeverMatches) {
  std::string prefix(199, 'x');
  std::string text = prefix + "y";
  EXPECT_EQ(Rest(FoldedPrefixMatch(prefix.c_str(), text.c_str())), "y");
  prefix += 'y';  // 200 characters, the whole text
  EXPECT_EQ(FoldedPrefixMatch(prefix.c_str(), text.c_str()), nullptr);
}

// Runs an in-place operation on a copy of |in|.
template <typename Op>
std::string Apply(Op op, const char* in) {
  char buffer[256];
  strcpy(buffer, in);
  op(buffer);
  return buffer;
}

TEST_F(NamesTest, CaseChangesTouchOnlyAsciiLetters) {
  EXPECT_EQ(Apply(StrLower, "AbC-Z09\xC4z"), "abc-z09\xC4z");
  EXPECT_EQ(Apply(StrUpper, "AbC-z09\xE4Z"), "ABC-Z09\xE4Z");

  struct Case {
    const char* in;
    const char* whole;      // LowerCaseName without the flag (-L)
    const char* extension;  // with the flag (-Le)
  };
  const Case cases[] = {
      {"PIC.JPG", "pic.jpg", "PIC.jpg"},
      {"PIC", "pic", "PIC"},
      {"A.B.JPG", "a.b.jpg", "A.B.jpg"},
      {"DIR.X/PIC", "dir.x/pic", "DIR.x/pic"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Apply([](char* s) { LowerCaseName(s, false); }, c.in), c.whole);
    EXPECT_EQ(Apply([](char* s) { LowerCaseName(s, true); }, c.in), c.extension);
  }
}

TEST_F(NamesTest, UpperCaseShortName) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"abc.jpg", "ABC.JPG"},
      {"abcdefghi.jpg", "abcdefghi.jpg"},
      {"abc.jpeg", "abc.jpeg"},
      {"readme", "README"},
      {"abcdefgh.jpg", "ABCDEFGH.JPG"},
      {"abcdefgh", "ABCDEFGH"},
      {"abcdefghi", "abcdefghi"},
      {"a.b.c", "A.B.C"},   // the rest from the first dot counts
      {"a.b.cd", "a.b.cd"},
      {".jpg", ".JPG"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Apply(UpperCaseShortName, c.in), c.out) << c.in;
}

TEST_F(NamesTest, SanitizeFileName) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"Jo Smith's #1.jpg", "Jo_Smith_s__1.jpg"},
      {"a/b\\c:d-e.f09AZaz", "a/b\\c:d-e.f09AZaz"},
      {"\xE9t\xE9", "_t_"},
      {"a+b=c~", "a_b_c_"},
      {"under_score", "under_score"},
  };
  for (const Case& c : cases) EXPECT_EQ(Apply(SanitizeFileName, c.in), c.out) << c.in;
}

TEST_F(NamesTest, CollectionKey) {
  struct Case {
    const char* in;
    const char* key;
  };
  const Case cases[] = {
      {"Foo Scans 2", "foo2"},
      {"foo-2", "foo2"},
      {"FOO_scan2", "foo2"},
      {"Scanners", "scanners"},  // a leading scan stays
      {"Scans", "scans"},
      {"Xscans", "x"},
      {"Foo (Scan 1)", "foo1"},
      {"xscscanan", "x"},        // a removal can form a new "scan"
      {"Scan Scan", "scan"},
      {"ScanScanScan", "scancan"},  // "scan" takes the next 's' with it
      {"a scanss", "as"},        // only one following 's' goes with it
      {"Caf\xE9 Noir", "cafnoir"},
      {"Cafe\xCC\x81 Noir", "cafnoir"},  // decomposed: as the composed é
      {"", ""},
  };
  for (const Case& c : cases) {
    char key[256];
    char* end = CollectionKey(key, c.in);
    EXPECT_STREQ(key, c.key) << c.in;
    EXPECT_EQ(end, key + strlen(key)) << c.in;
  }
  // The destination may be the source itself.
  char name[] = "My Scans 3";
  EXPECT_EQ(CollectionKey(name, name), name + 3);
  EXPECT_STREQ(name, "my3");
}

TEST_F(NamesTest, FuzzyNormalize) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"Nora_Whitcomb's #1", "nora whitcomb's #1"},
      {"\xC9t\xE9 \x94", "ete o"},
      {"A\xB0" "B", "a b"},  // no underscore for an upper-half space
      {"a-b.c 09", "a-b.c 09"},
  };
  for (const Case& c : cases) EXPECT_EQ(Apply(FuzzyNormalize, c.in), c.out) << c.in;
}

TEST_F(NamesTest, PathParts) {
  struct Case {
    const char* path;
    const char* name;       // FileNamePart
    const char* extension;  // ThreeLetterExtension
  };
  const Case cases[] = {
      {"d:pic.jpg", "d:pic.jpg", "jpg"},  // a ':' is part of the name
      {"pic.jpg", "pic.jpg", "jpg"},
      {"/a/b.x/c.jpeg", "c.jpeg", "none"},
      {"a\\b.jpg", "a\\b.jpg", "jpg"},  // the backslash is not looked for
      {"dir/", "", "none"},
      {"jpg", "jpg", "none"},
      {".jpg", ".jpg", "jpg"},
      {"ab.c", "ab.c", "none"},
      {"", "", "none"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Rest(FileNamePart(c.path)), c.name) << c.path;
    EXPECT_EQ(Rest(ThreeLetterExtension(c.path)), c.extension) << c.path;
  }
  char path[] = "/x/y.jpg";
  char* name = FileNamePart(path);
  EXPECT_EQ(name, path + 3);
}

TEST_F(NamesTest, TempNamesCutAtTheLastDotAndLiveInARingOfFive) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"pic.jpg", "pic"}, {"a.b.c", "a.b"}, {"noext", "noext"},
      {"dir.d/file", "dir"}, {".hidden", ""},
  };
  char* results[5];
  for (int i = 0; i < 5; i++) results[i] = TempNameWithoutExtension(cases[i].in);
  std::set<char*> distinct(results, results + 5);
  EXPECT_EQ(distinct.size(), 5u);
  for (int i = 0; i < 5; i++) EXPECT_STREQ(results[i], cases[i].out) << cases[i].in;
  // The sixth result takes the first one's buffer.
  char* sixth = TempNameWithoutExtension("six.jpg");
  EXPECT_EQ(sixth, results[0]);
  EXPECT_STREQ(results[1], "a.b");
  // An overlong name is cut to the buffer, never written past it.
  std::string longer(400, 'n');
  EXPECT_EQ(strlen(TempNameWithoutExtension(longer.c_str())), 249u);
}

TEST_F(NamesTest, CopyBytesTerminatedAndSkipToLineEnd) {
  char buffer[8];
  memset(buffer, 'x', sizeof buffer);
  CopyBytesTerminated(buffer, "abcdef", 3);
  EXPECT_STREQ(buffer, "abc");
  CopyBytesTerminated(buffer, "abcdef", 0);
  EXPECT_STREQ(buffer, "");

  struct Case {
    const char* text;
    size_t stop;
  };
  for (const Case& c : {Case{"abc\r\nx", 3}, Case{"abc\nx", 3}, Case{"abc\rx", 3},
                        Case{"abc", 3}, Case{"\nx", 0}, Case{"", 0}}) {
    EXPECT_EQ(SkipToLineEnd(c.text), c.text + c.stop) << c.text;
  }
}

}  // namespace

// --- UTF-8 names -------------------------------------------------------------

// Compare results as words, and the sign of a comparison.
int Sign(int value) { return (value > 0) - (value < 0); }

TEST_F(NamesTest, Utf8NamesFoldByCharacters) {
  // "\xC3\xA9" is é in UTF-8, "\xE9" é in ISO 8859-1, "\x82" é in the PC
  // code page; "\xE6\x97\xA5" is a character beyond U+00FF.
  struct Case {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"CAF\xC3\x89.JPG", "caf\xC3\xA9.jpg", 0},      // É and é, both UTF-8
      {"caf\xC3\xA9.jpg", "cafe.jpg", 0},             // accents plain
      {"caf\xC3\xA9.jpg", "CAF\xE9.JPG", 0},          // UTF-8 and Latin-1
      {"caf\xC3\xA9.jpg", "caf\x82.jpg", 0},          // and the PC code page
      {"m\xC3\xBCller.jpg", "Muller.jpg", 0},
      {"a\xC2\xA0" "b", "a b", 0},                    // no-break space is a space,
      {"\xC2\x81", "_", 0},                           // not the PC code page's u
      {"a\xC2\xA0" "b", "a_b", 0},
      {"caf\xC3\xA9", "cafa_", 1},                    // é is one character, not "a_"
      {"caf\xC3\xA9.jpg", "cafe_.jpg", -1},
      {"caf\xC3\xA8", "caf\xC3\xA9", 0},              // è and é fold alike
      {"caf\xC3\xA9s", "caf\xC3\xA9t", -1},           // equal characters, then s < t
      {"x\xC3\xA9", "x\xC3\xA9z", -1},
      {"\xE6\x97\xA5.jpg", "\xE6\x97\xA5.JPG", 0},    // beyond Latin-1: itself
      {"\xE6\x97\xA5.jpg", "\xE6\x97\xA6.jpg", -1},
      {"\xE6\x97\xA5", "z", 1},                       // after every folded byte
      {"\xE6\x97\xA5", "\xC3\xBF", 1},
      // Not UTF-8: the single-byte rules, byte by byte.
      {"caf\xC3.jpg", "cafa.jpg", 0},                 // a lone lead byte is Ã
      {"\xC3\xA9\xFF", "a_y", 0},                     // invalid: three bytes, three folds
      {"\xC0\xA9", "a_", 0},                          // an overlong form is no UTF-8
      // Decomposed names (macOS, some archives) compare composed.
      {"cafe\xCC\x81.jpg", "caf\xC3\xA9.jpg", 0},      // e and U+0301, é
      {"Cafe\xCC\x81.JPG", "cafe.jpg", 0},
      {"c\xCC\xA7" "a", "\xC3\xA7" "a", 0},              // ç
      {"abd\xCC\x81", "abc\xCC\x81", -1},             // d and ć (U+0107): 'd' < U+0107
      {"\xE3\x82\xAB\xE3\x82\x99", "\xE3\x82\xAC", 0},  // ka and the voiced mark, ga
      {"\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB", "\xED\x95\x9C", 0},  // Hangul jamo, han
      {"a\xCC\xA3\xCC\x82", "a\xCC\x82\xCC\xA3", 0},  // marks in either order
      {"\xE2\x84\xA6", "\xCE\xA9", 0},               // the ohm sign is omega
      {"x\xCC\x81", "x", 1},                        // a mark that joins nothing stays
      // Letter case beyond Latin-1 counts for nothing either.
      {"C\xCC\x81", "\xC4\x87", 0},                    // C and U+0301, ć
      {"\xC4\x86.JPG", "c\xCC\x81.jpg", 0},            // Ć, c and U+0301
      {"\xCE\x91\xCE\x98\xCE\x97\xCE\x9D\xCE\x91", "\xCE\xB1\xCE\xB8\xCE\xB7\xCE\xBD\xCE\xB1", 0},  // Greek
      {"\xC5\xB8", "\xC3\xBF", 0},                    // Ÿ beyond Latin-1, ÿ in it
      {"\xC8\xBA", "\xE2\xB1\xA5", -1},              // Ⱥ: its lower case is longer
      // Composed, U+0958 would grow to two characters: it stands for itself.
      {"\xE0\xA5\x98", "\xE0\xA4\x95\xE0\xA4\xBC", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sign(FoldedCompare(c.a, c.b)), c.order) << c.a << " vs " << c.b;
    EXPECT_EQ(Sign(FoldedCompare(c.b, c.a)), -c.order) << c.b << " vs " << c.a;
  }
}

TEST_F(NamesTest, Utf8NamesThroughFoldCharFuzzyNormalizeAndAffixes) {
  struct Case {
    const char* in;
    const char* folded;  // FoldNameChars with spaces to underscores
    const char* fuzzy;   // FuzzyNormalize
    int characters;
  } cases[] = {
      {"m\xC3\xBCller.jpg", "muller.jpg", "muller.jpg", 10},
      {"M\xC3\xBCller Bild.JPG", "Muller_Bild.JPG", "muller bild.jpg", 15},
      {"\xC3\x86gir \xC2\xA9.jpg", "agir__.jpg", "agir  .jpg", 10},
      {"\xE6\x97\xA5_\xC3\xA9.jpg", "\xE6\x97\xA5_e.jpg", "\xE6\x97\xA5 e.jpg", 7},
      // Latin-1 and invalid names byte by byte, as ever.
      {"m\xFCller.jpg", "muller.jpg", "muller.jpg", 10},
      {"m\xC3ller.jpg", "maller.jpg", "maller.jpg", 10},
      // Decomposed: folded as composed.
      {"mu\xCC\x88ller X.jpg", "muller_X.jpg", "muller x.jpg", 13},
  };
  for (const Case& c : cases) {
    char out[64];
    size_t n = FoldNameChars(out, c.in, strlen(c.in), true);
    EXPECT_EQ(std::string(out, n), c.folded) << c.in;
    char fuzzy[64];
    snprintf(fuzzy, sizeof fuzzy, "%s", c.in);
    FuzzyNormalize(fuzzy);
    EXPECT_STREQ(fuzzy, c.fuzzy) << c.in;
    EXPECT_EQ(TextCharacters(c.in), c.characters) << c.in;
  }
  // Affixes match by characters, in either encoding.
  EXPECT_EQ(Rest(FoldedPrefixMatch("Caf\xC3\xA9", "cafe_noir")), "_noir");
  EXPECT_EQ(Rest(FoldedPrefixMatch("caf\xE9", "CAF\xC3\x89 noir")), " noir");
  EXPECT_EQ(Rest(FoldedPrefixMatch("caf\xC3\xA9", "cafe")), "");
  EXPECT_EQ(Rest(FoldedPrefixMatch("caf\xC3\xA9s", "cafe")), "none");
  EXPECT_EQ(Rest(FoldedSuffixMatch("_m\xC3\xBCller", "bilder M\xFCller")), " M\xFCller");
  EXPECT_EQ(Rest(FoldedSuffixMatch("\xC3\xA9", "caf\xC3\xA9")), "\xC3\xA9");
  EXPECT_EQ(Rest(FoldedSuffixMatch("e", "caf\xC3\xA9")), "\xC3\xA9");
  EXPECT_EQ(Rest(FoldedSuffixMatch("fe", "\xC3\xA9")), "none");
  // A file name made from a name: one '_' for a whole character.
  char model[] = "M\xC3\xBCller \xE6\x97\xA5.jpg";
  SanitizeFileName(model);
  EXPECT_STREQ(model, "M_ller__.jpg");
  char latin1[] = "M\xFCller";
  SanitizeFileName(latin1);
  EXPECT_STREQ(latin1, "M_ller");
}

TEST_F(NamesTest, Utf8ColumnsCutsAndUpperCase) {
  // "m\xC3\xBCller.j" is 8 characters in 9 bytes: padded to 10 characters
  // it needs 11 bytes of field.
  const char* name = "m\xC3\xBC" "ller.j";
  char line[64];
  snprintf(line, sizeof line, "[%*s]", PadWidth(name, -10), name);
  EXPECT_STREQ(line, "[m\xC3\xBCller.j  ]");
  snprintf(line, sizeof line, "[%*s]", PadWidth(name, 10), name);
  EXPECT_STREQ(line, "[  m\xC3\xBCller.j]");
  EXPECT_EQ(PadWidth("m\xFCller", -10), -10) << "Latin-1: a byte is a character";
  // Padded by columns: CJK and emoji take two, a combining mark none.
  struct Width {
    const char* text;
    int columns;
  } widths[] = {
      {"\xE6\x97\xA5\xE6\x9C\xAC.jpg", 8},
      {"\xF0\x9F\x98\x80.jpg", 6},
      {"cafe\xCC\x81", 4},
      {"m\xFCller", 6},
  };
  for (const Width& w : widths) {
    EXPECT_EQ(DisplayWidth(w.text), w.columns) << w.text;
    snprintf(line, sizeof line, "[%*s]", PadWidth(w.text, -10), w.text);
    EXPECT_EQ(std::string(line), "[" + std::string(w.text) + std::string(10 - w.columns, ' ') + "]");
  }

  // Cuts fall on character boundaries.
  const char* text = "ab\xC3\xA9\xE6\x97\xA5z";
  size_t length = strlen(text);
  EXPECT_EQ(CharacterCut(text, length, 3), 2u);
  EXPECT_EQ(CharacterCut(text, length, 4), 4u);
  EXPECT_EQ(CharacterCut(text, length, 6), 4u);
  EXPECT_EQ(CharacterCut(text, length, 7), 7u);
  EXPECT_EQ(CharacterCut(text, length, 99), length);
  EXPECT_EQ(CharacterCut("ab\xE9z", 4, 3), 3u) << "Latin-1 cuts anywhere";

  // Upper-casing leaves every byte from 0x80 up as it is; a UTF-8 name is
  // short by its characters.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"m\xC3\xBCller.jpg", "M\xC3\xBCLLER.JPG"},
      {"m\xC3\xBCllerxx.jpg", "M\xC3\xBCLLERXX.JPG"},      // 8 characters, 9 bytes
      {"m\xC3\xBCllerxyz.jpg", "m\xC3\xBCllerxyz.jpg"},    // 9 characters
      {"m\xFCllerxx.jpg", "M\xFCLLERXX.JPG"},              // Latin-1, 8 bytes
      {"\xE6\x97\xA5.jpg", "\xE6\x97\xA5.JPG"},
  };
  for (const Case& c : cases) {
    char buffer[64];
    snprintf(buffer, sizeof buffer, "%s", c.in);
    UpperCaseShortName(buffer);
    EXPECT_STREQ(buffer, c.out) << c.in;
  }
}

// The quick test that keeps most names away from the library must never
// pass over a text that composing changes: every character alone, and
// every canonical decomposition (which holds every character that can join
// another), compose as utf8proc's own NFC does.
TEST_F(NamesTest, ComposeNameAgreesWithTheLibraryForEveryCharacter) {
  auto expect_nfc = [](const std::string& text) {
    utf8proc_uint8_t* nfc = utf8proc_NFC(reinterpret_cast<const utf8proc_uint8_t*>(text.c_str()));
    ASSERT_NE(nfc, nullptr);
    std::string expected = reinterpret_cast<char*>(nfc);
    free(nfc);
    char out[64];
    size_t length = text.size();
    bool changed = ComposeName(out, text.c_str(), &length);
    if (expected == text || expected.size() > text.size()) {
      EXPECT_FALSE(changed) << std::hex << static_cast<unsigned>(text[0]);
    } else {
      ASSERT_TRUE(changed) << text;
      EXPECT_EQ(std::string(out, length), expected) << text;
    }
  };
  int decompositions = 0;
  for (utf8proc_int32_t point = 1; point <= 0x10FFFF; point++) {
    if (point >= 0xD800 && point <= 0xDFFF) continue;
    utf8proc_uint8_t one[8] = {};
    utf8proc_encode_char(point, one);
    std::string text = reinterpret_cast<char*>(one);
    expect_nfc(text);
    utf8proc_uint8_t* nfd = utf8proc_NFD(one);
    std::string decomposed = reinterpret_cast<char*>(nfd);
    free(nfd);
    if (decomposed != text) {
      decompositions++;
      expect_nfc(decomposed);
    }
    if (HasFailure()) return;
  }
  EXPECT_GT(decompositions, 2000);
}

TEST_F(NamesTest, ShownNamesEscapeControlCharacters) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      // Names without control characters are shown as they are.
      {"Ch\xC3\xA2teau 01.jpg", "Ch\xC3\xA2teau 01.jpg"},
      {"Cha\xCC\x82teau 02.jpg", "Cha\xCC\x82teau 02.jpg"},
      {"d\\pic \"1\".jpg", "d\\pic \"1\".jpg"},
      {"M\xFCller.jpg", "M\xFCller.jpg"},
      {"", ""},
      // Terminal sequences, line ends, DEL.
      {"\x1B]0;owned\x07x.jpg", "\\x1B]0;owned\\x07x.jpg"},
      {"a.jpg\nERROR: forged.jpg", "a.jpg\\x0AERROR: forged.jpg"},
      {"a\rb\tc\x7F", "a\\x0Db\\x09c\\x7F"},
      // C1 controls: as UTF-8 characters (both bytes), or as single bytes
      // in another text; letters around them stay whole.
      {"\xC2\x9B" "31m\xC3\xA9.jpg", "\\xC2\\x9B31m\xC3\xA9.jpg"},
      {"\x9B" "31m\xE9.jpg", "\\x9B31m\xE9.jpg"},
      {"\xC2\xA0.jpg", "\xC2\xA0.jpg"},
  };
  for (const Case& c : cases) EXPECT_STREQ(ShownName(c.in), c.out) << c.in;
  const char* plain = "plain.jpg";
  EXPECT_EQ(ShownName(plain), plain) << "no copy without a control character";
  // Four results are valid at once.
  const char* a = ShownName("\x01");
  const char* b = ShownName("\x02");
  const char* c = ShownName("\x03");
  const char* d = ShownName("\x04");
  EXPECT_STREQ(a, "\\x01");
  EXPECT_STREQ(b, "\\x02");
  EXPECT_STREQ(c, "\\x03");
  EXPECT_STREQ(d, "\\x04");
  // A text too long for a buffer is cut on a whole escape, with "...".
  std::string many(3000, '\x1B');
  std::string shown = ShownName(many.c_str());
  EXPECT_LT(shown.size(), 4096u);
  EXPECT_EQ(shown.substr(shown.size() - 7), "\\x1B...");
  EXPECT_EQ((shown.size() - 3) % 4, 0u);
}
