#include "platform/zip.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "tests/unit/test_support.h"

namespace {

// The zip children run with PATH changed: a fake zip records its
// arguments and input, the real one packs.
class ZipTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    const char* path = getenv("PATH");
    old_path_ = path ? path : "";
    ZipReset();
  }
  void TearDown() override {
    for (int slot = 0; slot < 3; slot++) WaitZip(slot);
    setenv("PATH", old_path_.c_str(), 1);
    TempDirTest::TearDown();
  }
  // A fake zip: |body| is a shell script's text; $1.. are the arguments.
  void UseFakeZip(const std::string& body) {
    MakeFile("bin/zip", "#!/bin/sh\n" + body);
    chmod(Path("bin/zip").c_str(), 0755);
    setenv("PATH", (Path("bin") + ":" + old_path_).c_str(), 1);
  }
  std::string old_path_;
};

TEST_F(ZipTest, ArgumentsAndNamesReachTheChild) {
  UseFakeZip("echo \"$@\" > args; cat > names\n");
  int slot = StartZip("-x01.zip", false, true);
  EXPECT_EQ(slot, 0);
  EXPECT_EQ(Messages(), "Making Zipfile: zip -j -@ -q ./-x01.zip\n");
  EXPECT_TRUE(ZipAddName("/pics/a b.jpg", "a b.jpg"));
  EXPECT_FALSE(ZipAddName("/pics/odd\nname.jpg", "x"));  // would split into two names
  EXPECT_TRUE(ZipAddName("/pics/c.jpg", "c.jpg"));
  EXPECT_TRUE(ZipClosePipe());
  EXPECT_EQ(WaitZip(0), 0);
  EXPECT_EQ(ReadFile(Path("names")), "/pics/a b.jpg\n/pics/c.jpg\n");
  EXPECT_EQ(ReadFile(Path("args")), "-j -@ -q ./-x01.zip\n");
  EXPECT_EQ(WaitZip(1), 0);  // never held a child
  EXPECT_EQ(Messages(), "");

  // -v lets zip talk: no -q.
  EXPECT_EQ(StartZip("v.zip", false, false), 1);
  EXPECT_TRUE(ZipClosePipe());
  WaitZip(1);
  EXPECT_EQ(ReadFile(Path("args")), "-j -@ v.zip\n");
}

TEST_F(ZipTest, RealZipPacksPlainAndRelativeNames) {
  MakeFile("pics/sub/a.jpg", "aaaa");
  MakeFile("pics/b.jpg", "bbbb");
  MakeFile("out/old.zip", "not a zip");  // replaced, not added to
  ASSERT_EQ(StartZip(Path("out/old.zip").c_str(), false, true), 0);
  ZipAddName(Path("pics/sub/a.jpg").c_str(), "sub/a.jpg");
  ZipAddName(Path("pics/b.jpg").c_str(), "b.jpg");
  ASSERT_TRUE(ZipClosePipe());
  EXPECT_EQ(WaitZip(0), 0);
  EXPECT_EQ(OutputLines("unzip -Z1 '" + Path("out/old.zip") + "' | sort"), "a.jpg b.jpg");

  // Kept paths: stored under the relative names, never the absolute path;
  // the links directory, named after the child, is gone once the child is
  // reaped.  One a killed run left there goes first.
  std::string stale = Path("out/.mg-" + std::to_string(GoneProcess()) + "-links-Ab12Cd");
  ASSERT_EQ(mkdir(stale.c_str(), 0700), 0);
  ASSERT_EQ(symlink(Path("pics/b.jpg").c_str(), (stale + "/b.jpg").c_str()), 0);
  ASSERT_EQ(StartZip("out/e01.zip", true, true), 1);
  EXPECT_EQ(Messages(), "Making Zipfile: zip -j -@ -q " + Path("out/old.zip") +
                            "\nMaking Zipfile: zip -@ -q " + Path("out/e01.zip") + "\nRemoving " +
                            stale + ", left behind by an interrupted run\n");
  std::string links = OutputLines("ls -A out | grep '^\\.mg-'");
  std::string child = links.substr(4, links.find("-links-") - 4);
  EXPECT_EQ(links, ".mg-" + child + "-links-" + links.substr(links.size() - 6)) << links;
  EXPECT_EQ(ReadFile("/proc/" + child + "/comm"), "zip\n");
  EXPECT_TRUE(ZipAddName(Path("pics/sub/a.jpg").c_str(), "set1/deep/a.jpg"));
  EXPECT_TRUE(ZipAddName(Path("pics/b.jpg").c_str(), "set1/b.jpg"));
  EXPECT_FALSE(ZipAddName(Path("pics/b.jpg").c_str(), "/abs/b.jpg"));
  ASSERT_TRUE(ZipClosePipe());
  EXPECT_EQ(WaitZip(1), 0);
  EXPECT_EQ(OutputLines("unzip -Z1 out/e01.zip | grep -v '/$' | sort"),
            "set1/b.jpg set1/deep/a.jpg");
  EXPECT_EQ(OutputLines("unzip -p out/e01.zip set1/deep/a.jpg"), "aaaa");
  EXPECT_EQ(DirNames(Path("out")), "e01.zip old.zip");
}

