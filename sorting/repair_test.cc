/*
 * Sorts damaged pictures on disk and checks whether they end up repaired in the collection, saved
 * in the bad-pictures directory, deleted or left where they were. A test lists its pictures with
 * AddCollection, calls Build before the first Sort, and puts damaged bytes under in/. Sorting
 * tries RepairEndMarker when the size is listed, and HandleDamagedFile when no CRC fits but the
 * name is known. Outcomes are read back from C, Bad, Waste and the log. Entry states and files
 * outlive a Sort call, so tests that loop put back what the previous round changed.
 */
#include "sorting/repair.h"

#include "sorting/test_fixture.h"

namespace {

using RepairTest = SortingTest;

// The size 3000 is listed but the CRC fails, so RepairEndMarker rewrites bytes 2998 and 2999 in
// memory and a second identification walk matches. Those bytes then differ from the file's, which
// rules out renaming the source under -m: the target is written from memory.
TEST_F(RepairTest, ZeroedEndMarkerIsRepairedInTheCopyOnly) {
  std::string pic = Picture(3000, 4);
  AddCollection("C", {{"p.jpg", pic}});
  Build();
  std::string damaged = pic;
  damaged[2998] = damaged[2999] = 0;
  for (int move = 0; move <= 1; move++) {
    g_settings.move_files = move;
    // The first round set the entry to kHave and left its target in place; unless both are undone,
    // the second round would write nothing.
    table_[0]->pictures[0].state = kMissing;
    unlink(Path("C/p.jpg").c_str());
    MakeFile("in/p.jpg", damaged);
    Sort("in/p.jpg");
    // A source written to a target is only queued for deletion; without this call it would still
    // stand in in/ after the -m round.
    FinishPendingMoves();
    EXPECT_EQ(ReadFile("C/p.jpg"), pic) << move;
    if (move) {
      EXPECT_FALSE(Exists("in/p.jpg"));
    } else {
      EXPECT_EQ(ReadFile("in/p.jpg"), damaged);
    }
    EXPECT_NE(Messages().find("repaired corrupt file ending - trying again\n"), std::string::npos);
  }
}

TEST_F(RepairTest, AnyExtensionSwitchTurnsTheMarkerRepairsOff) {
  std::string pic = Picture(3000, 4);
  AddCollection("C", {{"p.jpg", pic}});
  Build();
  g_settings.ext_given = 1;  // as after -ejpg: the extension stays jpg
  std::string damaged = pic;
  damaged[2999] = 0;
  MakeFile("in/p.jpg", damaged);
  Sort("in/p.jpg");
  EXPECT_FALSE(Exists("C/p.jpg"));
  EXPECT_EQ(Messages().find("repaired corrupt"), std::string::npos);
  // The extra-bytes repair then compares the plain prefix.
  MakeFile("in/p.jpg", pic + "junk");
  // No entry has 3004 bytes, so the name leads to the 3000-byte entry, and the CRC of the first
  // 3000 bytes fits without the marker being written.
  Sort("in/p.jpg");
  EXPECT_EQ(ReadFile("C/p.jpg"), pic);
}

// Both entries fold to the same name, so the 3100-byte file is tried against 2000 and 3000 bytes.
// A failed try at 2000 has to restore the two bytes it overwrote, or a later try at 3000 would
// fail too.
TEST_F(RepairTest, JunkAppendedIsCutOff) {
  std::string pic = Picture(3000, 4);
  std::string damaged_end = pic;
  damaged_end[2998] = 0x12;  // the marker itself was overwritten as well
  AddCollection("C", {{"p.jpg", pic}, {"P.JPG", Picture(2000, 9), false, "other"}});
  Build();
  g_settings.move_files = 1;
  for (const std::string& prefix : {pic, damaged_end}) {
    table_[0]->pictures[0].state = table_[0]->pictures[1].state = kMissing;
    unlink(Path("C/p.jpg").c_str());
    unlink(Path("C/P.JPG").c_str());
    MakeFile("in/p.jpg", prefix + std::string(100, 'j'));
    Sort("in/p.jpg");
    FinishPendingMoves();
    EXPECT_EQ(ReadFile("C/p.jpg"), pic);
    EXPECT_FALSE(Exists("C/P.JPG"));
    EXPECT_FALSE(Exists("in/p.jpg"));
    EXPECT_FALSE(Exists("Bad"));
    std::string log = Messages();
    EXPECT_NE(log.find("Repaired file with 100 extra bytes appended\n"), std::string::npos);
    // Processed a second time, with the picture's size.
    EXPECT_NE(log.find("Checking File " + Path("in/p.jpg") + "  3000  "), std::string::npos);
  }
}

// The outcomes of a bad file that is neither repaired nor has a good
// version, by switches.
TEST_F(RepairTest, BadFileOutcomes) {
  std::string pic = Picture(10000, 4);
  // Both pictures are larger than the bad files below, so no extra-bytes repair is tried. The
  // smaller one sets the -b50 limit: 50 percent of 10000 is 5000, so 5000 bytes are still saved
  // and 4999 are not.
  AddCollection("C", {{"bad.jpg", pic}, {"BAD.JPG", Picture(12000, 5), false, "b"}});
  Build();
  struct Case {
    const char* switches;
    int move, always_delete, limit, ignore;
    uint32_t size;
    bool bad_dir_full;  // the save fails
    bool copied, kept;
    const char* message;
  } cases[] = {
      {"none", 0, 0, 0, 0, 6000, false, true, true, "Copied bad file "},
      {"-m", 1, 0, 0, 0, 6000, false, true, false, "Moved bad file "},
      {"-m, save failed", 1, 0, 0, 0, 6000, true, false, true, nullptr},
      {"-b", 0, 1, 0, 0, 6000, false, false, false, nullptr},
      {"-b50, large enough", 0, 0, 50, 0, 5000, false, true, true, "Copied bad file "},
      {"-b50 -m, large enough", 1, 0, 50, 0, 5000, false, true, false, "Moved bad file "},
      {"-b50, too small", 0, 0, 50, 0, 4999, false, false, true, nullptr},
      {"-b50 -m, too small", 1, 0, 50, 0, 4999, false, false, false, nullptr},
      {"-B", 0, 0, 0, 1, 6000, false, false, true, nullptr},
      {"-B -m", 1, 0, 0, 1, 6000, false, false, true, nullptr},
  };
  for (const Case& c : cases) {
    g_settings.move_files = c.move;
    g_settings.always_delete_bad = c.always_delete;
    g_settings.bad_size_limit = c.limit;
    g_settings.ignore_bad = c.ignore;
    std::string bytes = Picture(c.size, 77);
    // Several cases sort the same 6000 bytes: a copy left in Bad would be reported as already
    // saved instead of copied, and an old file in Waste could pass for this case's.
    system(("rm -rf '" + Path("Bad") + "' '" + Path("Waste") + "'").c_str());
    g_fileops.wastebasket_used = false;
    if (c.bad_dir_full) {
      // Nothing can be created in the directory: the save fails.
      ASSERT_EQ(mkdir(Path("Bad").c_str(), 0777), 0);
      // The immutable flag stops even root, which permission bits would not. Where it cannot be
      // set, the case is skipped.
      if (system(("chattr +i '" + Path("Bad") + "' 2>/dev/null").c_str()) != 0) continue;
    }
    MakeFile("in/bad.jpg", bytes);
    Sort("in/bad.jpg");
    std::string log = Messages();
    // The flag has to go before the next case, whose rm -rf could not remove the directory
    // otherwise.
    if (c.bad_dir_full) system(("chattr -i '" + Path("Bad") + "'").c_str());
    EXPECT_EQ(Exists("Bad/bad.jpg") && ReadFile("Bad/bad.jpg") == bytes, c.copied) << c.switches;
    EXPECT_EQ(Exists("in/bad.jpg"), c.kept) << c.switches;
    if (!c.kept) {
      EXPECT_TRUE(ReadFile("Waste/bad.jpg") == bytes) << c.switches;
    }
    if (c.message) {
      EXPECT_NE(log.find(c.message + Path("in/bad.jpg")), std::string::npos) << c.switches << log;
    }
    EXPECT_EQ(Exists("C"), false) << c.switches;
  }
}

// The good version is recognised by a file of 10000 bytes at the entry's target. That rules out a
// copy in Bad, and only the -m round deletes the source, hence the single deletion counted at the
// end.
TEST_F(RepairTest, BadFileWithAGoodVersion) {
  std::string pic = Picture(10000, 4);
  AddCollection("C", {{"bad.jpg", pic}});
  Build();
  MakeFile("C/bad.jpg", pic);
  for (int move = 0; move <= 1; move++) {
    g_settings.move_files = move;
    MakeFile("in/bad.jpg", Picture(5000, 3));
    Sort("in/bad.jpg");
    EXPECT_FALSE(Exists("Bad"));
    EXPECT_EQ(Exists("in/bad.jpg"), !move);
    std::string log = Messages();
    EXPECT_EQ(log.find("A good version of file bad.jpg exists, so it's deleted.\n") !=
                  std::string::npos,
              move == 1)
        << log;
  }
  EXPECT_EQ(g_run.files_deleted, 1);
}

TEST_F(RepairTest, BadFilesOfOneNameGetUniqueNames) {
  AddCollection("C", {{"bad.jpg", Picture(10000, 4)}});
  Build();
  MakeFile("in/bad.jpg", Picture(100, 1));
  MakeFile("in2/bad.jpg", Picture(200, 2));
  Sort("in/bad.jpg");
  Sort("in2/bad.jpg");
  EXPECT_EQ(Tree("Bad"), "bad.jpg bad_1.jpg");
  EXPECT_EQ(ReadFile("Bad/bad_1.jpg"), Picture(200, 2));
}

TEST_F(RepairTest, ARepeatedSortKeepsTheBadCopyAlreadyThere) {
  AddCollection("C", {{"bad.jpg", Picture(10000, 4)}});
  Build();
  // Two bad files of one name and size, each sorted twice, the second
  // time with -m: each is saved once, and the saved copy lets the source
  // go.
  const std::string first = Picture(300, 1), second = Picture(300, 2);
  for (int move = 0; move <= 1; move++) {
    g_settings.move_files = move;
    // Both files have 300 bytes, so only the CRC tells the saved copies apart: the second passes
    // over bad.jpg and, in the -m round, is found as bad_1.jpg.
    for (const std::string* bytes : {&first, &second}) {
      MakeFile("in/bad.jpg", *bytes);
      Sort("in/bad.jpg");
    }
    EXPECT_EQ(Tree("Bad"), "bad.jpg bad_1.jpg");
    EXPECT_EQ(ReadFile("Bad/bad.jpg"), first);
    EXPECT_EQ(ReadFile("Bad/bad_1.jpg"), second);
    std::string log = Messages();
    const std::string in = Path("in/bad.jpg");
    if (move == 0) {
      EXPECT_NE(log.find("Copied bad file " + in + "\n"), std::string::npos) << log;
      EXPECT_FALSE(Exists("Waste"));
    } else {
      EXPECT_EQ(log.find("Moved bad file " + in), std::string::npos) << log;
      EXPECT_NE(log.find("Bad file " + in + " already saved as " + Path("Bad/bad.jpg") + "\n"),
                std::string::npos) << log;
      EXPECT_NE(log.find("Bad file " + in + " already saved as " + Path("Bad/bad_1.jpg") + "\n"),
                std::string::npos);
      EXPECT_FALSE(Exists("in/bad.jpg"));
      EXPECT_EQ(Tree("Waste"), "bad.jpg bad_1.jpg");
    }
  }
}

TEST_F(RepairTest, BadCopyNeverReplacesAnEarlierOneWhenNoFreeNameFits) {
  // A bad-pictures directory so deep that the name just fits: "_1" would not.
  const std::string name = "bad.jpg";
  std::string dir = g_db.bad_dir;
  // Directory, two separators and name add up to kPathSize - 1 characters, which leaves room for
  // the terminating zero; "_1" would need two more.
  std::string deep(kPathSize - 1 - dir.size() - 2 - name.size(), 'd');
  snprintf(g_db.bad_dir, kPathSize, "%s/%s", dir.c_str(), deep.c_str());
  AddCollection("C", {{name, Picture(10000, 4)}});
  Build();
  MakeFile("in/" + name, Picture(100, 1));
  MakeFile("in2/" + name, Picture(200, 2));
  Sort("in/" + name);
  Sort("in2/" + name);
  EXPECT_EQ(ReadFile("Bad/" + deep + "/" + name), Picture(100, 1));
  EXPECT_FALSE(Exists("Bad/" + deep + "/bad_1.jpg"));
}

TEST_F(RepairTest, EmptyFilesAndShortNames) {
  AddCollection("C", {{"abcdefgh.jpg", Picture(10000, 4)}, {"abcdefghi.jpg", Picture(10001, 4)}});
  Build();
  struct Case {
    int move, always_delete, limit;
    bool deleted;
  } cases[] = {{0, 0, 0, false}, {1, 0, 0, true}, {0, 1, 0, true}, {0, 0, 30, true}};
  for (const Case& c : cases) {
    g_settings.move_files = c.move;
    g_settings.always_delete_bad = c.always_delete;
    g_settings.bad_size_limit = c.limit;
    MakeFile("in/abcdefgh.jpg", "");
    Sort("in/abcdefgh.jpg");
    EXPECT_EQ(Exists("in/abcdefgh.jpg"), !c.deleted) << c.move << c.always_delete << c.limit;
    EXPECT_FALSE(Exists("Bad"));
  }
  // The last case leaves the limit at 30, under which a one-byte file counts as too small and
  // would not be saved.
  g_settings.move_files = g_settings.always_delete_bad = g_settings.bad_size_limit = 0;
  // A name of exactly this length without its extension is still too short: abcdefgh has 8 letters
  // and is left, abcdefghi has 9 and is saved.
  g_settings.bad_min_name_length = 8;
  MakeFile("in/abcdefgh.jpg", "x");
  MakeFile("in/abcdefghi.jpg", "x");
  Sort("in/abcdefgh.jpg");
  EXPECT_FALSE(Exists("Bad"));
  Sort("in/abcdefghi.jpg");
  EXPECT_EQ(Tree("Bad"), "abcdefghi.jpg");
}

}  // namespace
