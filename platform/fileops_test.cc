/*
 * Runs the file operations against real files and checks their return values,
 * g_fileops.last_error, the text from Messages() and the names left in the directory. Paths are
 * mostly relative, so the tests count on the test directory being the current one. Messages()
 * hands over the collected text and empties it, so a check sees just what was printed since the
 * previous call. Calls that end the program, and set-ups such as mounts or file size limits that
 * would outlast a test, run in child processes that report through their exit code. The
 * wastebasket and output file fixtures build on the helpers of the first one.
 */
#include "platform/fileops.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "core/run.h"
#include "database/collection.h"
#include "platform/listing.h"
#include "tests/unit/test_support.h"

namespace {

class FileOpsTest : public TempDirTest {
 protected:
  // Whole seconds, or -1 when stat fails, so a missing file fails a comparison with a real time.
  static time_t MTime(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
  }
  // Sets access and modification time alike, with zero nanoseconds, so whole-second comparisons
  // are exact. ASSERT_EQ needs a void function and returns only from this helper: after a failure
  // the test itself still runs on.
  static void SetMTime(const std::string& path, time_t t) {
    struct timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  // A directory on another file system than the test directory, or "".
  static std::string OtherFileSystem() {
    // st_dev identifies the file system. Equal numbers for /tmp and /dev/shm mean that nothing
    // crosses a device between them, and the cross-device parts of the tests are left out.
    struct stat here, shm;
    if (stat("/tmp", &here) != 0 || stat("/dev/shm", &shm) != 0) return "";
    if (here.st_dev == shm.st_dev) return "";
    // mkdtemp writes the chosen letters over the six X, which is why this is an array and not a
    // pointer to a literal. The caller owns the directory and has to remove it.
    char pattern[] = "/dev/shm/marigold_platform_XXXXXX";
    return mkdtemp(pattern) ? pattern : "";
  }
  // Runs |body| in a child whose directory |dir| is a 64 KB tmpfs.  The
  // child's exit code, or -1 when no such mount can be made here.
  template <typename Body>
  static int WithFullDisk(const char* dir, Body body) {
    // The child keeps the mount out of the test process. Whatever |body| finds has to come back as
    // its exit code, since changes to variables and failed expectations in the child do not reach
    // the parent.
    pid_t child = fork();
    if (child == 0) {
      // The order matters: first a mount table of the child's own, then every mount in it made
      // private so that nothing propagates back to the parent's table, and only then the tmpfs. It
      // goes away with the child, so nobody unmounts it. Code 99 is taken by this failure, so
      // |body| must not return it.
      if (unshare(CLONE_NEWNS) != 0 ||
          mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount("tmpfs", dir, "tmpfs", 0, "size=64k") != 0)
        _exit(99);
      // _exit leaves at once: the child neither goes on with the remaining tests nor flushes
      // stream buffers copied from the parent. An exit code holds 8 bits, so |body| should return
      // small numbers from 0 up.
      _exit(body());
    }
    int status = 0;
    // -2 stands for a failed fork or wait and for a child ended by a signal. It differs from -1
    // because callers skip the test on -1 only; a crash in |body| still fails the comparison with
    // 0.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -2;
    return WEXITSTATUS(status) == 99 ? -1 : WEXITSTATUS(status);
  }
};

using FileOpsDeathTest = FileOpsTest;

TEST_F(FileOpsDeathTest, OpenTextFileEndsTheRunWithItsMessage) {
  // EXPECT_EXIT runs the block in a child and matches the pattern against its stderr only. dup2(2,
  // 1) sends stdout there too, so a message printed to stdout is matched as well.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        OpenTextFile("missing/out.txt", "w");
      },
      testing::ExitedWithCode(1),
      "ERROR: Can't open missing/out.txt for writing: No such file or directory");
  // The word in the message follows the open mode: "w" above gives "writing", "rb" gives
  // "reading".
  EXPECT_EXIT(
      {
        dup2(2, 1);
        OpenTextFile("nothing.cfg", "rb");
      },
      testing::ExitedWithCode(1),
      "ERROR: Can't open nothing.cfg for reading: No such file or directory");
  FILE* file = OpenTextFile("list.txt", "w");
  ASSERT_NE(file, nullptr);
  fputs("one\n", file);
  fclose(file);
  EXPECT_EQ(ReadFile("list.txt"), "one\n");  // LF line ends
}

TEST_F(FileOpsDeathTest, HomeDirectoryNeedsHome) {
  // The environment changes in the child only, so later tests keep their HOME. The expected text
  // is a regular expression, hence the escaped question mark.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        unsetenv("HOME");
        HomeDirectory("~/pics");
      },
      testing::ExitedWithCode(1), "ERROR: Can't resolve directory name ~/pics - HOME not set \\?");
  // A null name is reported as an empty one, which leaves two spaces in front of the dash.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        unsetenv("HOME");
        HomeDirectory(nullptr);
      },
      testing::ExitedWithCode(1), "ERROR: Can't resolve directory name  - HOME not set \\?");
}

TEST_F(FileOpsTest, FileExistsTestsSizeAndRecordsTheStamp) {
  MakeFile("pic.jpg", "12345");
  SetMTime("pic.jpg", 1000000000);  // 2001-09-09
  EXPECT_TRUE(FileExists("pic.jpg", 0));
  // The expected stamp comes from the same conversion, so the test does not fix how date and time
  // are encoded.
  FileStamp expected = StampFromTime(1000000000);
  EXPECT_EQ(g_fileops.last_file_stamp.date, expected.date);
  EXPECT_EQ(g_fileops.last_file_stamp.time, expected.time);
  // The second argument is a minimum size: the file of 5 bytes passes for 0 and 5 and fails for 6.
  EXPECT_TRUE(FileExists("pic.jpg", 5));
  EXPECT_FALSE(FileExists("pic.jpg", 6));
  EXPECT_FALSE(FileExists("other.jpg", 0));
  EXPECT_EQ(g_fileops.last_error, ENOENT);
  // A directory counts as existing too when no size is asked for.
  EXPECT_TRUE(FileExists(".", 0));
}

