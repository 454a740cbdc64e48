#include "platform/readahead.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/internal.h"
#include "platform/safeio.h"
#include "tests/unit/test_support.h"

namespace {

// A checksum that sees every byte in order: a plain continued sum would
// not notice bytes in the wrong place.
uint32_t TestSum(uint32_t sum, const void* bytes, size_t length) {
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < length; i++) sum = sum * 31 + p[i] + 1;
  return sum;
}

std::string Bytes(size_t n, unsigned seed) {
  std::string text(n, '\0');
  for (size_t i = 0; i < n; i++) text[i] = static_cast<char>(i * seed + i / 251);
  return text;
}

int OpenDescriptors() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (dir && readdir(dir)) count++;
  if (dir) closedir(dir);
  return count;
}

class ReadAheadTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    setenv("MARIGOLD_READERS", "3", 1);
    EnableReadAhead(TestSum);
  }
  void TearDown() override {
    CancelReadAhead();
    unsetenv("MARIGOLD_READERS");
    TempDirTest::TearDown();
  }
  void Request(const std::string& name, uint32_t size) {
    ASSERT_TRUE(ReadAheadHasRoom(size));
    RequestReadAhead(Path(name).c_str(), size);
  }
  // What OpenSourceFile gives for |name|, and the messages of the read.
  std::string Read(const std::string& name, bool* from_readers = nullptr) {
    SourceFile file;
    uint32_t got = OpenSourceFile(Path(name).c_str(), &file);
    std::string bytes(reinterpret_cast<char*>(file.data), got);
    if (got) {
      EXPECT_GE(file.fd, 0);
      EXPECT_EQ(got, file.size);
      EXPECT_EQ(memcmp(file.data + got, "\n\n\n", 4), 0);
      if (file.sum_known) {
        EXPECT_EQ(file.sum, TestSum(0, file.data, got)) << name;
      }
    }
    if (from_readers) *from_readers = file.slot > 0;
    CloseSourceFile(&file);
    return bytes;
  }
};

