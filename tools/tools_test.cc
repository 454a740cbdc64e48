// The CSV tools' pure parts: the fuzzy score of the model search.
#include <string>

#include "tests/unit/test_support.h"
#include "tools/tools.h"

namespace {

class FuzzyScoreTest : public TempDirTest {};

TEST_F(FuzzyScoreTest, ScoresOfKeyAndText) {
  struct Case {
    const char* key;
    const char* text;
    int score;
  } cases[] = {
      // 9 of 10 trigrams and 5 of 6 5-grams: 52 * 100 / 60.  Were "ora w",
      // "ra wh" and "a whi" tried too, it would be 52 * 100 / 75 = 69.
      {"nora whitcomb", "whitcomb nora", 86},
      {"nora whitcomb", "Summer: Nora Whitcomb on the beach", 100},
      {"nora whitcomb", "nora whitcomb", 100},
      {"nora whitcomb", "Nora_Whitcomb_01.jpg", 100},
      {"nora whitcomb", "sunset over the sea", 0},
      {"nora whitcomb", "", 0},
      // The grams found: " wh" whi hit itc tco, " whit" whitc hitco.
      {"nora whitcomb", "Whitco", 50},
      {"nora whitcomb", "Whitc", 36},
      // Accented letters are made plain (Latin-1 e acute).
      {"renee", "Ren\xe9" "e", 100},
      // A UTF-8 text by its characters: an accented letter is one plain
      // letter, a character beyond Latin-1 stays one whole character.
      {"renee", "Ren\xC3\xA9" "e", 100},
      {"muller", "Herr M\xC3\x9CLLER", 100},
      {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC", 100},
      // Under seven characters the long grams have two: nothing skipped.
      {"ab", "cabd", 100},
      {"ab", "ba", 0},
      {"anna", "ann", 58},  // ann; an nn: (3 + 4) * 100 / 12
      // A space in the middle of a gram skips it only when the gram does
      // not start with a space: "b  " goes, "  c" stays.
      {"ab  cd", "ab cd", 73},  // (6 + 8) * 100 / 19
      // A key too short for any gram is below every threshold.
      {"a", "a", -1},
      {"", "anything", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " / " + c.text);
    EXPECT_EQ(FuzzyScore(c.key, c.text), c.score);
  }
  EXPECT_EQ(messages_.Take(), "");
}

TEST_F(FuzzyScoreTest, TextsOf998CharactersOrMoreScoreZero) {
  std::string text(997 - 13, 'x');
  text += "nora whitcomb";
  EXPECT_EQ(FuzzyScore("nora whitcomb", text.c_str()), 100);
  EXPECT_EQ(messages_.Take(), "");
  text += "!";
  EXPECT_EQ(FuzzyScore("nora whitcomb", text.c_str()), 0);
  EXPECT_EQ(messages_.Take(), "Comment too long: " + text + "\n");
}

}  // namespace