TEST_F(FileOpsTest, EnsureDirectoryMakesLevelsParentFirst) {
  // With false the call only answers the question: it prints nothing and makes nothing, not even
  // the first level.
  EXPECT_FALSE(EnsureDirectory("a/b/c/", false));
  EXPECT_EQ(Messages(), "");
  EXPECT_FALSE(Exists("a"));
  EXPECT_TRUE(EnsureDirectory("a/b/c/", true));
  // Each level is announced as the path up to it: "a", "a/b", then the last one just as it was
  // passed, with its trailing separator.
  EXPECT_EQ(Messages(), "Making Directory a\nMaking Directory a/b\nMaking Directory a/b/c/\n");
  EXPECT_TRUE(Exists("a/b/c"));
  // Present levels are not made again.
  EXPECT_TRUE(MakeDirectories(Path("a/b/x").c_str()));
  // Only the missing level x is announced, although a and a/b lie on the way to it.
  EXPECT_EQ(Messages(), "Making Directory " + Path("a/b/x") + "\n");
  // The root and an empty text exist.
  EXPECT_TRUE(EnsureDirectory("/", true));
  EXPECT_TRUE(EnsureDirectory("", false));
  EXPECT_EQ(Messages(), "");
}

TEST_F(FileOpsDeathTest, EnsureDirectoryEndsTheRunWhenALevelCannotBeMade) {
  MakeFile("f", "a file where a directory should be");
  // The file f does not pass for an existing level. The call tries to make it, gets EEXIST and
  // ends the run before it comes to f/sub.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        EnsureDirectory("f/sub/", true);
      },
      testing::ExitedWithCode(1), "Making Directory f\nERROR: Cannot make directory f : File exists");
}

TEST_F(FileOpsTest, CreateDirectoryIgnoresATrailingSeparator) {
  EXPECT_TRUE(CreateDirectory("one/"));
  EXPECT_TRUE(Exists("one"));
  // Unlike EnsureDirectory, this makes one level and reports a directory that is already there as
  // a failure. A missing parent is not made either and gives ENOENT.
  EXPECT_FALSE(CreateDirectory("one"));
  EXPECT_EQ(g_fileops.last_error, EEXIST);
  EXPECT_FALSE(CreateDirectory("no/such/parent"));
  EXPECT_EQ(g_fileops.last_error, ENOENT);
}

TEST_F(FileOpsTest, CopyKeepsTimeAndNeverReplaces) {
  // 3,000,007 bytes do not divide evenly into blocks of a power of two, so the copy has to handle
  // a short last piece.
  std::string big(3 * 1000 * 1000 + 7, 'x');
  // Every 4093rd byte gets another value (0, 253, 250 and so on, modulo 256). As 4093 is no
  // multiple of a block size, the marks drift through the blocks, and a piece that is lost,
  // repeated or misplaced shows up in the comparison.
  for (size_t i = 0; i < big.size(); i += 4093) big[i] = static_cast<char>(i);
  MakeFile("source.jpg", big);
  SetMTime("source.jpg", 1000000000);
  ASSERT_EQ(mkdir("t", 0777), 0);
  ASSERT_TRUE(CopyFileLogged("source.jpg", "t/copy.jpg"));
  EXPECT_EQ(Messages(), "Copy source.jpg to t/copy.jpg\n");
  EXPECT_EQ(ReadFile("t/copy.jpg"), big);
  EXPECT_EQ(MTime("t/copy.jpg"), 1000000000);

  // An existing target is refused with EEXIST and keeps its content; the caller has to pick a free
  // name beforehand.
  MakeFile("t/kept.jpg", "older picture");
  EXPECT_FALSE(CopyFile("source.jpg", "t/kept.jpg"));
  EXPECT_EQ(g_fileops.last_error, EEXIST);
  EXPECT_EQ(ReadFile("t/kept.jpg"), "older picture");
  EXPECT_FALSE(CopyFile("missing.jpg", "t/new.jpg"));
  EXPECT_EQ(g_fileops.last_error, ENOENT);
  EXPECT_FALSE(CopyFile("source.jpg", "nodir/new.jpg"));
  EXPECT_FALSE(CopyFile("t", "t2"));  // a directory is no file to copy
  // The listing also proves that the failed copies left no t/new.jpg behind. DirNames returns the
  // names sorted and joined by single spaces.
  EXPECT_EQ(DirNames(Path("t")), "copy.jpg kept.jpg");

  // Across file systems the bytes take the other way.
  std::string other = OtherFileSystem();
  // Without a second file system this part is left out and the test still passes.
  if (!other.empty()) {
    EXPECT_TRUE(CopyFile("source.jpg", (other + "/copy.jpg").c_str()));
    EXPECT_EQ(ReadFile(other + "/copy.jpg"), big);
    EXPECT_EQ(MTime(other + "/copy.jpg"), 1000000000);
    EXPECT_EQ(system(("rm -rf " + other).c_str()), 0);
  }
}

TEST_F(FileOpsTest, CopyCutShortLeavesNoPartialTarget) {
  MakeFile("source.jpg", std::string(100000, 's'));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A write past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write fails with EFBIG instead, and CopyFile has an error to handle.
    signal(SIGXFSZ, SIG_IGN);
    // Both the soft and the hard limit are lowered, to 8,192 bytes against a source of 100,000.
    // Only the child may do this, since the limit holds for the rest of a process's life.
    struct rlimit limit = {8192, 8192};
    setrlimit(RLIMIT_FSIZE, &limit);
    bool ok = CopyFile("source.jpg", "copy.jpg");
    // 0 is the expected failure, 1 a copy that claims success, 2 a failure with another error.
    _exit(ok ? 1 : (g_fileops.last_error == EFBIG ? 0 : 2));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The first 8 KB did get written, so this shows that CopyFile removes what it began.
  EXPECT_EQ(DirNames(dir_), "source.jpg");
}

TEST_F(FileOpsTest, CopyToAFullDiskLeavesNoPartialTarget) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
  MakeFile("source.jpg", std::string(200000, 's'));
  ASSERT_EQ(mkdir("full", 0777), 0);
  // The source of 200,000 bytes cannot fit into 64 KB. The listing has to be taken inside the
  // child, because the parent sees the plain empty directory under the mount. Codes 1 to 3 tell
  // which step went wrong.
  int result = WithFullDisk("full", [] {
    if (CopyFile("source.jpg", "full/copy.jpg")) return 1;
    if (g_fileops.last_error != ENOSPC) return 2;
    return DirNames("full").empty() ? 0 : 3;
  });
  if (result == -1) GTEST_SKIP() << "cannot mount a tmpfs here";
  EXPECT_EQ(result, 0);
}