TEST_F(ReadAheadTest, ResultsComeInListingOrderWithTheirChecksum) {
  EXPECT_EQ(ReadAheadReaders(), 3);
  int descriptors = OpenDescriptors();
  std::vector<std::string> contents;
  for (int i = 0; i < 8; i++) {
    contents.push_back(Bytes(1000 + i * 70000, i + 3));  // up to 2 blocks
    MakeFile(Path("f" + std::to_string(i)), contents.back());
    Request("f" + std::to_string(i), static_cast<uint32_t>(contents.back().size()));
  }
  EXPECT_FALSE(ReadAheadHasRoom(10));  // every buffer in use
  EXPECT_FALSE(ReadAheadWantsMore());
  WaitForReadAhead();
  for (int i = 0; i < 8; i++) {
    bool from_readers = false;
    EXPECT_EQ(Read("f" + std::to_string(i), &from_readers), contents[i]) << i;
    EXPECT_TRUE(from_readers) << i;
  }
  EXPECT_EQ(Messages(), "");
  EXPECT_TRUE(ReadAheadHasRoom(10));
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

// A read that comes too late for some requests throws them away; what was
// never asked for, or asked for before a later one was taken, is read on
// the main thread, as is a file whose reader is not done yet.
TEST_F(ReadAheadTest, SkippedRequestsAreThrownAwayAndOthersReadHere) {
  int descriptors = OpenDescriptors();
  for (int i = 0; i < 4; i++) {
    MakeFile(Path("f" + std::to_string(i)), Bytes(5000, i + 1));
    Request("f" + std::to_string(i), 5000);
  }
  WaitForReadAhead();
  bool from_readers = false;
  EXPECT_EQ(Read("f2", &from_readers), Bytes(5000, 3));
  EXPECT_TRUE(from_readers);
  EXPECT_EQ(Read("f0", &from_readers), Bytes(5000, 1));
  EXPECT_FALSE(from_readers);
  MakeFile(Path("other"), "x");
  EXPECT_EQ(Read("other", &from_readers), "x");
  EXPECT_FALSE(from_readers);
  CancelReadAhead();  // f3 is not taken
  EXPECT_EQ(Read("f3", &from_readers), Bytes(5000, 4));
  EXPECT_FALSE(from_readers);
  Request("f1", 5000);  // most likely queued still, or being read
  EXPECT_EQ(Read("f1"), Bytes(5000, 2));
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

// Results the main thread went past without reading give their buffers
// back, so that reading ahead never stalls behind them.
TEST_F(ReadAheadTest, PassedResultsGiveTheirBuffersBack) {
  for (int i = 0; i < 8; i++) {
    MakeFile(Path("f" + std::to_string(i)), Bytes(2000, i + 1));
    Request("f" + std::to_string(i), 2000);
  }
  WaitForReadAhead();
  EXPECT_FALSE(ReadAheadHasRoom(10));
  PassReadAhead(Path("f3").c_str());
  EXPECT_TRUE(ReadAheadWantsMore());
  bool from_readers = false;
  EXPECT_EQ(Read("f4", &from_readers), Bytes(2000, 5));
  EXPECT_TRUE(from_readers);
  PassReadAhead(Path("f4").c_str());  // taken already: nothing to do
  EXPECT_EQ(Read("f5", &from_readers), Bytes(2000, 6));
  EXPECT_TRUE(from_readers);
}

// Files that changed between listing and reading, and a read error among
// good files: each answer and message is the one a read on the main
// thread gives.
TEST_F(ReadAheadTest, ChangedAndUnreadableFilesAnswerAsAReadHere) {
  MakeFile(Path("good1"), Bytes(3000, 1));
  MakeFile(Path("gone"), Bytes(3000, 2));
  MakeFile(Path("short"), Bytes(3000, 3));
  MakeFile(Path("grown"), Bytes(3000, 4));
  MakeFile(Path("empty"), "");
  ASSERT_EQ(mkdir(Path("dir").c_str(), 0777), 0);
  MakeFile(Path("good2"), Bytes(3000, 5));
  // As listed; then removed, cut short and grown before anything is read.
  unlink(Path("gone").c_str());
  MakeFile(Path("short"), Bytes(1000, 3));
  MakeFile(Path("grown"), Bytes(3000000, 4));
  const char* names[] = {"good1", "gone", "short", "grown", "empty", "dir", "good2"};
  // First the main thread alone, then with every file read ahead.
  std::string alone[7], alone_messages[7];
  for (int i = 0; i < 7; i++) {
    alone[i] = Read(names[i]);
    alone_messages[i] = Messages();
  }
  for (const char* name : names) Request(name, 3000);
  WaitForReadAhead();
  for (int i = 0; i < 7; i++) {
    EXPECT_EQ(Read(names[i]), alone[i]) << names[i];
    EXPECT_EQ(Messages(), alone_messages[i]) << names[i];
  }
  EXPECT_EQ(alone[2].size(), 1000u);
  EXPECT_EQ(alone[3].size(), 3000000u);
  EXPECT_EQ(alone_messages[1], "Can't open file '" + Path("gone") +
                                   "' for reading.\nNo such file or directory\n");
  EXPECT_EQ(alone_messages[5], "Error reading '" + Path("dir") + "'\nIs a directory\n");
}

// A file this run replaces after it was read ahead is read again: the
// answer is the file that stands there when the main thread reads.
TEST_F(ReadAheadTest, AFileTheRunReplacedIsReadAgain) {
  MakeFile(Path("p"), Bytes(4000, 1));
  Request("p", 4000);
  WaitForReadAhead();
  std::string fresh = Bytes(4000, 9);
  ASSERT_TRUE(WriteFileSafely(Path("p").c_str(), nullptr,
                              reinterpret_cast<const unsigned char*>(fresh.data()), 4000,
                              nullptr));
  EXPECT_EQ(Read("p"), fresh);
}

// After a change of the run, what the listing saw of the file since then
// stands for a fresh look: the same file is taken from the readers, one
// the listing saw replaced is read again, and a change after the listing
// looked sends the main thread to look itself.
TEST_F(ReadAheadTest, TheListingsLookAfterTheRunsLastChangeCounts) {
  std::string first = Bytes(4000, 1), second = Bytes(4000, 2);
  MakeFile(Path("p"), first);
  struct stat seen;
  ASSERT_EQ(stat(Path("p").c_str(), &seen), 0);
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE(round);
    Request("p", 4000);
    WaitForReadAhead();
    ASSERT_TRUE(WriteFileSafely(Path("other").c_str(), nullptr,
                                reinterpret_cast<const unsigned char*>("x"), 1, nullptr));
    struct stat listed = seen;
    if (round == 1) listed.st_ino++;  // the listing saw another file there
    NoteListedFile(Path("p").c_str(), listed);
    if (round == 2) {
      // The run replaces the file after the listing looked.
      ASSERT_TRUE(WriteFileSafely(Path("p").c_str(), nullptr,
                                  reinterpret_cast<const unsigned char*>(second.data()), 4000,
                                  nullptr));
    }
    bool from_readers = false;
    EXPECT_EQ(Read("p", &from_readers), round == 2 ? second : first);
    EXPECT_EQ(from_readers, round == 0);
  }
}

TEST_F(ReadAheadTest, NoReadersMeansNoReadingAhead) {
  setenv("MARIGOLD_READERS", "0", 1);
  EnableReadAhead(TestSum);
  EXPECT_EQ(ReadAheadReaders(), 0);
  EXPECT_FALSE(ReadAheadHasRoom(10));
}

}  // namespace
