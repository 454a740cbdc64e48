#include "platform/terminal.h"

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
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

// Runs |child| in a child process; its wait status.
int StatusOf(void (*child)()) {
  pid_t pid = fork();
  if (pid == 0) {
    child();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// Ended by |signal|, or by the exit that stands in for it where the signal
// cannot end the process at once (under ThreadSanitizer a signal raised in
// a handler waits for the handler's end): the shell sees the same either way.
bool EndedBy(int status, int signal) {
  return (WIFSIGNALED(status) && WTERMSIG(status) == signal) ||
         (WIFEXITED(status) && WEXITSTATUS(status) == 128 + signal);
}

TEST(InterruptTest, NotedTakenOnceAndEndedByTheSignal) {
  // Noted for the run, given once; the end is by the signal itself.
  EXPECT_TRUE(EndedBy(StatusOf([] {
    CatchInterrupts();
    if (InterruptNoted() || TakeInterrupt() != 0) _exit(1);
    raise(SIGTERM);
    if (!InterruptNoted()) _exit(2);
    int signal = TakeInterrupt();
    if (signal != SIGTERM || InterruptNoted() || TakeInterrupt() != 0) _exit(3);
    EndBySignal(signal);
  }), SIGTERM));
  // A run that does not take it up ends all the same.  (ThreadSanitizer
  // does not run the timer's handler in a child forked from the test.)
#if !defined(__SANITIZE_THREAD__)
  EXPECT_TRUE(EndedBy(StatusOf([] {
    CatchInterrupts();
    raise(SIGINT);
    for (int i = 0; i < 100; i++) usleep(50000);
  }), SIGINT));
#endif
  // The second signal ends the run at once.
  EXPECT_TRUE(EndedBy(StatusOf([] {
    CatchInterrupts();
    raise(SIGINT);
    TakeInterrupt();
    raise(SIGINT);
  }), SIGINT));
  // A signal ignored at the start stays ignored.
  int status = StatusOf([] {
    signal(SIGINT, SIG_IGN);
    CatchInterrupts();
    raise(SIGINT);
    _exit(InterruptNoted() ? 1 : 7);
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
  EXPECT_STREQ(InterruptName(SIGINT), "SIGINT");
  EXPECT_STREQ(InterruptName(SIGTERM), "SIGTERM");
}

TEST(InterruptTest, TerminalsWithoutEscapes) {
  const char* saved = getenv("TERM");
  std::string term = saved ? saved : "";
  setenv("TERM", "dumb", 1);
  EXPECT_FALSE(TerminalTakesEscapes());
  setenv("TERM", "", 1);
  EXPECT_FALSE(TerminalTakesEscapes());
  unsetenv("TERM");
  EXPECT_FALSE(TerminalTakesEscapes());
  setenv("TERM", "xterm-256color", 1);
  EXPECT_TRUE(TerminalTakesEscapes());
  if (saved) {
    setenv("TERM", term.c_str(), 1);
  } else {
    unsetenv("TERM");
  }
}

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