TEST_F(FileOpsTest, MoveNeverReplacesACaseVariant) {
  MakeFile("abc.jpg", "lower");
  MakeFile("ABC.JPG", "upper");
  // The two names differ in case only and are separate files here. The move must see the target as
  // taken, or the "upper" file would be lost.
  EXPECT_FALSE(MoveFile("abc.jpg", "ABC.JPG"));
  EXPECT_EQ(g_fileops.last_error, EEXIST);
  EXPECT_EQ(ReadFile("abc.jpg"), "lower");
  EXPECT_EQ(ReadFile("ABC.JPG"), "upper");
  // This spelling is free, so the same file can be moved to it: only an exact match of the name
  // blocks a move.
  EXPECT_TRUE(MoveFile("abc.jpg", "Abc.jpg"));
  EXPECT_EQ(ReadFile("Abc.jpg"), "lower");
  EXPECT_EQ(DirNames(dir_), "ABC.JPG Abc.jpg");
  EXPECT_FALSE(MoveFile("missing", "other"));
  EXPECT_EQ(g_fileops.last_error, ENOENT);

  std::string other = OtherFileSystem();
  if (other.empty()) {
    std::printf("note: no second file system, the cross-device move is not tried\n");
    return;
  }
  // MoveFile does not fall back to copying. It reports EXDEV and leaves the source in place, so a
  // caller that wants to cross file systems has to copy and delete itself.
  EXPECT_FALSE(MoveFile("Abc.jpg", (other + "/Abc.jpg").c_str()));
  EXPECT_EQ(g_fileops.last_error, EXDEV);
  EXPECT_STREQ(SystemErrorText(), "Invalid cross-device link");
  EXPECT_EQ(ReadFile("Abc.jpg"), "lower");
  EXPECT_EQ(system(("rm -rf " + other).c_str()), 0);
}

TEST_F(FileOpsTest, ReplaceFileReplacesInOneStep) {
  MakeFile("new", "fresh");
  MakeFile("old", "stale");
  // The counterpart of MoveFile: an existing target is what this call expects, and its content
  // gives way to the source.
  EXPECT_TRUE(ReplaceFile("new", "old"));
  EXPECT_EQ(ReadFile("old"), "fresh");
  EXPECT_FALSE(Exists("new"));
  // The source is gone after the first call. A replacement that fails must leave the target as it
  // was.
  EXPECT_FALSE(ReplaceFile("new", "old"));
  EXPECT_EQ(ReadFile("old"), "fresh");
}

TEST_F(FileOpsTest, TemporaryDirectoryIsFreshHiddenAndBesideThePath) {
  ASSERT_EQ(mkdir("out", 0777), 0);
  char first[kPathSize], second[kPathSize];
  // The same path is passed twice, so the results can differ only by the part the function makes
  // up. The file named in the path need not exist; it only tells where the directory goes.
  ASSERT_TRUE(MakeTemporaryDirectoryBeside((dir_ + "/out/requests.zip").c_str(),
                                           first, sizeof first));
  ASSERT_TRUE(MakeTemporaryDirectoryBeside((dir_ + "/out/requests.zip").c_str(),
                                           second, sizeof second));
  EXPECT_STRNE(first, second);
  // The leading dot hides the directory, and the same parent keeps it beside the target.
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
  // On failure the buffer holds an empty text, so a caller cannot go on with half a path.
  EXPECT_FALSE(MakeTemporaryDirectoryBeside("x", small, sizeof small));
  EXPECT_STREQ(small, "");
  EXPECT_FALSE(MakeTemporaryDirectoryBeside("nodir/x", first, sizeof first));
  EXPECT_STREQ(SystemErrorText(), strerror(ENOENT));
  EXPECT_FALSE(RemoveDirectory("nodir"));
}

TEST_F(FileOpsTest, ForceDeleteIgnoresPermissionBits) {
  MakeFile("locked.csv", "x");
  // Removing a name needs write permission on the directory, not on the file, so even mode 0 is no
  // obstacle.
  ASSERT_EQ(chmod("locked.csv", 0), 0);
  EXPECT_TRUE(ForceDelete("locked.csv"));
  EXPECT_FALSE(Exists("locked.csv"));
  // A file that is already gone is an error here, whereas DeleteToWastebasket counts it as done.
  EXPECT_FALSE(ForceDelete("locked.csv"));
  EXPECT_EQ(g_fileops.last_error, ENOENT);
}

TEST_F(FileOpsTest, SetHiddenIgnoresFileSystemsWithoutTheAttribute) {
  MakeFile("descript.ion", "a.jpg text\n");
  // Cleared first, so that the check below proves that neither call recorded an error. Hiding is
  // optional, and its failure must not cover an earlier error a caller still wants to report.
  g_fileops.last_error = 0;
  SetHidden("descript.ion");  // ext4 and tmpfs answer ENOTTY
  SetHidden("missing");
  EXPECT_EQ(g_fileops.last_error, 0);
  EXPECT_EQ(ReadFile("descript.ion"), "a.jpg text\n");
}

