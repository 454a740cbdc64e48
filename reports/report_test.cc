// Collection reports: whole report texts in both layouts and in section
// combinations, the counters, the skip and empty-report rules, numbered
// names, freshening and descript.ion.
#include "reports/report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <string>
#include <vector>

#include "tests/unit/test_database.h"

namespace {

// Runs WriteCollectionReport on collections built in memory and compares whole report files,
// counters, totals and log text. Most tests add a collection, parse switches as a command line
// would give them, write the report of index 0 and read it back from the collection's report path.
// AddSunset is the shared sample, and the section constants after the class hold the text each
// switch yields for it, so a change to one of its pictures must be carried into those constants
// and the expected sums. Switches and totals are global and add up within a test; tests that need
// a clean start in between reset them.
class ReportTest : public DatabaseTest {
 protected:
  // Six pictures in every state, two extra files; name width 11.
  Collection* AddSunset(TestCollectionShape shape = TestCollectionShape()) {
    Collection* c = AddCollection(
        "Sunset",
        {
            {"SUN01.JPG", 1000, 0x0000ABCD, "Beach at dusk", kHave, 0},
            {"SUN02.JPG", 2048, 0x12345678, "?", kMissing, 0},
            {"SUN03.JPG", 3000, 0xDEADBEEF, "Pier", kWrongSize, 2999},
            {"SUN04.JPG", 4096, 0x00000001, "Sky, red", kWrongCrc, 0xCAFEBABE},
            {"SUN05.JPG", 5000, 0, "?", kHave, 0},
            {"SUNSET_LONG.JPG", 700, 0xABCDEF01, "Long name", kMissing, 0},
        },
        shape);
    c->inactive = shape.inactive;
    // Added in reverse alphabetical order, so the expected text shows that the report sorts the
    // extra files.
    AddExtra(c, "zz_extra.jpg", 1234);
    AddExtra(c, "aa_extra.jpg", 99);
    return c;
  }

  void Switches(std::initializer_list<const char*> words) {
    for (const char* w : words) ParseSwitch(w);
  }

