/*
 * Checks how CSV file names are cleaned and how a config file becomes loaded collections. The
 * config tests write small CSV files and a config into a fresh directory, apply switches, let
 * ReadConfig fill the global state, then compare g_db, g_options, the logged messages and the
 * files left on disk. Because that state is global, the fixtures set it up anew for every test,
 * and the fatal cases set it up again before each run. CSV files must exist before the config is
 * read, since matching, duplicate handling and renaming all happen within that one call. Junk
 * input runs in child processes, so a crash there is reported as a failed test.
 */
#include "database/config.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/run.h"
#include "tests/unit/test_support.h"

namespace {

namespace fs = std::filesystem;

// One row of the table below: a file name with the clean name and version number expected from it.
// The rename flag has no field because no affix is marked for removal in that test.
struct CleanCase {
  const char* file;
  const char* clean;
  int number;
};

// Needs the globals because the affix list is program state that ParseSwitch can change. No files
// are touched, so there is no temporary directory.
class CleanNameTest : public ::testing::Test {
 protected:
  void SetUp() override { SetUpGlobals(); }
  void TearDown() override { TearDownGlobals(); }
};

// The rows pin down where a name ends and a version begins. A number counts only behind a
// separator, so Sunset98 and 2004 stay whole names. The eight digits of Sunset_20040101 are cut
// off but give version 0, a trailing f or F is dropped only behind a number, and affixes go from
// either end whether the number stands before or after them. A number too large for an int is held
// at 2147483647, and a name made up only of affixes or a number cleans to "".
TEST_F(CleanNameTest, NamesAndNumbers) {
  const CleanCase cases[] = {
      {"Sunset_98.csv", "Sunset", 98},
      {"Sunset_112.csv", "Sunset", 112},
      {"sunset-112.csv", "sunset", 112},
      {"Sunset_98f.csv", "Sunset", 98},
      {"Sunset_98F.CSV", "Sunset", 98},
      {"Sunsetf.csv", "Sunsetf", 0},
      {"LWCM_Sunset_final_40.csv", "Sunset", 40},
      {"Sunset_20040101.csv", "Sunset", 0},
      {"Sunset_112_final.csv", "Sunset", 112},
      {"Sunset_60000_final.csv", "Sunset", 60000},
      {"Sunset_.csv", "Sunset", 0},
      {"Sunset.csv", "Sunset", 0},
      {"Sunset98.csv", "Sunset98", 0},
      {"2004.csv", "2004", 0},
      {"Vantrel_Beach (finished)_12.csv", "Beach", 12},
      {"vantrel-Beach-ongoing.csv", "Beach", 0},
      {"Beach (final).csv", "Beach", 0},
      {"LWCM.csv", "", 0},
      {"_5.csv", "", 5},
      {"Sunset_99999999999999999999_final.csv", "Sunset", 2147483647},
      {"no_extension", "no_extension", 0},
      {"a.b.c_7.csv", "a.b.c", 7},
  };
  for (const CleanCase& c : cases) {
    // Cleaning only removes characters, so the length of the file name plus the terminator is
    // enough room.
    std::vector<char> clean(strlen(c.file) + 1);
    bool rename = false;
    EXPECT_EQ(CleanCsvName(c.file, clean.data(), &rename), c.number) << c.file;
    EXPECT_STREQ(clean.data(), c.clean) << c.file;
    EXPECT_FALSE(rename) << c.file;
  }
}

// Being removed from the name and being marked for renaming are separate things: _ongoing is cut
// off just like the other two, but without a -P switch for it the flag stays false.
TEST_F(CleanNameTest, RemovableAffixesMarkForRenaming) {
  ParseSwitch("-P_old");
  ParseSwitch("-P_final");  // already in the list: now marked for removal
  struct {
    const char* file;
    const char* clean;
    bool rename;
  } cases[] = {
      {"Sunset_old_12.csv", "Sunset", true},
      {"Sunset_final_12.csv", "Sunset", true},
      {"Sunset_ongoing_12.csv", "Sunset", false},
  };
  for (const auto& c : cases) {
    std::vector<char> clean(strlen(c.file) + 1);
    bool rename = false;
    EXPECT_EQ(CleanCsvName(c.file, clean.data(), &rename), 12) << c.file;
    EXPECT_STREQ(clean.data(), c.clean) << c.file;
    EXPECT_EQ(rename, c.rename) << c.file;
  }
}

// A fresh program state in a fresh directory, with the messages caught.
class ConfigTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // Tests write to g_fileops themselves, as KillRenamesToCleanNames does with last_error, so it
    // is cleared to keep one test's value from reaching the next.
    g_fileops = FileOpsState{};
    UseJpgExtensionOnly();
  }

  // A CSV of |lines| pictures whose names and sizes start at |first|.
  void Csv(const std::string& path, int lines, int first = 1) {
    // With first = 10 and lines = 3 the first line is "p10.jpg,1010,00001010,picture 10" and the
    // last one has size 1012. Tests pass a different first for each file so that names, sizes and
    // CRCs don't coincide between collections. The CRC has eight digits as long as the picture
    // number stays below 9000.
    std::string text;
    for (int i = first; i < first + lines; i++) {
      text += "p" + std::to_string(i) + ".jpg," + std::to_string(1000 + i) +
              ",0000" + std::to_string(1000 + i) + ",picture " +
              std::to_string(i) + "\n";
    }
    MakeFile(path, text);
  }

  // The switches act like those of the command line: they are in force before the head of the
  // config is read. Each call overwrites test.cfg and adds to the current global state, so a test
  // calls it once, or through EXPECT_FATAL, which resets that state first.
  void Read(const std::string& config, std::vector<const char*> switches = {}) {
    MakeFile("test.cfg", config);
    for (const char* s : switches) ParseSwitch(s);
    ReadConfig("test.cfg", RunConfigHooks());
  }

  // The comparison is exact, including case, so a lookup also proves which spelling the collection
  // kept. The failure is recorded before null is returned, so the missing name shows up in the
  // test output.
  Collection* Named(const char* name) {
    for (int i = 0; i < g_db.collection_count; i++)
      if (strcmp(g_db.collections[i]->name, name) == 0) return g_db.collections[i];
    ADD_FAILURE() << "no collection " << name;
    return nullptr;
  }

  // Joins the names in the order of g_db, so that one string comparison checks the sorting and
  // that no collection is missing or extra. On the way it checks that each number equals its
  // index, which pictures rely on to refer to their collection.
  std::string Names() {
    std::string names;
    for (int i = 0; i < g_db.collection_count; i++) {
      if (i) names += ",";
      names += g_db.collections[i]->name;
      EXPECT_EQ(g_db.collections[i]->number, i);
    }
    return names;
  }
};