TEST_F(FileOpsTest, MakeUniqueNameCountsUp) {
  ASSERT_EQ(mkdir("d.x", 0777), 0);
  // pic_1.jpg is there so that the first candidate for pic.jpg is already taken.
  for (const char* name : {"pic.jpg", "pic_1.jpg", "readme", "a.jpeg", "d.x/notes"})
    MakeFile(name, "x");
  // The number goes between stem and extension and rises until the name is free: pic.jpg finds
  // pic_1.jpg taken and becomes pic_2.jpg. A number already in the name is part of the stem, so
  // pic_1.jpg gives pic_1_1.jpg and not pic_2.jpg. A changed name gets a dot even without an
  // extension (readme_1.) and at most three letters after it (a_1.jpe); a free name is not
  // touched.
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"free.jpg", "free.jpg"},
      {"pic.jpg", "pic_2.jpg"},
      {"pic_1.jpg", "pic_1_1.jpg"},
      {"readme", "readme_1."},
      {"a.jpeg", "a_1.jpe"},
      {"d.x/notes", "d.x/notes_1."},  // the dot of the directory is no extension
  };
  for (const Case& c : cases) {
    // MakeUniqueName rewrites the path in place and may lengthen it, so it gets a buffer of the
    // full kPathSize and not a literal.
    char path[kPathSize];
    snprintf(path, sizeof path, "%s", c.path);
    MakeUniqueName(path);
    EXPECT_STREQ(path, c.expected);
  }
  // No free name fits: the path stays as it is.
  std::string full = std::string(kPathSize - 1 - 4, 'n') + ".jpg";
  std::string longest = Path("long");
  ASSERT_EQ(mkdir(longest.c_str(), 0777), 0);
  // The text |full| has kPathSize - 1 characters. Cutting off as many as the directory and its
  // slash take, then putting those in front, gives a path of exactly that length again.
  std::string name = longest + "/" + full.substr(longest.size() + 1);
  MakeFile(name, "x");
  char path[kPathSize];
  snprintf(path, sizeof path, "%s", name.c_str());
  // Makes sure that the path fills the buffer to its last character before the end mark, so there
  // is no room for "_1".
  ASSERT_EQ(strlen(path), static_cast<size_t>(kPathSize - 1));
  MakeUniqueName(path);
  EXPECT_EQ(std::string(path), name);
}

// Switches the wastebasket on, at an absolute path inside the test directory. The directory itself
// is not made here, so the tests can watch when it first appears.
class WastebasketTest : public FileOpsTest {
 protected:
  void SetUp() override {
    FileOpsTest::SetUp();
    SetWastebasket(true, Path("waste/").c_str());
  }
};

TEST_F(WastebasketTest, KeepsEveryDeletedFileUnderAUniqueName) {
  // Nothing to delete counts as success.
  EXPECT_TRUE(DeleteToWastebasket("missing.jpg"));
  EXPECT_FALSE(Exists("waste"));  // made on first use only
  ASSERT_EQ(mkdir("t", 0777), 0);
  MakeFile("t/name.jpg", "first");
  SetMTime("t/name.jpg", 1000000000);
  EXPECT_TRUE(DeleteToWastebasket("t/name.jpg"));
  EXPECT_EQ(Messages(), "Making Directory " + Path("waste/") + "\n");
  // The same name is deleted a second time with other content. The wastebasket may not overwrite
  // the first file, so this one becomes name_1.jpg.
  MakeFile("t/name.jpg", "second");
  EXPECT_TRUE(DeleteToWastebasket("t/name.jpg"));
  EXPECT_FALSE(Exists("t/name.jpg"));
  EXPECT_EQ(ReadFile("waste/name.jpg"), "first");
  EXPECT_EQ(MTime("waste/name.jpg"), 1000000000);
  EXPECT_EQ(ReadFile("waste/name_1.jpg"), "second");
  // The directory was there for the second file, so it is not announced again.
  EXPECT_EQ(Messages(), "");
  // The wastebasket on another file system gets a copy.
  std::string other = OtherFileSystem();
  if (!other.empty()) {
    // A rename cannot reach this directory, so the file has to be copied and the original deleted
    // afterwards; the result looks the same to the caller.
    SetWastebasket(true, (other + "/").c_str());
    MakeFile("t/name.jpg", "third");
    EXPECT_TRUE(DeleteToWastebasket("t/name.jpg"));
    EXPECT_FALSE(Exists("t/name.jpg"));
    EXPECT_EQ(ReadFile(other + "/name.jpg"), "third");
    EXPECT_EQ(system(("rm -rf " + other).c_str()), 0);
  }
}

TEST_F(WastebasketTest, WithoutWastebasketNothingIsKept) {
  // The directory stays configured and only the switch is off: the file is deleted for good, and
  // no wastebasket is made.
  g_fileops.wastebasket.use = false;
  MakeFile("pic.jpg", "x");
  EXPECT_TRUE(DeleteToWastebasket("pic.jpg"));
  EXPECT_FALSE(Exists("pic.jpg"));
  EXPECT_FALSE(Exists("waste"));
}

// A file with other hard links costs nothing in the wastebasket: it gets
// one more name there (as does every file LinkToWastebasket keeps); a
// file of one name gets a copy, its own file.
TEST_F(WastebasketTest, AFileOfSeveralNamesIsKeptAsALink) {
  struct stat st;
  // Equal inode numbers on one file system mean two names of the same file. A missing file gives
  // 0. The calls share |st|, but each returns its number by value before the next one overwrites
  // it.
  auto inode = [&](const char* path) { return stat(path, &st) == 0 ? st.st_ino : 0; };
  MakeFile("one.jpg", "bytes");
  EXPECT_TRUE(CopyToWastebasket("one.jpg"));
  EXPECT_NE(inode("waste/one.jpg"), inode("one.jpg"));
  EXPECT_EQ(ReadFile("waste/one.jpg"), "bytes");
  // Now the file has two names. The copy request for either of them adds a third name in the
  // wastebasket, with the inode of one.jpg, instead of a second set of bytes.
  ASSERT_EQ(link("one.jpg", "two.jpg"), 0);
  EXPECT_TRUE(CopyToWastebasket("two.jpg"));
  EXPECT_EQ(inode("waste/two.jpg"), inode("one.jpg"));
  MakeFile("three.jpg", "more");
  // This file has a single name, for which CopyToWastebasket would make a copy; LinkToWastebasket
  // links it all the same.
  EXPECT_TRUE(LinkToWastebasket("three.jpg"));
  EXPECT_EQ(inode("waste/three.jpg"), inode("three.jpg"));
  // A link that cannot be made (another file system) is a copy.
  std::string other = OtherFileSystem();
  if (!other.empty()) {
    SetWastebasket(true, (other + "/").c_str());
    EXPECT_TRUE(LinkToWastebasket("three.jpg"));
    EXPECT_EQ(ReadFile(other + "/three.jpg"), "more");
    EXPECT_EQ(system(("rm -rf " + other).c_str()), 0);
  }
  // Neither call takes the original away.
  EXPECT_EQ(DirNames("."), "one.jpg three.jpg two.jpg waste");
  // Takes out the messages that this test does not check.
  Messages();
}