  std::string Report(const Collection* c) { return ReadFile(c->report_path); }
};

// The sections of the Sunset report, as each switch writes it.
const char kHaveSection[] =
    "\nFiles in Collection:\n"
    "SUN01      " "      " "    1000" "      Beach at dusk\n"
    "SUN05      " "      " "    5000" "\n";
// The brief form drops the descriptions but keeps the line ends; other columns are unchanged.
const char kHaveSectionBrief[] =
    "\nFiles in Collection:\n"
    "SUN01      " "      " "    1000" "\n"
    "SUN05      " "      " "    5000" "\n";
// SUNSET_LONG has 11 characters and fills the name column; shorter names are padded to it. The
// string pieces in these constants follow the printed columns.
const char kMissingSection[] =
    "\nFiles missing:\n"
    "SUN02      " "      " "    2048" "\n"
    "SUNSET_LONG" "      " "     700" "      Long name\n";
// The expected value comes first, then the value found: 3000 against 2999 for the size, 1 against
// cafebabe for the CRC. The 1 is padded with blanks to eight places.
const char kIncorrectSections[] =
    "\nWrong Size:\n"
    "SUN03      " "      " "    3000" "  (correct)    " "    2999"
    "  (in collection)" "      Pier\n"
    "\nWrong CRC:\n"
    "SUN04      " "      " "    4096" "      " "       1" "  (correct)    "
    "cafebabe" "  (in collection)" "      Sky, red\n";
const char kExtraSection[] =
    "\nExtra files:\n"
    "aa_extra.jpg   " "  " "      99" "\n"
    "zz_extra.jpg   " "  " "    1234" "\n";
// The sizes add up to 15844 bytes, or 15 k. The closing total leaves out the missing pictures:
// 6000 + 7096 + 1333 = 14429 bytes, or 14 k, in 2 + 2 + 2 files.
const char kSummarySection[] =
    "\nSummary Information\n-------------------\n"
    "Files in Database:  6  (15 k)\n\n"
    "Correct:       2   ( 33.3%)   (      6 k)\n"
    "Incorrect:     2   ( 33.3%)   (      7 k)\n"
    "Missing:       2   ( 33.3%)   (      3 k)\n"
    "Extra:         2              (      1 k)\n\n"
    "Total of 14 kilobytes in 6 files.\n";
// One line per picture in database order, whatever its state. CRCs are zero-padded here, and only
// the expected values appear, not the found ones.
const char kLedgerwiseTable[] =
    "\nStatus        Filename         File Size      CRC-32       Description\n"
    "------        --------         ---------     --------      -----------\n"
    "OK            " "SUN01      " "      " "    1000" "      " "0000abcd"
    "      Beach at dusk\n"
    "Missing       " "SUN02      " "      " "    2048" "      " "12345678" "\n"
    "Bad Filesize  " "SUN03      " "      " "    3000" "      " "deadbeef"
    "      Pier\n"
    "Wrong CRC     " "SUN04      " "      " "    4096" "      " "00000001"
    "      Sky, red\n"
    "OK            " "SUN05      " "      " "    5000" "      " "00000000" "\n"
    "Missing       " "SUNSET_LONG" "      " "     700" "      " "abcdef01"
    "      Long name\n";

TEST_F(ReportTest, MarigoldLayoutWithAllSections) {
  Collection* c = AddSunset();
  // Turns on all the sections; their order is fixed by the code and not by the switches.
  Switches({"-ra"});
  WriteCollectionReport(0);
  EXPECT_EQ(Report(c), ReportHeader(c) + kHaveSection + kMissingSection +
                           kIncorrectSections + kExtraSection +
                           kSummarySection);
  EXPECT_EQ(c->have_count, 2);
  EXPECT_EQ(c->wrong_count, 2);
  EXPECT_EQ(c->missing_count, 2);
  EXPECT_EQ(c->have_bytes, 6000.0);
  // 3000 + 4096: the expected size of SUN03 counts, not the 2999 bytes found.
  EXPECT_EQ(c->wrong_bytes, 7096.0);
  EXPECT_EQ(c->missing_bytes, 2748.0);
  EXPECT_EQ(TakeLog(), std::string("Write reportfile ") + c->report_path + "\n");
}

TEST_F(ReportTest, LedgerwiseLayout) {
  Collection* c = AddSunset();
  // The extra files and the summary come with this layout without a switch of their own, while the
  // state sections stay off.
  Switches({"-rM"});
  WriteCollectionReport(0);
  EXPECT_EQ(Report(c), ReportHeader(c) + kLedgerwiseTable + kExtraSection +
                           kSummarySection);
}

// Each case checks the exact text of its sections, so a section printed without being asked for
// fails it as well.
TEST_F(ReportTest, SectionCombinations) {
  struct Case {
    const char* switches;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"-rh", kHaveSection},
      {"-rhb", kHaveSectionBrief},
      {"-rm", kMissingSection},
      {"-ri", kIncorrectSections},
      {"-re", kExtraSection},
      {"-rs", kSummarySection},
      {"-rhs", std::string(kHaveSection) + kSummarySection},
      {"-rme", std::string(kMissingSection) + kExtraSection},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.switches);
    // Switches, totals and collections of the previous case have to go, or its sections would
    // still be on and the new Sunset would not be at index 0.
    SetSwitchDefaults();
    ResetReportState();
    collections_.clear();
    g_db.total_pictures = 0;
    g_db.total_bytes = 0;
    Collection* c = AddSunset();
    ParseSwitch(k.switches);
    WriteCollectionReport(0);
    EXPECT_EQ(Report(c), ReportHeader(c) + k.body);
  }
}