// Looks for the text anywhere in the messages logged so far; two such checks in a row say nothing
// about the order of their messages. These are macros so that a failure points at the line of the
// test.
#define EXPECT_LOG(text) \
  EXPECT_NE(MessagesSoFar().find(text), std::string::npos) << MessagesSoFar()
#define EXPECT_NO_LOG(text) \
  EXPECT_EQ(MessagesSoFar().find(text), std::string::npos) << MessagesSoFar()

// The run ends with a fatal error (exit code 1) whose text on standard
// output holds |message|; in this process (RunToEnd), from the state a
// test starts with.
#define EXPECT_FATAL(statement, message)                                 \
  do {                                                                   \
    SetUpGlobals();                                                      \
    g_fileops = FileOpsState{};                                          \
    UseJpgExtensionOnly();                                               \
    std::string fatal_out;                                               \
    EXPECT_EQ(RunToEnd([&] { statement; }, &fatal_out), 1);              \
    EXPECT_NE(fatal_out.find(message), std::string::npos) << fatal_out;  \
  } while (0)

// The head ends at the first word that is not a switch, here Sunset, on the same line as -dpPICS.
// The -m behind the # must have no effect, while -rI takes the rest of its line as it stands,
// leading blanks included.
TEST_F(ConfigTest, HeadSwitchesCommentsAndReportLine) {
  Csv("Sunset_2.csv", 2);
  Csv("Beach_3.csv", 3, 10);
  Read("# comment\n"
       "; another comment\n"
       "  -v -L # the rest is a comment -m\n"
       "-rI   Extra header, kept as written\n"
       "-dpPICS Sunset\n"
       "Beach\n");
  EXPECT_EQ(g_options.verbose, 1);
  EXPECT_EQ(g_options.lower_case_names, 1);
  EXPECT_EQ(g_options.move_files, 0);
  ASSERT_NE(g_db.report_info, nullptr);
  EXPECT_STREQ(g_db.report_info, "   Extra header, kept as written");
  EXPECT_EQ(Names(), "Beach,Sunset");
  EXPECT_EQ(std::string(Named("Sunset")->target_dir), dir_ + "/PICS/Sunset");
  EXPECT_EQ(std::string(Named("Sunset")->report_path), "Sunset.txt");
  EXPECT_EQ(std::string(g_db.bad_dir), dir_ + "/PICS/BadPictures");
  EXPECT_LOG(" -v -L -dpPICS\n\n");
  EXPECT_LOG("Configfile test.cfg contains 2 collections\nReading CSV-Files...\n");
  EXPECT_LOG("CSV-File   0  CRC D Lines    3  \"Beach\"  \"Beach_3.csv\"   Path \"" +
             dir_ + "/PICS/Beach\"   Report \"Beach.txt\"\n");
  EXPECT_LOG("Total Pics: 5\n");
  EXPECT_EQ(g_db.total_pictures, 5);
  EXPECT_EQ(g_db.largest_collection, 3);
  // Sizes start at 1000 plus the picture number: 1001 and 1002 from Sunset, 1010 to 1012 from
  // Beach, 5036 in all.
  EXPECT_EQ(g_db.total_bytes, 1001 + 1002 + 1010 + 1011 + 1012);
  EXPECT_STREQ(Named("Beach")->pictures[0].file_name, "p10.jpg");  // -L
  // 1012 is the size of the last picture of Beach, so finding it shows that the index covers a
  // collection to its end.
  EXPECT_GE(PictureIndex::FindBySize(1012), 0);
  EXPECT_LOG("Sorting images finished\n");
}

