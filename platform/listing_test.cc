/*
 * Checks directory listings, whole-file reads and writes, packed time stamps and path folding
 * against real files. ListAll drives an iterator from OpenListing through NextEntry, while
 * ListMatching collects paths or records in a StringList. Reads hand back a block with a sentinel
 * behind the data, and writes take their bytes from the shared g_file_buffer, which a test must
 * fill first. Failures show in two places that the tests compare: g_fileops.last_error and the
 * text Messages() has gathered since it was last asked. The two tests that limit file size or disk
 * space do so in a forked child, so the test process itself stays unaffected.
 */
#include "platform/listing.h"

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fileops.h"
#include "tests/unit/test_support.h"

namespace {

// Tests here use relative names such as "d/a.jpg", so they count on the fixture having made its
// temporary directory the current one.
class ListingTest : public TempDirTest {
 protected:
  // Every entry of a listing as "path" or "path/" for a directory.
  static std::vector<std::string> ListAll(const std::string& start, bool recurse,
                                          bool include_dirs, bool directory_mode,
                                          bool remove_stale = false) {
    std::vector<std::string> found;
    // OpenListing may shorten the start text in place, so it gets a writable copy and not the
    // caller's constant string.
    char text[1024];
    snprintf(text, sizeof text, "%s", start.c_str());
    DirEntry entry;
    Listing* it = OpenListing(text, &entry, recurse, include_dirs, directory_mode, remove_stale);
    // Null means there is no first entry, for an empty directory as well as for a failure; both
    // come back as an empty vector here.
    if (!it) return found;
    // OpenListing has already filled in the first entry, so the body runs before NextEntry is
    // asked; a while loop would lose that entry. After the last entry there is no CloseListing,
    // which is for stopping early.
    do {
      // Compares addresses, not text: the name must point into the path of the same entry. For
      // "d/a.jpg" that is path + 2, and for a path without a separator it is path + 0.
      EXPECT_EQ(entry.name, entry.path + (strrchr(entry.path, '/') ? strrchr(entry.path, '/') + 1 - entry.path : 0));
      found.push_back(std::string(entry.path) + (entry.is_dir ? "/" : ""));
    } while (NextEntry(it, &entry));
    return found;
  }
  static std::string Join(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : " ") + item;
    return text;
  }
};

TEST_F(ListingTest, EntriesOfOneDirectoryComeSortedByBytes) {
  ASSERT_EQ(mkdir("d", 0777), 0);
  // The order expected is that of unsigned bytes: 'A' 0x41, 'Z' 0x5A, '_' 0x5F, 'a' 0x61, and 0xE4
  // last. A comparison by signed char would put the 0xE4 name first.
  for (const char* name : {"b.jpg", "a.jpg", "A.jpg", "_x", "Z", "c.txt", "\xe4.jpg"})
    MakeFile(std::string("d/") + name, "12345");
  EXPECT_EQ(Join(ListAll("d", false, false, true)),
            "d/A.jpg d/Z d/_x d/a.jpg d/b.jpg d/c.txt d/\xe4.jpg");
  // A trailing separator of the start is dropped, in the caller's text too.
  char start[] = "d/";
  DirEntry entry;
  Listing* it = OpenListing(start, &entry, false, false, true);
  ASSERT_NE(it, nullptr);
  EXPECT_STREQ(start, "d");
  EXPECT_STREQ(entry.path, "d/A.jpg");
  EXPECT_STREQ(entry.name, "A.jpg");
  EXPECT_EQ(entry.size, 5u);
  EXPECT_EQ(entry.is_dir, 0);
  struct stat st;
  ASSERT_EQ(stat("d/A.jpg", &st), 0);
  FileStamp expected = StampFromTime(st.st_mtime);
  EXPECT_EQ(entry.stamp.date, expected.date);
  EXPECT_EQ(entry.stamp.time, expected.time);
  CloseListing(it);  // stopping early frees the iterator too
}

