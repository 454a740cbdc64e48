/*
 * Lays out small directories on disk, runs the check over them and compares the outcome with the
 * entry states, counters, report lines, log text and files left behind. Each test adds its
 * collections and calls Build before it makes files and checks. A check starts its own
 * collection's extra-file counters and lists afresh, but rewrites an entry's state only when it
 * meets that entry's file, so a state can outlive the files it came from. Options are set through
 * g_settings between checks, so one layout can be checked under several of them.
 */
#include "sorting/check.h"

#include "sorting/test_fixture.h"

namespace {

using CheckTest = SortingTest;

// Looks an entry up by its exact spelling, since the check's binary search needs the table sorted
// by name and an index need not follow the order given to AddCollection. The callers use the
// result without a null test, so the name must be in the collection.
const PictureEntry* Entry(const Collection* c, const char* name) {
  for (int32_t i = 0; i < c->picture_count; i++) {
    if (strcmp(c->pictures[i].file_name, name) == 0) return &c->pictures[i];
  }
  return nullptr;
}

// The list stays null until the first extra file is recorded, which gives an empty string here.
// The stored lines already end in a newline.
std::string ExtraLines(const Collection* c) {
  std::string text;
  for (int32_t i = 0; c->extra_lines && i < c->extra_lines->count; i++) text += c->extra_lines->items[i];
  return text;
}

TEST_F(CheckTest, StatesFromWhatLiesOnDisk) {
  std::string a = Picture(1000, 1), b = Picture(2000, 2), c = Picture(3000, 3), d = Picture(4000, 4);
  Collection* coll = AddCollection("C", {{"ABC.JPG", a}, {"size.jpg", b}, {"crc.jpg", c},
                                        {"nocrc.jpg", d, true}, {"missing.jpg", a}});
  Build();
  MakeFile("C/abc.jpg", a);
  // One byte more than the entry's 2000 gives the 2001 expected below as the found value.
  MakeFile("C/size.jpg", b + "x");
  MakeFile("C/crc.jpg", Picture(3000, 30));
  MakeFile("C/nocrc.jpg", Picture(4000, 40));
  CheckCollection(0);
  EXPECT_EQ(Tree("C"), "ABC.JPG crc.jpg nocrc.jpg size.jpg");  // renamed to the CSV's name
  EXPECT_EQ(Entry(coll, "ABC.JPG")->state, kHave);
  EXPECT_EQ(Entry(coll, "size.jpg")->state, kWrongSize);
  EXPECT_EQ(FoundValue(Entry(coll, "size.jpg")), 2001u);
  EXPECT_STREQ(Entry(coll, "size.jpg")->description, "?");
  EXPECT_EQ(Entry(coll, "crc.jpg")->state, kHave);  // names and sizes are trusted
  EXPECT_EQ(Entry(coll, "nocrc.jpg")->state, kHave);
  EXPECT_EQ(Entry(coll, "missing.jpg")->state, kMissing);
  EXPECT_EQ(coll->inactive, 0);
  // The size is added before it is compared with the entry's, so the wrong-sized file counts with
  // its 2001 bytes: 10001 in all.
  EXPECT_EQ(coll->disk_bytes, 1000 + 2001 + 3000 + 4000);
  EXPECT_EQ(CountHaveEntries(coll), 3);
  std::string log = Messages();
  EXPECT_NE(log.find("Rename " + Path("C/abc.jpg") + " to ABC.JPG\n"), std::string::npos);
  EXPECT_NE(log.find("Checking File " + Path("C/size.jpg") + "    2001  WRONG SIZE\n"),
            std::string::npos);

  // With -rc the content counts, except where the CSV gives no CRC.
  g_settings.crc_check = 1;
  // The files are unchanged, yet crc.jpg goes from have to wrong CRC: its size of 3000 still fits,
  // so the check goes on to read it. size.jpg is settled by its size and is not read.
  CheckCollection(0);
  const PictureEntry* crc = Entry(coll, "crc.jpg");
  EXPECT_EQ(crc->state, kWrongCrc);
  std::string found = Picture(3000, 30);
  EXPECT_EQ(FoundValue(crc), Crc32(found.data(), found.size()));
  EXPECT_EQ(Entry(coll, "nocrc.jpg")->state, kHave);
  log = Messages();
  EXPECT_NE(log.find("CRC-checking C ...\n"), std::string::npos);
  EXPECT_NE(log.find("Checking File " + Path("C/crc.jpg") + "    3000  \nWRONG CRC for C crc.jpg\n"),
            std::string::npos);
}

// Beside the file of the exact name, a variant of it in another letter
// case is an extra file, whichever comes first in the listing: the entry
// keeps the state its own file gives it.
TEST_F(CheckTest, ExactNameBeatsACaseVariant) {
  std::string pic = Picture(1000, 1), other = Picture(1500, 2);
  const char* csv_names[] = {"ABC.JPG", "abc.jpg"};
  AddCollection("Upper", {{csv_names[0], pic}});
  AddCollection("Lower", {{csv_names[1], pic}});
  Build();
  for (int i = 0; i < 2; i++) {
    Collection* c = table_[i];
    std::string dir = std::string(c->name) + "/";
    const char* variant = csv_names[1 - i];
    // Both spellings must exist side by side, so this needs a file system that tells letter case
    // apart; otherwise the second file would replace the first.
    MakeFile(dir + csv_names[i], pic);
    MakeFile(dir + variant, other);
    CheckCollection(i);
    EXPECT_EQ(c->pictures[0].state, kHave) << c->name;
    EXPECT_EQ(ReadFile(dir + csv_names[i]), pic) << c->name;
    EXPECT_EQ(ReadFile(dir + variant), other) << c->name;
    // After the name come two blanks and the size right-aligned in eight places, so 1500 has six
    // blanks before it.
    EXPECT_EQ(ExtraLines(c), std::string(variant) + "      1500\n") << c->name;
    EXPECT_EQ(c->disk_bytes, 1000 + 1500) << c->name;
    EXPECT_EQ(Messages().find("Couldn't rename"), std::string::npos) << c->name;
  }
}

TEST_F(CheckTest, ExtraFiles) {
  std::string mine = Picture(1000, 1), theirs = Picture(2000, 2), junk = Picture(500, 5);
  Collection* c = AddCollection("C", {{"mine.jpg", mine}});
  Collection* other = AddCollection("Other", {{"theirs.jpg", theirs}});
  Build();
  struct Case {
    int move, remove, recurse;
    bool junk_kept, theirs_moved;
    int extra_count;
  } cases[] = {
      {0, 0, 0, true, false, 2},  // only listed
      {0, 1, 0, true, false, 2},  // -E alone never deletes
      {1, 0, 0, true, true, 1},   // -m sorts what belongs elsewhere
      {1, 1, 0, false, true, 0},  // -m -E removes the rest
      {1, 1, 1, true, false, 2},  // -rR only lists
  };
  for (const Case& k : cases) {
    g_settings.move_files = k.move;
    g_settings.remove_extra = k.remove;
    g_settings.recurse_collections = k.recurse;
    c->extra_count = 0;
    c->extra_bytes = 0;
    c->extra_lines = nullptr;
    // The check of C clears C's counters but not what the previous case left in Other, whose
    // directory is removed just below.
    other->pictures[0].state = kMissing;
    other->target_ready = 0;
    system(("rm -rf '" + Path("C") + "' '" + Path("Other") + "'").c_str());
    MakeFile("C/mine.jpg", mine);
    // These are the bytes of theirs.jpg under a name no collection lists, so only size and CRC can
    // lead the file to Other. The 500 bytes of junk.jpg fit no entry's size, so it has nowhere to
    // go.
    MakeFile("C/stray.jpg", theirs);
    MakeFile("C/junk.jpg", junk);
    CheckCollection(0);
    std::string label = std::to_string(k.move) + std::to_string(k.remove) + std::to_string(k.recurse);
    EXPECT_EQ(Exists("C/junk.jpg"), k.junk_kept) << label;
    EXPECT_EQ(Exists("Other/theirs.jpg"), k.theirs_moved) << label;
    EXPECT_EQ(Exists("C/stray.jpg"), !k.theirs_moved) << label;
    EXPECT_EQ(c->extra_count, k.extra_count) << label;
    std::string log = Messages();
    EXPECT_NE(log.find("Checking File " + Path("C/junk.jpg") + "     500  EXTRA FILE\n"),
              std::string::npos);
    if (k.move && k.remove && !k.recurse) {
      EXPECT_NE(log.find("Deleted extra file " + Path("C/junk.jpg") + "\n"), std::string::npos);
    }
  }
  // The report lines: the name left-aligned in the name width + 4, the size.
  EXPECT_EQ(ExtraLines(c), "junk.jpg       500\nstray.jpg      2000\n");
  EXPECT_EQ(c->extra_bytes, 2000 + 500);
}

TEST_F(CheckTest, SharedTargetDirectory) {
  std::string a = Picture(1000, 1), b = Picture(2000, 2);
  AddCollection("A", {{"a.jpg", a}}, false, "Shared");
  AddCollection("B", {{"b.jpg", b}}, false, "Shared");
  Build();
  MakeFile("Shared/a.jpg", a);
  MakeFile("Shared/b.jpg", b);
  Messages();
  // The file b.jpg has no entry in A, but the name index finds it in B, which shares the
  // directory, so the check returns before it logs or counts anything. B's entry gets its state
  // only when B itself is checked.
  CheckCollection(0);
  EXPECT_EQ(table_[0]->extra_count, 0);
  EXPECT_EQ(Messages().find("b.jpg"), std::string::npos);  // neither extra nor logged
  CheckAllCollections();
  EXPECT_EQ(table_[1]->pictures[0].state, kHave);
  EXPECT_EQ(table_[1]->extra_count, 0);
}

TEST_F(CheckTest, EcsvPictureInTheWrongSubDirectory) {
  std::string a = Picture(1000, 1);
  Collection* e = AddCollection("E", {{"a.jpg", a, false, "\\1999\\"}}, true);
  Build();
  MakeFile("E/2000/a.jpg", a);
  // An E-CSV is listed with its sub-directories even without -rR. The name a.jpg is found, but the
  // entry's target path lies under 1999, not 2000, so the file counts as extra.
  CheckCollection(0);
  EXPECT_EQ(e->pictures[0].state, kMissing);
  EXPECT_EQ(ExtraLines(e), "a.jpg      1000   /2000/a.jpg\n");
  // With -m it goes where it belongs instead.
  e->extra_count = 0;
  e->extra_lines = nullptr;
  g_settings.move_files = 1;
  // Pending moves are finished before the check returns, so the tree can be compared at once.
  CheckCollection(0);
  EXPECT_EQ(Tree("E"), "1999/a.jpg");
  EXPECT_EQ(e->pictures[0].state, kHave);
  EXPECT_EQ(e->extra_count, 0);
}

TEST_F(CheckTest, MissingDirectoryChangesNothing) {
  Collection* c = AddCollection("C", {{"a.jpg", Picture(10, 1)}});
  Build();
  CheckAllCollections();
  EXPECT_EQ(Messages(), "Checking for pics on HD...\n");
  EXPECT_EQ(c->pictures[0].state, kMissing);
  // Only an entry found in state have clears this flag, and without a listing the check returns
  // before it looks at any file.
  EXPECT_EQ(c->inactive, 1);
}

}  // namespace