// The directory lines apply only to entries below them, so Sunset, above them, is not affected. An
// absolute -p is kept and a relative one goes below the -dp directory, with backslashes turned
// into slashes. A -r value with a directory of its own is kept, a bare file name goes into the -dr
// directory, and -r without a value gives "none".
TEST_F(ConfigTest, BodySwitchesEntryFieldsAndReports) {
  Csv("csv/Sunset_2.csv", 2);
  Csv("csv/Beach_3.csv", 3, 10);
  Csv("csv/Sky_1.csv", 1, 20);
  Csv("csv/Moon_1.csv", 1, 30);
  Csv("csv/Sea_extra_1.csv", 1, 40);
  Csv("csv/SeaIndex_1.csv", 1, 50);
  Read("-dccsv -xi\n"
       "Sunset -p/abs/sun -r\n"
       "-DPpics\n"
       "-drreports\n"
       "Beach -pbeach\\shore -rbeach.txt\n"
       "Sky -rsub/sky.txt  # -unknown is part of the comment\n"
       "Moon\n"
       "Sea_extra\n"
       "SeaIndex\n");
  // Names are compared folded to lower case: '_' (95) comes before 'i' (105), so Sea_extra
  // precedes SeaIndex. Comparing raw bytes would turn the two around, as 'I' is 73.
  EXPECT_EQ(Names(), "Beach,Moon,Sea_extra,SeaIndex,Sky,Sunset");
  EXPECT_STREQ(Named("Sunset")->target_dir, "/abs/sun");
  EXPECT_STREQ(Named("Sunset")->report_path, "none");
  EXPECT_EQ(std::string(Named("Beach")->target_dir), dir_ + "/pics/beach/shore");
  EXPECT_EQ(std::string(Named("Beach")->report_path), dir_ + "/reports/beach.txt");
  EXPECT_STREQ(Named("Sky")->report_path, "sub/sky.txt");
  EXPECT_EQ(std::string(Named("Moon")->target_dir), dir_ + "/pics/Moon");
  EXPECT_EQ(std::string(Named("Moon")->report_path), dir_ + "/reports/Moon.txt");
  // Without a -p field the directory comes from the name, which may be split into two levels: at
  // the underscore here, and before Index in the next collection.
  EXPECT_EQ(std::string(Named("Sea_extra")->target_dir), dir_ + "/pics/Sea/extra");
  EXPECT_EQ(std::string(Named("SeaIndex")->target_dir), dir_ + "/pics/Sea/Index");
  EXPECT_EQ(std::string(Named("Moon")->csv_path), dir_ + "/csv/Moon_1.csv");
  EXPECT_STREQ(Named("Moon")->csv_name, "Moon_1.csv");
  EXPECT_STREQ(Named("Moon")->key, "moon");
  EXPECT_EQ(Named("Moon")->inactive, 1);
}