// A temporary directory of this program (a half-made zip, a zip child's
// links) is never searched; a killed run's goes when the caller tidies.
TEST_F(ListingTest, OwnTemporaryDirectoriesAreNotSearched) {
  // Has the shape that MakeTemporaryDirectoryBeside gives its directories: ".mg-", the process
  // number, a dash and six characters. The number decides whether the directory counts as left
  // behind.
  std::string stale = "in/.mg-" + std::to_string(GoneProcess()) + "-Ab12Cd";
  MakeFile("in/a.jpg", "x");
  MakeFile(stale + "/requests.zip", "half");
  // Process 1 runs as long as the system does, so this directory must survive the tidying below
  // although it is skipped in the same way.
  MakeFile("in/sub/.mg-1-Ab12Cd/b.zip", "half");  // a process that runs
  MakeFile("in/sub/c.jpg", "x");
  // Without remove_stale both directories are passed over but neither is deleted; the next call
  // differs in that flag alone.
  EXPECT_EQ(Join(ListAll("in", true, false, true)), "in/a.jpg in/sub/c.jpg");
  EXPECT_TRUE(Exists(stale));
  EXPECT_EQ(Join(ListAll("in", true, false, true, true)), "in/a.jpg in/sub/c.jpg");
  EXPECT_EQ(Messages(), "Removing " + stale + ", left behind by an interrupted run\n");
  EXPECT_FALSE(Exists(stale));
  EXPECT_TRUE(Exists("in/sub/.mg-1-Ab12Cd/b.zip"));
}

TEST_F(ListingTest, WildcardsIgnoreAsciiCaseAndStarDotStarMatchesAll) {
  ASSERT_EQ(mkdir("d", 0777), 0);
  ASSERT_EQ(mkdir("d/sub.dir", 0777), 0);
  for (const char* name : {"pic.JPG", "Pic2.jpg", "readme", "notes.txt", "a.b.c", "\xc4.jpg"})
    MakeFile(std::string("d/") + name, "x");
  // In "d/P?C*.Jp?" the '?' takes the "i", C matches "c" and '*' takes "2" or nothing, which gives
  // Pic2.jpg and pic.JPG. The bytes 0xC4 and 0xE4 differ by 0x20 just as ASCII letter pairs do, so
  // a fold by that bit alone would wrongly match them.
  struct Case {
    const char* pattern;
    const char* expected;
  } cases[] = {
      {"d/*.*", "d/. d/.. d/Pic2.jpg d/a.b.c d/notes.txt d/pic.JPG d/readme d/sub.dir d/\xc4.jpg"},
      {"d/*", "d/. d/.. d/Pic2.jpg d/a.b.c d/notes.txt d/pic.JPG d/readme d/sub.dir d/\xc4.jpg"},
      {"d/*.jpg", "d/Pic2.jpg d/pic.JPG d/\xc4.jpg"},
      {"d/P?C*.Jp?", "d/Pic2.jpg d/pic.JPG"},
      {"d/README", "d/readme"},
      {"d/readme.*", "d/readme"},  // ".*" also matches no extension
      {"d/*.b*", "d/a.b.c"},
      {"d/?", "d/."},
      {"d/??", "d/.."},
      {"d/\xe4.jpg", ""},  // only ASCII letters fold
      {"d/zz*", ""},
      {"missing/*.*", ""},
  };
  for (const Case& c : cases) {
    // A new list for each pattern, so that its count can be compared with the returned one. "*.*"
    // puts nine paths into it, more than the 4 given here.
    StringList* list = StringList::Create(g_pool, 4);
    // With false the items are plain path strings; with true, as in the next test, each item is a
    // DirEntry record behind a char pointer.
    int count = ListMatching(list, c.pattern, false);
    std::vector<std::string> paths(list->items, list->items + list->count);
    std::string joined = Join(paths);
    EXPECT_EQ(joined, c.expected) << c.pattern;
    EXPECT_EQ(count, list->count) << c.pattern;
  }
}

