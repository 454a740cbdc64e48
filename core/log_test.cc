/*
 * Sends messages through the log and compares what reaches the log file, the mirror stream and the
 * console. Most tests open real streams in the test directory, write, close them so that buffered
 * text reaches the files, and read the files back. Console text is captured within the process,
 * except where the run itself ends: that happens in a child process, and the parent reads the
 * files it leaves. The tests share g_log and g_settings, so the fixture has to put both back
 * between them.
 */
#include "core/log.h"

#include <stdio.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "app/options.h"
#include "core/options.h"
#include "platform/connect.h"
#include "tests/unit/test_support.h"

namespace {

// The shared fresh directory and switch defaults; the log state is saved
// and cleared, and the test's own log and mirror closed afterwards.
class LogTest : public TempDirTest {
 protected:
  LogTest() : TempDirTest(false) {}  // the tests set the mirror themselves

  void SetUp() override {
    TempDirTest::SetUp();
    saved_log_ = g_log;
    // Clearing forgets the registered hooks too, so ConnectPlatform has to come after it, and the
    // copy in saved_log_ before it.
    g_log = LogState{};
    ConnectPlatform();  // the interrupts and the end-of-run hooks, as in a run
  }
  void TearDown() override {
    // The streams are closed while g_log still points to them; with the saved state restored
    // first, CloseLog would act on the earlier log and the test's own streams would stay open.
    CloseStreams();
    g_log = saved_log_;
    // Back to the defaults of the switches the tests change.
    g_settings.verbose = 0;
    g_settings.debug = 0;
    TempDirTest::TearDown();
  }
  // Closes the test's streams so their files can be read.
  void CloseStreams() {
    CloseLog();
    // The pointer is set to null after the close because tests call this themselves and TearDown
    // calls it again: a second fclose of the same stream is undefined.
    if (g_log.mirror != nullptr) fclose(g_log.mirror);
    g_log.mirror = nullptr;
  }

  LogState saved_log_;
};

TEST_F(LogTest, LevelsRouteToLogMirrorAndConsole) {
  struct Case {
    int level;
    int verbose;
    bool log, mirror, console;
  };
  // One row for each of the six levels without and with -v. The row {1, 1, true, true, true} says
  // that level 1 with -v reaches all three places, while {1, 0, ...} leaves the console out. The
  // mirror column is true throughout.
  const Case cases[] = {
      {0, 0, true, true, false},  {0, 1, true, true, false},
      {1, 0, true, true, false},  {1, 1, true, true, true},
      {2, 0, true, true, true},   {2, 1, true, true, true},
      {3, 0, false, true, false}, {3, 1, false, true, true},
      {4, 0, false, true, false}, {4, 1, false, true, false},
      {5, 0, false, true, true},  {5, 1, false, true, true},
  };
  // The second pass runs the same rows with no mirror set: the log and the console must get the
  // same text either way.
  for (bool with_mirror : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "level " << c.level << " verbose "
                                      << c.verbose << " mirror " << with_mirror);
      OpenLog();
      ASSERT_TRUE(LogIsOpen());
      if (with_mirror) SetMirrorStream(fopen(Path("mirror.txt").c_str(), "w"));
      g_settings.verbose = c.verbose;
      testing::internal::CaptureStdout();
      LogMessage(c.level, "text %d|%s\n", c.level, "x");
      std::string console = testing::internal::GetCapturedStdout();
      // Closing comes before the reads, since text may still wait in the stdio buffers, and after
      // the capture has ended.
      CloseStreams();
      const std::string expected = "text " + std::to_string(c.level) + "|x\n";
      EXPECT_EQ(ReadFile("marigold.log"), c.log ? expected : "");
      if (with_mirror) {
        EXPECT_EQ(ReadFile(Path("mirror.txt")), c.mirror ? expected : "");
      }
      EXPECT_EQ(console, c.console ? expected : "");
    }
  }
}

TEST_F(LogTest, PiecesOfOneLineAreWrittenAsFormatted) {
  OpenLog();
  LogMessage(kLogOnly, "%s ", "marigold");
  LogMessage(kLogOnly, "%s ", "-m");
  // No line end is added between calls, so the three pieces form one line. "%-6s" pads "ab" to six
  // characters, "%4d" puts three spaces before 7, and "%08X" fills 0xBEEF to 0000BEEF.
  LogMessage(kLogOnly, "%-6s|%4d|%08X\n", "ab", 7, 0xBEEFu);
  CloseLog();
  EXPECT_EQ(ReadFile("marigold.log"), "marigold -m ab    |   7|0000BEEF\n");
}