// An empty first field named a collection "" that took the CSV of the
// next name, with the picture directory itself as its target.
TEST_F(ConfigTest, EmptyFieldsNameNothing) {
  Csv("Sunset_2.csv", 2);
  Csv("Beach_3.csv", 3, 10);
  Read("-dpPICS\n"
       ",Sunset\n"
       "\"\" Beach -r\n"
       ", ,\n");
  // Two names and no more: the third config line holds only empty fields and makes no entry.
  EXPECT_EQ(Names(), "Beach,Sunset");
  EXPECT_EQ(std::string(Named("Sunset")->target_dir), dir_ + "/PICS/Sunset");
  EXPECT_STREQ(Named("Beach")->report_path, "none");
}

TEST_F(ConfigTest, RefusedEntries) {
  Csv("Sunset_2.csv", 2);
  struct {
    const char* config;
    const char* message;
  } cases[] = {
      {"Sunset\n-v\n", "ERROR: switch -v is not allowed among the collections"},
      {"Sunset -x\n", "ERROR: unknown switch -x in config file behind entry Sunset"},
      {"Sunset -p\n", "ERROR: unknown switch -p in config file behind entry Sunset"},
      {"Sunset_2.CSV\n",
       "ERROR: The configfile test.cfg is of old style\n(CSV filenames instead "
       "of collection names)"},
      {"-Cr\nSunset\n", "ERROR: switch -C not allowed in config file"},
  };
  for (const auto& c : cases) {
    EXPECT_FATAL(Read(c.config), c.message);
  }
  // Calls ReadConfig directly, because Read would first create the file it opens.
  EXPECT_FATAL(ReadConfig("missing.cfg", RunConfigHooks()), "ERROR: Cannot open configfile missing.cfg");
}

// Without -dc the CSV files are looked for beside the config, so each case has a directory of its
// own. A CSV without a usable line is fatal only when no other collection has pictures;
// IllegalCsvNamesAndUnreadableCsvs shows such files being kept beside good ones.
TEST_F(ConfigTest, NothingToLoad) {
  MakeFile("empty/test.cfg", "Sunset\n");
  EXPECT_FATAL(ReadConfig("empty/test.cfg", RunConfigHooks()), "ERROR: No CSVs found");
  MakeFile("blank/Sunset_2.csv", "\n  \nno size\n");
  MakeFile("blank/test.cfg", "Sunset\n");
  EXPECT_FATAL(ReadConfig("blank/test.cfg", RunConfigHooks()), "ERROR: No pictures found in CSV-Files");
}