TEST_F(ReportTest, ReportInformationLineFollowsTheDate) {
  Collection* c = AddCollection("Dawn", {{"D1.JPG", 10, 1, "?", kHave, 0}});
  g_db.report_info = "Reports by Jo";
  Switches({"-rh"});
  WriteCollectionReport(0);
  std::string header = ReportHeader(c);
  // Builds the expected header by inserting the line in front of "Collection:", which is where the
  // report must put it.
  header.insert(header.find("Collection:"), "Reports by Jo\n");
  EXPECT_EQ(Report(c), header +
                           "\nFiles in Collection:\n"
                           "D1" "      " "      10" "\n");
}

// With every picture present the other lines still print, as zeros. 1024 + 2048 bytes give exactly
// 3 k.
TEST_F(ReportTest, SummaryAloneOnACompleteCollection) {
  Collection* c = AddCollection("Dawn", {{"D1.JPG", 1024, 1, "?", kHave, 0},
                                         {"D2.JPG", 2048, 2, "?", kHave, 0}});
  Switches({"-rs"});
  WriteCollectionReport(0);
  EXPECT_EQ(Report(c), ReportHeader(c) +
                           "\nSummary Information\n-------------------\n"
                           "Files in Database:  2  (3 k)\n\n"
                           "Correct:       2   (100.0%)   (      3 k)\n"
                           "Incorrect:     0   (  0.0%)   (      0 k)\n"
                           "Missing:       0   (  0.0%)   (      0 k)\n"
                           "Extra:         0              (      0 k)\n\n"
                           "Total of 3 kilobytes in 2 files.\n");
}

TEST_F(ReportTest, PercentageIsNotCappedInTheReport) {
  std::vector<std::string> names;
  std::vector<TestPicture> pictures;
  names.reserve(10000);
  for (int i = 0; i < 10000; i++) {
    char name[16];
    snprintf(name, sizeof name, "P%05d.JPG", i);
    names.push_back(name);
  }
  // A separate loop, because c_str() pointers stay valid only once the vector of names has stopped
  // growing.
  for (int i = 0; i < 10000; i++)
    pictures.push_back({names[i].c_str(), 100, (uint32_t)i + 1, "?",
                        i == 0 ? kMissing : kHave, 0});
  Collection* c = AddCollection("Big", pictures);
  Switches({"-rs"});
  WriteCollectionReport(0);
  // 9999 of 10000 is 99.99, which one decimal rounds to 100.0 although a picture is missing. The
  // missing one is 0.01 percent and prints as 0.0.
  EXPECT_NE(Report(c).find("Correct:    9999   (100.0%)"), std::string::npos)
      << Report(c);
  EXPECT_NE(Report(c).find("Missing:       1   (  0.0%)"), std::string::npos);
}

TEST_F(ReportTest, EcsvGroupsBySubdirectoryAndAlwaysShowsIt) {
  TestCollectionShape shape;
  shape.ecsv = true;
  Collection* c = AddCollection("Trip",
                                {
                                    {"A.JPG", 10, 1, "\\1999\\", kHave, 0},
                                    {"B.JPG", 20, 2, "\\", kHave, 0},
                                    {"C.JPG", 30, 3, "\\1998\\", kHave, 0},
                                    {"D.JPG", 40, 4, "\\1998\\", kHave, 0},
                                },
                                shape);
  // Brief is on, yet the sub-directories must print, since the description column holds them in an
  // E-CSV. The "d" asks for descript.ion, which such a collection must not get.
  Switches({"-rhbd"});
  WriteCollectionReport(0);
  // The root "\" sorts before "\1998\" and "\1999\"; C and D share a directory and follow by file
  // name.
  EXPECT_EQ(Report(c), ReportHeader(c) +
                           "\nFiles in Collection:\n"
                           "B" "      " "      20" "      \\\n"
                           "C" "      " "      30" "      \\1998\\\n"
                           "D" "      " "      40" "      \\1998\\\n"
                           "A" "      " "      10" "      \\1999\\\n");
  EXPECT_FALSE(Exists(std::string(c->target_dir) + "/descript.ion"));
}