TEST_F(ListingTest, RecordsKeepTheirNameInsideTheStoredCopy) {
  ASSERT_EQ(mkdir("d", 0777), 0);
  ASSERT_EQ(mkdir("d/sub", 0777), 0);
  MakeFile("d/one.csv", "abc");
  // 70000 is above 65535, so a size kept in 16 bits would come out wrong.
  MakeFile("d/two.csv", std::string(70000, 'x'));
  StringList* list = StringList::Create(g_pool, 2);
  ASSERT_EQ(ListMatching(list, "d/*.*", true), 5);
  const char* names[] = {".", "..", "one.csv", "sub", "two.csv"};
  const int dirs[] = {1, 1, 0, 1, 0};
  for (int i = 0; i < 5; ++i) {
    const DirEntry* e = reinterpret_cast<const DirEntry*>(list->items[i]);
    // The list holds char pointers, so nothing in their type promises the alignment that reading a
    // DirEntry through them needs.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(e) % alignof(DirEntry), 0u);
    EXPECT_STREQ(e->name, names[i]);
    // "d/" is two bytes. A record copied without adjusting its name would still point into the
    // entry it was copied from.
    EXPECT_EQ(e->name, e->path + 2) << "name points into the stored path";
    EXPECT_EQ(e->is_dir, dirs[i]) << names[i];
  }
  EXPECT_EQ(reinterpret_cast<const DirEntry*>(list->items[2])->size, 3u);
  EXPECT_EQ(reinterpret_cast<const DirEntry*>(list->items[4])->size, 70000u);
  EXPECT_EQ(reinterpret_cast<const DirEntry*>(list->items[3])->size, 0u);  // a directory
}

TEST_F(ListingTest, HomePatternAndNoMatch) {
  ASSERT_EQ(mkdir("home", 0777), 0);
  MakeFile("home/have.txt", "x");
  std::string saved_home = getenv("HOME") ? getenv("HOME") : "";
  setenv("HOME", Path("home").c_str(), 1);
  StringList* list = StringList::Create(g_pool, 4);
  // The tilde is replaced by HOME before matching, so the stored path is the full one, with the
  // name spelled as on disk and not as in the pattern.
  EXPECT_EQ(ListMatching(list, "~/HAVE.*", false), 1);
  ASSERT_EQ(list->count, 1);
  EXPECT_EQ(std::string(list->items[0]), Path("home/have.txt"));
  // The return value counts what this call added, not what the list holds: no match gives 0 and
  // the earlier path stays.
  EXPECT_EQ(ListMatching(list, "~/nothing*", false), 0);
  EXPECT_EQ(list->count, 1);
  setenv("HOME", saved_home.c_str(), 1);
}

TEST_F(ListingTest, RecursionIsBreadthFirstAndNeverFollowsLinkedDirectories) {
  ASSERT_EQ(system("mkdir -p r/d1/dd r/d2 r/d0/e && touch r/f1 r/d1/g1 r/d1/dd/h1 r/d2/g2 "
                   "r/d0/e/i1 && echo hello > r/target && ln -s d1 r/link && "
                   "ln -s .. r/d1/up && ln -s target r/lf && ln -s nowhere r/dangling && "
                   "mkfifo r/pipe"),
            0);
  // The start first, then d0 (which holds only a directory), d1 and d2 in
  // the order found, then their sub-directories d0/e and d1/dd.  The link
  // to d1 and the link d1/up back to the start are not searched; the
  // dangling link and the pipe are no files.
  EXPECT_EQ(Join(ListAll("r", true, false, true)),
            "r/f1 r/lf r/target r/d1/g1 r/d2/g2 r/d0/e/i1 r/d1/dd/h1");
  EXPECT_EQ(Join(ListAll("r", false, false, true)), "r/f1 r/lf r/target");
  // With include_dirs the link to a directory is reported as a directory, although a recursive
  // listing does not enter it.
  EXPECT_EQ(Join(ListAll("r", false, true, true)),
            "r/./ r/../ r/d0/ r/d1/ r/d2/ r/f1 r/lf r/link/ r/target");
  // A link to a file is that file: its size, not the link's.
  StringList* list = StringList::Create(g_pool, 4);
  ASSERT_EQ(ListMatching(list, "r/lf", true), 1);
  EXPECT_EQ(reinterpret_cast<DirEntry*>(list->items[0])->size, 6u);
}

TEST_F(ListingTest, NothingToListGivesNoIterator) {
  ASSERT_EQ(mkdir("empty", 0777), 0);
  char start[] = "empty";
  DirEntry entry;
  // The directory exists and can be read, yet "." and ".." do not count as entries without
  // include_dirs, so there is nothing to iterate.
  EXPECT_EQ(OpenListing(start, &entry, true, false, true), nullptr);
  char missing[] = "missing";
  EXPECT_EQ(OpenListing(missing, &entry, true, false, true), nullptr);
  EXPECT_EQ(g_fileops.last_error, ENOENT);
  MakeFile("file", "x");
  char file[] = "file";
  // A plain file as the start is an error and not a listing of one entry; last_error tells it
  // apart from a missing path.
  EXPECT_EQ(OpenListing(file, &entry, true, false, true), nullptr);
  EXPECT_EQ(g_fileops.last_error, ENOTDIR);
}

