// What the unit tests share: global state as a run starts, a fresh
// directory as the working directory, messages caught through the mirror
// stream, and small file helpers.
#ifndef MARIGOLD_TESTS_UNIT_TEST_SUPPORT_H_
#define MARIGOLD_TESTS_UNIT_TEST_SUPPORT_H_

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "core/log.h"
#include "core/names.h"
#include "core/options.h"
#include "core/pool.h"
#include "core/run.h"
#include "database/collection.h"
#include "database/index.h"
#include "platform/fileops.h"
#include "tests/unit/globals.h"

// --- files ----------------------------------------------------------------

// The rest of |stream| from where it stands.
inline std::string StreamText(FILE* stream) {
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, stream)) > 0) text.append(buffer, n);
  return text;
}

// The lines a shell command prints, joined by single spaces.
inline std::string OutputLines(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "";
  std::string text = StreamText(pipe);
  pclose(pipe);
  for (char& c : text) {
    if (c == '\n') c = ' ';
  }
  if (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Writes |bytes| to |path|, making missing parent directories.
inline void MakeFile(const std::string& path, const std::string& bytes) {
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  std::error_code ignored;
  if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// The whole file; "" when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// True when anything stands at |path|, a dangling link included.
inline bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// A fresh directory below /tmp; "" when none can be made.
inline std::string MakeTempDir() {
  char pattern[] = "/tmp/marigold_test_XXXXXX";
  return mkdtemp(pattern) ? pattern : "";
}

// Removes |dir| with everything in it, read-only parts included.
inline void RemoveTempDir(const std::string& dir) {
  std::string command = "chmod -R u+rwx '" + dir + "'; rm -rf '" + dir + "'";
  EXPECT_EQ(system(command.c_str()), 0);
}

// The number of a process that has ended (and been reaped), as a killed
// run's temporary names carry it.
inline pid_t GoneProcess() {
  pid_t child = fork();
  if (child == 0) _exit(0);
  if (child > 0) waitpid(child, nullptr, 0);
  return child;
}

// --- messages -------------------------------------------------------------

// Catches every message through the mirror stream between Start and Stop.
// The stream lives in memory, so what a forked child (a death test) logs
// stays in the child.
class MessageCatcher {
 public:
  MessageCatcher() = default;
  MessageCatcher(const MessageCatcher&) = delete;
  MessageCatcher& operator=(const MessageCatcher&) = delete;
  ~MessageCatcher() { Stop(); }

  void Start() {
    Stop();
    stream_ = open_memstream(&text_, &size_);
    ASSERT_NE(stream_, nullptr);
    taken_ = 0;
    SetMirrorStream(stream_);
  }
  // Harmless when not started.
  void Stop() {
    if (!stream_) return;
    if (g_log.mirror == stream_) SetMirrorStream(nullptr);
    fclose(stream_);
    free(text_);
    stream_ = nullptr;
    text_ = nullptr;
    size_ = 0;
  }
  // Everything caught since the last Take.
  std::string Peek() {
    if (!stream_) return "";
    fflush(stream_);
    return std::string(text_ + taken_, size_ - taken_);
  }
  // The same, which the next Peek or Take then leaves out.
  std::string Take() {
    std::string text = Peek();
    taken_ = size_;
    return text;
  }

 private:
  FILE* stream_ = nullptr;
  char* text_ = nullptr;
  size_t size_ = 0;
  size_t taken_ = 0;  // bytes already handed out by Take
};

// --- the end of a run, in this process -------------------------------------

// FatalError and EndRun end the process; a test that wants to see the end
// runs the code here instead of in a child: while |body| runs, the end
// throws this (g_log.end_hook) and standard output goes to a file.
struct RunEnded {
  int code;  // the exit code the run would have had
};
inline void ThrowRunEnd(int code) { throw RunEnded{code}; }

// Runs |body|; the exit code it ended the run with, or -1 when it
// returned.  What it printed on standard output goes to |*out|.  The
// working directory is as before afterwards; every other global state is
// the fixture's to reset (SetUpGlobals).
template <typename Body>
int RunToEnd(Body body, std::string* out) {
  fflush(stdout);
  char path[] = "/tmp/marigold_stdout_XXXXXX";
  int fd = mkstemp(path);
  int saved = dup(1);
  if (fd >= 0) dup2(fd, 1);
  char cwd[4096];
  bool have_cwd = getcwd(cwd, sizeof cwd) != nullptr;
  void (*hook)(int) = g_log.end_hook;
  g_log.end_hook = ThrowRunEnd;
  int code = -1;
  try {
    body();
  } catch (const RunEnded& end) {
    code = end.code;
  }
  g_log.end_hook = hook;
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  if (fd >= 0) close(fd);
  if (have_cwd && chdir(cwd) != 0) code = -2;
  *out = ReadFile(path);
  unlink(path);
  return code;
}

// --- the fixture ----------------------------------------------------------

// Fresh global state, a fresh directory as the working directory, and the
// messages of each test caught through the mirror stream.  A fixture whose
// tests read the log file or set the mirror stream themselves passes false.
class TempDirTest : public ::testing::Test {
 protected:
  explicit TempDirTest(bool catch_messages = true) : catch_messages_(catch_messages) {}

  void SetUp() override {
    SetUpGlobals();
    saved_fileops_ = g_fileops;
    g_fileops.last_error = 0;
    g_fileops.wastebasket_used = false;
    g_fileops.cleared_count = 0;  // a new directory may get an old one's inode
    dir_ = MakeTempDir();
    ASSERT_FALSE(dir_.empty());
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_cwd_ = cwd;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    if (catch_messages_) messages_.Start();
  }
  void TearDown() override {
    messages_.Stop();
    if (!old_cwd_.empty()) {
      EXPECT_EQ(chdir(old_cwd_.c_str()), 0);
    }
    if (!dir_.empty()) RemoveTempDir(dir_);
    g_fileops = saved_fileops_;
    TearDownGlobals();
  }

  // Every message logged since the last call.
  std::string Messages() { return messages_.Take(); }
  // Every message logged since the last Messages(), which stay for the next.
  std::string MessagesSoFar() { return messages_.Peek(); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // The names in |dir|, sorted, as one text "a b c" (dot files included).
  static std::string DirNames(const std::string& dir) {
    return OutputLines("ls -A '" + dir + "' | LC_ALL=C sort");
  }
  // The files below |name|, relative and sorted, as "a b/c" (empty: none).
  std::string Tree(const std::string& name) const {
    return OutputLines("cd '" + Path(name) +
                       "' 2>/dev/null && find . -type f | sed 's|^\\./||' | LC_ALL=C sort");
  }

  std::string dir_;      // the test's directory, the working directory
  std::string old_cwd_;  // the working directory before the test
  MessageCatcher messages_;

 private:
  bool catch_messages_;
  FileOpsState saved_fileops_;
};

#endif  // MARIGOLD_TESTS_UNIT_TEST_SUPPORT_H_
