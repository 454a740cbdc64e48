#include "platform/terminal.h"

#include <string.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/unit/test_support.h"

namespace {

bool JpegName(const char* name) {
  size_t n = strlen(name);
  return n > 4 && strcmp(name + n - 4, ".jpg") == 0;
}

int64_t g_reported = -1;
void Report(int64_t files) { g_reported = files; }

TEST(CountFilesTest, CountsWhatTheListingDelivers) {
  std::string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  MakeFile(dir + "/a.jpg", "x");
  MakeFile(dir + "/notes.txt", "x");
  MakeFile(dir + "/deep/er/b.jpg", "x");
  MakeFile(dir + "/deep/c.jpg", "x");
  MakeFile(dir + "/elsewhere/d.jpg", "x");
  // A link to a file counts, a link to a directory is not followed, a
  // directory named like a picture is no file, a dangling link is nothing.
  ASSERT_EQ(symlink((dir + "/a.jpg").c_str(), (dir + "/deep/link.jpg").c_str()), 0);
  ASSERT_EQ(symlink((dir + "/elsewhere").c_str(), (dir + "/deep/dirlink").c_str()), 0);
  ASSERT_EQ(symlink((dir + "/gone").c_str(), (dir + "/dangling.jpg").c_str()), 0);
  std::filesystem::create_directories(dir + "/folder.jpg");

  EXPECT_EQ(CountFiles((dir + "/deep/").c_str(), true, JpegName, Report), 3);
  EXPECT_EQ(g_reported, 3);
  EXPECT_EQ(CountFiles((dir + "/deep").c_str(), false, JpegName, nullptr), 2);
  EXPECT_EQ(CountFiles(dir.c_str(), true, JpegName, nullptr), 5);
  EXPECT_EQ(CountFiles((dir + "/missing").c_str(), true, JpegName, nullptr), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