TEST_F(ListingTest, OverlongPathsAreSkippedNotCut) {
  // Both names stay below the 255 bytes Linux allows for one name, so the files can be made; only
  // the joined path gets too long. The short file adds 10 characters to the directory and the long
  // one 65, and the limit must fall between them.
  std::string deep = "d/" + std::string(200, 'a');
  ASSERT_EQ(system(("mkdir -p " + deep).c_str()), 0);
  std::string long_name = std::string(60, 'b') + ".jpg";
  MakeFile(deep + "/" + long_name, "x");
  MakeFile(deep + "/short.jpg", "x");
  std::string start = Path(deep);
  EXPECT_EQ(Join(ListAll(start, false, false, true)), start + "/short.jpg");
  EXPECT_EQ(Messages(), "Skipping " + start + "/" + long_name + ": path too long\n");
}

TEST_F(ListingTest, RootDirectoryCanBeListed) {
  // The separator of "/" is the whole path, so it must not be dropped like other trailing ones,
  // nor doubled when a name is joined on.
  std::vector<std::string> all = ListAll("/", false, true, true);
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(all[0], "/./");
  EXPECT_EQ(all[1], "/../");
  bool has_tmp = false;
  for (const std::string& p : all) has_tmp |= p == "/tmp/";
  EXPECT_TRUE(has_tmp);
}

// --- whole-file reading --------------------------------------------------

TEST_F(ListingTest, ReadPutsSentinelBehindTheData) {
  MakeFile("empty", "");
  MakeFile("text", "a,1\r\nb,2");
  unsigned char* buffer = nullptr;
  size_t capacity = 0;
  // A length of 0 is also what a failed read returns. An empty file differs by its block with the
  // sentinel and by the absence of a message.
  EXPECT_EQ(ReadWholeFile("empty", &buffer, &capacity), 0u);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(memcmp(buffer, "\n\n\n\0", 4), 0);
  EXPECT_EQ(capacity, 65536u);
  EXPECT_EQ(ReadWholeFile("text", &buffer, &capacity), 8u);
  // Eight bytes of data and then the sentinel of three newlines and a zero, twelve in all. The
  // carriage return in the data is kept.
  EXPECT_EQ(memcmp(buffer, "a,1\r\nb,2\n\n\n\0", 12), 0);
  EXPECT_EQ(Messages(), "");
  RawFree(buffer);
}

TEST_F(ListingTest, BufferGrowsInSteps) {
  // The capacity is the file size plus 10, rounded up to a multiple of 65536: 200000 + 10 needs
  // four steps, 262144, as three give only 196608.
  struct Case {
    size_t start_capacity;
    size_t file_size;
    size_t expected_capacity;
  } cases[] = {
      {0, 65526, 65536},    // size + 10 fits exactly
      {0, 65527, 131072},   // one byte more
      {65536, 100, 65536},  // big enough: reused
      {65536, 200000, 262144},
      {131072, 131062, 131072},
  };
  for (const Case& c : cases) {
    std::string bytes(c.file_size, 'q');
    // A last byte unlike the rest shows that the read reached the end of the file.
    bytes[c.file_size - 1] = 'z';
    MakeFile("f", bytes);
    size_t capacity = c.start_capacity;
    // The block must come from RawAlloc, since a read that needs more room replaces it.
    unsigned char* buffer =
        c.start_capacity ? static_cast<unsigned char*>(RawAlloc(c.start_capacity)) : nullptr;
    unsigned char* old = buffer;
    ASSERT_EQ(ReadWholeFile("f", &buffer, &capacity), c.file_size);
    EXPECT_EQ(capacity, c.expected_capacity) << c.file_size;
    // The address is compared only where the capacity was enough; after growth the old block may
    // be gone and its pointer means nothing.
    if (c.expected_capacity == c.start_capacity) {
      EXPECT_EQ(buffer, old);
    }
    EXPECT_EQ(buffer[c.file_size - 1], 'z');
    EXPECT_EQ(memcmp(buffer + c.file_size, "\n\n\n\0", 4), 0);
    RawFree(buffer);
  }
  // Without a capacity every read takes a new block of its own.
  MakeFile("f", "abc");
  unsigned char* block = nullptr;
  ASSERT_EQ(ReadWholeFile("f", &block, nullptr), 3u);
  EXPECT_EQ(memcmp(block, "abc\n\n\n\0", 7), 0);
  RawFree(block);
}

