#include "platform/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/unit/test_support.h"

namespace {

// One member written into a test archive.
struct TestMember {
  std::string path;
  // Empty for directories and links; for a regular file its length becomes the size stated in the
  // header.
  std::string bytes;
  int type;          // AE_IFREG, AE_IFDIR, AE_IFLNK
  std::string link;  // the target of a symbolic link
  bool hardlink;     // link names a hard link instead
};

TestMember File(const std::string& path, const std::string& bytes) {
  return {path, bytes, AE_IFREG, "", false};
}
TestMember Dir(const std::string& path) { return {path, "", AE_IFDIR, "", false}; }
TestMember Symlink(const std::string& path, const std::string& to) {
  return {path, "", AE_IFLNK, to, false};
}
// Keeps the type of a regular file: libarchive marks a hard link by its target, not by a file type
// of its own.
TestMember Hardlink(const std::string& path, const std::string& to) {
  return {path, "", AE_IFREG, to, true};
}

class ArchiveTest : public TempDirTest {
 protected:
  // Writes |members| as a tar (compressed with |filter|, an
  // ARCHIVE_FILTER_ value) at |path|, every member dated 1600000000.
  static void WriteTar(const std::string& path, const std::vector<TestMember>& members,
                       int filter = ARCHIVE_FILTER_NONE) {
    struct archive* a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    archive_write_add_filter(a, filter);
    // A failed ASSERT returns from this helper only, and needs it to return void; the calling test
    // runs on.
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
    for (const TestMember& m : members) {
      struct archive_entry* e = archive_entry_new();
      archive_entry_set_pathname(e, m.path.c_str());
      archive_entry_set_filetype(e, static_cast<unsigned>(m.type));
      archive_entry_set_perm(e, 0644);
      archive_entry_set_mtime(e, 1600000000, 0);
      // Asked before the type, because a hard link also carries AE_IFREG and would otherwise be
      // written as an empty file.
      if (m.hardlink) {
        archive_entry_set_hardlink(e, m.link.c_str());
      } else if (m.type == AE_IFLNK) {
        archive_entry_set_symlink(e, m.link.c_str());
      } else if (m.type == AE_IFREG) {
        // The header goes out before the data, so the size has to be set by now.
        archive_entry_set_size(e, static_cast<la_int64_t>(m.bytes.size()));
      }
      ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK);
      if (m.type == AE_IFREG && !m.hardlink && !m.bytes.empty())
        archive_write_data(a, m.bytes.data(), m.bytes.size());
      archive_entry_free(e);
    }
    // Closing writes the end of the archive and flushes the filter; the file is complete only
    // after this.
    archive_write_close(a);
    archive_write_free(a);
  }

  // Writes |members| (regular files) as a zip whose members are stored.
  static void WriteStoredZip(const std::string& path, const std::vector<TestMember>& members) {
    struct archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    // Stored data lie in the file byte for byte. That lets a test find and change them there, and
    // keeps runs of one letter at full size; deflated, they would shrink to almost nothing.
    archive_write_set_options(a, "zip:compression=store");
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
    for (const TestMember& m : members) {
      struct archive_entry* e = archive_entry_new();
      archive_entry_set_pathname(e, m.path.c_str());
      archive_entry_set_filetype(e, AE_IFREG);
      archive_entry_set_perm(e, 0644);
      archive_entry_set_size(e, static_cast<la_int64_t>(m.bytes.size()));
      ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK);
      archive_write_data(a, m.bytes.data(), m.bytes.size());
      archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
  }

  // Bytes this process has read from files so far.
  static int64_t BytesRead() {
    // The rchar counter adds up what read calls returned, whether it came from the disk or the
    // page cache, so a file just written still counts. The result is -1 when the counter cannot be
    // read.
    FILE* io = fopen("/proc/self/io", "r");
    long long bytes = -1;
    if (io) {
      if (fscanf(io, "rchar: %lld", &bytes) != 1) bytes = -1;
      fclose(io);
    }
    return bytes;
  }
};

TEST_F(ArchiveTest, ArchiveNames) {
  for (const char* name : {"a.zip", "A.ZIP", "b.7z", "c.rar", "d.tar", "e.tar.gz", "f.TGZ",
                           "g.tar.bz2", "h.tar.xz", "comic.cbz", "comic.cbr"})
    EXPECT_TRUE(HasArchiveName(name)) << name;
  // The near misses: an ending with no name before it, a compressed file that is no tar, an
  // archive ending that is not the last one, and a name without the dot.
  for (const char* name : {".zip", "a.gz", "a.bz2", "a.xz", "zip", "a.zip.jpg", "a.jpg",
                           "a.z", "atar"})
    EXPECT_FALSE(HasArchiveName(name)) << name;
}

