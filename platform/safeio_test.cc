/*
 * Checks the source reading, target writing, file identity and checksum functions against real
 * files in a temporary directory. Most tests build a file with known bytes, run one operation
 * through an open source, then read the directory back and compare content, times, names and
 * logged messages. Opened sources share process-wide state with the writer, so a test closes its
 * source once its bytes are no longer needed. Failures are provoked with missing paths and a
 * file-size limit.
 */
#include "platform/safeio.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>

#include "tests/unit/test_support.h"

namespace {

using SafeIoTest = TempDirTest;

// The i / 251 term keeps the pattern from repeating every 256 bytes, so a misplaced block shows:
// byte 0 is 0, byte 256 is 1792 + 1, which wraps to 1.
std::string Bytes(size_t n) {
  std::string text(n, '\0');
  for (size_t i = 0; i < n; i++) text[i] = static_cast<char>(i * 7 + i / 251);
  return text;
}

time_t ModificationTime(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
}

TEST_F(SafeIoTest, SourceFileIsReadWholeAndNeverChanged) {
  std::string bytes = Bytes(100000);
  MakeFile(Path("src.jpg"), bytes);
  SourceFile file;
  ASSERT_EQ(OpenSourceFile(Path("src.jpg").c_str(), &file), 100000u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(file.data), file.size), bytes);
  // Flips the first and last byte in memory only; if data were a shared mapping of the file, the
  // final ReadFile would see it.
  file.data[0] ^= 0xFF;
  file.data[99999] ^= 0xFF;
  CloseSourceFile(&file);
  // The first close set fd to -1 and slot to 0, so this one finds nothing to release.
  CloseSourceFile(&file);  // harmless twice
  EXPECT_EQ(ReadFile(Path("src.jpg")), bytes);

  MakeFile(Path("empty.jpg"), "");
  EXPECT_EQ(OpenSourceFile(Path("empty.jpg").c_str(), &file), 0u);
  EXPECT_EQ(file.fd, -1);
  EXPECT_EQ(Messages(), "");  // an empty file is no failure
  EXPECT_EQ(OpenSourceFile(Path("none.jpg").c_str(), &file), 0u);
  EXPECT_EQ(Messages(), "Can't open file '" + Path("none.jpg") +
                            "' for reading.\nNo such file or directory\n");
}

TEST_F(SafeIoTest, WritesFromTheSourceOrFromMemory) {
  std::string bytes = Bytes(300000);
  MakeFile(Path("src.jpg"), bytes);
  SourceFile file;
  ASSERT_GT(OpenSourceFile(Path("src.jpg").c_str(), &file), 0u);
  FileStamp stamp = StampFromTime(1600000000);
  // The whole file (cloned where the file system can), or part of it.
  ASSERT_TRUE(WriteFileSafely(Path("whole.jpg").c_str(), &file, file.data, file.size, &stamp));
  EXPECT_EQ(ReadFile(Path("whole.jpg")), bytes);
  // 200000 is less than file.size, so no clone is tried: it would bring all 300000 bytes.
  ASSERT_TRUE(WriteFileSafely(Path("copy.jpg").c_str(), &file, file.data, 200000, &stamp));
  EXPECT_EQ(ReadFile(Path("copy.jpg")), bytes.substr(0, 200000));
  EXPECT_EQ(ModificationTime(Path("copy.jpg")), TimeFromStamp(stamp));
  // Changed bytes come from memory, replacing an old file.
  file.data[5] = 'X';
  // The source must be null here. With &file and the full count, a clone could be made from the
  // disk file, which still has the old byte 5.
  ASSERT_TRUE(WriteFileSafely(Path("copy.jpg").c_str(), nullptr, file.data, file.size, nullptr));
  std::string changed = bytes;
  changed[5] = 'X';
  EXPECT_EQ(ReadFile(Path("copy.jpg")), changed);
  // copy.jpg carried the 1600000000 stamp before, so a kept old time fails this; 100 seconds leave
  // room for a slow run.
  EXPECT_GT(ModificationTime(Path("copy.jpg")), time(nullptr) - 100);
  CloseSourceFile(&file);
  EXPECT_EQ(DirNames(dir_), "copy.jpg src.jpg whole.jpg");  // no temporary left
  EXPECT_EQ(FileSizeAt(Path("copy.jpg").c_str()), 300000);
  EXPECT_EQ(FileSizeAt(Path("none.jpg").c_str()), -1);
  EXPECT_TRUE(SyncWrittenFileSystems());
  EXPECT_TRUE(SyncWrittenFileSystems());  // nothing new to flush
}