// A file about to be replaced: the wastebasket gets a copy, the file
// itself stays; a device has nothing to keep, and -w keeps nothing.
TEST_F(WastebasketTest, CopyOfAFileAboutToBeReplaced) {
  MakeFile("need.txt", "old list");
  SetMTime("need.txt", 1000000000);
  EXPECT_TRUE(CopyToWastebasket("need.txt"));
  EXPECT_EQ(ReadFile("need.txt"), "old list");
  EXPECT_EQ(ReadFile("waste/need.txt"), "old list");
  EXPECT_EQ(MTime("waste/need.txt"), 1000000000);
  // The same file again: need.txt is taken in the wastebasket, so the second copy gets need_1.txt
  // and the first stays.
  EXPECT_TRUE(CopyToWastebasket("need.txt"));
  EXPECT_EQ(ReadFile("waste/need_1.txt"), "old list");
  // The link leads to a device. True here means that nothing stands in the way of the replacement,
  // not that a copy was made; the same holds for a missing file and for a wastebasket that is
  // switched off.
  ASSERT_EQ(symlink("/dev/full", "device.txt"), 0);
  EXPECT_TRUE(CopyToWastebasket("device.txt"));
  EXPECT_TRUE(CopyToWastebasket("missing.txt"));
  EXPECT_FALSE(Exists("waste/device.txt"));
  EXPECT_FALSE(Exists("waste/missing.txt"));
  g_fileops.wastebasket.use = false;
  EXPECT_TRUE(CopyToWastebasket("need.txt"));
  // need_2.txt is the next free name, the one a further copy would have got.
  EXPECT_FALSE(Exists("waste/need_2.txt"));
  Messages();
}

TEST_F(WastebasketTest, AFileWhoseCopyFailsIsKept) {
  // The file name does not fit behind this wastebasket directory.
  std::string dir = Path(std::string(100, 'w') + "/" + std::string(100, 'v') + "/");
  // The directory must fit by itself, so that the failure comes from the 30 characters of the file
  // name. Two levels of 100 letters keep each single name within the usual limit of 255; only the
  // whole path is too long.
  ASSERT_LT(dir.size(), static_cast<size_t>(kPathSize));
  SetWastebasket(true, dir.c_str());
  MakeFile("a_rather_long_picture_name.jpg", "only copy");
  // The order of copy and deletion shows here: without a copy in the wastebasket the file is not
  // deleted.
  EXPECT_FALSE(DeleteToWastebasket("a_rather_long_picture_name.jpg"));
  EXPECT_EQ(ReadFile("a_rather_long_picture_name.jpg"), "only copy");
  // Kept in a variable because Messages() empties its text and the failure output needs it too.
  std::string messages = Messages();
  EXPECT_NE(messages.find("Warning: can't copy a_rather_long_picture_name.jpg to wastebasket\n"),
            std::string::npos)
      << messages;
  // The error then names the copy that failed, where the user must look.
  EXPECT_FALSE(DeleteBadFile("a_rather_long_picture_name.jpg"));
  messages = Messages();
  EXPECT_NE(messages.find("Error deleting a_rather_long_picture_name.jpg: no copy could be made "
                          "in the wastebasket as " +
                          dir + "a_rather_long_picture_name.jpg: File name too long\n"),
            std::string::npos)
      << messages;
  EXPECT_EQ(ReadFile("a_rather_long_picture_name.jpg"), "only copy");
  // A directory is not a file to put away.
  ASSERT_EQ(mkdir("folder", 0777), 0);
  // The directory is empty and could be removed, but it is refused and stays.
  EXPECT_FALSE(DeleteToWastebasket("folder"));
  EXPECT_TRUE(Exists("folder"));
}

TEST_F(WastebasketTest, AFullWastebasketKeepsTheFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
  MakeFile("big.jpg", std::string(200000, 'b'));
  // The mount needs an existing directory, so it is made by hand here and not on first use.
  ASSERT_EQ(mkdir("waste", 0777), 0);
  // As the tmpfs covers "waste", the deletion crosses file systems and has to copy 200,000 bytes
  // into 64 KB. The child's codes tell apart a deletion that claims success, a wrong error and a
  // partial copy left behind.
  int result = WithFullDisk("waste", [] {
    if (DeleteToWastebasket("big.jpg")) return 1;  // crosses to the tmpfs: a copy
    if (g_fileops.last_error != ENOSPC) return 2;
    if (!DirNames("waste").empty()) return 3;
    return 0;
  });
  if (result == -1) GTEST_SKIP() << "cannot mount a tmpfs here";
  EXPECT_EQ(result, 0);
  // This file lies outside the tmpfs, so the parent sees whatever the child did to it.
  EXPECT_EQ(ReadFile("big.jpg"), std::string(200000, 'b'));
}