TEST_F(ListingTest, SharedBufferIsReused) {
  MakeFile("a", std::string(1000, 'a'));
  MakeFile("b", std::string(2000, 'b'));
  ASSERT_EQ(ReadIntoSharedBuffer("a"), 1000u);
  unsigned char* first = g_file_buffer.data;
  ASSERT_EQ(ReadIntoSharedBuffer("b"), 2000u);
  EXPECT_EQ(g_file_buffer.data, first);
  // 2010 is the 2000 bytes of the file and the 10 kept free behind them.
  EXPECT_GE(g_file_buffer.capacity, 2010u);
  EXPECT_EQ(g_file_buffer.data[1999], 'b');
}

TEST_F(ListingTest, ReadFailuresAreLogged) {
  unsigned char* buffer = nullptr;
  size_t capacity = 0;
  EXPECT_EQ(ReadWholeFile("missing.csv", &buffer, &capacity), 0u);
  EXPECT_EQ(Messages(),
            "Can't open file 'missing.csv' for reading.\nNo such file or directory\n");
  // Linux lets a directory be opened for reading and fails only at the read itself, hence a
  // different message from the missing file's.
  ASSERT_EQ(mkdir("dir", 0777), 0);
  EXPECT_EQ(ReadWholeFile("dir", &buffer, &capacity), 0u);
  EXPECT_EQ(Messages(), "Error reading 'dir'\nIs a directory\n");
  // A named pipe without a writer must not stall the run.
  ASSERT_EQ(mkfifo("pipe", 0666), 0);
  EXPECT_EQ(ReadWholeFile("pipe", &buffer, &capacity), 0u);
  if (buffer) RawFree(buffer);
}

// --- whole-file writing --------------------------------------------------

class WriteTest : public ListingTest {
 protected:
  // A stamp that lives for the call it is passed to.
  const FileStamp* Kept(FileStamp stamp) {
    // There is one slot, so a second call overwrites the stamp that an earlier pointer refers to.
    kept_ = stamp;
    return &kept_;
  }
  FileStamp kept_ = {};
  void Fill(const std::string& bytes) {
    // Asks for the same 10 spare bytes as the reads. The old block is freed rather than copied,
    // because its contents are about to be replaced.
    if (g_file_buffer.capacity < bytes.size() + 10) {
      if (g_file_buffer.data) RawFree(g_file_buffer.data);
      g_file_buffer.capacity = bytes.size() + 65536;
      g_file_buffer.data = static_cast<unsigned char*>(RawAlloc(g_file_buffer.capacity));
    }
    memcpy(g_file_buffer.data, bytes.data(), bytes.size());
  }
  static FileStamp Stamp(int year, int month, int day, int hour, int minute, int second) {
    FileStamp s;
    // Day in bits 0 to 4, month in 5 to 8, years since 1980 from bit 9. 5 March 2001 gives 5 + 96
    // + 10752 = 10853.
    s.date = static_cast<uint16_t>(day | month << 5 | (year - 1980) << 9);
    // Seconds are halved to fit five bits, so an odd second loses one: 9:07:44 gives 22 + 224 +
    // 18432 = 18678.
    s.time = static_cast<uint16_t>(second / 2 | minute << 5 | hour << 11);
    return s;
  }
};

TEST_F(WriteTest, WritesBytesWithTheGivenStampAndLeavesNoTemporary) {
  Fill("hello world");
  FileStamp stamp = Stamp(2001, 3, 5, 9, 7, 44);
  // The buffer holds eleven bytes, but only the five asked for may reach the file.
  ASSERT_TRUE(WriteWholeFile("out.jpg", 5, &stamp));
  EXPECT_EQ(ReadFile("out.jpg"), "hello");
  struct stat st;
  ASSERT_EQ(stat("out.jpg", &st), 0);
  EXPECT_EQ(st.st_mtime, TimeFromStamp(stamp));
  FileStamp back = StampFromTime(st.st_mtime);
  EXPECT_EQ(back.date, stamp.date);
  EXPECT_EQ(back.time, stamp.time);
  EXPECT_EQ(DirNames(dir_), "out.jpg");
  EXPECT_EQ(Messages(), "");
}