TEST_F(SafeIoTest, FailedWriteLeavesNothingBehind) {
  std::string bytes = Bytes(50000);
  EXPECT_FALSE(WriteFileSafely(Path("no/dir/x.jpg").c_str(), nullptr,
                               reinterpret_cast<const unsigned char*>(bytes.data()), 50000,
                               nullptr));
  EXPECT_EQ(Messages(), "Can't create file '" + Path("no/dir/x.jpg") +
                            "'\nNo such file or directory\n");
  MakeFile(Path("src.jpg"), bytes);
  // The old content shows whether a failed write touched the target. The block below runs in a
  // child process, so its limit does not reach other tests, and ignoring SIGXFSZ turns the
  // oversized write into an error instead of a fatal signal.
  MakeFile(Path("x.jpg"), "old");
  // A file-size limit fails the write partway, as a full disk does.
  EXPECT_EXIT(
      {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = 8192;
        setrlimit(RLIMIT_FSIZE, &limit);
        SourceFile file;
        OpenSourceFile(Path("src.jpg").c_str(), &file);
        bool from_source = WriteFileSafely(Path("x.jpg").c_str(), &file, file.data, 50000, nullptr);
        bool from_memory = WriteFileSafely(Path("x.jpg").c_str(), nullptr, file.data, 50000, nullptr);
        exit(from_source || from_memory ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadFile(Path("x.jpg")), "old");
  EXPECT_EQ(DirNames(dir_), "src.jpg x.jpg");
}

TEST_F(SafeIoTest, FileIdentity) {
  MakeFile(Path("a.jpg"), "a");
  ASSERT_EQ(symlink(Path("a.jpg").c_str(), Path("link.jpg").c_str()), 0);
  EXPECT_TRUE(SameFile(Path("a.jpg").c_str(), Path("link.jpg").c_str()));
  EXPECT_TRUE(SameFile(Path("a.jpg").c_str(), (dir_ + "/./a.jpg").c_str()));
  // Same content as a.jpg but another inode: identity is never judged by bytes.
  MakeFile(Path("b.jpg"), "a");
  EXPECT_FALSE(SameFile(Path("a.jpg").c_str(), Path("b.jpg").c_str()));
  EXPECT_FALSE(SameFile(Path("a.jpg").c_str(), Path("none.jpg").c_str()));
  EXPECT_TRUE(IsRegularFile(Path("a.jpg").c_str()));
  // False although the link leads to a regular file, because the check uses lstat.
  EXPECT_FALSE(IsRegularFile(Path("link.jpg").c_str()));
  EXPECT_FALSE(IsRegularFile(dir_.c_str()));
}

// A source is deleted only while its path names the file as it was read:
// every way of putting something else there is seen.
TEST_F(SafeIoTest, StillSameFileSeesEveryChange) {
  struct Case {
    const char* what;
    void (*change)(const std::string& path, const std::string& other);
    bool same;
  };
  const Case cases[] = {
      {"nothing", [](const std::string&, const std::string&) {}, true},
      {"a file renamed onto it",
       [](const std::string& p, const std::string& o) { rename(o.c_str(), p.c_str()); }, false},
      {"rewritten in place, same size",
       [](const std::string& p, const std::string&) {
         // Sets the write time explicitly, after the rewrite: size stays 6 and a quick rewrite
         // could land on the same clock tick, leaving nothing to tell the two apart.
         struct timespec later[2] = {{0, UTIME_OMIT}, {1700000000, 5}};
         MakeFile(p, "pictur");
         utimensat(AT_FDCWD, p.c_str(), later, 0);
       },
       false},
      {"grown",
       [](const std::string& p, const std::string&) {
         FILE* f = fopen(p.c_str(), "a");
         fputc('x', f);
         fclose(f);
       },
       false},
      {"deleted", [](const std::string& p, const std::string&) { unlink(p.c_str()); }, false},
  };
  for (const Case& c : cases) {
    std::string path = Path("Château 01.jpg");
    MakeFile(path, "pictur");
    // Made anew for each case, since the rename case uses it up.
    MakeFile(Path("other.jpg"), "pictur");
    SourceFile file;
    ASSERT_GT(OpenSourceFile(path.c_str(), &file), 0u);
    FileIdentity read_as = IdentityOfFile(file.fd, path.c_str());
    CloseSourceFile(&file);
    ASSERT_TRUE(read_as.known);
    EXPECT_EQ(IdentityOfFile(-1, path.c_str()).inode, read_as.inode) << c.what;
    c.change(path, Path("other.jpg"));
    EXPECT_EQ(StillSameFile(path.c_str(), read_as), c.same) << c.what;
    // Fails harmlessly after the "deleted" case.
    unlink(path.c_str());
  }
  // other.jpg still exists here, so the false comes from known being unset.
  EXPECT_FALSE(StillSameFile(Path("other.jpg").c_str(), FileIdentity{}));  // never read
}

// Depends on byte order and can be continued across blocks: bytes 1, 2 give 33, while 2, 1 give
// 63.
uint32_t ByteSum(uint32_t sum, const void* bytes, size_t length) {
  for (size_t i = 0; i < length; i++) sum = sum * 31 + static_cast<const unsigned char*>(bytes)[i];
  return sum;
}

TEST_F(SafeIoTest, ChecksumFileLeavesTheSharedBufferAlone) {
  std::string bytes = Bytes(200000);  // more than one block
  MakeFile(Path("a.jpg"), bytes);
  SourceFile file;
  ASSERT_GT(OpenSourceFile(Path("a.jpg").c_str(), &file), 0u);
  unsigned char* data = file.data;
  uint32_t sum = 0;
  ASSERT_TRUE(ChecksumFile(Path("a.jpg").c_str(), ByteSum, &sum));
  EXPECT_EQ(sum, ByteSum(0, bytes.data(), bytes.size()));
  // A regrown buffer could move the pointer, a reused one would change the bytes; both are
  // checked.
  EXPECT_EQ(file.data, data);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(file.data), file.size), bytes);
  CloseSourceFile(&file);
  EXPECT_FALSE(ChecksumFile(Path("none.jpg").c_str(), ByteSum, &sum));
  EXPECT_EQ(Messages(), "Can't open file '" + Path("none.jpg") +
                            "' for reading.\nNo such file or directory\n");
}

}  // namespace