TEST_F(ReportTest, MixedExtensionsArePrintedWithTheirExtensions) {
  Collection* c = AddCollection("Mix", {{"A1.GIF", 10, 1, "?", kHave, 0},
                                        {"A2.JPG", 20, 2, "?", kHave, 0}});
  // Guards the premise: without this flag the names would print without extensions and the
  // comparison below would fail for another reason.
  ASSERT_TRUE(c->mixed_extensions);
  Switches({"-rh"});
  WriteCollectionReport(0);
  EXPECT_EQ(Report(c), ReportHeader(c) +
                           "\nFiles in Collection:\n"
                           "A1.GIF" "      " "      10" "\n"
                           "A2.JPG" "      " "      20" "\n");
}

// Two calls on one collection: the first skips it, the second is made to report it.
TEST_F(ReportTest, InactiveCollectionWithoutDirectoryIsSkipped) {
  TestCollectionShape gone;
  gone.make_dir = false;
  gone.inactive = true;
  Collection* c = AddSunset(gone);
  Switches({"-rads"});
  WriteCollectionReport(0);
  EXPECT_FALSE(Exists(c->report_path));
  // The skip takes all six pictures as missing, even the two whose state is kHave.
  EXPECT_EQ(c->missing_count, 6);
  EXPECT_EQ(c->have_count, 0);
  EXPECT_EQ(g_reports.totals.skipped_missing, 6);
  EXPECT_EQ(g_reports.totals.active_collections, 0);
  // The skip returns before the active totals are touched; its pictures go into skipped_missing
  // alone.
  EXPECT_EQ(g_reports.totals.missing_files, 0);
  EXPECT_EQ(TakeLog(), "");

  // -rA reports it, but an inactive collection still stays out of the
  // active totals.
  ParseSwitch("-rA");
  WriteCollectionReport(0);
  EXPECT_TRUE(Exists(c->report_path));
  // The second call goes by the states of the pictures again, so the 6 left by the skip is
  // replaced by 2.
  EXPECT_EQ(c->missing_count, 2);
  // Still 6 and not 12, since a reported collection adds nothing here.
  EXPECT_EQ(g_reports.totals.skipped_missing, 6);
  EXPECT_EQ(g_reports.totals.active_collections, 0);
}

TEST_F(ReportTest, EmptySectionsWriteNoReportAndRemoveOnlyWithE) {
  Collection* c = AddCollection("Dawn", {{"D1.JPG", 10, 1, "?", kHave, 0}});
  // Asks only for missing pictures, and the collection has none, so no section opens the file.
  Switches({"-rm"});
  WriteCollectionReport(0);
  EXPECT_FALSE(Exists(c->report_path));

  // An earlier report survives an empty run as long as -rE is not given.
  MakeFile(c->report_path, "old report\n");
  WriteCollectionReport(0);
  EXPECT_EQ(Report(c), "old report\n");

  // With -rE the summary block alone is no content either.
  ParseSwitch("-rEs");
  WriteCollectionReport(0);
  EXPECT_FALSE(Exists(c->report_path));
  EXPECT_EQ(TakeLog(), "");
}

TEST_F(ReportTest, NoEmptyReportsStillWritesOneWithContent) {
  Collection* c = AddSunset();
  // The missing section opens the file, so the summary is added to it even under -rE.
  Switches({"-rmsE"});
  WriteCollectionReport(0);
  EXPECT_EQ(Report(c), ReportHeader(c) + kMissingSection + kSummarySection);
}

TEST_F(ReportTest, ReportPathNoneIsNeverTouched) {
  Collection* c = AddSunset();
  c->report_path = mm_strdup(g_pool, "none");
  MakeFile(dir_ + "/none", "keep\n");
  // Numbering is on as well: no report was opened, so there must be no renaming and no log line
  // either.
  Switches({"-raEn"});
  WriteCollectionReport(0);
  EXPECT_EQ(ReadFile(dir_ + "/none"), "keep\n");
  // Without a report the counters and totals are still made.
  EXPECT_EQ(c->have_count, 2);
  EXPECT_EQ(g_reports.totals.active_collections, 1);
  EXPECT_EQ(TakeLog(), "");

  // Contentless under -rE: still nothing deleted.
  c->extra_lines = nullptr;
  c->extra_count = 0;
  // Drops the switches of the first half, whose sections would count as content and keep the
  // deletion branch from being reached.
  SetSwitchDefaults();
  Switches({"-rEe"});
  WriteCollectionReport(0);
  EXPECT_EQ(ReadFile(dir_ + "/none"), "keep\n");
}