TEST_F(WriteTest, ReplacesReadOnlyFileAndKeepsTimeOfWritingWithT) {
  MakeFile("old.csv", "old contents that are longer");
  // Opening a 0444 file for writing fails for an ordinary user, whereas replacing it by rename
  // needs write permission on the directory only.
  ASSERT_EQ(chmod("old.csv", 0444), 0);
  Fill("new");
  time_t before = time(nullptr);
  // A null stamp leaves the file with the time it was written, which is why the check below is a
  // range and not one value.
  ASSERT_TRUE(WriteWholeFile("old.csv", 3, nullptr));
  EXPECT_EQ(ReadFile("old.csv"), "new");
  struct stat st;
  ASSERT_EQ(stat("old.csv", &st), 0);
  EXPECT_GE(st.st_mtime, before);
  EXPECT_LE(st.st_mtime, time(nullptr) + 1);
  EXPECT_EQ(DirNames(dir_), "old.csv");
}

TEST_F(WriteTest, FailuresAreLoggedAndLeaveNothing) {
  Fill("data");
  EXPECT_FALSE(WriteWholeFile("missing/out.jpg", 4, Kept(Stamp(2001, 1, 1, 0, 0, 0))));
  EXPECT_EQ(Messages(), "Can't create file 'missing/out.jpg'\nNo such file or directory\n");
  // A file cannot be renamed over a directory, so this failure comes at the last step, when the
  // data has already been written elsewhere and must be removed again.
  ASSERT_EQ(mkdir("taken", 0777), 0);
  EXPECT_FALSE(WriteWholeFile("taken", 4, Kept(Stamp(2001, 1, 1, 0, 0, 0))));
  EXPECT_EQ(Messages(), "Can't replace file 'taken'\nIs a directory\n");
  EXPECT_EQ(DirNames(dir_), "taken");
}

// A write cut short by the file-size limit (EFBIG) leaves neither a
// partial file under the real name nor a temporary; the old file stays.
TEST_F(WriteTest, WriteCutShortLeavesOldFileAlone) {
  MakeFile("pic.jpg", "previous");
  Fill(std::string(100000, 'p'));
  // The limit would hold for the rest of the process and could not be raised again without
  // privilege, so a child takes it.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default this signal kills the process at the limit; ignored, it lets the write fail with
    // EFBIG.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {8192, 8192};
    setrlimit(RLIMIT_FSIZE, &limit);
    bool ok = WriteWholeFile("pic.jpg", 100000, Kept(Stamp(2001, 1, 1, 0, 0, 0)));
    // The exit status carries the result, as a failed expectation in the child would not reach the
    // parent: 0 for the expected error, 1 for a write that succeeded, 2 for another error. _exit
    // skips the exit handlers and stdio buffers copied from the parent.
    _exit(ok ? 1 : (g_fileops.last_error == EFBIG ? 0 : 2));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadFile("pic.jpg"), "previous");
  EXPECT_EQ(DirNames(dir_), "pic.jpg");
}