TEST_F(ArchiveTest, MembersComeInTheArchivesOrderAsTheirHeadersDescribeThem) {
  WriteTar("t.tar.gz",
           {Dir("d/"), File("d/a.jpg", "picture bytes"), Symlink("s.jpg", "d/a.jpg"),
            Hardlink("h.jpg", "d/a.jpg"), File("empty.jpg", "")},
           ARCHIVE_FILTER_GZIP);
  // Differs from the 1600000000 written into the headers, so the stamp check below would notice if
  // the archive's own time were used in place of the member's.
  FileStamp own = StampFromTime(1500000000);
  ArchiveReader* reader = OpenArchive("t.tar.gz", own);
  ArchiveMember m;
  ASSERT_EQ(NextArchiveMember(reader, &m), 1);
  EXPECT_STREQ(m.path, "d/");
  EXPECT_EQ(m.kind, kMemberDirectory);
  ASSERT_EQ(NextArchiveMember(reader, &m), 1);
  EXPECT_STREQ(m.path, "d/a.jpg");
  EXPECT_EQ(m.kind, kMemberFile);
  EXPECT_EQ(m.size, 13);
  EXPECT_FALSE(m.encrypted);
  EXPECT_EQ(TimeFromStamp(m.stamp), 1600000000);
  SourceFile file;
  ASSERT_TRUE(ReadArchiveMember(reader, 13, &file));
  EXPECT_EQ(file.fd, -1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(file.data), file.size), "picture bytes");
  ASSERT_EQ(NextArchiveMember(reader, &m), 1);
  EXPECT_EQ(m.kind, kMemberLink);
  ASSERT_EQ(NextArchiveMember(reader, &m), 1);
  EXPECT_STREQ(m.path, "h.jpg");
  // The header's file type alone would say regular file here; the kind has to come from the link
  // target.
  EXPECT_EQ(m.kind, kMemberLink);
  ASSERT_EQ(NextArchiveMember(reader, &m), 1);
  // An empty file states a size of 0, which is not the -1 of a header without a size.
  EXPECT_EQ(m.size, 0);
  EXPECT_EQ(NextArchiveMember(reader, &m), 0);
  EXPECT_STREQ(ArchiveError(reader), "");
  EXPECT_FALSE(ArchiveFailed(reader));
  CloseArchive(reader);
}

// A read takes exactly the size it is told: a member with more or fewer
// bytes fails the archive.
TEST_F(ArchiveTest, AReadStopsAtTheStatedSize) {
  WriteTar("t.tar", {File("a.jpg", std::string(5000, 'x'))});
  struct Case {
    uint32_t size;
    const char* error;
  } cases[] = {{4999, "a member holds more than its stated size"},
               {5001, "a member holds less than its stated size"},
               {5000, ""}};
  for (const Case& c : cases) {
    ArchiveReader* reader = OpenArchive("t.tar", FileStamp{0, 0});
    ArchiveMember m;
    ASSERT_EQ(NextArchiveMember(reader, &m), 1);
    SourceFile file;
    // The size comes from the caller, so a wrong one can be tried on a good archive. Told 4999,
    // the read finds one byte more behind it; told 5001, the data end at 5000. An empty error text
    // in the table means success.
    EXPECT_EQ(ReadArchiveMember(reader, c.size, &file), c.error[0] == 0) << c.size;
    EXPECT_STREQ(ArchiveError(reader), c.error);
    // The only member has been used up, so a good read is followed by the end (0) and a failed one
    // by -1.
    EXPECT_EQ(NextArchiveMember(reader, &m), c.error[0] ? -1 : 0);
    CloseArchive(reader);
  }
}

