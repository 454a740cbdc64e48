// The report run's summary: the table with its groups, the totals row and
// the overall block, and where each part goes (log, console, summary.txt).
#include "reports/summary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/test_database.h"

namespace {

// Runs GenerateReports over made-up collections and compares the exact text that reaches the log,
// the console and summary.txt. Each test adds its collections, parses its switches, calls Run for
// the console text and then takes the log. The row and block constants spell out what AddFour
// builds, so a change to its pictures or sizes means changing them as well. Because the log
// receives the table and the block whatever the switches, the tests tell the modes apart mainly by
// the console text and the file.
class SummaryTest : public DatabaseTest {
 protected:
  // Alpha complete, Beta incomplete, Empty and Gamma inactive without a
  // directory (Empty has no pictures at all).
  void AddFour() {
    AddCollection("Alpha", {{"A1.JPG", 2048, 1, "?", kHave, 0},
                            {"A2.JPG", 1024, 2, "?", kHave, 0}});
    // Three of four pictures present give 75.0 percent, with 3 k present and 2 k missing.
    Collection* beta = AddCollection("Beta", {{"B1.JPG", 1024, 3, "?", kHave, 0},
                                              {"B2.JPG", 1024, 4, "?", kHave, 0},
                                              {"B3.JPG", 1024, 5, "?", kHave, 0},
                                              {"B4.JPG", 2048, 6, "?", kMissing, 0}});
    // 500 bytes count as one extra file but round to 0 k in the block.
    AddExtra(beta, "extra.jpg", 500);
    TestCollectionShape gone;
    gone.make_dir = false;
    gone.inactive = true;
    // No pictures means 0 of 0, so this one is listed under "Complete:" although it is inactive.
    AddCollection("Empty", {}, gone);
    AddCollection("Gamma", {{"G1.JPG", 1000, 7, "?", kMissing, 0},
                            {"G2.JPG", 1000, 8, "?", kMissing, 0}},
                  gone);
  }

