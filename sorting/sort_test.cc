#include "sorting/sort.h"

#include "sorting/check.h"
#include "sorting/test_fixture.h"

namespace {

using SortTest = SortingTest;

time_t ModificationTime(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
}
ino_t Inode(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}
// Sets the file's time to a whole even second, as the stamp keeps it.
void SetTime(const std::string& path, time_t when) {
  std::string command = "touch -d @" + std::to_string(when) + " '" + path + "'";
  ASSERT_EQ(system(command.c_str()), 0);
}
// chattr +i works for root on ext4 and tmpfs; without it a test skips.
bool MakeImmutable(const std::string& path, bool on) {
  std::string command = std::string("chattr ") + (on ? "+i" : "-i") + " '" + path + "' 2>/dev/null";
  return system(command.c_str()) == 0;
}

TEST_F(SortTest, EntryTargetPath) {
  std::string a = Picture(10, 1);
  AddCollection("Plain", {{"pic.jpg", a}, {"bad/name.jpg", a}});
  AddCollection("Sub", {{"a.jpg", a, false, "\\1999\\June\\"},
                        {"b.jpg", a, false, "\\"},
                        {"c.jpg", a, false, "\\.\\x\\\\y\\"},
                        {"d.jpg", a, false, "\\..\\..\\etc\\"},
                        {"e.jpg", a, false, "\\x\\..\\"}},
                true);
  Collection* slash = AddCollection("Slash", {{"s.jpg", a}});
  slash->target_dir = mm_strdup(g_pool, "/");
  Collection* deep = AddCollection("Deep", {{std::string(210, 'n') + ".jpg", a}});
  deep->target_dir = mm_strdup(g_pool, ("/" + std::string(40, 'd')).c_str());
  struct Case {
    const PictureEntry* entry;
    std::string expected;  // "" = refused
  } cases[] = {
      {&table_[0]->pictures[0], Path("Plain/pic.jpg")},
      {&table_[0]->pictures[1], ""},  // a name must not reach another directory
      {&table_[1]->pictures[0], Path("Sub/1999/June/a.jpg")},
      {&table_[1]->pictures[1], Path("Sub/b.jpg")},
      {&table_[1]->pictures[2], Path("Sub/x/y/c.jpg")},
      {&table_[1]->pictures[3], ""},  // ".." would climb out
      {&table_[1]->pictures[4], ""},
      {&table_[2]->pictures[0], "/s.jpg"},
      {&table_[3]->pictures[0], ""},  // longer than a path buffer
  };
  for (const Case& c : cases) {
    char path[kPathSize] = "junk";
    EXPECT_EQ(EntryTargetPath(c.entry, path), !c.expected.empty()) << c.entry->file_name;
    EXPECT_EQ(std::string(path), c.expected) << c.entry->file_name;
  }
}

TEST_F(SortTest, ExtensionFilter) {
  StringList::Add(g_run.extensions, "gif");
  struct Case {
    const char* name;
    bool picture;
    bool any;  // with -a
  } cases[] = {
      {"a.jpg", true, true},       {"A.JPG", true, true},   {"a.GiF", true, true},
      {"a.jpeg", false, true},     {"a.png", false, true},  {"jpg", false, true},
      {"descript.ion", false, false}, {"DESCRIPT.ION", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsPictureFile(c.name, false), c.picture) << c.name;
    EXPECT_EQ(IsPictureFile(c.name, true), c.any) << c.name;
  }
  StringList::Add(g_run.extensions, "ion");
  EXPECT_FALSE(IsPictureFile("descript.ion", false));
}

TEST_F(SortTest, CopiesIntoEveryCollectionOfThePicture) {
  std::string pic = Picture(3000, 7);
  std::string other = Picture(3000, 8);  // same size, other content
  AddCollection("One", {{"ONE.JPG", pic, false, "first"}, {"NOPE.JPG", other}});
  AddCollection("Two", {{"two.jpg", pic}});
  Build();
  MakeFile("in/x.jpg", pic);
  SetTime(Path("in/x.jpg"), 1600000000);
  Sort("in/x.jpg");
  EXPECT_EQ(ReadFile("One/ONE.JPG"), pic);
  EXPECT_EQ(ReadFile("Two/two.jpg"), pic);
  EXPECT_EQ(Tree("One"), "ONE.JPG");
  EXPECT_EQ(ReadFile("in/x.jpg"), pic);  // a copy keeps the source
  EXPECT_EQ(ModificationTime(Path("Two/two.jpg")), 1600000000);
  EXPECT_EQ(g_run.files_sorted, 2);
  EXPECT_EQ(table_[0]->copied_count, 1);
  EXPECT_EQ(table_[0]->disk_bytes, 3000);
  EXPECT_EQ(table_[0]->inactive, 0);
  // The table is sorted by name: NOPE.JPG comes first.
  EXPECT_EQ(table_[0]->pictures[0].state, kMissing);
  EXPECT_EQ(table_[0]->pictures[1].state, kHave);
  std::string log = Messages();
  EXPECT_NE(log.find("      Checking File " + Path("in/x.jpg") + "  3000  \n"), std::string::npos);
  EXPECT_NE(log.find("   Identified " + Path("in/x.jpg") + " as One ONE.JPG (first)\n"),
            std::string::npos);
  char wrong[100];
  snprintf(wrong, sizeof wrong, "   wrong CRC %08X - %08X for One NOPE.JPG\n",
           Crc32(pic.data(), pic.size()), Crc32(other.data(), other.size()));
  EXPECT_NE(log.find(wrong), std::string::npos);
  EXPECT_NE(log.find("Copied " + Path("in/x.jpg") + " to " + Path("Two/two.jpg") + "\n"),
            std::string::npos);

  // Everything in place now: the next file of that size is not even read.
  MakeFile("One/NOPE.JPG", other);
  Sort("in/x.jpg");
  EXPECT_EQ(g_run.files_sorted, 2);
  ASSERT_EQ(rename(Path("in/x.jpg").c_str(), Path("in/gone.jpg").c_str()), 0);
  SortFile(Path("in/x.jpg").c_str(), "x.jpg", FileStamp{}, 3000);
  log = Messages();
  EXPECT_NE(log.find("  All pics of this size exist, skip it.\n"), std::string::npos);
  EXPECT_EQ(log.find("Can't open"), std::string::npos);
  // Nor is a file of a size no entry has.
  SortFile(Path("in/nothing.jpg").c_str(), "nothing.jpg", FileStamp{}, 1234);
  EXPECT_EQ(Messages(), "      Checking File " + Path("in/nothing.jpg") + "  1234  not in table\n");
}

TEST_F(SortTest, ManyEntriesOfOneSizeGiveTwentyWrongCrcLinesAndACount) {
  // 30 pictures of one size in two collections; the file is the 25th.
  std::vector<TestEntry> one, two;
  for (int i = 0; i < 30; i++) {
    char name[16];
    snprintf(name, sizeof name, "ICON%02d.JPG", i);
    (i < 15 ? one : two).push_back({name, Picture(500, 100 + i)});
  }
  AddCollection("One", one);
  AddCollection("Two", two);
  Build();
  for (bool move : {false, true}) {
    g_settings.move_files = move;
    for (int seed : {100 + 24, 7}) {  // the 25th, then one of none
      std::string pic = Picture(500, seed);
      MakeFile("in/x.jpg", pic);
      Sort("in/x.jpg");
      std::string log = Messages();
      size_t lines = 0;
      for (size_t at = 0; (at = log.find("   wrong CRC ", at)) != std::string::npos; at++) lines++;
      EXPECT_EQ(lines, 21u) << log;
      char count[80];
      snprintf(count, sizeof count, "   wrong CRC %08X for %d more pictures of this size\n",
               Crc32(pic.data(), pic.size()), seed == 7 ? 10 : 9);
      EXPECT_NE(log.find(count), std::string::npos) << log;
      EXPECT_EQ(log.find(count), log.rfind("   wrong CRC ")) << "the count comes last";
      EXPECT_EQ(log.find(" ICON20.JPG\n"), std::string::npos) << "the 21st is not listed";
      if (seed != 7) {
        EXPECT_NE(log.find("   Identified " + Path("in/x.jpg") + " as Two ICON24.JPG (?)\n"),
                  std::string::npos);
      }
      unlink(Path("Two/ICON24.JPG").c_str());
    }
  }
}

TEST_F(SortTest, WrongSizedTargetIsReplacedAndKeptInTheWastebasket) {
  std::string pic = Picture(2000, 3);
  AddCollection("C", {{"p.jpg", pic}});
  Build();
  MakeFile("C/p.jpg", "short");
  MakeFile("in/p.jpg", pic);
  Sort("in/p.jpg");
  EXPECT_EQ(ReadFile("C/p.jpg"), pic);
  EXPECT_EQ(ReadFile("Waste/p.jpg"), "short");
  EXPECT_EQ(Tree("C"), "p.jpg");  // no temporary left behind

  // A wastebasket that cannot take the old file: it stays rather than be
  // lost under the new picture, the write counts as failed and a move
  // keeps its source.  The counter of failed writes lives for the run:
  // keep it in a child.
  table_[0]->pictures[0].state = kMissing;
  MakeFile("C/p.jpg", "longer");
  if (!MakeImmutable(Path("Waste"), true)) GTEST_SKIP() << "chattr +i needs root on ext4 or tmpfs";
  g_settings.move_files = 1;
  EXPECT_EXIT(
      {
        Sort("in/p.jpg");
        FinishPendingMoves();
        bool kept = ReadFile("C/p.jpg") == "longer" && ReadFile("in/p.jpg") == pic &&
                    Tree("C") == "p.jpg" && TargetWriteErrors() == 1 &&
                    table_[0]->pictures[0].state == kMissing;
        exit(kept ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  MakeImmutable(Path("Waste"), false);
}

// A target of the right size is trusted, but not one in which the CRC
// check on disk found other content: the picture replaces it.
TEST_F(SortTest, TargetWithAWrongCrcIsReplaced) {
  std::string pic = Picture(2000, 3);
  AddCollection("C", {{"p.jpg", pic}});
  Build();
  g_settings.crc_check = 1;
  for (int move = 0; move <= 1; move++) {
    g_settings.move_files = move;
    MakeFile("C/p.jpg", Picture(2000, 4 + move));
    CheckCollection(0);
    ASSERT_EQ(table_[0]->pictures[0].state, kWrongCrc);
    MakeFile("in/p.jpg", pic);
    Sort("in/p.jpg");
    FinishPendingMoves();
    EXPECT_EQ(ReadFile("C/p.jpg"), pic) << move;
    EXPECT_EQ(table_[0]->pictures[0].state, kHave) << move;
    EXPECT_EQ(Exists("in/p.jpg"), !move) << move;
  }
  EXPECT_EQ(Tree("Waste"), "p.jpg p_1.jpg");  // the old contents are kept
  EXPECT_EQ(ReadFile("Waste/p_1.jpg"), Picture(2000, 5));
  EXPECT_EQ(g_run.files_deleted, 0);
}

TEST_F(SortTest, HavelistOnlyMarks) {
  std::string pic = Picture(2000, 3);
  AddCollection("C", {{"p.jpg", pic}});
  Build();
  g_settings.write_havelist = 1;
  g_settings.move_files = 1;
  MakeFile("in/p.jpg", pic);
  Sort("in/p.jpg");
  EXPECT_EQ(table_[0]->pictures[0].state, kHave);
  EXPECT_EQ(table_[0]->inactive, 0);
  EXPECT_FALSE(Exists("C"));
  EXPECT_TRUE(Exists("in/p.jpg"));
  EXPECT_EQ(g_run.files_sorted, 0);
}

TEST_F(SortTest, MoveRenamesTheSourceIntoItsOnlyTarget) {
  std::string pic = Picture(5000, 11);
  AddCollection("C", {{"p.jpg", pic}});
  Build();
  g_settings.move_files = 1;
  MakeFile("in/x.jpg", pic);
  SetTime(Path("in/x.jpg"), 1500000000);
  ino_t inode = Inode(Path("in/x.jpg"));
  Sort("in/x.jpg");
  EXPECT_FALSE(Exists("in/x.jpg"));
  EXPECT_EQ(ReadFile("C/p.jpg"), pic);
  EXPECT_EQ(Inode(Path("C/p.jpg")), inode);  // renamed, not copied
  EXPECT_EQ(ModificationTime(Path("C/p.jpg")), 1500000000);
  EXPECT_FALSE(IsPendingDeletion(Path("in/x.jpg").c_str()));
  EXPECT_EQ(g_run.files_sorted, 1);
  EXPECT_EQ(g_run.files_deleted, 0);
  EXPECT_NE(Messages().find("Moved " + Path("in/x.jpg") + " to " + Path("C/p.jpg")),
            std::string::npos);

  // With -T the target gets the time of the move.
  g_settings.keep_file_time = 1;
  std::string pic2 = Picture(5000, 12);
  table_[0]->pictures[0].state = kMissing;
  ASSERT_EQ(unlink(Path("C/p.jpg").c_str()), 0);
  MakeFile("in/y.jpg", pic);
  SetTime(Path("in/y.jpg"), 1500000000);
  Sort("in/y.jpg");
  EXPECT_GT(ModificationTime(Path("C/p.jpg")), time(nullptr) - 100);
}

TEST_F(SortTest, MoveOfALinkCopiesTheContent) {
  std::string pic = Picture(5000, 11);
  AddCollection("C", {{"p.jpg", pic}});
  Build();
  g_settings.move_files = 1;
  MakeFile("elsewhere/real.jpg", pic);
  ASSERT_EQ(mkdir(Path("in").c_str(), 0777), 0);
  ASSERT_EQ(symlink(Path("elsewhere/real.jpg").c_str(), Path("in/x.jpg").c_str()), 0);
  Sort("in/x.jpg");
  FinishPendingMoves();
  struct stat st;
  ASSERT_EQ(lstat(Path("C/p.jpg").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ReadFile("C/p.jpg"), pic);
  EXPECT_FALSE(Exists("in/x.jpg"));
  EXPECT_EQ(ReadFile("elsewhere/real.jpg"), pic);
}

TEST_F(SortTest, MoveToSeveralTargetsDeletesTheSourceOnceFlushed) {
  std::string pic = Picture(4000, 5);
  AddCollection("A", {{"a.jpg", pic}});
  AddCollection("B", {{"b.jpg", pic}});
  Build();
  g_settings.move_files = 1;
  MakeFile("in/x.jpg", pic);
  Sort("in/x.jpg");
  EXPECT_EQ(ReadFile("A/a.jpg"), pic);
  EXPECT_EQ(ReadFile("B/b.jpg"), pic);
  // The source waits until its targets are on disk.
  EXPECT_TRUE(Exists("in/x.jpg"));
  EXPECT_TRUE(IsPendingDeletion(Path("in/x.jpg").c_str()));
  FinishPendingMoves();
  EXPECT_FALSE(Exists("in/x.jpg"));
  EXPECT_FALSE(Exists("Waste"));  // its content lives in the targets
  EXPECT_EQ(g_run.files_sorted, 2);
  EXPECT_EQ(g_run.files_deleted, 0);
}

TEST_F(SortTest, MoveOfADuplicateDeletesItThroughTheWastebasket) {
  std::string pic = Picture(4000, 5);
  AddCollection("A", {{"a.jpg", pic}});
  Build();
  g_settings.move_files = 1;
  MakeFile("A/a.jpg", pic);
  MakeFile("in/dup.jpg", pic);
  Sort("in/dup.jpg");
  EXPECT_FALSE(Exists("in/dup.jpg"));
  EXPECT_EQ(ReadFile("Waste/dup.jpg"), pic);
  EXPECT_EQ(g_run.files_deleted, 1);
  EXPECT_NE(Messages().find("Deleting " + Path("in/dup.jpg") + "\n"), std::string::npos);

  // A file that is its own target is in place, never a duplicate of itself.
  Messages();
  Sort("A/a.jpg");
  EXPECT_EQ(ReadFile("A/a.jpg"), pic);
  EXPECT_EQ(g_run.files_deleted, 1);
}

TEST_F(SortTest, MoveKeepsTheSourceWhenAWriteFails) {
  std::string pic = Picture(4000, 5);
  AddCollection("A", {{"a.jpg", pic}});
  AddCollection("B", {{"b.jpg", pic}});
  Build();
  ASSERT_EQ(mkdir(Path("B").c_str(), 0777), 0);
  if (!MakeImmutable(Path("B"), true)) GTEST_SKIP() << "chattr +i needs root on ext4 or tmpfs";
  g_settings.move_files = 1;
  MakeFile("in/x.jpg", pic);
  // The counter of failed writes lives for the run: keep it in a child.
  EXPECT_EXIT(
      {
        Sort("in/x.jpg");
        FinishPendingMoves();
        bool kept = ReadFile("in/x.jpg") == pic && ReadFile("A/a.jpg") == pic &&
                    Tree("B").empty() && TargetWriteErrors() == 1;
        exit(kept ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  MakeImmutable(Path("B"), false);
}

TEST_F(SortTest, ThirdFailedWriteEndsTheRunAfterFinishingCompleteMoves) {
  std::string good = Picture(4000, 5);
  std::vector<TestEntry> blocked;
  for (int i = 0; i < 3; i++) blocked.push_back({"b" + std::to_string(i) + ".jpg", Picture(100 + i, i)});
  AddCollection("A", {{"a1.jpg", good}});
  AddCollection("A2", {{"a2.jpg", good}});
  AddCollection("B", blocked);
  Build();
  ASSERT_EQ(mkdir(Path("B").c_str(), 0777), 0);
  if (!MakeImmutable(Path("B"), true)) GTEST_SKIP() << "chattr +i needs root on ext4 or tmpfs";
  g_settings.move_files = 1;
  MakeFile("in/good.jpg", good);
  for (int i = 0; i < 3; i++) MakeFile("in/b" + std::to_string(i) + ".jpg", blocked[i].bytes);
  EXPECT_EXIT(
      {
        OpenLog();
        Sort("in/good.jpg");  // two targets: waits for the flush
        for (int i = 0; i < 3; i++) Sort("in/b" + std::to_string(i) + ".jpg");
        exit(0);
      },
      ::testing::ExitedWithCode(1), "");
  MakeImmutable(Path("B"), false);
  EXPECT_NE(ReadFile("marigold.log").find("ERROR: Too many errors writing files - aborting\n"),
            std::string::npos);
  // The complete move was finished before the end; the failed ones kept
  // their sources.
  EXPECT_FALSE(Exists("in/good.jpg"));
  EXPECT_EQ(ReadFile("A/a1.jpg"), good);
  EXPECT_EQ(ReadFile("A2/a2.jpg"), good);
  EXPECT_EQ(Tree("in"), "b0.jpg b1.jpg b2.jpg");
  EXPECT_EQ(Tree("B"), "");
}

TEST_F(SortTest, ScanWalksTheTreeAndReportsAnEmptyOne) {
  std::string pic = Picture(1500, 2);
  std::string deep = Picture(1600, 3);
  AddCollection("C", {{"p.jpg", pic}, {"q.jpg", deep}});
  Build();
  MakeFile("in/p.jpg", pic);
  MakeFile("in/sub/q.jpg", deep);
  MakeFile("in/descript.ion", pic);
  ScanSourcePath(Path("in").c_str());
  EXPECT_EQ(Tree("C"), "p.jpg q.jpg");
  EXPECT_EQ(g_run.files_sorted, 2);

  g_settings.no_recursion = 1;
  table_[0]->pictures[1].state = kMissing;
  ASSERT_EQ(unlink(Path("C/q.jpg").c_str()), 0);
  ScanSourcePath(Path("in").c_str());
  EXPECT_EQ(Tree("C"), "p.jpg");

  Messages();
  ASSERT_EQ(mkdir(Path("empty").c_str(), 0777), 0);
  ASSERT_EQ(mkdir(Path("empty/sub").c_str(), 0777), 0);
  g_settings.no_recursion = 0;
  // Each message gives this path's own reason, never one left over from
  // the path before.
  MakeFile("file.jpg", pic);
  ScanSourcePath(Path("missing").c_str());
  ScanSourcePath(Path("empty").c_str());
  ScanSourcePath(Path("file.jpg").c_str());
  g_settings.no_recursion = 1;
  ScanSourcePath(Path("missing").c_str());
  ScanSourcePath(Path("empty").c_str());
  EXPECT_EQ(Messages(),
            "no files found in \"" + Path("missing") + "\": No such file or directory\n"
            "no files found in \"" + Path("empty") +
                "\": neither the directory nor its sub-directories hold a file\n"
            "no files found in \"" + Path("file.jpg") + "\": Not a directory\n"
            "no files found in \"" + Path("missing") + "\": No such file or directory\n"
            "no files found in \"" + Path("empty") + "\": the directory holds no files\n");
}

TEST_F(SortTest, EcsvTargetsGoIntoTheirSubDirectories) {
  std::string pic = Picture(1500, 2);
  AddCollection("E", {{"p.jpg", pic, false, "\\1999\\Jun e\\"}}, true);
  Build();
  MakeFile("in/p.jpg", pic);
  Sort("in/p.jpg");
  EXPECT_EQ(Tree("E"), "1999/Jun e/p.jpg");
}

// A move whose source is itself a collection's picture, reached through
// another spelling than the target's, leaves it where it is (whatever the
// entry's state) and copies it to the other collections.  The scan's
// overlap check would keep such a source out; this defence holds without.
TEST_F(SortTest, MoveNeverTakesAPictureOutOfItsCollection) {
  std::string pic = Picture(3000, 9);
  std::string sub = Picture(3100, 10);
  ASSERT_EQ(system(("mkdir -p '" + Path("real/A") + "' '" + Path("elsewhere") + "' '" +
                    Path("pics/E") + "'").c_str()),
            0);
  ASSERT_EQ(symlink(Path("real/A").c_str(), Path("pics/A").c_str()), 0);
  ASSERT_EQ(symlink(Path("real/A").c_str(), Path("linkA").c_str()), 0);
  ASSERT_EQ(symlink(Path("elsewhere").c_str(), Path("pics/E/1999").c_str()), 0);
  AddCollection("A", {{"X.JPG", pic}}, false, "pics/A");
  AddCollection("B", {{"X.JPG", pic}, {"s.jpg", sub}}, false, "pics/B");
  AddCollection("E", {{"s.jpg", sub, false, "\\1999\\"}}, true, "pics/E");
  Build();
  g_settings.move_files = 1;
  struct Case {
    std::string source;  // the picture as the scan would reach it
    std::string kept;    // where it stays
    std::string copy;    // the other collection's target
    unsigned char state;  // of the entry whose picture the source is
  } cases[] = {
      {"real/A/X.JPG", "real/A/X.JPG", "pics/B/X.JPG", kMissing},
      {"linkA/X.JPG", "real/A/X.JPG", "pics/B/X.JPG", kMissing},
      {"real/A/X.JPG", "real/A/X.JPG", "pics/B/X.JPG", kHave},  // after a check on disk
      {"elsewhere/s.jpg", "elsewhere/s.jpg", "pics/B/s.jpg", kMissing},
  };
  for (const Case& c : cases) {
    MakeFile(c.kept, c.kept == "elsewhere/s.jpg" ? sub : pic);
    ino_t inode = Inode(Path(c.kept));
    for (int i = 0; i < 3; i++) {
      for (int32_t j = 0; j < table_[i]->picture_count; j++) table_[i]->pictures[j].state = kMissing;
    }
    (c.kept == "elsewhere/s.jpg" ? table_[2]->pictures[0] : table_[0]->pictures[0]).state = c.state;
    unlink(Path(c.copy).c_str());
    Sort(c.source);
    FinishPendingMoves();
    EXPECT_EQ(Inode(Path(c.kept)), inode) << c.source;
    EXPECT_EQ(ReadFile(c.copy), ReadFile(c.kept)) << c.source;
    EXPECT_FALSE(Exists("Waste")) << c.source;
  }
  EXPECT_EQ(g_run.files_deleted, 0);
}

// A target path one byte too long for a path buffer cannot be formed: in
// copy mode as in move mode the picture is reported and not sorted, never
// taken for present.
TEST_F(SortTest, TargetPathTooLongIsReportedInBothModes) {
  std::string pic = Picture(2000, 4);
  std::string dir = "d";
  size_t room = static_cast<size_t>(kPathSize) - Path("").size();  // 250 in all
  std::string name = std::string(room - dir.size() - 1 - 4, 'n') + ".jpg";
  ASSERT_EQ(Path(dir + "/" + name).size(), static_cast<size_t>(kPathSize));
  AddCollection("C", {{name, pic}}, false, dir);
  Build();
  MakeFile("in/p.jpg", pic);
  for (int move = 0; move <= 1; move++) {
    g_settings.move_files = move;
    Sort("in/p.jpg");
    FinishPendingMoves();
    std::string log = Messages();
    EXPECT_NE(log.find("Target path for C " + name + " too long or outside the target directory\n"),
              std::string::npos)
        << move << log;
    EXPECT_EQ(log.find("All pics of this size exist"), std::string::npos) << move;
    EXPECT_EQ(g_run.files_sorted, 0) << move;
    EXPECT_EQ(table_[0]->pictures[0].state, kMissing) << move;
    EXPECT_EQ(ReadFile("in/p.jpg"), pic) << move;
  }
}

}  // namespace