// Members nobody reads are passed over by seeking: an archive of 16 MB is
// listed reading a small part of it.
TEST_F(ArchiveTest, MembersThatAreNotReadAreNotReadFromTheFile) {
  std::vector<TestMember> members;
  for (int i = 0; i < 16; i++)
    members.push_back(File("p" + std::to_string(i) + ".jpg", std::string(1 << 20, 'a' + i)));
  WriteStoredZip("big.zip", members);
  WriteTar("big.tar", members);
  for (const char* path : {"big.zip", "big.tar"}) {
    int64_t before = BytesRead();
    ArchiveReader* reader = OpenArchive(path, FileStamp{0, 0});
    ArchiveMember m;
    int count = 0;
    while (NextArchiveMember(reader, &m) == 1) count++;
    EXPECT_EQ(count, 16) << path;
    EXPECT_STREQ(ArchiveError(reader), "") << path;
    CloseArchive(reader);
    // The limit is the size of one member, so reading the data of even one of the 16 would exceed
    // it.
    EXPECT_LT(BytesRead() - before, 1 << 20) << path;
  }
  // A member behind others that were passed over is read whole.
  ArchiveReader* reader = OpenArchive("big.zip", FileStamp{0, 0});
  ArchiveMember m;
  // Twelve steps leave p11.jpg as the current member, filled with 'a' + 11, the letter l.
  for (int i = 0; i < 12; i++) ASSERT_EQ(NextArchiveMember(reader, &m), 1);
  SourceFile file;
  ASSERT_TRUE(ReadArchiveMember(reader, 1 << 20, &file));
  EXPECT_EQ(file.data[0], 'a' + 11);
  EXPECT_EQ(file.data[(1 << 20) - 1], 'a' + 11);
  CloseArchive(reader);
}

// A zip member's own CRC is checked only when asked for: the bytes of a
// damaged member are read as they are, and the check names the damage.
TEST_F(ArchiveTest, TheCheckOfAMemberFindsWhatItsReadLeftOut) {
  WriteStoredZip("t.zip", {File("a.jpg", std::string(3000, 'a')),
                           File("b.jpg", std::string(4000, 'b')),
                           File("c.jpg", std::string(5000, 'c'))});
  WriteTar("t.tar", {File("a.jpg", std::string(3000, 'a')), File("b.jpg", std::string(4000, 'b'))});
  std::string bytes = ReadFile("t.zip");
  // Changing a byte inside the run of b's leaves the headers and sizes as they were, so only the
  // CRC disagrees.
  size_t at = bytes.find(std::string(4000, 'b'));
  ASSERT_NE(at, std::string::npos);
  bytes[at + 2000] = 'x';
  MakeFile("flip.zip", bytes);
  struct Case {
    const char* path;
    bool sound;  // the second member checks out
  } cases[] = {{"t.zip", true}, {"flip.zip", false}, {"t.tar", true}};
  for (const Case& c : cases) {
    ArchiveReader* reader = OpenArchive(c.path, FileStamp{0, 0});
    ArchiveMember m;
    ASSERT_EQ(NextArchiveMember(reader, &m), 1) << c.path;
    ASSERT_EQ(NextArchiveMember(reader, &m), 1) << c.path;
    SourceFile file;
    ASSERT_TRUE(ReadArchiveMember(reader, 4000, &file)) << c.path;
    // The read succeeds on the damaged zip too and hands over the changed byte.
    EXPECT_EQ(file.data[2000], c.sound ? 'b' : 'x') << c.path;
    EXPECT_EQ(CheckArchiveMember(reader), c.sound) << c.path;
    if (c.sound) {
      EXPECT_STREQ(ArchiveError(reader), "") << c.path;
    } else {
      // Tests only how the message begins; the rest of it is not compared.
      EXPECT_EQ(std::string(ArchiveError(reader)).rfind("ZIP bad CRC", 0), 0u) << ArchiveError(reader);
      // c.jpg still lies behind the damaged member, but the failed check has ended the archive.
      EXPECT_EQ(NextArchiveMember(reader, &m), -1);
    }
    CloseArchive(reader);
  }
}

