// Missing-file exports: "missing.csv" and the per-collection files, their
// selection, and reading "missing.csv" back as an E-CSV.
#include "reports/missing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "database/csv.h"
#include "tests/unit/test_database.h"

namespace {

// Four collections cover the export's choices: Alpha is complete, Beta is plain with pictures in
// each open state, Gamma is incomplete but inactive, and Trip is an E-CSV whose descriptions are
// sub-directories.
class MissingTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    // The exports append the file name straight to report_dir, so the slash at the end is needed.
    snprintf(g_settings.report_dir, sizeof g_options.report_dir, "%s/",
             dir_.c_str());
    AddCollection("Alpha", {{"A1.JPG", 10, 0x11, "First", kHave, 0}});
    // Three missing and two wrong.
    AddCollection("Beta", {{"B1.JPG", 1024, 0x1, "One", kHave, 0},
                           {"B2.JPG", 2048, 0x2, "Two", kMissing, 0},
                           {"B3.JPG", 3072, 0x3, "?", kWrongSize, 3000},
                           {"B4.JPG", 4096, 0xABCDEF04, "?", kWrongCrc, 9},
                           {"B5.JPG", 5120, 0, "?", kMissing, 0},
                           {"B6.JPG", 3000000000u, 0x6, "?", kMissing, 0},
                           {"B,7.JPG", 4294967295u, 0x7, "?", kMissing, 0}});
    TestCollectionShape idle;
    idle.inactive = true;
    AddCollection("Gamma", {{"G1.JPG", 70, 0x71, "?", kMissing, 0}}, idle);
    TestCollectionShape ecsv;
    ecsv.ecsv = true;
    AddCollection("Trip", {{"T1.JPG", 10, 0x11, "\\1999\\", kHave, 0},
                           {"T2.JPG", 20, 0x22, "\\1999\\", kMissing, 0},
                           {"T3.JPG", 30, 0x33, "\\", kMissing, 0}},
                  ecsv);
  }

  // The counters the exports test come from the report run.
  void CountAll() {
    // Run this after changing picture states and before an export: collections are selected by
    // comparing have_count with picture_count, not by looking at the states.
    for (int i = 0; i < g_db.collection_count; i++) WriteCollectionReport(i);
  }
};

// Wrong pictures are exported with the size and CRC the collection lists, so B3 shows 3072 and not
// 3000. A CRC of 0 still takes eight digits, and a name holding a comma is quoted.
const char kBetaLines[] =
    "B2.JPG,2048,00000002,\\Beta\\\n"
    "B3.JPG,3072,00000003,\\Beta\\\n"
    "B4.JPG,4096,ABCDEF04,\\Beta\\\n"
    "B5.JPG,5120,00000000,\\Beta\\\n"
    "B6.JPG,3000000000,00000006,\\Beta\\\n"
    "\"B,7.JPG\",4294967295,00000007,\\Beta\\\n";
// The leading backslash of a description is dropped because "\Trip\" already ends in one: "\1999\"
// gives "\Trip\1999\", and a lone "\" leaves just "\Trip\".
const char kTripLines[] =
    "T2.JPG,20,00000022,\\Trip\\1999\\,\n"
    "T3.JPG,30,00000033,\\Trip\\,\n";

TEST_F(MissingTest, OneFileForAllIncompleteActiveCollections) {
  CountAll();
  WriteMissingCsv();
  EXPECT_EQ(ReadFile(dir_ + "/missing.csv"),
            std::string(kBetaLines) + kTripLines);
  EXPECT_EQ(TakeLog(), "Writing " + dir_ + "/missing.csv\n");

  // With -rA the inactive Gamma is taken too, at its place in collection order between Beta and
  // Trip. The file is written anew, not appended to.
  ParseSwitch("-rA");
  WriteMissingCsv();
  EXPECT_EQ(ReadFile(dir_ + "/missing.csv"),
            std::string(kBetaLines) + "G1.JPG,70,00000071,\\Gamma\\\n" +
                kTripLines);
}

TEST_F(MissingTest, FileIsCreatedEvenWhenNothingIsMissing) {
  // With every state at kHave no collection is selected, but the file is opened before the loop
  // and so is left empty.
  for (Collection* c : collections_)
    for (int32_t i = 0; i < c->picture_count; i++) c->pictures[i].state = kHave;
  CountAll();
  WriteMissingCsv();
  EXPECT_TRUE(Exists(dir_ + "/missing.csv"));
  EXPECT_EQ(ReadFile(dir_ + "/missing.csv"), "");
}