TEST_F(LogTest, LongMessagesAreNotCut) {
  // Lengths just below, at and just above 1000, and one far beyond, would show a fixed buffer or
  // an end byte miscounted by one. The closing 'E' marks the last character.
  for (size_t length : {998u, 999u, 1000u, 1001u, 5000u}) {
    OpenLog();
    SetMirrorStream(fopen(Path("mirror.txt").c_str(), "w"));
    std::string path(length, 'p');
    path.back() = 'E';
    testing::internal::CaptureStdout();
    LogMessage(kLogConsole, "%s", path.c_str());
    std::string console = testing::internal::GetCapturedStdout();
    CloseStreams();
    EXPECT_EQ(ReadFile("marigold.log"), path) << length;
    EXPECT_EQ(ReadFile(Path("mirror.txt")), path) << length;
    EXPECT_EQ(console, path) << length;
  }
}

TEST_F(LogTest, DebugFlushesEveryWrite) {
  for (int debug : {0, 1}) {
    // Without debug the eight bytes wait in the stream's buffer, so a second reader finds an empty
    // file until CloseLog; with it they are there at once.
    g_settings.debug = debug;
    OpenLog();
    LogMessage(kLogOnly, "written\n");
    // Read through another stream while the log is still open.
    EXPECT_EQ(ReadFile("marigold.log"), debug ? "written\n" : "") << debug;
    CloseLog();
    EXPECT_EQ(ReadFile("marigold.log"), "written\n");
  }
}

TEST_F(LogTest, OpenReplacesAnOldLog) {
  {
    // The inner block closes this stream before OpenLog runs. The old text is longer than the new,
    // so a log overwritten without being emptied would keep a visible tail.
    std::ofstream old("marigold.log");
    old << "an old run that wrote much more than this one\n";
  }
  OpenLog();
  LogMessage(kLogOnly, "new\n");
  CloseLog();
  EXPECT_EQ(ReadFile("marigold.log"), "new\n");
}