// A zip out of the page cache has its headers fetched ahead, from the
// offsets its directory gives: listed cold or warm, it gives the same
// members and bytes, also when member data look like directory records.
TEST_F(ArchiveTest, AColdZipReadsAsAWarmOne) {
  // A zip directory record starts with these four bytes, has a fixed part of 46 and holds its
  // member's offset at byte 42 (4 + 38). The first imitation gives 0x7fffffff, far past the end of
  // this file, and the second gives 0, the file's start. Offsets taken from either would be wrong.
  std::string lookalike("PK\x01\x02", 4);
  lookalike += std::string(38, 'q') + "\xff\xff\xff\x7f" + std::string(40, 'r');
  lookalike += std::string("PK\x01\x02", 4) + std::string(38, 's') + std::string(4, '\0');
  std::vector<TestMember> members;
  // The lookalike takes 132 bytes, so sizes run from 3132 to 3831 and no two members share one.
  for (int i = 0; i < 700; i++)
    members.push_back(File("p" + std::to_string(i) + ".jpg",
                           lookalike + std::string(3000 + i, static_cast<char>('a' + i % 26))));
  WriteStoredZip("many.zip", members);
  std::vector<std::string> seen[2];
  for (int round = 0; round < 2; round++) {
    if (round == 0) {
      int fd = open("many.zip", O_RDONLY);
      ASSERT_GE(fd, 0);
      // Pages not yet written to disk cannot be dropped from the cache, so the file is synced
      // before the advice; a length of 0 means up to its end.
      ASSERT_EQ(fdatasync(fd), 0);
      ASSERT_EQ(posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
      close(fd);
    }
    ArchiveReader* reader = OpenArchive("many.zip", FileStamp{0, 0});
    ArchiveMember m;
    int status;
    while ((status = NextArchiveMember(reader, &m)) == 1) {
      // Copied into a string because the path is valid only until the next step.
      seen[round].push_back(std::string(m.path) + " " + std::to_string(m.size));
      // Reads the 1st, 101st and so on up to the 601st member, so reads and passed-over members
      // alternate within one listing.
      if (seen[round].size() % 100 != 1) continue;
      SourceFile file;
      ASSERT_TRUE(ReadArchiveMember(reader, static_cast<uint32_t>(m.size), &file)) << m.path;
      const TestMember& wanted = members[seen[round].size() - 1];
      EXPECT_EQ(std::string(reinterpret_cast<char*>(file.data), file.size), wanted.bytes);
    }
    EXPECT_EQ(status, 0);
    EXPECT_STREQ(ArchiveError(reader), "");
    CloseArchive(reader);
  }
  // Has to stop the test on a mismatch, as front() below needs a list that is not empty.
  ASSERT_EQ(seen[0].size(), members.size());
  EXPECT_EQ(seen[0].front(), "p0.jpg 3132");
  EXPECT_EQ(seen[0], seen[1]);
}

TEST_F(ArchiveTest, ArchivesThatCannotBeReadSayWhy) {
  MakeFile("fake.zip", "no archive at all, just text");
  // 8 MB of zeros in a few hundred bytes.
  WriteTar("bomb.tar.bz2", {File("z.jpg", std::string(8 << 20, '\0'))}, ARCHIVE_FILTER_BZIP2);
  WriteTar("ok.tar.bz2", {File("z.jpg", std::string(500000, '\0'))}, ARCHIVE_FILTER_BZIP2);
  // A plain open of a pipe that nobody writes to would wait forever, so this case also shows that
  // opening returns.
  ASSERT_EQ(mkfifo("pipe.zip", 0644), 0);
  struct Case {
    const char* path;
    const char* error;
  } cases[] = {{"fake.zip", "Unrecognized archive format"},
               {"missing.zip", "No such file or directory"},
               {"pipe.zip", "not a regular file"},
               {"bomb.tar.bz2", "its members would inflate to more than 1000 times its size"},
               {"ok.tar.bz2", ""}};
  for (const Case& c : cases) {
    ArchiveReader* reader = OpenArchive(c.path, FileStamp{0, 0});
    ArchiveMember m;
    // One step is enough: the bomb is refused at its first header, before any data are asked for,
    // while the smaller run of zeros is let through.
    EXPECT_EQ(NextArchiveMember(reader, &m), c.error[0] ? -1 : 1) << c.path;
    EXPECT_STREQ(ArchiveError(reader), c.error) << c.path;
    EXPECT_EQ(ArchiveFailed(reader), c.error[0] != 0);
    CloseArchive(reader);
  }
}

// Sets or clears the UTF-8 flag of the zip member named |name| in |bytes|
// (local header and directory) and gives it the name |now|, of the same
// length.
void RenameZipMember(std::string* bytes, const std::string& name, const std::string& now,
                     bool utf8) {
  ASSERT_EQ(name.size(), now.size());
  for (size_t at = bytes->find(name); at != std::string::npos; at = bytes->find(name, at + 1)) {
    // The flags lie 24 bytes before the name in a local header, 38 in a
    // directory record.
    size_t flags = at >= 46 && bytes->compare(at - 46, 4, "PK\x01\x02", 4) == 0 ? at - 38
                   : at >= 30 && bytes->compare(at - 30, 4, "PK\x03\x04", 4) == 0 ? at - 24
                                                                                 : 0;
    ASSERT_NE(flags, 0u) << name;
    char& high = (*bytes)[flags + 1];
    high = static_cast<char>(utf8 ? high | 0x08 : high & ~0x08);
    bytes->replace(at, now.size(), now);
  }
}

// Member names come in UTF-8: a zip's from the UTF-8 its flag says, or
// else from code page 437.  A name that cannot be read skips only its
// member; the members behind it are read as ever.
TEST_F(ArchiveTest, MemberNamesComeInUtf8) {
  WriteStoredZip("names.zip", {File("cp437-XX.jpg", "one"), File("utf8-XX.jpg", "two"),
                               File("bad-XX.jpg", "three"), File("plain.jpg", "four")});
  std::string bytes = ReadFile("names.zip");
  RenameZipMember(&bytes, "cp437-XX.jpg", "cp437-\x82\x83.jpg", false);
  RenameZipMember(&bytes, "utf8-XX.jpg", "utf8-\xC3\xA9.jpg", true);
  RenameZipMember(&bytes, "bad-XX.jpg", "bad-\xFF\xFE.jpg", true);
  MakeFile("names.zip", bytes);
  ArchiveReader* reader = OpenArchive("names.zip", FileStamp{0, 0});
  ArchiveMember m;
  ASSERT_EQ(NextArchiveMember(reader, &m), 1);
  EXPECT_STREQ(m.path, "cp437-\xC3\xA9\xC3\xA2.jpg");
  EXPECT_FALSE(m.unreadable_name);
  ASSERT_EQ(NextArchiveMember(reader, &m), 1);
  EXPECT_STREQ(m.path, "utf8-\xC3\xA9.jpg");
  ASSERT_EQ(NextArchiveMember(reader, &m), 1);
  EXPECT_TRUE(m.unreadable_name);
  EXPECT_STREQ(m.path, "");
  EXPECT_EQ(m.size, 5);
  ASSERT_EQ(NextArchiveMember(reader, &m), 1);
  EXPECT_STREQ(m.path, "plain.jpg");
  EXPECT_FALSE(m.unreadable_name);
  SourceFile file;
  ASSERT_TRUE(ReadArchiveMember(reader, 4, &file));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(file.data), file.size), "four");
  EXPECT_EQ(NextArchiveMember(reader, &m), 0);
  EXPECT_STREQ(ArchiveError(reader), "");
  EXPECT_FALSE(ReadWithoutDirectory(reader));
  CloseArchive(reader);
}