TEST_F(MissingTest, ReadsBackAsAnEcsvNamedByCollection) {
  CountAll();
  WriteMissingCsv();
  std::string text = ReadFile(dir_ + "/missing.csv") + "\n\n\n";
  Collection* back = NewCollection();
  back->name = mm_strdup(g_pool, "Wanted");
  collections_.push_back(back);
  // ReadCsv finds its collection by number, so the new one must be in g_db first. The push_back
  // may have moved the vector's storage, hence the pointer is set again.
  g_db.collections = collections_.data();
  g_db.collection_count = (int32_t)collections_.size();
  back->number = g_db.collection_count - 1;
  int lines = CountLines(text.c_str());
  // Six lines from Beta and two from Trip; the blank lines appended above are not counted.
  ASSERT_EQ(lines, 8);
  back->pictures = static_cast<PictureEntry*>(
      mm_alloc_aligned(g_pool, sizeof(PictureEntry) * lines));
  ReadCsv(back->number, text.c_str());
  ASSERT_EQ(back->picture_count, 8);
  EXPECT_TRUE(back->ecsv);
  struct Expected {
    const char* name;
    uint32_t size;
    uint32_t crc;
    const char* sub;
  };
  // The sizes above 2147483647 check that nothing on the way treats them as signed.
  const Expected expected[] = {
      {"B2.JPG", 2048, 0x2, "\\Beta\\"},
      {"B3.JPG", 3072, 0x3, "\\Beta\\"},
      {"B4.JPG", 4096, 0xABCDEF04, "\\Beta\\"},
      {"B5.JPG", 5120, 0, "\\Beta\\"},
      {"B6.JPG", 3000000000u, 0x6, "\\Beta\\"},
      {"B,7.JPG", 4294967295u, 0x7, "\\Beta\\"},
      {"T2.JPG", 20, 0x22, "\\Trip\\1999\\"},
      {"T3.JPG", 30, 0x33, "\\Trip\\"},
  };
  for (int i = 0; i < 8; i++) {
    SCOPED_TRACE(i);
    const PictureEntry& e = back->pictures[i];
    EXPECT_STREQ(e.file_name, expected[i].name);
    EXPECT_EQ(e.size, expected[i].size);
    EXPECT_EQ(e.crc, expected[i].crc);
    EXPECT_STREQ(e.description, expected[i].sub);
  }
}

TEST_F(MissingTest, OneFilePerIncompleteCollection) {
  CountAll();
  // The per-collection export logs its file names at the verbose level, so the console shows them
  // only with this switch.
  ParseSwitch("-v");
  testing::internal::CaptureStdout();
  WriteMissingPerCollection();
  std::string console = testing::internal::GetCapturedStdout();
  // The 6 in the name is missing_count plus wrong_count: B2, B5, B6 and "B,7" are missing, B3 and
  // B4 are wrong.
  EXPECT_EQ(ReadFile(dir_ + "/missing_Beta_6.csv"),
            "B2.JPG,2048,00000002,MISSING\n"
            "B3.JPG,3072,00000003,MISSING\n"
            "B4.JPG,4096,ABCDEF04,MISSING\n"
            "B5.JPG,5120,00000000,MISSING\n"
            "B6.JPG,3000000000,00000006,MISSING\n"
            "\"B,7.JPG\",4294967295,00000007,MISSING\n");
  // Here the description is written unchanged, leading backslash included, and no collection name
  // is put before it.
  EXPECT_EQ(ReadFile(dir_ + "/missing_Trip_2.csv"),
            "T2.JPG,20,00000022,\\1999\\,\n"
            "T3.JPG,30,00000033,\\,\n");
  // These are the names the export would build for Alpha and Gamma, so a collection selected by
  // mistake would show up here.
  EXPECT_FALSE(Exists(dir_ + "/missing_Alpha_0.csv"));
  EXPECT_FALSE(Exists(dir_ + "/missing_Gamma_1.csv"));
  std::string expected_log = "Writing " + dir_ + "/missing_Beta_6.csv\n" +
                             "Writing " + dir_ + "/missing_Trip_2.csv\n";
  EXPECT_EQ(TakeLog(), expected_log);
  EXPECT_EQ(console, expected_log);

  ParseSwitch("-rA");
  WriteMissingPerCollection();
  EXPECT_EQ(ReadFile(dir_ + "/missing_Gamma_1.csv"),
            "G1.JPG,70,00000071,MISSING\n");
}

TEST_F(MissingTest, UncreatableExportEndsTheRun) {
  CountAll();
  snprintf(g_settings.report_dir, sizeof g_options.report_dir, "%s/none/",
           dir_.c_str());
  // FatalError writes to standard output; send it where the check looks.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        WriteMissingCsv();
      },
      testing::ExitedWithCode(1), "ERROR: Can't open .*/none/missing.csv for writing: ");
  // EXPECT_EXIT runs its block in a child process, so the exit and the redirected output above do
  // not reach this check. Alpha is complete and skipped, which makes Beta's file the first to
  // fail.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        WriteMissingPerCollection();
      },
      testing::ExitedWithCode(1),
      "ERROR: Can't open .*/none/missing_Beta_6.csv for writing: ");
}

}  // namespace