// Entries take their CSV files in config order. Moon goes first, sun* then takes Sunrise and
// Sunset regardless of case and gives both its -p directory, and * is left with Beach, so the
// later Beach entry finds its file in use. A semicolon starts a comment only in the head; among
// the collections ;comment is a name like any other.
TEST_F(ConfigTest, WildcardsAndUsedCsvs) {
  Csv("Sunset_1.csv", 1);
  Csv("Sunrise_2.csv", 2, 10);
  Csv("Beach_3.csv", 3, 20);
  Csv("Moon_1.csv", 1, 30);
  Read("Moon\n"
       "sun* -pwild\n"
       "*\n"
       "Beach\n"
       ";comment\n"
       "Nowhere\n");
  EXPECT_EQ(Names(), "Beach,Moon,Sunrise,Sunset");
  EXPECT_EQ(std::string(Named("Sunrise")->target_dir), dir_ + "/wild");
  EXPECT_EQ(std::string(Named("Sunset")->target_dir), dir_ + "/wild");
  EXPECT_EQ(std::string(Named("Beach")->target_dir), dir_ + "/Beach");
  EXPECT_LOG("Collection Beach ignored: Beach_3.csv already used for Beach\n");
  EXPECT_LOG("No CSV file found for collection ;comment\n");
  EXPECT_LOG("No CSV file found for collection Nowhere\n");
  // Both share one target.
  EXPECT_EQ(Named("Sunrise")->same_target, Named("Sunset")->same_target);
  // The list shared by both collections has two entries and ends with -1. A collection that is
  // alone in its directory points to the common empty list instead.
  EXPECT_EQ(Named("Sunrise")->same_target[2], -1);
  EXPECT_EQ(Named("Moon")->same_target, g_empty_same_target);
}

// All names of an entry compete and the highest version wins, but the collection keeps the first
// name: Bluesky2_7.csv beats Blue_Sky_5.csv and is loaded as Blue Sky. The 2 in Bluesky2 has no
// separator before it and so belongs to the name.
TEST_F(ConfigTest, AlternativeNamesAndSupersession) {
  Csv("Blue_Sky_5.csv", 1);
  Csv("Bluesky2_7.csv", 2, 10);
  Csv("Red_3.csv", 1, 20);
  Csv("Crimson_2.csv", 1, 30);
  Read("\"Blue Sky\" Bluesky2 -p/pics/blue -rblue.txt\n"
       "Red Crimson\n"
       "*\n");
  // Crimson lost against Red (3 > 2), Blue_Sky against Bluesky2: the
  // wildcard skips both, and both are reported as duplicates.
  EXPECT_EQ(Names(), "Blue Sky,Red");
  EXPECT_STREQ(Named("Blue Sky")->csv_name, "Bluesky2_7.csv");
  EXPECT_STREQ(Named("Blue Sky")->target_dir, "/pics/blue");
  EXPECT_STREQ(Named("Blue Sky")->report_path, "blue.txt");
  EXPECT_STREQ(Named("Red")->csv_name, "Red_3.csv");
  EXPECT_LOG("Ignore duplicate CSV Blue_Sky_5.csv\n");
  EXPECT_LOG("Ignore duplicate CSV Crimson_2.csv\n");
  EXPECT_TRUE(fs::exists("Blue_Sky_5.csv"));
}

// A blank separates fields, so Sky becomes an alternative name of Blue, and version 4 of Sky wins
// over version 1 of Blue.
TEST_F(ConfigTest, UnquotedNameIsTwoNames) {
  Csv("Blue_1.csv", 1);
  Csv("Sky_4.csv", 1, 10);
  Read("Blue Sky\n");
  EXPECT_EQ(Names(), "Blue");
  EXPECT_STREQ(Named("Blue")->csv_name, "Sky_4.csv");
}

// With -s the head is still applied, hence the check of -v, but the entries below it are not used.
TEST_F(ConfigTest, SingleCollectionsReplaceTheBody) {
  Csv("Sunset_2.csv", 2);
  Csv("Beach_3.csv", 3, 10);
  ParseSwitch("-sBeach");
  Read("-v\nSunset\n");
  EXPECT_EQ(Names(), "Beach");
  EXPECT_EQ(g_options.verbose, 1);
  EXPECT_LOG("\nProcessing collections Beach \n");
}

TEST_F(ConfigTest, SingleCollectionInTheHead) {
  Csv("Sunset_2.csv", 2);
  Csv("Beach_3.csv", 3, 10);
  Read("-sSunset\nBeach\n");
  EXPECT_EQ(Names(), "Sunset");
}