// A zip without its directory (cut before it, or without its end record)
// is read from its local headers, to its end, and says so.
TEST_F(ArchiveTest, AZipWithoutItsDirectorySaysSo) {
  WriteStoredZip("t.zip", {File("a.jpg", "one"), File("b.jpg", "two")});
  WriteTar("t.tar", {File("a.jpg", "one"), File("b.jpg", "two")});
  std::string bytes = ReadFile("t.zip");
  size_t directory = bytes.find("PK\x01\x02");
  ASSERT_NE(directory, std::string::npos);
  MakeFile("nodir.zip", bytes.substr(0, directory));
  MakeFile("noend.zip", bytes.substr(0, bytes.size() - 22));
  struct Case {
    const char* path;
    bool without;
  } cases[] = {{"t.zip", false}, {"t.tar", false}, {"nodir.zip", true}, {"noend.zip", true}};
  for (const Case& c : cases) {
    ArchiveReader* reader = OpenArchive(c.path, FileStamp{0, 0});
    ArchiveMember m;
    ASSERT_EQ(NextArchiveMember(reader, &m), 1) << c.path;
    EXPECT_EQ(ReadWithoutDirectory(reader), c.without) << c.path;
    ASSERT_EQ(NextArchiveMember(reader, &m), 1) << c.path;
    EXPECT_STREQ(m.path, "b.jpg");
    EXPECT_EQ(NextArchiveMember(reader, &m), 0) << c.path;
    EXPECT_STREQ(ArchiveError(reader), "") << c.path;
    CloseArchive(reader);
  }
}

}  // namespace