TEST_F(WriteTest, FullDiskLeavesNoPartialFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
  ASSERT_EQ(mkdir("small", 0777), 0);
  Fill(std::string(200000, 'p'));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child gets its own mount namespace, and MS_PRIVATE over the whole tree keeps the new
    // mount from spreading back to the parent's. The tmpfs disappears with the child.
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "small", "tmpfs", 0, "size=64k") != 0)
      _exit(3);
    bool ok = WriteWholeFile("small/pic.jpg", 200000, Kept(Stamp(2001, 1, 1, 0, 0, 0)));
    if (ok || g_fileops.last_error != ENOSPC) _exit(1);
    struct stat st;
    // The parent cannot see this tmpfs, so what is left on it has to be checked here: status 2 for
    // a file under the real name, 4 for any other remains.
    if (lstat("small/pic.jpg", &st) == 0) _exit(2);
    _exit(DirNames("small").empty() ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot mount a tmpfs here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// --- stamps, texts and paths ---------------------------------------------

TEST(StampTest, PacksLocalTimeWithTwoSecondSteps) {
  struct tm local = {};
  local.tm_year = 2001 - 1900;
  local.tm_mon = 2;
  local.tm_mday = 5;
  local.tm_hour = 9;
  local.tm_min = 7;
  local.tm_sec = 45;
  // Lets mktime work out whether summer time applies, so the test holds in any time zone.
  local.tm_isdst = -1;
  time_t t = mktime(&local);
  FileStamp stamp = StampFromTime(t);
  EXPECT_EQ(stamp.date, 5 | 3 << 5 | 21 << 9);
  EXPECT_EQ(stamp.time, 22 | 7 << 5 | 9 << 11);
  EXPECT_STREQ(DateText(stamp), "5.3.2001 9:7");
  EXPECT_EQ(TimeFromStamp(stamp), t - 1);  // 45 s is kept as 44

  // Times before 1980 cannot be packed and become the earliest stamp, with year field 0, month 1
  // and day 1.
  FileStamp early = StampFromTime(0);  // 1970
  EXPECT_EQ(early.date, 1 | 1 << 5);
  EXPECT_EQ(early.time, 0);
  EXPECT_STREQ(DateText(early), "1.1.1980 0:0");

  // The year field has seven bits, so 127 is its largest value: 1980 + 127 = 2107. The way back
  // needs a time_t wider than 32 bits, which end in 2038.
  FileStamp late = {static_cast<uint16_t>(31 | 12 << 5 | 127 << 9),
                    static_cast<uint16_t>(29 | 59 << 5 | 23 << 11)};
  EXPECT_STREQ(DateText(late), "31.12.2107 23:59");
  FileStamp round = StampFromTime(TimeFromStamp(late));
  EXPECT_EQ(round.date, late.date);
  EXPECT_EQ(round.time, late.time);
}

TEST_F(ListingTest, SystemErrorTextFollowsTheLastError) {
  g_fileops.last_error = 0;
  EXPECT_STREQ(SystemErrorText(), "No error text is available");
  // The failed lookup itself sets last_error, and SystemErrorText reads it from there.
  EXPECT_FALSE(FileExists("missing", 0));
  EXPECT_STREQ(SystemErrorText(), "No such file or directory");
  g_fileops.last_error = ENOSPC;
  EXPECT_STREQ(SystemErrorText(), "No space left on device");
}

TEST_F(ListingTest, FullPathFoldsDotsWithoutLookingAtTheDisk) {
  // Resolving the link would make "link/.." come out as /usr; folding the text alone gives the
  // current directory.
  ASSERT_EQ(symlink("/usr/share", "link"), 0);
  std::string cwd = dir_;
  std::string parent = cwd.substr(0, cwd.rfind('/'));
  // A trailing separator is kept ("a/"), but a final "." or ".." leaves none. In "/a/../../b" the
  // first ".." removes "a" and the second stays at the root, giving "/b".
  struct Case {
    std::string path;
    std::string expected;
  } cases[] = {
      {"a", cwd + "/a"},
      {"a/./b/../c", cwd + "/a/c"},
      {"a/", cwd + "/a/"},
      {".", cwd},
      {"./", cwd + "/"},
      {"", cwd},
      {"..", parent},
      {"link/..", cwd},  // links are not resolved
      {"/", "/"},
      {"/..", "/"},
      {"/a/../../b", "/b"},
      {"//x//y/", "/x/y/"},
      {"/x/y/..", "/x"},
      {"missing/deeper/pic.jpg", cwd + "/missing/deeper/pic.jpg"},
  };
  for (const Case& c : cases) {
    char buffer[kPathSize];
    EXPECT_EQ(FullPath(c.path.c_str(), sizeof buffer, buffer), 0) << c.path;
    EXPECT_EQ(std::string(buffer), c.expected) << c.path;
  }
  char small[8];
  // Nine characters and the zero do not fit in 8 bytes, and the result is then an empty text, not
  // a cut path.
  EXPECT_NE(FullPath("/abcdefgh", sizeof small, small), 0);
  EXPECT_STREQ(small, "");
  // Only the folded result has to fit: the input is 12 characters long, but "/abcdef" needs 7 and
  // the zero.
  EXPECT_EQ(FullPath("/x/../abcdef", sizeof small, small), 0);  // 8 bytes with the zero
  EXPECT_STREQ(small, "/abcdef");
}

TEST_F(ListingTest, CurrentDirectoryIsTheWorkingDirectory) {
  // CurrentDirectory is not told a size, so the buffer has to be kPathSize.
  char buffer[kPathSize];
  ASSERT_TRUE(CurrentDirectory(buffer));
  EXPECT_EQ(std::string(buffer), dir_);
}

}  // namespace