// The higher version wins even when its file is smaller, 10 bytes against 44, and that earns a
// warning because descriptions may be lost. A name without a number counts as version 0, so
// Beach.csv loses to Beach_1.csv. Without -K the losing files stay where they are.
TEST_F(ConfigTest, DuplicatesWithoutKill) {
  MakeFile("Sunset_98.csv", "a.jpg,1,1\nb.jpg,2,2,a long description here\n");
  MakeFile("Sunset_112.csv", "a.jpg,1,1\n");
  MakeFile("Beach.csv", "a.jpg,1,1\n");
  MakeFile("Beach_1.csv", "a.jpg,1,1\n");
  Read("Sunset\nBeach\n");
  EXPECT_STREQ(Named("Sunset")->csv_name, "Sunset_112.csv");
  EXPECT_LOG("Warning: using Sunset_112.csv which is smaller (10) than Sunset_98.csv (44)\n");
  EXPECT_STREQ(Named("Beach")->csv_name, "Beach_1.csv");
  EXPECT_LOG("Ignore duplicate CSV Beach.csv\n");
  EXPECT_TRUE(fs::exists("Sunset_98.csv"));
  EXPECT_TRUE(fs::exists("Beach.csv"));
}

// Where a loser goes depends on its size. Sunset_98.csv is larger than the winner and is kept in
// old_comment below the CSV directory. Beach-1.csv has the same version as Beach_1.csv but is
// smaller, 10 bytes against 20, so it loses and is moved to the waste directory.
TEST_F(ConfigTest, DuplicatesWithKill) {
  MakeFile("csv/Sunset_98.csv", "a.jpg,1,1\nb.jpg,2,2,a long description here\n");
  MakeFile("csv/Sunset_112.csv", "a.jpg,1,1\n");
  MakeFile("csv/Beach_1.csv", "a.jpg,1,1\nb.jpg,2,2\n");
  MakeFile("csv/Beach-1.csv", "a.jpg,1,1\n");
  Read("-dccsv\nSunset\nBeach\n", {"-K"});
  EXPECT_TRUE(fs::exists("csv/old_comment/Sunset_98.csv"));
  EXPECT_FALSE(fs::exists("csv/Sunset_98.csv"));
  EXPECT_LOG("Deleting duplicate CSV Beach-1.csv\n");
  EXPECT_FALSE(fs::exists("csv/Beach-1.csv"));
  EXPECT_TRUE(fs::exists("MarigoldWaste/Beach-1.csv"));
  EXPECT_STREQ(Named("Beach")->csv_name, "Beach_1.csv");
}

// A file without a version gets its number of lines, blank ones not counted: Beach.csv has two and
// becomes Beach_2.csv. Sunset keeps its 7 although it has one line, since only the marked affix is
// cut. A count of 0 adds no number, so Sea_ongoing.csv becomes plain Sea.csv.
TEST_F(ConfigTest, KillRenamesToCleanNames) {
  MakeFile("Beach.csv", "a.jpg,1,1\n\nb.jpg,2,2\n");
  MakeFile("Sunset_final_7.csv", "a.jpg,1,1\n");
  // An empty CSV is read (0 lines), also when an earlier operation failed.
  MakeFile("Sea_ongoing.csv", "");
  ParseSwitch("-P_final");
  g_fileops.last_error = EIO;
  Read("Beach\nSunset\nSea\n", {"-K"});
  EXPECT_LOG("Rename Beach.csv to Beach_2.csv\n");
  EXPECT_LOG("Rename Sunset_final_7.csv to Sunset_7.csv\n");
  EXPECT_LOG("Rename Sea_ongoing.csv to Sea.csv\n");
  EXPECT_TRUE(fs::exists("Beach_2.csv"));
  EXPECT_TRUE(fs::exists("Sunset_7.csv"));
  EXPECT_TRUE(fs::exists("Sea.csv"));
  EXPECT_STREQ(Named("Beach")->csv_name, "Beach_2.csv");
}

