#include "platform/process.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/listing.h"
#include "tests/unit/test_support.h"

namespace {

using ProcessTest = TempDirTest;

TEST_F(ProcessTest, RunProgramPassesArgumentsUntouchedAndGivesTheStatus) {
  // Characters a shell would act on reach the program as they are.
  const char* hostile = "a b;$(touch pwned)*'\"`x`|&>y";
  const char* write[] = {"sh", "-c", "printf %s \"$1\" > out; exit 3", "sh", hostile, nullptr};
  EXPECT_EQ(RunProgram(write), 3);
  EXPECT_EQ(ReadFile("out"), hostile);
  EXPECT_FALSE(Exists("pwned"));
  EXPECT_FALSE(Exists("y"));

  const char* ok[] = {"true", nullptr};
  EXPECT_EQ(RunProgram(ok), 0);
  // The child's input is empty, so a program that reads it never waits.
  const char* read[] = {"sh", "-c", "cat > in", nullptr};
  EXPECT_EQ(RunProgram(read), 0);
  EXPECT_EQ(ReadFile("in"), "");
  const char* killed[] = {"sh", "-c", "kill -9 $$", nullptr};
  EXPECT_EQ(RunProgram(killed), 128 + 9);
}

TEST_F(ProcessTest, RunProgramThatIsNotThereGivesMinusOneAndTheReason) {
  const char* argv[] = {"marigold-no-such-program", "x", nullptr};
  EXPECT_EQ(RunProgram(argv), -1);
  EXPECT_STREQ(SystemErrorText(), strerror(ENOENT));
}

TEST_F(ProcessTest, TemporaryDirectoryIsFreshHiddenAndBesideThePath) {
  ASSERT_EQ(mkdir("out", 0777), 0);
  char first[kPathSize], second[kPathSize];
  ASSERT_TRUE(MakeTemporaryDirectoryBeside((dir_ + "/out/requests.zip").c_str(),
                                           first, sizeof first));
  ASSERT_TRUE(MakeTemporaryDirectoryBeside((dir_ + "/out/requests.zip").c_str(),
                                           second, sizeof second));
  EXPECT_STRNE(first, second);
  std::string prefix = dir_ + "/out/.";
  EXPECT_EQ(std::string(first).compare(0, prefix.size(), prefix), 0) << first;
  EXPECT_EQ(Tree("out"), "");  // both empty
  EXPECT_TRUE(RemoveDirectory(first));
  EXPECT_TRUE(RemoveDirectory(second));
  EXPECT_EQ(DirNames(dir_ + "/out"), "");

  // A name without a directory gets its place in the current directory.
  ASSERT_TRUE(MakeTemporaryDirectoryBeside("trade.html", first, sizeof first));
  EXPECT_EQ(first[0], '.');
  EXPECT_TRUE(RemoveDirectory(first));

  // Too long for the buffer, or in a directory that is not there.
  char small[8];
  EXPECT_FALSE(MakeTemporaryDirectoryBeside("x", small, sizeof small));
  EXPECT_STREQ(small, "");
  EXPECT_FALSE(MakeTemporaryDirectoryBeside("nodir/x", first, sizeof first));
  EXPECT_STREQ(SystemErrorText(), strerror(ENOENT));
  EXPECT_FALSE(RemoveDirectory("nodir"));
}

TEST_F(ProcessTest, ReplaceFileReplacesInOneStep) {
  MakeFile("new", "fresh");
  MakeFile("old", "stale");
  EXPECT_TRUE(ReplaceFile("new", "old"));
  EXPECT_EQ(ReadFile("old"), "fresh");
  EXPECT_FALSE(Exists("new"));
  EXPECT_FALSE(ReplaceFile("new", "old"));
  EXPECT_EQ(ReadFile("old"), "fresh");
}

}  // namespace
