#include "platform/progress.h"

#include <stdio.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/unit/test_support.h"

namespace {

TEST(FormatProgressTest, Lines) {
  struct Case {
    int64_t done, files;
    uint64_t bytes;
    int64_t elapsed;
    int columns;
    const char* line;
  } cases[] = {
      // Nothing done yet: no rate, no estimate.
      {0, 5000, 0, 300000, 80, "Sorting: 0 of 5000 files, 0.0 MB, -- MB/s, --:-- left"},
      // 2 s for 1000 files: 4000 more take 8 s.
      {1000, 5000, 52428800, 2000000, 80,
       "Sorting: 1000 of 5000 files, 50.0 MB, 25.0 MB/s, 0:08 left"},
      // Hours, minutes and seconds.
      {10, 50000, 1048576, 3000000, 80,
       "Sorting: 10 of 50000 files, 1.0 MB, 0.3 MB/s, 4:09:57 left"},
      // More done than counted (files arrived meanwhile): nothing left.
      {12, 10, 2097152, 1000000, 80, "Sorting: 12 of 10 files, 2.0 MB, 2.0 MB/s, 0:00 left"},
      // Cut one short of the width, so that the terminal never wraps it.
      {1000, 5000, 52428800, 2000000, 21, "Sorting: 1000 of 500"},
  };
  for (const Case& c : cases) {
    char line[256];
    FormatProgress(line, sizeof line, "Sorting", c.done, c.files, c.bytes, c.elapsed,
                   c.columns);
    EXPECT_STREQ(line, c.line);
  }
}

int64_t g_now = 0;
int64_t FakeClock() { return g_now; }
bool AnyName(const char*) { return true; }

// The line drawn into a file in place of a terminal, on a clock the test
// moves.
class ProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = g_progress;
    stream_ = tmpfile();
    g_progress.terminal = 1;
    g_progress.output_terminal = 1;
    g_progress.escapes = 1;
    g_progress.stream = stream_;
    g_progress.clock = FakeClock;
    g_now = 1000000;
  }
  void TearDown() override {
    StopProgress();
    fclose(stream_);
    g_progress = saved_;
  }
  // What was written since the last call, with the escape shown as "<E>".
  std::string Written() {
    fflush(stream_);
    long end = ftell(stream_);
    fseek(stream_, read_, SEEK_SET);
    std::string text = StreamText(stream_);
    read_ = end;
    std::string shown;
    for (char c : text) {
      if (c == '\033') {
        shown += "<E>";
      } else if (c == '\r') {
        shown += "<R>";
      } else {
        shown += c;
      }
    }
    return shown;
  }
  ProgressState saved_;
  FILE* stream_ = nullptr;
  long read_ = 0;
};

TEST_F(ProgressTest, DrawsAtMostTenTimesASecondAndErasesForOutputAndAtTheEnd) {
  g_progress.files = 3;  // as if counted
  StartProgress("Sorting");
  StepProgress(1048576);
  EXPECT_EQ(Written(), "") << "a task under 0.2 s shows nothing";
  g_now += 250000;
  StepProgress(1048576);
  EXPECT_EQ(Written(), "<R>Sorting: 2 of 3 files, 2.0 MB, 8.0 MB/s, 0:00 left<E>[K");
  g_now += 50000;
  g_progress.done = 100;  // a drawing now would say so
  StepProgress(0);
  EXPECT_EQ(Written(), "") << "drawn again within 0.1 s";

  // An output line takes the line away; the next step puts it back as it
  // was, and only the clock brings new figures.
  ClearProgressFor("Copied a.jpg to b.jpg\n");
  EXPECT_EQ(Written(), "<R><E>[K");
  g_now += 10000;
  StepProgress(0);
  EXPECT_EQ(Written(), "<R>Sorting: 2 of 3 files, 2.0 MB, 8.0 MB/s, 0:00 left<E>[K");
  // Not again within 10 ms, however many lines go out.
  ClearProgressFor("Copied c.jpg to d.jpg\n");
  g_now += 5000;
  StepProgress(0);
  EXPECT_EQ(Written(), "<R><E>[K");
  g_now += 85000;
  StepProgress(0);
  EXPECT_EQ(Written(), "<R>Sorting: 104 of 3 files, 2.0 MB, 5.0 MB/s, 0:00 left<E>[K");

  // Output that leaves a line open: nothing is drawn behind it.
  ClearProgressFor("Checking ... ");
  g_now += 500000;
  StepProgress(0);
  EXPECT_EQ(Written(), "<R><E>[K");
  ClearProgressFor("done\n");
  StopProgress();
  EXPECT_EQ(Written(), "") << "nothing on the screen to erase";
  StepProgress(0);
  EXPECT_EQ(Written(), "") << "no task";
}

// TERM=dumb or none: a carriage return and blanks over the old line, no
// escape sequence ever.
TEST_F(ProgressTest, ATerminalWithoutEscapesGetsBlanks) {
  auto line = [](int64_t done, int64_t files, uint64_t bytes, int64_t elapsed) {
    char text[256];
    FormatProgress(text, sizeof text, "Sorting", done, files, bytes, elapsed, 80);
    return std::string(text);
  };
  g_progress.escapes = 0;
  g_progress.files = 100000;
  StartProgress("Sorting");
  g_now += 250000;
  StepProgress(1048576);
  std::string first = line(1, 100000, 1048576, 250000);
  EXPECT_EQ(Written(), "<R>" + first);
  // Fewer files than counted: a shorter line, and blanks over the rest.
  AddProgressFiles(-99000);
  g_now += 250000;
  StepProgress(1048576);
  std::string second = line(2, 1000, 2097152, 500000);
  ASSERT_LT(second.size(), first.size());
  EXPECT_EQ(Written(), "<R>" + second + std::string(first.size() - second.size(), ' '));
  ClearProgressFor("Copied a.jpg to b.jpg\n");
  EXPECT_EQ(Written(), "<R>" + std::string(second.size(), ' ') + "<R>");
  g_now += 10000;
  StepProgress(0);
  EXPECT_EQ(Written(), "<R>" + second) << "put back as it was";
  StopProgress();
  EXPECT_EQ(Written(), "<R>" + std::string(second.size(), ' ') + "<R>");
}

TEST_F(ProgressTest, CountsOnlyForATerminal) {
  std::string dir = MakeTempDir();
  MakeFile(dir + "/a.jpg", "x");
  MakeFile(dir + "/sub/b.jpg", "x");
  g_progress.terminal = 0;
  CountProgressFiles(dir.c_str(), true, AnyName);
  StartProgress("Sorting");
  g_now += 1000000;
  StepProgress(10);
  AddProgressFiles(5);
  EXPECT_EQ(g_progress.files, 0);
  EXPECT_EQ(Written(), "");
  ClearProgressFor("line\n");
  StopProgress();
  EXPECT_EQ(Written(), "");

  g_progress.terminal = 1;
  CountProgressFiles(dir.c_str(), true, AnyName);
  CountProgressFiles(dir.c_str(), false, AnyName);
  EXPECT_EQ(g_progress.files, 3) << "the counts of several directories add up";
  AddProgressFiles(-1);
  StartProgress("Checking");
  g_now += 300000;
  StepProgress(10);
  EXPECT_EQ(ProgressFilesDone(), 1);
  EXPECT_EQ(Written(), "<R>Checking: 1 of 2 files, 0.0 MB, 0.0 MB/s, 0:00 left<E>[K");
  std::filesystem::remove_all(dir);
}

}  // namespace