TEST_F(ZipTest, FailuresAreReportedAndTheRunGoesOn) {
  // A child that dies at once: writes into its pipe must not kill us.
  UseFakeZip("exit 3\n");
  ASSERT_EQ(StartZip("a.zip", false, true), 0);
  usleep(100000);
  std::string name(4000, 'n');
  for (int i = 0; i < 100; i++) EXPECT_TRUE(ZipAddName(name.c_str(), "n"));
  EXPECT_TRUE(ZipClosePipe());
  Messages();
  EXPECT_EQ(WaitZip(0), 3);
  EXPECT_EQ(Messages(), "Error: Zip returned status 3\n");

  // No zip on the search path.
  MakeFile("empty/.keep", "");
  setenv("PATH", Path("empty").c_str(), 1);
  EXPECT_EQ(StartZip("b.zip", false, true), -1);
  EXPECT_EQ(Messages(), "Making Zipfile: zip -j -@ -q b.zip\nCan't start zip\n"
                        "No such file or directory\n");
  EXPECT_TRUE(ZipAddName("/x.jpg", "x.jpg"));
  EXPECT_TRUE(ZipClosePipe());
  EXPECT_EQ(WaitZip(1), 0);
  EXPECT_FALSE(Exists(Path("b.zip")));
}

TEST_F(ZipTest, TheFourthChildWaitsForTheFirstAndStandardInputStays) {
  struct stat before, after;
  ASSERT_EQ(fstat(0, &before), 0);
  // Each child reads its input, then takes a while before it is done.
  UseFakeZip("cat > /dev/null; sleep 0.3; touch \"$4.done\"\n");
  for (int i = 0; i < 3; i++) {
    std::string name = "z" + std::to_string(i) + ".zip";
    EXPECT_EQ(StartZip(name.c_str(), false, true), i);
    EXPECT_TRUE(ZipClosePipe());
  }
  EXPECT_FALSE(Exists(Path("z0.zip.done")));
  EXPECT_EQ(StartZip("z3.zip", false, true), 0);
  EXPECT_TRUE(Exists(Path("z0.zip.done")));
  EXPECT_TRUE(ZipClosePipe());
  ASSERT_EQ(fstat(0, &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_dev, after.st_dev);
}

TEST_F(ZipTest, RunZipPassesArgumentsUntouchedAndGivesTheStatus) {
  // Characters a shell would act on reach zip as they are; its input is
  // empty, so a zip that reads it never waits.
  UseFakeZip("printf %s \"$2\" > out; cat > in; exit \"$1\"\n");
  const char* hostile = "a b;$(touch pwned)*'\"`x`|&>y";
  const char* three[] = {"3", hostile, nullptr};
  EXPECT_EQ(RunZip(three), 3);
  EXPECT_EQ(ReadFile("out"), hostile);
  EXPECT_EQ(ReadFile("in"), "");
  EXPECT_FALSE(Exists("pwned"));
  EXPECT_FALSE(Exists("y"));
  EXPECT_EQ(Messages(), "Error: Zip returned status 3\n");
  const char* zero[] = {"0", "x", nullptr};
  EXPECT_EQ(RunZip(zero), 0);
  EXPECT_EQ(Messages(), "");

  UseFakeZip("kill -9 $$\n");
  const char* none[] = {nullptr};
  EXPECT_EQ(RunZip(none), 128 + 9);
  EXPECT_EQ(Messages(), "Error: Zip returned status 137\n");

  setenv("PATH", Path("nowhere").c_str(), 1);
  EXPECT_EQ(RunZip(none), -1);
  EXPECT_EQ(Messages(), "Can't start zip\nNo such file or directory\n");
}

TEST_F(ZipTest, RunZipsOutputGoesToTheLogAndToTheConsoleOnlyWithVerbose) {
  // zip reports each file, and its warnings and errors, on its standard
  // output; the last line may lack its line end.
  UseFakeZip("printf '  adding: a.csv (deflated 13%%)\\n\\tzip warning: x\\nzip error: y'\n");
  const char* none[] = {nullptr};
  for (int verbose : {0, 1}) {
    g_settings.verbose = verbose;
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunZip(none), 0);
    std::string console = testing::internal::GetCapturedStdout();
    const char* said = "  adding: a.csv (deflated 13%)\n\tzip warning: x\nzip error: y\n";
    EXPECT_EQ(Messages(), said);
    EXPECT_EQ(console, verbose ? said : "");
  }
}

}  // namespace