// Counting the deletion is the caller's (the repair counts it).
TEST_F(WastebasketTest, DeleteBadFileReports) {
  MakeFile("bad.jpg", "broken");
  EXPECT_TRUE(DeleteBadFile("bad.jpg"));
  EXPECT_EQ(ReadFile("waste/bad.jpg"), "broken");
  // The deletion is announced before the wastebasket is made, which fixes the order of the two
  // lines.
  EXPECT_EQ(Messages(), "Deleting bad file bad.jpg\nMaking Directory " + Path("waste/") + "\n");
  // A file that cannot be deleted: its directory is read-only (for root a
  // read-only bind mount, since root ignores permission bits).
  g_fileops.wastebasket.use = false;
  ASSERT_EQ(mkdir("ro", 0777), 0);
  MakeFile("ro/bad.jpg", "broken");
  int result = -1;
  if (geteuid() == 0) {
    pid_t child = fork();
    if (child == 0) {
      // Making the bind mount read-only takes two calls, because the kernel ignores MS_RDONLY on
      // the call that creates it. Binding "ro" onto itself first turns it into a mount of its own,
      // so the remount affects this directory and not the whole file system.
      if (unshare(CLONE_NEWNS) != 0 ||
          mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount("ro", "ro", nullptr, MS_BIND, nullptr) != 0 ||
          mount("none", "ro", nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        _exit(99);
      bool ok = DeleteBadFile("ro/bad.jpg");
      // The refusal is the expected outcome, so it is the one that maps to 0.
      _exit(!ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    result = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
  } else {
    // Without write permission on the directory no name in it can be removed, although the file
    // itself is writable.
    ASSERT_EQ(chmod("ro", 0555), 0);
    result = !DeleteBadFile("ro/bad.jpg") ? 0 : 1;
    EXPECT_EQ(Messages(),
              "Deleting bad file ro/bad.jpg\nError deleting ro/bad.jpg: Permission denied\n");
  }
  if (result == 99) GTEST_SKIP() << "cannot make a read-only bind mount here";
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadFile("ro/bad.jpg"), "broken");
}

// Only the program's own temporary names of a process that is gone.
TEST_F(FileOpsTest, StaleTemporariesAreOursOfAProcessThatIsGone) {
  // A child that has ended and been waited for yields a process number no longer in use. The wait
  // is needed: until then the ended child still holds its number.
  pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  waitpid(child, nullptr, 0);
  std::string dead = std::to_string(child);
  std::string self = std::to_string(getpid());
  // Two forms count, and their parts do not mix: digits with ".part", or "l" and digits with
  // ".tmp". For a dead process 4321, ".mg-4321-12.part" is stale, but ".mg-4321-12.tmp" and
  // ".mg-4321-l12.part" are not. The name has to match from its first to its last character, and
  // process 1 stands for one that is running.
  struct {
    std::string name;
    bool stale;
  } cases[] = {
      {".mg-" + dead + "-12.part", true},
      {".mg-" + dead + "-l3.tmp", true},
      {".mg-" + self + "-12.part", false},  // this run's own
      {".mg-1-12.part", false},             // a process that runs
      {".mg-" + dead + "-12.tmp", false},
      {".mg-" + dead + "-l12.part", false},
      {".mg-" + dead + "-.part", false},
      {".mg--12.part", false},
      {".mg-" + dead + "-12.part.jpg", false},
      {"mg-" + dead + "-12.part", false},
      {"x.jpg", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsStaleTemporary(c.name.c_str()), c.stale) << c.name;
}

TEST_F(FileOpsTest, BackupNeverReplacesAnOldBackup) {
  // Nothing to back up is a success and makes no file.
  EXPECT_TRUE(BackupFile("missing.csv"));
  EXPECT_FALSE(Exists("missing.bak"));
  MakeFile("coll_125.csv", "new");
  // The backup replaces the extension: coll_125.csv goes to coll_125.bak.
  EXPECT_TRUE(BackupFile("coll_125.csv"));
  EXPECT_EQ(ReadFile("coll_125.bak"), "new");
  MakeFile("coll_125.csv", "newer");
  // The caller learns that there is no backup of the newer content; the old one is worth more than
  // a fresh one.
  EXPECT_FALSE(BackupFile("coll_125.csv"));
  EXPECT_EQ(ReadFile("coll_125.bak"), "new");
}

TEST_F(FileOpsTest, SetFileTimeFromStampOrNow) {
  MakeFile("pic.jpg", "x");
  FileStamp stamp = StampFromTime(1000000000);
  ASSERT_TRUE(SetFileTime("pic.jpg", &stamp));
  // Compared with the time converted back from the stamp and not with the number above, so that
  // any rounding by the stamp applies to both sides.
  EXPECT_EQ(MTime("pic.jpg"), TimeFromStamp(stamp));
  time_t before = time(nullptr);
  ASSERT_TRUE(SetFileTime("pic.jpg", nullptr));
  // A null stamp means the current time. The clock may tick between the two calls, hence "not
  // before" instead of "equal".
  EXPECT_GE(MTime("pic.jpg"), before);
  EXPECT_FALSE(SetFileTime("missing", nullptr));
  EXPECT_EQ(g_fileops.last_error, ENOENT);
}

}  // namespace

// --- output files ----------------------------------------------------------

class OutputFileTest : public FileOpsTest {
 protected:
  // A test that an ASSERT ends early can leave an output file open. It is discarded first, before
  // the base class tears down.
  void TearDown() override {
    DiscardOutputFiles();
    FileOpsTest::TearDown();
  }
  // Files of this process end after 8 KB with EFBIG.
  static void LimitFileSize() {
    // Ignoring SIGXFSZ turns the overrun into a failed write instead of the end of the process.
    // The lowered hard limit stays with the process, so call this in a child only.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {8192, 8192};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // The permission bits with set-id and sticky bits but without the file type, or -1 for a missing
  // file.
  static int Mode(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  }
};
using OutputFileDeathTest = OutputFileTest;

TEST_F(OutputFileTest, TheOldFileStaysUntilTheCloseRenamesTheNewOneInPlace) {
  MakeFile("have.txt", "old list\n");
  ASSERT_EQ(chmod("have.txt", 0640), 0);
  FILE* out = OpenOutputFile("have.txt", "writing");
  ASSERT_NE(out, nullptr);
  fputs("new list\n", out);
  // Pushes the new bytes out of the stream, so the check below shows that they go to another file
  // and are not just waiting in the buffer.
  fflush(out);
  EXPECT_EQ(ReadFile("have.txt"), "old list\n");
  std::string names = DirNames(dir_);
  // The temporary lies in the same directory as its target, where a rename does not cross file
  // systems.
  EXPECT_NE(names.find(".mg-"), std::string::npos) << names;
  CloseOutputFile(out);
  EXPECT_EQ(ReadFile("have.txt"), "new list\n");
  // The new file takes over the mode of the old one; otherwise each rewrite would reset the user's
  // permissions.
  EXPECT_EQ(Mode("have.txt"), 0640);
  EXPECT_EQ(DirNames(dir_), "have.txt");

  // A large file goes through the stream's buffer in several writes.
  std::string big(300000, 'x');
  out = OpenOutputFile("big.txt", "writing");
  fwrite(big.data(), 1, big.size(), out);
  CloseOutputFile(out);
  EXPECT_EQ(ReadFile("big.txt"), big);
  EXPECT_EQ(Messages(), "");
}

TEST_F(OutputFileTest, ALinkKeepsPointingAtTheReplacedFile) {
  ASSERT_EQ(mkdir("elsewhere", 0777), 0);
  MakeFile("elsewhere/list.txt", "old\n");
  ASSERT_EQ(symlink("elsewhere/list.txt", "list.txt"), 0);
  FILE* out = OpenOutputFile("list.txt", "writing");
  fputs("new\n", out);
  CloseOutputFile(out);
  struct stat st;
  // lstat looks at the link itself. A rename onto list.txt would have put a plain file in its
  // place and left the old text in elsewhere/list.txt.
  ASSERT_EQ(lstat("list.txt", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFile("elsewhere/list.txt"), "new\n");
  EXPECT_EQ(DirNames("elsewhere"), "list.txt");
}

// A killed run leaves its temporaries where output files go: the first
// output file of a run in a directory removes them through the wastebasket,
// whatever name the directory is reached by; other names, a running
// process's, this run's own and a directory stay.
TEST_F(OutputFileTest, TheFirstOutputFileInADirectoryRemovesStaleTemporaries) {
  pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  waitpid(child, nullptr, 0);
  std::string stale = ".mg-" + std::to_string(child) + "-5.part";
  std::string own = ".mg-" + std::to_string(getpid()) + "-77.part";
  MakeFile(stale, "partial");
  MakeFile(own, "ours");
  MakeFile(".mg-1-3.part", "live");
  // The leading "x" makes this a foreign name, although the rest of it matches.
  MakeFile("x" + stale, "foreign");
  MakeFile("out/.mg-" + std::to_string(child) + "-l2.tmp", "partial");
  // Relies on MakeFile above having made "out". This is a directory with the name of a stale file,
  // which must not be removed as one.
  ASSERT_EQ(mkdir(("out/" + stale).c_str(), 0777), 0);

  // Opening the file triggers the search, in its own directory only: the leftovers below "out" are
  // untouched until an output file is opened there.
  CloseOutputFile(OpenOutputFile("have.txt", "writing"));
  EXPECT_EQ(Messages(), "Removing " + stale +
                            ", left behind by an interrupted run\n"
                            "Making Directory MarigoldWaste/\n");
  EXPECT_EQ(ReadFile("MarigoldWaste/" + stale), "partial");
  EXPECT_FALSE(Exists(stale));
  for (const std::string& name : {own, std::string(".mg-1-3.part"), "x" + stale, "out/" + stale})
    EXPECT_TRUE(Exists(name)) << name;

  // Once per directory: a later file there does not look again.
  MakeFile(stale, "partial");
  // "./summary.txt" spells the directory differently. It must be recognized as the one already
  // searched, so the new leftover stays and nothing is printed.
  CloseOutputFile(OpenOutputFile("./summary.txt", "writing"));
  EXPECT_EQ(Messages(), "");
  EXPECT_TRUE(Exists(stale));

  // A symbolic link a killed run was making, dangling or not, simply goes.
  std::string link = "out/.mg-" + std::to_string(child) + "-l3.tmp";
  ASSERT_EQ(symlink("../have.txt", link.c_str()), 0);
  std::string dangling = "out/.mg-" + std::to_string(child) + "-l4.tmp";
  ASSERT_EQ(symlink("gone.jpg", dangling.c_str()), 0);
  // The first output file in "out", reached by an absolute path, so the messages name the
  // leftovers by that path as well.
  CloseOutputFile(OpenOutputFile(Path("out/list.txt").c_str(), "writing"));
  std::string removed = Messages();
  for (const std::string& name : {std::string("-l2.tmp"), std::string("-l3.tmp"),
                                  std::string("-l4.tmp")})
    EXPECT_NE(removed.find(Path("out/.mg-" + std::to_string(child) + name) +
                           ", left behind by an interrupted run\n"),
              std::string::npos)
        << removed;
  EXPECT_EQ(DirNames("out"), stale + " list.txt");
  // The link pointed at this file; removing the link must not touch it.
  EXPECT_TRUE(Exists("have.txt"));
}

// A killed run's temporary directories go with the first output file or
// temporary directory of a later run there: ours of a process that is gone,
// holding only what we put there, links removed and never followed.
TEST_F(OutputFileTest, StaleTemporaryDirectoriesGoWhenTheyHoldOnlyOurs) {
  // Two forms of directory names are used: six characters after the process number for one,
  // "links-" and six characters for the other.
  std::string dead = std::to_string(GoneProcess());
  std::string beside = ".mg-" + dead + "-Ab12Cd";
  std::string links = ".mg-" + dead + "-links-Zz0099";
  MakeFile("keep/pic.jpg", "picture");
  MakeFile(beside + "/requests.zip", "half");
  MakeFile(beside + "/zi8ZxQ2a", "half");
  ASSERT_EQ(symlink(Path("keep/pic.jpg").c_str(), (beside + "/pic.jpg").c_str()), 0);
  ASSERT_EQ(mkdir(links.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((links + "/set1").c_str(), 0700), 0);
  ASSERT_EQ(symlink(Path("keep/pic.jpg").c_str(), (links + "/set1/pic.jpg").c_str()), 0);
  // A link to a whole directory. Clearing must remove the link and not walk through it into
  // "keep".
  ASSERT_EQ(symlink(Path("keep").c_str(), (links + "/dir").c_str()), 0);
  // Left whole: something else inside, or not a killed run's of ours.
  const std::string kept[] = {
      ".mg-" + dead + "-Ef34Gh/sub/x",           // a sub-directory beside a zip
      ".mg-" + dead + "-links-Qq1111/file",      // a file among links
      ".mg-1-Ab12Cd/requests.zip",               // a process that runs
      ".mg-" + std::to_string(getpid()) + "-Ab12Cd/requests.zip",  // this run's
      ".mg-" + dead + "-Ab12C/requests.zip",     // not our name
      ".mg-" + dead + "-Kk5555",                 // a file of such a name
  };
  for (const std::string& name : kept) MakeFile(name, "x");

  CloseOutputFile(OpenOutputFile("have.txt", "writing"));
  // The order in which a directory lists its entries is not fixed, so the lines are sorted before
  // the comparison. OutputLines joins them with spaces.
  EXPECT_EQ(OutputLines("printf '%s' '" + Messages() + "' | sort"),
            "Removing " + beside + ", left behind by an interrupted run Removing " + links +
                ", left behind by an interrupted run");
  EXPECT_FALSE(Exists(beside));
  EXPECT_FALSE(Exists(links));
  EXPECT_EQ(ReadFile("keep/pic.jpg"), "picture");
  // Reading the content back, and not only testing for the name, shows that the directories were
  // left whole.
  for (const std::string& name : kept) EXPECT_EQ(ReadFile(name), "x") << name;

  // Where a zip is made the directory is cleared first.
  std::string zips_links = "zips/.mg-" + dead + "-links-Yy7777";
  // The link text is resolved from the directory the link lies in, two levels down, hence
  // "../../keep".
  ASSERT_EQ(system(("mkdir -p " + zips_links + " && ln -s ../../keep/pic.jpg " + zips_links +
                    "/a.jpg").c_str()),
            0);
  char made[kPathSize];
  ASSERT_TRUE(MakeTemporaryDirectoryBeside("zips/requests.zip", made, sizeof made));
  EXPECT_EQ(Messages(), "Removing " + zips_links + ", left behind by an interrupted run\n");
  // The old directory is gone and only the new one is left. substr(5) drops "zips/", since
  // DirNames gives bare names.
  EXPECT_EQ(DirNames("zips"), std::string(made).substr(5));
}

TEST_F(OutputFileTest, AppendingStartsFromTheOldBytes) {
  MakeFile("log.txt", "first\n");
  FILE* out = OpenAppendedOutputFile("log.txt", "writing");
  fputs("second\n", out);
  // The old bytes were copied to the temporary and the line is added there, so the file itself
  // does not change before the close.
  EXPECT_EQ(ReadFile("log.txt"), "first\n");
  CloseOutputFile(out);
  EXPECT_EQ(ReadFile("log.txt"), "first\nsecond\n");
  // Without an old file, appending starts from nothing and is no error.
  out = OpenAppendedOutputFile("fresh.txt", "writing");
  fputs("only\n", out);
  CloseOutputFile(out);
  EXPECT_EQ(ReadFile("fresh.txt"), "only\n");
}

TEST_F(OutputFileDeathTest, AFileThatCannotBeOpenedEndsTheRun) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        OpenOutputFile("missing/out.txt", "writing");
      },
      testing::ExitedWithCode(1),
      "ERROR: Can't open missing/out.txt for writing: No such file or directory");
  // Opening for appending must refuse a directory at the start, before any output is written.
  ASSERT_EQ(mkdir("taken", 0777), 0);
  EXPECT_EXIT(
      {
        dup2(2, 1);
        OpenAppendedOutputFile("taken", "writing");
      },
      testing::ExitedWithCode(1), "ERROR: Can't open taken for writing: Is a directory");
  // The variant that returns null instead of ending the run; the caller finds the reason in
  // SystemErrorText().
  EXPECT_EQ(TryOpenOutputFile("missing/out.txt"), nullptr);
  EXPECT_STREQ(SystemErrorText(), "No such file or directory");
  EXPECT_EQ(DirNames(dir_), "taken");
}

// Each way a write can fail ends the run naming the file, keeps the old
// file as it was and leaves no temporary behind.
TEST_F(OutputFileDeathTest, AFailedWriteEndsTheRunAndKeepsTheOldFile) {
  MakeFile("have.txt", "old list\n");
  // A full disk for one file: the path names /dev/full.
  ASSERT_EQ(symlink("/dev/full", "full.txt"), 0);
  // Five bytes stay in the stream's buffer, so fputs succeeds and the full device is noticed only
  // when the close writes them out. The exit(0) is reached only if the close misses the error, and
  // then the test fails on the exit code.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        FILE* out = OpenOutputFile("full.txt", "writing");
        fputs("lost\n", out);
        CloseOutputFile(out);
        exit(0);
      },
      testing::ExitedWithCode(1), "ERROR: Can't write full.txt: No space left on device");
  // A file size limit cuts the file short after 8 KB (EFBIG).
  EXPECT_EXIT(
      {
        dup2(2, 1);
        LimitFileSize();
        FILE* out = OpenOutputFile("have.txt", "writing");
        for (int i = 0; i < 2000; i++) fputs("a line of the new list\n", out);
        CloseOutputFile(out);
        exit(0);
      },
      testing::ExitedWithCode(1), "ERROR: Can't write have.txt: File too large");
  // The same limit for a file that gets appended to.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        LimitFileSize();
        FILE* out = OpenAppendedOutputFile("have.txt", "writing");
        for (int i = 0; i < 2000; i++) fputs("a line of the new list\n", out);
        CloseOutputFile(out);
        exit(0);
      },
      testing::ExitedWithCode(1), "ERROR: Can't write have.txt: File too large");
  // Both limited runs wrote 2,000 lines of 23 bytes, 46,000 bytes against a limit of 8,192.
  // Neither the new list nor the appended one may have reached the old file.
  EXPECT_EQ(ReadFile("have.txt"), "old list\n");
  EXPECT_EQ(DirNames(dir_), "full.txt have.txt");
}