TEST_F(ReportTest, LedgerwiseTableOfAnEmptyCollectionIsContent) {
  Collection* c = AddCollection("Void", {});
  // There are no names to give a width. Eight is the length of "Filename", so the heading prints
  // without padding.
  c->name_width = 8;
  // The table heading alone counts as content, so -rE keeps the report of a collection with no
  // pictures. The percentages are 0.0 rather than a division by zero.
  Switches({"-rME"});
  WriteCollectionReport(0);
  EXPECT_EQ(Report(c),
            ReportHeader(c) +
                "\nStatus        Filename      File Size      CRC-32       "
                "Description\n"
                "------        --------      ---------     --------      "
                "-----------\n"
                "\nSummary Information\n-------------------\n"
                "Files in Database:  0  (0 k)\n\n"
                "Correct:       0   (  0.0%)   (      0 k)\n"
                "Incorrect:     0   (  0.0%)   (      0 k)\n"
                "Missing:       0   (  0.0%)   (      0 k)\n"
                "Extra:         0              (      0 k)\n\n"
                "Total of 0 kilobytes in 0 files.\n");
}

TEST_F(ReportTest, NumberedReportNames) {
  std::vector<std::string> names;
  std::vector<TestPicture> pictures;
  for (int i = 0; i < 12; i++) names.push_back("N" + std::to_string(10 + i) + ".JPG");
  // Seven pictures present out of twelve give the name ending in "_7-12.txt".
  for (int i = 0; i < 12; i++)
    pictures.push_back({names[i].c_str(), 10, (uint32_t)i + 1, "?",
                        i < 7 ? kHave : kMissing, 0});
  Collection* c = AddCollection("coll", pictures);
  std::string numbered = dir_ + "/coll_7-12.txt";
  MakeFile(numbered, "stale\n");
  // A report with other numbers is a different file and must be left alone; only the one with the
  // same numbers is replaced.
  MakeFile(dir_ + "/coll_6-12.txt", "older\n");
  Switches({"-rmn"});
  WriteCollectionReport(0);
  // The plain name is gone because the report was renamed, not copied.
  EXPECT_FALSE(Exists(c->report_path));
  // Searching backwards from position 0 can match only at the start, so this asks whether the file
  // begins with the header.
  EXPECT_EQ(ReadFile(numbered).rfind(ReportHeader(c), 0), 0u);
  EXPECT_EQ(ReadFile(dir_ + "/coll_6-12.txt"), "older\n");
  EXPECT_EQ(TakeLog(), "Write reportfile " + numbered + "\n");
}

TEST_F(ReportTest, NumberedNameKeepsDotsOfDirectories) {
  Collection* c = AddCollection("Dawn", {{"D1.JPG", 10, 1, "?", kHave, 0}});
  std::filesystem::create_directory(dir_ + "/rep.d");
  // The file name has no extension and the only dot belongs to the directory. Cutting at it would
  // give "rep_1-1.txt" outside the directory.
  c->report_path = mm_strdup(g_pool, (dir_ + "/rep.d/dawn").c_str());
  Switches({"-rhn"});
  WriteCollectionReport(0);
  EXPECT_TRUE(Exists(dir_ + "/rep.d/dawn_1-1.txt"));
}

TEST_F(ReportTest, ReportDirectoryIsCreated) {
  Collection* c = AddCollection("Dawn", {{"D1.JPG", 10, 1, "?", kHave, 0}});
  // Neither "a" nor "b" exists yet, so both levels have to be made.
  c->report_path = mm_strdup(g_pool, (dir_ + "/a/b/dawn.txt").c_str());
  Switches({"-rh"});
  WriteCollectionReport(0);
  EXPECT_TRUE(Exists(c->report_path));
}