TEST_F(LogTest, LogThatCannotBeCreatedIsSilentlySkipped) {
  ASSERT_EQ(mkdir("marigold.log", 0755), 0);  // a directory in its place
  OpenLog();
  EXPECT_FALSE(LogIsOpen());
  testing::internal::CaptureStdout();
  LogMessage(kLogOnly, "log only\n");
  LogMessage(kLogConsole, "still shown\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "still shown\n");
}

TEST_F(LogTest, ALogThatLostTextIsSaidSoWhenClosed) {
  // The disk is full from the first byte, or (-D) at every flush; the run
  // goes on, and closing says once why the log is incomplete.
  ASSERT_EQ(symlink("/dev/full", "marigold.log"), 0);
  for (int debug : {0, 1}) {
    g_settings.debug = debug;
    OpenLog();
    testing::internal::CaptureStdout();
    // The lines come to 22890 bytes, several times a usual stdio buffer, so writes already fail
    // during the loop even without debug, and still a single notice is expected.
    for (int i = 0; i < 1000; i++) LogMessage(kLogOnly, "line %d of a long log\n", i);
    LogMessage(kLogConsole, "shown\n");
    CloseLog();
    CloseLog();  // said once
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "shown\nCan't write marigold.log, the log is incomplete: No space left on device\n")
        << debug;
  }
  // A log that takes everything says nothing; nor does a dropped one.
  ASSERT_EQ(unlink("marigold.log"), 0);
  for (bool drop : {false, true}) {
    OpenLog();
    testing::internal::CaptureStdout();
    LogMessage(kLogOnly, "fine\n");
    if (drop) DropLog(); else CloseLog();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << drop;
  }
  // symlink fails if the name exists, so this also relies on the DropLog of the last round having
  // deleted the log.
  ASSERT_EQ(symlink("/dev/full", "marigold.log"), 0);
  OpenLog();
  // At 10001 bytes the message overflows a usual buffer, so a write has probably failed before
  // DropLog runs; the loss must still go unmentioned.
  LogMessage(kLogOnly, "%s\n", std::string(10000, 'x').c_str());
  testing::internal::CaptureStdout();
  DropLog();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(LogTest, DropDeletesTheLogAndStopsLogging) {
  OpenLog();
  LogMessage(kLogOnly, "banner\n");
  // Removing a file takes write permission on its directory, not on the file.
  ASSERT_EQ(chmod("marigold.log", 0444), 0);  // read-only goes all the same
  DropLog();
  EXPECT_FALSE(LogIsOpen());
  EXPECT_FALSE(Exists("marigold.log"));
  testing::internal::CaptureStdout();
  LogMessage(kLogOnly, "not logged\n");
  LogMessage(kLogConsole, "shown\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "shown\n");
  EXPECT_FALSE(Exists("marigold.log"));
  CloseLog();  // closing again is harmless
}

TEST_F(LogTest, MirrorCanBeClearedAgain) {
  // The test keeps the pointer because SetMirrorStream(nullptr) leaves the stream open; it is
  // closed below, and TearDown then finds no mirror to close.
  FILE* mirror = fopen(Path("mirror.txt").c_str(), "w");
  SetMirrorStream(mirror);
  LogMessage(kSummaryOnly, "heading\n");
  SetMirrorStream(nullptr);
  LogMessage(kSummaryOnly, "lost\n");
  fclose(mirror);
  EXPECT_EQ(ReadFile(Path("mirror.txt")), "heading\n");
}

// FatalError in a child whose standard output goes to "out.txt".
class FatalErrorDeathTest : public LogTest {
 protected:
  static void RedirectStdout() {
    // An abort ends the child by a signal, so a failed redirection cannot pass for the expected
    // exit code.
    if (freopen("out.txt", "w", stdout) == nullptr) abort();
  }
};

TEST_F(FatalErrorDeathTest, TextGoesToLogAndConsoleWithExitCodeOne) {
  EXPECT_EXIT(
      {
        OpenLog();
        SetMirrorStream(fopen("mirror.txt", "w"));
        LogMessage(kLogOnly, "banner\n");
        RedirectStdout();
        FatalError("Can't open %s for %s", "x.csv", "reading");
      },
      testing::ExitedWithCode(1), "");
  EXPECT_EQ(ReadFile("marigold.log"), "banner\nERROR: Can't open x.csv for reading\n");
  EXPECT_EQ(ReadFile("out.txt"), "ERROR: Can't open x.csv for reading\n");
  EXPECT_EQ(ReadFile("mirror.txt"), "banner\n");  // the mirror gets no ERROR line
}

TEST_F(FatalErrorDeathTest, ALogThatLostTextIsSaidSoBeforeTheError) {
  ASSERT_EQ(symlink("/dev/full", "marigold.log"), 0);
  EXPECT_EXIT(
      {
        OpenLog();
        LogMessage(kLogOnly, "banner\n");
        RedirectStdout();
        FatalError("%s", "Bad switch");
      },
      testing::ExitedWithCode(1), "");
  // The short banner stays buffered until FatalError flushes the log, so the loss shows up there,
  // and its notice comes before the error text.
  EXPECT_EQ(ReadFile("out.txt"),
            "Can't write marigold.log, the log is incomplete: No space left on device\n"
            "ERROR: Bad switch\n");
}

TEST_F(FatalErrorDeathTest, WithoutALogOnlyTheConsoleGetsTheText) {
  EXPECT_EXIT(
      {
        RedirectStdout();
        FatalError("%s", "Bad switch");
      },
      testing::ExitedWithCode(1), "");
  EXPECT_EQ(ReadFile("out.txt"), "ERROR: Bad switch\n");
  EXPECT_FALSE(Exists("marigold.log"));
}

TEST_F(FatalErrorDeathTest, EmptyTextEndsSilentlyWithExitCodeZero) {
  EXPECT_EXIT(
      {
        OpenLog();
        LogMessage(kLogOnly, "Memory used: 1  2\n");
        RedirectStdout();
        LogMessage(kLogConsole, "last line\n");
        EndRun();
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadFile("marigold.log"), "Memory used: 1  2\nlast line\n");
  EXPECT_EQ(ReadFile("out.txt"), "last line\n");
}

TEST_F(FatalErrorDeathTest, LongTextIsNotCut) {
  // The path has 1 + 1500 + 8 = 1509 characters, which makes a line of 1530 bytes with "ERROR:
  // Can't create " and the line end. It is message text alone; no such file is created.
  std::string path = "/" + std::string(1500, 'd') + "/pic.jpg";
  EXPECT_EXIT(
      {
        OpenLog();
        RedirectStdout();
        FatalError("Can't create %s", path.c_str());
      },
      testing::ExitedWithCode(1), "");
  EXPECT_EQ(ReadFile("marigold.log"), "ERROR: Can't create " + path + "\n");
  EXPECT_EQ(ReadFile("out.txt"), "ERROR: Can't create " + path + "\n");
}

}  // namespace