// With -Kr the new name is the collection's own spelling plus its picture count. Sea_5.csv wins by
// version but holds one picture, so it must become Sea_1.csv, which works only if the duplicate of
// that name is moved away before the rename.
TEST_F(ConfigTest, KillRenameToCanonicalNames) {
  Csv("sunset-3.csv", 3);
  Csv("Beach_2.csv", 2, 10);
  Csv("Sea_5.csv", 1, 20);
  Csv("Sea_1.csv", 1, 30);  // the canonical name of Sea is taken
  Read("Sunset\nBeach\nSea\n", {"-Kr", "-v"});
  EXPECT_LOG("rename sunset-3.csv to Sunset_3.csv\n");
  EXPECT_TRUE(fs::exists("Sunset_3.csv"));
  // Without -dc the config file's directory is searched, here "".
  EXPECT_STREQ(Named("Sunset")->csv_path, "Sunset_3.csv");
  EXPECT_STREQ(Named("Sunset")->csv_name, "Sunset_3.csv");
  EXPECT_NO_LOG("rename Beach_2.csv");
  // The larger Sea_1.csv went into old_comment, so the rename succeeds.
  EXPECT_TRUE(fs::exists("Sea_1.csv"));
  EXPECT_FALSE(fs::exists("Sea_5.csv"));
}

// Cutting "_ongoing" lays "_final" bare only after "_final" was tried:
// renamed to Sunset_final_12.csv the file would lose "_final" on the next
// run and no longer be the CSV of the collection Sunset_final.
TEST_F(ConfigTest, KillKeepsANameThatWouldReadAsAnotherCollection) {
  Csv("Sunset_final_12_ongoing.csv", 1);
  ParseSwitch("-P_ongoing");
  Read("Sunset_final\n", {"-K"});
  // The rename is announced before the new name is checked, so both messages appear although the
  // file is left alone.
  EXPECT_LOG("Rename Sunset_final_12_ongoing.csv to Sunset_final_12.csv\n");
  EXPECT_LOG("Couldn't rename Sunset_final_12_ongoing.csv: the new name reads as another "
             "collection\n");
  EXPECT_TRUE(fs::exists("Sunset_final_12_ongoing.csv"));
  EXPECT_FALSE(fs::exists("Sunset_final_12.csv"));
  EXPECT_STREQ(Named("Sunset_final")->csv_name, "Sunset_final_12_ongoing.csv");
}

// One picture makes Sea_1.csv the wanted name, and a directory already has it. The collection must
// go on with the old name, because that is still the one on disk.
TEST_F(ConfigTest, FailedRenameKeepsTheName) {
  Csv("Sea_5.csv", 1);
  MakeFile("Sea_1.csv/keep", "a directory in the way");
  Read("Sea\n", {"-Kr"});
  EXPECT_LOG("Couldn't rename Sea_5.csv: File exists\n");
  EXPECT_STREQ(Named("Sea")->csv_name, "Sea_5.csv");
}

TEST_F(ConfigTest, IllegalCsvNamesAndUnreadableCsvs) {
  Csv("LWCM.csv", 1);
  Csv("Sunset_1.csv", 1);
  Csv("Beach_1.csv", 1, 10);
  Csv("Moon_1.csv", 1, 20);
  // Wins, but is too large to be read whole (sparse, so it costs nothing).
  MakeFile("Beach_2.csv", "");
  // 5368709120 bytes, beyond what a 32-bit size can hold. Beach_2.csv has already won by its
  // version when reading it fails, and there is no falling back to Beach_1.csv: the whole
  // collection goes.
  fs::resize_file("Beach_2.csv", 5ull << 30);
  // Read, but without a usable line: these stay, with no pictures.
  MakeFile("Blank_1.csv", "\n  \nno size\n");
  MakeFile("Empty_1.csv", "");
  Read("Sunset\nBeach\nMoon\nBlank\nEmpty\n");
  EXPECT_LOG("Illegal CSV name LWCM.csv (ignored)\n");
  EXPECT_LOG("Configfile test.cfg contains 5 collections\n");
  // Beach dropped, numbers stay dense.
  EXPECT_EQ(Names(), "Blank,Empty,Moon,Sunset");
  // With Beach still in the list Sunset would be number 4. The number stored in the picture has to
  // match the position after the drop.
  EXPECT_EQ(Named("Sunset")->pictures[0].collection, 3);
  EXPECT_EQ(Named("Blank")->picture_count, 0);
  EXPECT_EQ(Named("Empty")->picture_count, 0);
}

