// The CSV tools' pure parts: the fuzzy score of the model search.
#include <string.h>

#include <random>
#include <set>
#include <string>

#include "tests/unit/plain_fuzzy_score.h"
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

std::string Normalized(std::string text) {
  FuzzyNormalize(&text[0]);
  text.resize(strlen(text.c_str()));
  return text;
}

// Texts made of pieces of the key (in either case, spaces as underscores,
// letters accented in Latin-1 or UTF-8) and noise of every byte, so that
// scores of every height, hash neighbours and both fold paths come up.
TEST_F(FuzzyScoreTest, SameScoreAsThePlainDefinition) {
  const std::string keys[] = {
      Normalized("Nora Whitcomb"),
      Normalized("Ren\xC3\xA9" "e"),
      Normalized("Jos\xE9 N\xFA\xF1" "ez"),
      Normalized("\xE6\x97\xA5\xE6\x9C\xAC \xE5\xA4\xAA\xE9\x83\x8E"),
      "ab",
      "anna",
      "ab  cd",
      "nana nana nana",
      "a b c d e f g",
      std::string(200, 'a') + " ab ba " + std::string(40, 'b'),
  };
  const char* const noise[] = {
      "\xE9", "\xC9", "\xDC", "\xFC", "\xF1", "\xC3\xA9", "\xC3\x9C", "\xC3\xB1",
      "\xE6\x97\xA5", "\xF0\x9F\x98\x80", "_", " ", "-", ".jpg", "0", "7", "x", "Q",
  };
  std::mt19937 random(20261222);
  std::set<int> heights;
  for (const std::string& key : keys) {
    for (int t = 0; t < 1500; t++) {
      std::string text;
      int pieces = static_cast<int>(random() % 12);
      for (int p = 0; p < pieces; p++) {
        switch (random() % 4) {
          case 0: {  // a piece of the key, maybe in upper case
            size_t from = random() % key.size();
            std::string piece = key.substr(from, 1 + random() % 6);
            bool upper = random() % 2;
            for (char& c : piece) {
              if (c == ' ' && random() % 2) c = '_';
              if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            }
            text += piece;
            break;
          }
          case 1:
            text += noise[random() % (sizeof noise / sizeof noise[0])];
            break;
          case 2:  // any byte but the end of the text
            if (random() % 4 == 0) text += static_cast<char>(1 + random() % 255);
            break;
          default:
            text += key.substr(0, random() % (key.size() + 1));
        }
      }
      SCOPED_TRACE(key + " / " + text);
      int score = PlainFuzzyScore(key, text);
      ASSERT_EQ(FuzzyScore(key.c_str(), text.c_str()), score);
      heights.insert(score);
    }
  }
  // The texts span the range, or the comparison proves little.
  EXPECT_TRUE(heights.count(0) && heights.count(100));
  EXPECT_GT(heights.size(), 20u);
  EXPECT_EQ(messages_.Take(), "");
}

}  // namespace
