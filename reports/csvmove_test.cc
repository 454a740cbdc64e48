// Moving CSV files into the -dC directories after the report run.
#include "reports/csvmove.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/unit/test_database.h"

namespace {

// The tests register one or two -dC directories, add collections whose single picture is present
// or missing, and move the CSV files. They then check three things against each other: the path
// held in the collection, the files on disk and the log.
class CsvMoveTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    // The closing slash is needed, as the move appends the CSV name directly.
    used_ = dir_ + "/csv/used/";
    done_ = dir_ + "/csv/done/";
  }

  // Run for the counts it leaves in each collection; the move compares those and does not look at
  // picture states.
  void CountAll() {
    for (int i = 0; i < g_db.collection_count; i++) WriteCollectionReport(i);
  }

  std::string used_, done_;
};

TEST_F(CsvMoveTest, CompleteAndIncompleteGoToTheirDirectories) {
  // The order of the switches matters: the first directory takes incomplete collections, the last
  // takes complete ones.
  ParseSwitch(("-dC" + used_).c_str());
  ParseSwitch(("-dC" + done_).c_str());
  Collection* alpha = AddCollection("Alpha", {{"A1.JPG", 10, 1, "?", kHave, 0}});
  Collection* beta = AddCollection("Beta", {{"B1.JPG", 10, 2, "?", kMissing, 0}});
  // Already in place: neither moved nor logged.
  Collection* gamma = AddCollection("Gamma", {{"G1.JPG", 10, 3, "?", kMissing, 0}});
  // Made beforehand to hold Gamma, which is why the log expected below has a "Making Directory"
  // line for the other directory only.
  std::filesystem::create_directories(used_);
  std::filesystem::rename(gamma->csv_path, used_ + "Gamma.csv");
  gamma->csv_path = mm_strdup(g_pool, (used_ + "Gamma.csv").c_str());
  gamma->csv_name = FileNamePart(gamma->csv_path);
  std::string alpha_old = alpha->csv_path, beta_old = beta->csv_path;
  CountAll();
  // Empties the log, so that the comparison below sees only what the move writes.
  TakeLog();

  MoveUsedCsvFiles();
  EXPECT_STREQ(alpha->csv_path, (done_ + "Alpha.csv").c_str());
  EXPECT_STREQ(alpha->csv_name, "Alpha.csv");
  EXPECT_STREQ(beta->csv_path, (used_ + "Beta.csv").c_str());
  EXPECT_STREQ(beta->csv_name, "Beta.csv");
  EXPECT_TRUE(Exists(done_ + "Alpha.csv"));
  EXPECT_TRUE(Exists(used_ + "Beta.csv"));
  EXPECT_TRUE(Exists(used_ + "Gamma.csv"));
  EXPECT_FALSE(Exists(alpha_old));
  // Directories are made before any file moves, and the moves follow the order in which the
  // collections were added.
  EXPECT_EQ(TakeLog(), "Making Directory " + done_ + "\n" +
                           "Move completed CSV " + alpha_old + " to " + done_ +
                           "Alpha.csv\n" + "Move used CSV " + beta_old +
                           " to " + used_ + "Beta.csv\n");

  // Completed in a later run: from the used directory to the done one.
  beta->pictures[0].state = kHave;
  // The new state counts only after this: Beta goes from 0 of 1 to 1 of 1 and so changes
  // directory.
  CountAll();
  TakeLog();
  MoveUsedCsvFiles();
  EXPECT_STREQ(beta->csv_path, (done_ + "Beta.csv").c_str());
  // Alpha and Gamma already lie at their destinations and both directories exist, so Beta's move
  // is the only line.
  EXPECT_EQ(TakeLog(), "Move completed CSV " + used_ + "Beta.csv to " + done_ +
                           "Beta.csv\n");
}

TEST_F(CsvMoveTest, OneDirectoryTakesEverything) {
  // A single switch serves as both first and last directory, so complete and incomplete
  // collections end up together.
  ParseSwitch(("-dC" + used_).c_str());
  Collection* alpha = AddCollection("Alpha", {{"A1.JPG", 10, 1, "?", kHave, 0}});
  Collection* beta = AddCollection("Beta", {{"B1.JPG", 10, 2, "?", kMissing, 0}});
  CountAll();
  MoveUsedCsvFiles();
  EXPECT_STREQ(alpha->csv_path, (used_ + "Alpha.csv").c_str());
  EXPECT_STREQ(beta->csv_path, (used_ + "Beta.csv").c_str());
}

TEST_F(CsvMoveTest, FailedMoveIsLoggedAndTheCsvStays) {
  ParseSwitch(("-dC" + used_).c_str());
  Collection* beta = AddCollection("Beta", {{"B1.JPG", 10, 2, "?", kMissing, 0}});
  std::filesystem::create_directories(used_);
  MakeFile(used_ + "Beta.csv", "other\n");  // a move never replaces a file
  std::string old_path = beta->csv_path;
  CountAll();
  TakeLog();
  MoveUsedCsvFiles();
  // The collection must still point at the file's old place, since later code finds the CSV
  // through this path.
  EXPECT_EQ(std::string(beta->csv_path), old_path);
  EXPECT_EQ(ReadFile(used_ + "Beta.csv"), "other\n");
  EXPECT_TRUE(Exists(old_path));
  std::string log = TakeLog();
  std::string failure =
      "Couldn't move " + old_path + " to " + used_ + "Beta.csv: ";
  // Only the start of the message is compared; the system's error text follows it.
  EXPECT_NE(log.find(failure), std::string::npos) << log;
}

}  // namespace
