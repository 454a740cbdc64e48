/*
 * Checks where FindPictureSource finds a picture's file, with real files of chosen sizes laid out
 * in a temporary tree. Each test registers a collection, builds the index, adds source directories
 * if it needs them, creates the files and then compares the paths answered. The lookup keeps its
 * directory list and its answer buffer in global state, so every test starts from a reset, and
 * directories must be added before the first lookup.
 */
#include "sorting/sort.h"
#include "sorting/test_fixture.h"
#include "trading/trading.h"

namespace {

class SourceTest : public SortingTest {
 protected:
  void SetUp() override {
    SortingTest::SetUp();
    ResetTradingState();
  }
  // The slash is needed because the lookup appends the relative name straight to the directory
  // text.
  void AddSourceDir(const std::string& name) {
    StringList::Add(g_options.give_source_dirs, (Path(name) + "/").c_str());
  }
  // Copies the answer at once, since the next lookup overwrites the buffer; null becomes "(none)"
  // because a std::string cannot be made from it.
  static std::string Source(const PictureEntry* entry) {
    const char* path = FindPictureSource(entry);
    return path ? path : "(none)";
  }
};

TEST_F(SourceTest, TargetDirectoryFirstThenSourceDirectoriesInOrder) {
  std::string a = Picture(1000, 1), b = Picture(2000, 2), c = Picture(3000, 3);
  // d.jpg shares the content of c.jpg but gets no file of its own: a match needs the name, not
  // just the size.
  Collection* coll = AddCollection("Sun", {{"a.jpg", a}, {"b.jpg", b}, {"c.jpg", c}, {"d.jpg", c}});
  Build();
  AddSourceDir("gone");
  AddSourceDir("one");
  AddSourceDir("two");
  MakeFile("Sun/a.jpg", a);
  MakeFile("one/a.jpg", a);
  MakeFile("Sun/b.jpg", b + "x");   // wrong size in the target: looked for elsewhere
  MakeFile("one/b.jpg", b + "xy");  // wrong size again
  MakeFile("two/b.jpg", b);
  MakeFile("one/Sun/c.jpg", c);     // below the collection's name
  MakeFile("two/c.jpg", c);
  EXPECT_EQ(Source(&coll->pictures[0]), Path("Sun/a.jpg"));
  // The missing -ds directory is named on the first lookup, even one that
  // the target directory answered, and only then.
  EXPECT_EQ(Messages(), "nothing found in " + Path("gone") + "/ , ignored\n");
  EXPECT_EQ(Source(&coll->pictures[1]), Path("two/b.jpg"));
  // Both forms are tried in one directory before the next: one/c.jpg, one/Sun/c.jpg, and only then
  // two/c.jpg, which also exists.
  EXPECT_EQ(Source(&coll->pictures[2]), Path("one/Sun/c.jpg"));
  EXPECT_EQ(Source(&coll->pictures[3]), "(none)");
  EXPECT_EQ(Messages(), "");

  // One buffer, which the next answer overwrites.
  const char* first = FindPictureSource(&coll->pictures[0]);
  const char* second = FindPictureSource(&coll->pictures[1]);
  EXPECT_EQ(first, second);
  EXPECT_EQ(std::string(second), Path("two/b.jpg"));
}

TEST_F(SourceTest, EcsvPicturesAreLookedForUnderTheirSubDirectories) {
  std::string a = Picture(1000, 1), b = Picture(2000, 2), c = Picture(3000, 3);
  Collection* coll = AddCollection("E", {{"a.jpg", a, false, "\\set1\\"},
                                         {"b.jpg", b, false, "\\set1\\.\\deep\\"},
                                         {"c.jpg", c, false, "\\..\\"}},
                                   true);
  Build();
  AddSourceDir("src");
  MakeFile("E/set1/a.jpg", a);
  // Right name and size but outside set1, so it must not be the answer.
  MakeFile("E/a.jpg", a);
  MakeFile("src/E/set1/deep/b.jpg", b);
  MakeFile("c.jpg", c);  // where ".." would lead: never looked at
  // Would be found if ".." were merely dropped; instead the entry has no relative path and no
  // source directory is tried.
  MakeFile("src/c.jpg", c);
  EXPECT_EQ(Source(&coll->pictures[0]), Path("E/set1/a.jpg"));
  EXPECT_EQ(Source(&coll->pictures[1]), Path("src/E/set1/deep/b.jpg"));
  EXPECT_EQ(Source(&coll->pictures[2]), "(none)");

  char name[kPathSize];
  EXPECT_TRUE(EntryRelativePath(&coll->pictures[1], name, sizeof name));
  EXPECT_STREQ(name, "set1/deep/b.jpg");
  EXPECT_FALSE(EntryRelativePath(&coll->pictures[2], name, sizeof name));
  EXPECT_STREQ(name, "");
  // The name has 15 characters and needs 16 bytes with its end.
  EXPECT_FALSE(EntryRelativePath(&coll->pictures[1], name, 10));  // does not fit
}

TEST_F(SourceTest, PlainCollectionsIgnoreTheDescription) {
  std::string a = Picture(1000, 1);
  // Without the E-CSV flag, "\sub\" is mere description and adds no directory.
  Collection* coll = AddCollection("P", {{"a.jpg", a, false, "\\sub\\"}});
  Build();
  MakeFile("P/a.jpg", a);
  EXPECT_EQ(Source(&coll->pictures[0]), Path("P/a.jpg"));
}

}  // namespace
