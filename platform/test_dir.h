// Test fixture of the platform tests: a fresh directory as the working
// directory, the messages of each test caught through the mirror stream,
// and the settings this layer reads restored afterwards.
#ifndef MARIGOLD_PLATFORM_TEST_DIR_H_
#define MARIGOLD_PLATFORM_TEST_DIR_H_

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "core/log.h"
#include "core/names.h"
#include "core/options.h"
#include "core/pool.h"
#include "platform/fileops.h"

// Derived tests run with a private directory under /tmp as the working directory, so relative
// paths they create land there and go with it. SetUp copies the global options and file-operation
// state before a test can change them, then points the log at an unnamed temporary file, which
// Messages drains and replaces. TearDown detaches the log before closing that file and leaves the
// directory before deleting it. A subclass with its own SetUp or TearDown must call these too,
// first in SetUp and last in TearDown.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Done once per process: TearDown leaves the pool alone, so later tests find it set and skip
    // all three calls.
    if (g_pool == nullptr) {
      g_pool = mm_create(16384, 1024);
      BuildFoldTable();
      SetSwitchDefaults();
    }
    saved_options_ = g_options;
    saved_fileops_ = g_fileops;
    g_fileops.last_error = 0;
    g_fileops.wastebasket_used = false;
    char pattern[] = "/tmp/marigold_platform_XXXXXX";
    // mkdtemp overwrites the X's in place, so the pattern must be a writable array and holds the
    // real name afterwards.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_cwd_ = cwd;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    mirror_ = tmpfile();
    ASSERT_NE(mirror_, nullptr);
    SetMirrorStream(mirror_);
  }
  void TearDown() override {
    SetMirrorStream(nullptr);
    fclose(mirror_);
    g_options = saved_options_;
    g_fileops = saved_fileops_;
    EXPECT_EQ(chdir(old_cwd_.c_str()), 0);
    // Permissions come back first, since rm could not empty a directory that a test had made
    // read-only.
    std::string command = "chmod -R u+rwx '" + dir_ + "'; rm -rf '" + dir_ + "'";
    EXPECT_EQ(system(command.c_str()), 0);
  }

  // Every message logged since the last call.
  std::string Messages() {
    fflush(mirror_);
    std::string text;
    char buffer[4096];
    rewind(mirror_);
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, mirror_)) > 0) text.append(buffer, n);
    // Closing a tmpfile deletes it, so the next call starts from nothing; the log must get the new
    // stream before anything else is logged.
    fclose(mirror_);
    mirror_ = tmpfile();
    SetMirrorStream(mirror_);
    return text;
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  static void MakeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
  }
  // A missing file reads as "", just like an empty one; Exists tells them apart.
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static bool Exists(const std::string& path) {
    struct stat st;
    // lstat looks at the link itself, so a dangling link exists too.
    return lstat(path.c_str(), &st) == 0;
  }
  // The names in |dir|, sorted, as one text "a b c" (dot files included).
  static std::string DirNames(const std::string& dir) {
    // tr also turns the last line end into a space, "a b " for two names, which the pop_back below
    // removes.
    std::string command = "ls -A '" + dir + "' | LC_ALL=C sort | tr '\\n' ' '";
    FILE* pipe = popen(command.c_str(), "r");
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    pclose(pipe);
    if (!text.empty()) text.pop_back();
    return text;
  }

  std::string dir_;
  std::string old_cwd_;
  FILE* mirror_ = nullptr;
  RunOptions saved_options_;
  FileOpsState saved_fileops_;
};

#endif  // MARIGOLD_PLATFORM_TEST_DIR_H_
