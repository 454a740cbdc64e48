#include "platform/commit.h"

#include <errno.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/fileops.h"
#include "platform/safeio.h"
#include "tests/unit/test_support.h"

namespace {

using CommitTest = TempDirTest;

// Begins |target|, writes |bytes| and commits; the step the commit ended in.
CommitStep Write(const std::string& target, TemporaryKind kind, const std::string& bytes,
                 CommitName name, CommitFlush flush) {
  PendingFile file;
  if (!BeginFile(target.c_str(), kind, &file)) return kCommitName;
  if (write(file.fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    return kCommitFlush;
  return CommitFile(&file, name, flush);
}

// Both kinds of temporary, both ways of naming, both flushes: the name
// holds the old file or the whole new one, and nothing else is left.
TEST_F(CommitTest, ReplaceAndNeverReplace) {
  for (TemporaryKind kind : {kNamedTemporary, kUnnamedIfPossible}) {
    for (CommitFlush flush : {kFlushNow, kFlushInBatch}) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << " flush " << flush);
      MakeFile(Path("list.txt"), "old");
      EXPECT_EQ(Write(Path("list.txt"), kind, "new", kNeverReplace, flush), kCommitName);
      EXPECT_EQ(g_fileops.last_error, EEXIST);
      EXPECT_EQ(ReadFile(Path("list.txt")), "old");
      EXPECT_EQ(DirNames(dir_), "list.txt");
      EXPECT_EQ(Write(Path("list.txt"), kind, "new", kReplace, flush), kCommitDone);
      EXPECT_EQ(ReadFile(Path("list.txt")), "new");
      EXPECT_EQ(Write(Path("fresh.txt"), kind, "x", kNeverReplace, flush), kCommitDone);
      EXPECT_EQ(ReadFile(Path("fresh.txt")), "x");
      EXPECT_EQ(DirNames(dir_), "fresh.txt list.txt");
      ASSERT_EQ(unlink(Path("fresh.txt").c_str()), 0);
    }
  }
  EXPECT_TRUE(SyncWrittenFileSystems());
}

// Until the commit the target's name is untouched: a named temporary of
// the program's pattern stands beside it, an unnamed one not at all; an
// abandoned file leaves nothing.
TEST_F(CommitTest, TheTemporaryStandsBesideTheTarget) {
  MakeFile(Path("have.txt"), "old");
  PendingFile file;
  ASSERT_TRUE(BeginFile(Path("have.txt").c_str(), kNamedTemporary, &file));
  EXPECT_FALSE(file.unnamed);
  std::string names = DirNames(dir_);
  EXPECT_EQ(names.rfind(".mg-" + std::to_string(getpid()) + "-", 0), 0u) << names;
  EXPECT_NE(names.find(".part have.txt"), std::string::npos) << names;
  AbandonFile(&file);
  AbandonFile(&file);  // harmless twice
  EXPECT_EQ(DirNames(dir_), "have.txt");
  ASSERT_TRUE(BeginFile(Path("have.txt").c_str(), kUnnamedIfPossible, &file));
  if (file.unnamed) {
    EXPECT_EQ(DirNames(dir_), "have.txt");
  }
  AbandonFile(&file);
  EXPECT_EQ(DirNames(dir_), "have.txt");
  EXPECT_EQ(ReadFile(Path("have.txt")), "old");
  // A directory that does not exist: nothing to begin.
  EXPECT_FALSE(BeginFile(Path("none/have.txt").c_str(), kNamedTemporary, &file));
  EXPECT_EQ(file.fd, -1);
}

// Without /proc an unnamed file cannot be named: its bytes and time go to
// a named temporary, and later files get named temporaries at once.  (In
// a child with a mount namespace of its own, a tmpfs over /proc.)
TEST_F(CommitTest, AnUnnamedFileThatCannotBeNamedGoesThroughANamedTemporary) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace";
  pid_t child = fork();
  if (child == 0) {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", "/proc", "tmpfs", 0, nullptr) != 0)
      _exit(99);
    PendingFile file;
    if (!BeginFile(Path("a.jpg").c_str(), kUnnamedIfPossible, &file)) _exit(1);
    if (!file.unnamed) _exit(98);  // no O_TMPFILE here: nothing to show
    if (write(file.fd, "abc", 3) != 3) _exit(2);
    struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    futimens(file.fd, times);
    if (CommitFile(&file, kReplace, kFlushNow) != kCommitDone) _exit(3);
    if (ReadFile(Path("a.jpg")) != "abc") _exit(4);
    struct stat st;
    if (stat(Path("a.jpg").c_str(), &st) != 0 || st.st_mtime != 1000000000) _exit(5);
    if (DirNames(dir_) != "a.jpg") _exit(6);
    if (!BeginFile(Path("b.jpg").c_str(), kUnnamedIfPossible, &file) || file.unnamed) _exit(7);
    AbandonFile(&file);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  int result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (result == 99 || result == 98) GTEST_SKIP() << "cannot hide /proc or no O_TMPFILE here";
  EXPECT_EQ(result, 0);
}

// Links are committed like files: under a temporary beside the target,
// then one rename; never replacing with kNeverReplace; a failure leaves
// nothing behind and keeps the error.
TEST_F(CommitTest, LinksAreCommittedLikeFiles) {
  MakeFile(Path("pic.jpg"), "picture");
  MakeFile(Path("old.jpg"), "old");
  struct stat a, b;
  for (CommitFlush flush : {kFlushNow, kFlushInBatch}) {
    SCOPED_TRACE(testing::Message() << "flush " << flush);
    ASSERT_TRUE(CommitLink(kHardLink, Path("pic.jpg").c_str(), Path("hard.jpg").c_str(),
                           kNeverReplace, flush, nullptr));
    ASSERT_EQ(stat(Path("pic.jpg").c_str(), &a), 0);
    ASSERT_EQ(stat(Path("hard.jpg").c_str(), &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);
    EXPECT_FALSE(CommitLink(kHardLink, Path("pic.jpg").c_str(), Path("old.jpg").c_str(),
                            kNeverReplace, flush, nullptr));
    EXPECT_EQ(g_fileops.last_error, EEXIST);
    EXPECT_EQ(ReadFile(Path("old.jpg")), "old");
    ASSERT_TRUE(CommitLink(kSymbolicLink, "pic.jpg", Path("old.jpg").c_str(), kReplace, flush,
                           nullptr));
    char text[64] = {};
    ASSERT_GT(readlink(Path("old.jpg").c_str(), text, sizeof text - 1), 0);
    EXPECT_STREQ(text, "pic.jpg");
    EXPECT_EQ(ReadFile(Path("old.jpg")), "picture");
    EXPECT_FALSE(CommitLink(kHardLink, Path("gone.jpg").c_str(), Path("new.jpg").c_str(), kReplace,
                            flush, nullptr));
    EXPECT_EQ(g_fileops.last_error, ENOENT);
    EXPECT_EQ(DirNames(dir_), "hard.jpg old.jpg pic.jpg");
    ASSERT_EQ(unlink(Path("hard.jpg").c_str()), 0);
    ASSERT_EQ(unlink(Path("old.jpg").c_str()), 0);  // the link, not its file
    MakeFile(Path("old.jpg"), "old");
  }
  // A clone: where the file system cannot share blocks, the error says so
  // and nothing is left; where it can, the bytes are the picture's.
  if (CommitLink(kCloneLink, Path("pic.jpg").c_str(), Path("clone.jpg").c_str(), kNeverReplace,
                 kFlushNow, nullptr)) {
    EXPECT_EQ(ReadFile(Path("clone.jpg")), "picture");
  } else {
    EXPECT_TRUE(g_fileops.last_error == EOPNOTSUPP || g_fileops.last_error == EINVAL ||
                g_fileops.last_error == ENOTTY || g_fileops.last_error == EXDEV)
        << g_fileops.last_error;
    EXPECT_EQ(DirNames(dir_), "old.jpg pic.jpg");
  }
  EXPECT_TRUE(SyncWrittenFileSystems());
}

}  // namespace