TEST_F(OutputFileTest, AFullDiskKeepsTheOldFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
  ASSERT_EQ(mkdir("full", 0777), 0);
  // Two processes deep: the outer child holds the mount, the inner one is ended by the failed
  // write. The outer child survives to check what is left on the tmpfs, which the test process
  // cannot see.
  int result = WithFullDisk("full", [] {
    MakeFile("full/summary.txt", "old summary\n");
    pid_t child = fork();
    if (child == 0) {
      // The error message is expected, so the inner child's stdout goes to /dev/null.
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      FILE* out = OpenOutputFile("full/summary.txt", "writing");
      // 10,000 lines of 26 bytes are 260,000 bytes, far more than the 64 KB of the disk.
      for (int i = 0; i < 10000; i++) fputs("a line of the new summary\n", out);
      CloseOutputFile(out);
      _exit(0);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 2;
    // Only exit code 1 is right: 0 would mean that the close took the cut-off file for complete.
    if (WEXITSTATUS(status) != 1) return 3;
    if (ReadFile("full/summary.txt") != "old summary\n") return 4;
    return DirNames("full") == "summary.txt" ? 0 : 5;
  });
  if (result == -1) GTEST_SKIP() << "cannot mount a tmpfs here";
  EXPECT_EQ(result, 0);
}

TEST_F(OutputFileDeathTest, TheProgramsEndRemovesUnfinishedTemporaries) {
  MakeFile("report.txt", "old report\n");
  // The output file is still open when FatalError ends the run. Its temporary has to be removed on
  // the way out, and the half report must not be renamed over the old one, since only a close may
  // do that.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        FILE* out = OpenOutputFile("report.txt", "writing");
        fputs("half a report", out);
        FatalError("Out of memory");
      },
      testing::ExitedWithCode(1), "ERROR: Out of memory");
  EXPECT_EQ(ReadFile("report.txt"), "old report\n");
  EXPECT_EQ(DirNames(dir_), "report.txt");
}