  // Runs the report run; returns what reached the console.
  std::string Run() {
    // Only standard output is captured here; the log is fetched separately with TakeLog.
    testing::internal::CaptureStdout();
    GenerateReports();
    return testing::internal::GetCapturedStdout();
  }
};

// The heading text has eleven characters and the name field ten, so "TOTAL" follows without a
// space.
const char kHeading[] =
    "Collection:TOTAL    OK   BAD  MISS EXT OK[%]  OK[k] MIS[k]";
// One literal for each column, to make the widths visible: ten for the name, then 5, 6, 6, 6, 4,
// 6, 7 and 7.
const char kAlphaRow[] =
    "Alpha     " "    2" "     2" "     0" "     0" "   0" " 100.0" "      3"
    "      0";
const char kEmptyRow[] =
    "Empty     " "    0" "     0" "     0" "     0" "   0" "   0.0" "      0"
    "      0";
const char kBetaRow[] =
    "Beta      " "    4" "     3" "     0" "     1" "   1" "  75.0" "      3"
    "      2";
const char kGammaRow[] =
    "Gamma     " "    2" "     0" "     0" "     2" "   0" "   0.0" "      0"
    "      2";
// The label has nine columns and the first count six, against ten and five in the rows. 5 of 6
// files is 83.3 percent, and sizes far below a megabyte show as 0M.
const char kTotalsRow[] =
    "Summary  " "     6" "     5" "     0" "     1" "   1" "  83.3" "      0M"
    "     0M";
// The database line includes Gamma: 3072 + 5120 + 2000 = 10192 bytes, rounded to 10 k. Only Alpha
// counts as complete here, although the table lists Empty in that group too.
const char kOverall[] =
    "\n\nSummary Information\n-------------------\n"
    "Database:        4  collections  with      8 files (       10 k)\n"
    "Active:          2  collections  with      6 files (        8 k)\n"
    "Complete:        1  collections  with      2 files (        3 k)\n\n"
    "Correct:         5  (        6 k) (83.3%)\n"
    "Incorrect:       0  (        0 k) ( 0.0%)\n"
    "Missing:         1  (        2 k) (16.7%)\n"
    "Extra:           1  (        0 k)\n\n";

std::string Line(const char* text) { return std::string(text) + "\n"; }

TEST_F(SummaryTest, TableGoesToTheLogAndTheBlockAlsoToTheConsole) {
  AddFour();
  ParseSwitch("-rb");  // reports on, but no report sections
  std::string console = Run();
  std::string table = Line(kHeading) + "Complete:\n" + Line(kAlphaRow) +
                      Line(kEmptyRow) + "Incomplete:\n" + Line(kBetaRow) +
                      Line(kTotalsRow);
  EXPECT_EQ(TakeLog(), "Generating reports ...\n" + table + kOverall);
  EXPECT_EQ(console, std::string("Generating reports ...\n") + kOverall);
  EXPECT_FALSE(Exists("summary.txt"));
  // Empty and Gamma, the two without a directory.
  EXPECT_EQ(g_reports.totals.skipped_missing, 2);
}

TEST_F(SummaryTest, VerboseSummaryShowsTheTableOnTheConsoleOnly) {
  AddFour();
  ParseSwitch("-rbS");
  std::string console = Run();
  std::string table = Line(kHeading) + "Complete:\n" + Line(kAlphaRow) +
                      Line(kEmptyRow) + "Incomplete:\n" + Line(kBetaRow) +
                      Line(kTotalsRow);
  // The same log as without S: the switch changes only what the console gets.
  EXPECT_EQ(TakeLog(), "Generating reports ...\n" + table + kOverall);
  // No group titles on the console, and the block goes to the log only.
  EXPECT_EQ(console, "Generating reports ...\n" + Line(kHeading) +
                         Line(kAlphaRow) + Line(kEmptyRow) + Line(kBetaRow) +
                         Line(kTotalsRow));
}

TEST_F(SummaryTest, ReportAllListsInactiveCollections) {
  AddFour();
  ParseSwitch("-rbA");
  Run();
  // Nothing is skipped now; the inactive ones stay out of the totals.
  EXPECT_EQ(TakeLog(), "Generating reports ...\n" + Line(kHeading) +
                           "Complete:\n" + Line(kAlphaRow) + Line(kEmptyRow) +
                           "Incomplete:\n" + Line(kBetaRow) + "Inactive:\n" +
                           Line(kEmptyRow) + Line(kGammaRow) +
                           Line(kTotalsRow) + kOverall);
  EXPECT_EQ(g_reports.totals.skipped_missing, 0);
}

TEST_F(SummaryTest, SummaryFileHoldsHeadingAndTableButNotTheBlock) {
  AddFour();
  ParseSwitch("-rbo");
  // The slash at the end is needed, since the file name is appended directly.
  snprintf(g_settings.report_dir, sizeof g_options.report_dir, "%s/",
           dir_.c_str());
  std::string console = Run();
  std::string table = Line(kHeading) + "Complete:\n" + Line(kAlphaRow) +
                      Line(kEmptyRow) + "Incomplete:\n" + Line(kBetaRow) +
                      Line(kTotalsRow);
  // The group titles are log-only messages, yet the file has them: the mirror receives what goes
  // to the log while it is set.
  EXPECT_EQ(ReadFile(dir_ + "/summary.txt"),
            std::string("Marigold 1.81 Summary Report\n") + kStartText + "\n" +
                table);
  // The heading reaches the summary file only.
  EXPECT_EQ(TakeLog(), "Generating reports ...\n" + table + kOverall);
  EXPECT_EQ(console, std::string("Generating reports ...\n") + kOverall);
  // The mirror must be unset after the run, or later messages would go to a closed file.
  EXPECT_EQ(g_log.mirror, nullptr);
}

TEST_F(SummaryTest, SummaryFileThatCannotBeCreatedIsSkippedSilently) {
  AddFour();
  ParseSwitch("-rbo");
  // The directories do not exist, so opening the file fails.
  snprintf(g_settings.report_dir, sizeof g_options.report_dir, "%s/no/such/",
           dir_.c_str());
  std::string console = Run();
  std::string log = TakeLog();
  // The table still reaches the log, and the console text below shows no message about the
  // failure.
  EXPECT_NE(log.find(Line(kTotalsRow)), std::string::npos);
  EXPECT_EQ(console, std::string("Generating reports ...\n") + kOverall);
  EXPECT_EQ(g_log.mirror, nullptr);
}

TEST_F(SummaryTest, HavelistColumnsWhenHavelistsWereImported) {
  StringList::Add(g_options.havelist_files, "/media/cd/have_one.txt");
  // Only the last extension is dropped, so the label becomes OTHER.LIST.
  StringList::Add(g_options.havelist_files, "/media/cd/Other.list.bin");
  AddFour();
  Collection* alpha = g_db.collections[0];
  Collection* beta = g_db.collections[1];
  alpha->disk_bytes = 3072;
  // Bit numbers follow the order of the Add calls above: 0 is have_one.txt, 1 is Other.list.bin.
  BitSet::Set(alpha->havelist_bits, 1);
  BitSet::Set(beta->havelist_bits, 0);
  BitSet::Set(beta->havelist_bits, 1);
  ParseSwitch("-rbS");
  std::string console = Run();
  // Beta shows "0 HD" because its disk_bytes is above zero but rounds to 0 k, while Empty, with
  // none, has no "HD".
  EXPECT_EQ(TakeLog(),
            "Generating reports ...\n" + std::string(kHeading) +
                "  HD[k] Location of pics\n"
                "Complete:\n" +
                kAlphaRow + "      3 HD OTHER.LIST\n" + kEmptyRow +
                "      0\n"
                "Incomplete:\n" +
                kBetaRow + "      0 HD HAVE_ONE OTHER.LIST\n" + kTotalsRow +
                "     0M\n" + kOverall);
  // The havelist columns are log-only, so even with S the console table ends at MIS[k].
  EXPECT_EQ(console, "Generating reports ...\n" + Line(kHeading) +
                         Line(kAlphaRow) + Line(kEmptyRow) + Line(kBetaRow) +
                         Line(kTotalsRow));
}

TEST_F(SummaryTest, NearlyCompleteShowsNinetyNineNine) {
  std::vector<std::string> names;
  for (int i = 0; i < 10000; i++) {
    char name[16];
    snprintf(name, sizeof name, "P%05d.JPG", i);
    // The pictures below hold pointers into these strings, so the vector is filled completely
    // first and outlives both passes.
    names.push_back(name);
  }
  // The first pass lacks one picture and the second none, to test both sides of the 99.9 cap.
  for (int missing = 1; missing >= 0; missing--) {
    SCOPED_TRACE(missing);
    std::vector<TestPicture> pictures;
    for (int i = 0; i < 10000; i++)
      pictures.push_back({names[i].c_str(), 1024, (uint32_t)i + 1, "?",
                          i < missing ? kMissing : kHave, 0});
    // Clears the collections, database sums and report totals of the first pass; otherwise the
    // second would add to them.
    collections_.clear();
    g_db.total_pictures = 0;
    g_db.total_bytes = 0;
    ResetReportState();
    AddCollection("Big", pictures);
    // Resets the switches as well, so that -rb is parsed from the same start in both passes.
    SetSwitchDefaults();
    ParseSwitch("-rb");
    Run();
    std::string log = TakeLog();
    if (missing)
      EXPECT_NE(log.find("Incomplete:\nBig       "
                         "10000  9999     0     1   0  99.9   9999      1\n"),
                std::string::npos)
          << log;
    else
      EXPECT_NE(log.find("Complete:\nBig       "
                         "10000 10000     0     0   0 100.0  10000      0\n"),
                std::string::npos)
          << log;
  }
}

TEST_F(SummaryTest, NoActiveCollectionGivesZeroPercentages) {
  TestCollectionShape gone;
  gone.make_dir = false;
  gone.inactive = true;
  // The only collection is inactive, so there are no active files to divide by and the percentages
  // must come out as 0.0.
  AddCollection("Gamma", {{"G1.JPG", 1000, 7, "?", kMissing, 0}}, gone);
  ParseSwitch("-rb");
  std::string console = Run();
  EXPECT_EQ(console,
            "Generating reports ...\n"
            "\n\nSummary Information\n-------------------\n"
            "Database:        1  collections  with      1 files (        1 k)\n"
            "Active:          0  collections  with      0 files (        0 k)\n"
            "Complete:        0  collections  with      0 files (        0 k)\n\n"
            "Correct:         0  (        0 k) ( 0.0%)\n"
            "Incorrect:       0  (        0 k) ( 0.0%)\n"
            "Missing:         0  (        0 k) ( 0.0%)\n"
            "Extra:           0  (        0 k)\n\n");
  std::string log = TakeLog();
  EXPECT_NE(log.find(std::string("Summary  ") + "     0     0     0     0   0"
                     "   0.0      0M     0M\n"),
            std::string::npos)
      << log;
}

TEST_F(SummaryTest, LongNamesAreCappedAtThirtyTwoColumns) {
  const char* long_name = "A_collection_name_of_forty_characters_xx";
  // The expected text depends on the name being longer than the cap of 32.
  ASSERT_EQ(strlen(long_name), 40u);
  AddCollection("Abc", {{"A1.JPG", 1024, 1, "?", kHave, 0}});
  AddCollection(long_name, {{"B1.JPG", 1024, 2, "?", kHave, 0}});
  ParseSwitch("-rb");
  Run();
  std::string log = TakeLog();
  // 11 characters and 21 spaces make the 32 columns.
  EXPECT_NE(log.find(std::string("Collection:") + std::string(21, ' ') +
                     "TOTAL    OK"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(std::string("Abc") + std::string(29, ' ') +
                     "    1     1"),
            std::string::npos)
      << log;
  // The long name is not cut: its counts follow at once, eight columns further right than in the
  // other row.
  EXPECT_NE(log.find(std::string(long_name) + "    1     1"), std::string::npos)
      << log;
  // 7 characters and 24 spaces make 31, one less than the rows, because the first count is six
  // wide.
  EXPECT_NE(log.find(std::string("Summary") + std::string(24, ' ') +
                     "     2     2"),
            std::string::npos)
      << log;
}

}  // namespace