TEST_F(ReportTest, FreshenRewritesOnlyChangedOrOutdatedReports) {
  Collection* c = AddSunset();
  Switches({"-rhf"});
  // A report newer than the CSV stays as it is.
  MakeFile(c->report_path, "current\n");
  WriteCollectionReport(0);
  EXPECT_EQ(Report(c), "current\n");
  // Keeping the old report does not stop the counting.
  EXPECT_EQ(c->have_count, 2);

  // One older than the CSV is replaced.
  struct utimbuf old_times = {1262304000, 1262304000};  // 1 January 2010
  ASSERT_EQ(utime(c->report_path, &old_times), 0);
  WriteCollectionReport(0);
  EXPECT_EQ(Report(c), ReportHeader(c) + kHaveSection);

  // A collection that received pictures always gets its report.
  MakeFile(c->report_path, "current\n");
  // A copied picture bypasses the age check, so even the file made just now is replaced.
  c->copied_count = 1;
  WriteCollectionReport(0);
  EXPECT_EQ(Report(c), ReportHeader(c) + kHaveSection);

  // A missing report is written.
  c->copied_count = 0;
  std::filesystem::remove(c->report_path);
  WriteCollectionReport(0);
  EXPECT_EQ(Report(c), ReportHeader(c) + kHaveSection);
}

// The two missing pictures are left out. Those with a wrong size or CRC are listed, as is SUN05
// with its "?".
TEST_F(ReportTest, DescriptIonListsPresentEntries) {
  Collection* c = AddSunset();
  std::string path = std::string(c->target_dir) + "/descript.ion";
  for (const char* word : {"-rd", "-rD"}) {
    SCOPED_TRACE(word);
    SetSwitchDefaults();
    ParseSwitch(word);
    // Written again for each switch, so each round shows that an old file is replaced rather than
    // extended.
    MakeFile(path, "stale\n");
    WriteCollectionReport(0);
    EXPECT_EQ(ReadFile(path),
              "SUN01.JPG Beach at dusk\n"
              "SUN03.JPG Pier\n"
              "SUN04.JPG Sky, red\n"
              "SUN05.JPG ?\n");
    // No sections were asked for: no report.
    EXPECT_FALSE(Exists(c->report_path));
  }
}

TEST_F(ReportTest, StaleDescriptIonGoesWhenNothingIsDescribed) {
  // The only picture has no description, so there is nothing to list and the old file is deleted
  // instead of rewritten.
  Collection* c = AddCollection("Dawn", {{"D1.JPG", 10, 1, "?", kHave, 0}});
  std::string path = std::string(c->target_dir) + "/descript.ion";
  MakeFile(path, "stale\n");
  Switches({"-rd"});
  WriteCollectionReport(0);
  EXPECT_FALSE(Exists(path));
}

TEST_F(ReportTest, DescriptIonThatCannotBeCreatedIsLogged) {
  Collection* c = AddSunset();
  // A directory in its place can be neither deleted nor opened.
  std::string path = std::string(c->target_dir) + "/descript.ion";
  std::filesystem::create_directory(path);
  Switches({"-rmd"});
  WriteCollectionReport(0);
  std::string log = TakeLog();
  // The report is logged before the description file is tried. Only the start is compared, since
  // the text after the colon comes from the system.
  std::string expected = "Write reportfile " + std::string(c->report_path) +
                         "\nCannot open description file " + path + ": ";
  EXPECT_EQ(log.rfind(expected, 0), 0u) << log;
  EXPECT_EQ(Report(c), ReportHeader(c) + kMissingSection);
  // The totals are added before descript.ion is written, so its failure cannot change them.
  EXPECT_EQ(g_reports.totals.correct_files, 2);
}