// Blue Sky is listed in quotes so that the line can be copied into a config, where the bare words
// would be read as two names.
TEST_F(ConfigTest, ListOfUnusedCollections) {
  Csv("Sunset_1.csv", 1);
  Csv("Blue Sky_1.csv", 1, 10);
  Csv("Beach_1.csv", 1, 20);
  Read("Sunset\n", {"-xu"});
  EXPECT_LOG("\nCollections currently not used in the config file:\n\n"
             "Beach\n\"Blue Sky\"\n\n");
}

// After a wildcard the list names the collections it brought in, ready to replace the * line.
TEST_F(ConfigTest, ListAfterWildcards) {
  Csv("Sunset_1.csv", 1);
  Csv("Beach_1.csv", 1, 20);
  Read("*\n", {"-xu"});
  EXPECT_LOG("\nIf you want to get rid of the Wildcards just copy the following "
             "to your config file:\n\nBeach\nSunset\n\n");
}

// One line carries a path and another has no CRC. The flags that read "CRC D" for a file made by
// Csv() read "E" alone here.
TEST_F(ConfigTest, ExtensionsAndFlags) {
  MakeFile("Mixed_1.csv", "a.gif,1,1,\\Sub\\\nb.png,2,2\nc,3,\n");
  Read("Mixed\n");
  EXPECT_LOG("CSV-File   0      E Lines    3  \"Mixed\"");
  EXPECT_LOG("File extensions in collections: .jpg .gif .png\n");
  EXPECT_EQ(Named("Mixed")->mixed_extensions, 1);
}

TEST_F(ConfigTest, DefaultExtensionFromTheHead) {
  // The extension list was made before the head changed -e; a name without
  // an extension still gets the one in force, as lookups by name add it.
  MakeFile("Sunset_1.csv", "picture,5,1\na.jpg,6,2\n");
  Read("-egif\nSunset\n");
  // Index 1 although it is the first line of the file: the entries are sorted by name, so A.JPG
  // comes before it. The name is in upper case because -L is not set.
  EXPECT_STREQ(Named("Sunset")->pictures[1].file_name, "PICTURE.GIF");
  EXPECT_GE(PictureIndex::FindByName("picture"), 0);
}

// The longest name has 27 characters, without the terminator.
TEST_F(ConfigTest, NamesAreSortedAndLongestNameKept) {
  Csv("zebra_1.csv", 1);
  Csv("Apple_1.csv", 1, 10);
  Csv("a_very_long_collection_name_1.csv", 1, 20);
  Read("zebra\nApple\na_very_long_collection_name\n");
  EXPECT_EQ(Names(), "a_very_long_collection_name,Apple,zebra");
  EXPECT_EQ(g_db.longest_name, 27);
}

TEST_F(ConfigTest, JunkConfigAndCsvNeverCrash) {
  // A fixed seed makes every run use the same junk, so a failure can be repeated.
  unsigned int seed = 99;
  // Each round reads its junk in a child process, which leaves the globals of this one untouched
  // for the next round. Any exit code passes, including the 7 that marks a normal return from
  // ReadConfig; only death by a signal fails.
  for (int round = 0; round < 20; round++) {
    std::string junk;
    for (int i = 0; i < 3000; i++) {
      // Newline, carriage return, NUL and comma each come up about one time in eight, so that the
      // junk breaks into many lines and fields instead of one long one.
      int r = rand_r(&seed) % 8;
      junk += r == 0 ? '\n' : r == 1 ? '\r' : r == 2 ? '\0' : r == 3 ? ',' :
              static_cast<char>(rand_r(&seed));
    }
    MakeFile("junk/x_1.csv", junk);
    // The leading x matches x_1.csv and ends the head, so the junk behind it is read as collection
    // entries.
    MakeFile("junk/test.cfg", "x\n" + junk.substr(0, 40));
    // Junk may hit any fatal condition or help text; it must end cleanly.
    EXPECT_EXIT(
        {
          ReadConfig("junk/test.cfg", RunConfigHooks());
          exit(7);
        },
        [](int status) { return WIFEXITED(status); }, "");
  }
}

}  // namespace