TEST_F(ReportTest, UnwritableReportIsLoggedAndStillCounted) {
  Collection* c = AddSunset();
  // A directory where the report should be: it cannot be opened for writing.
  std::filesystem::create_directory(c->report_path);
  // Several sections try to open the report in turn, which is what makes the single log message
  // below worth checking.
  Switches({"-ra"});
  WriteCollectionReport(0);
  std::string log = TakeLog();
  EXPECT_EQ(log.rfind(std::string("Cannot open report file ") +
                          c->report_path + ": ",
                      0),
            0u)
      << log;
  // Logged once, and no "Write reportfile" follows.
  EXPECT_EQ(log.find("Cannot open", 1), std::string::npos) << log;
  EXPECT_EQ(log.find("Write reportfile"), std::string::npos);
  EXPECT_EQ(c->have_count, 2);
  EXPECT_EQ(c->missing_count, 2);
  EXPECT_EQ(g_reports.totals.correct_files, 2);
}

TEST_F(ReportTest, TotalsOverActiveCollections) {
  AddCollection("Alpha", {{"A1.JPG", 2048, 1, "?", kHave, 0},
                          {"A2.JPG", 1024, 2, "?", kHave, 0}});
  Collection* beta = AddSunset();
  // Added on top of the 1333 bytes already counted for the two extra files, as the expected disk
  // total shows.
  beta->disk_bytes += 9000;
  TestCollectionShape idle;
  idle.inactive = true;
  // Inactive but with a directory, so it is reported and not skipped, and still stays out of the
  // active totals.
  AddCollection("Zulu", {{"Z1.JPG", 512, 3, "?", kMissing, 0}}, idle);
  Switches({"-rs"});
  for (int i = 0; i < 3; i++) WriteCollectionReport(i);
  const ReportTotals& t = g_reports.totals;
  EXPECT_EQ(t.active_collections, 2);
  EXPECT_EQ(t.active_files, 8);
  // 2048 + 1024 for Alpha and the six Sunset sizes, 15844 together; Zulu's 512 bytes are not
  // included.
  EXPECT_EQ(t.active_bytes, 3072.0 + 15844.0);
  EXPECT_EQ(t.correct_files, 4);
  EXPECT_EQ(t.correct_bytes, 3072.0 + 6000.0);
  EXPECT_EQ(t.incorrect_files, 2);
  EXPECT_EQ(t.missing_files, 2);
  EXPECT_EQ(t.missing_bytes, 2748.0);
  EXPECT_EQ(t.extra_files, 2);
  EXPECT_EQ(t.extra_bytes, 1333.0);
  EXPECT_EQ(t.disk_bytes, 1333.0 + 9000.0);
  // Only Alpha has every picture; Sunset lacks two and has two wrong ones.
  EXPECT_EQ(t.complete_collections, 1);
  EXPECT_EQ(t.complete_files, 2);
  EXPECT_EQ(t.complete_bytes, 3072.0);
  EXPECT_EQ(t.skipped_missing, 0);  // Zulu has its directory
}

TEST(ReportUnits, KilobytesAndMegabytesRoundHalfUp) {
  struct Case {
    double bytes;
    int32_t kilobytes;
    int32_t megabytes;
  };
  // The values sit on either side of each half: 1535 bytes give 1 k and 1536 give 2 k. 524287
  // bytes round to 512 k but 0 MB, so megabytes must be made from the bytes and not from rounded
  // kilobytes. The last case lies beyond 32 bits, which is why byte sums are doubles.
  const Case cases[] = {
      {0, 0, 0},          {511, 0, 0},           {512, 1, 0},
      {1535, 1, 0},       {1536, 2, 0},          {524287, 512, 0},
      {524288, 512, 1},   {1048576 * 2.5, 2560, 3},
      {4294967295.0 * 3, 12582912, 12288},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(ToKilobytes(k.bytes), k.kilobytes) << k.bytes;
    EXPECT_EQ(ToMegabytes(k.bytes), k.megabytes) << k.bytes;
  }
}

}  // namespace
