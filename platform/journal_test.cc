#include "platform/journal.h"

#include <string>
#include <vector>

#include "platform/dryrun.h"
#include "platform/fileops.h"
#include "platform/listing.h"
#include "tests/unit/test_support.h"

namespace {

using JournalTest = TempDirTest;

// Names as they come: each is written as a JSON string that a JSON
// reader accepts and read back byte for byte.
TEST(JournalStrings, WrittenAndReadBackByteForByte) {
  struct Case {
    const char* name;
    const char* json;
  };
  const Case cases[] = {
      {"plain.jpg", "\"plain.jpg\""},
      {"say \"hi\" \\ there", "\"say \\\"hi\\\" \\\\ there\""},
      {"tab\there\x01\x7f", "\"tab\\u0009here\\u0001\\u007f\""},
      {"Caf\xc3\xa9.jpg", "\"Caf\xc3\xa9.jpg\""},         // composed: as it is
      {"Cafe\xcc\x81.jpg", "\"Cafe\xcc\x81.jpg\""},       // decomposed: as it is
      {"Caf\xe9.jpg", "\"Caf\\u00e9.jpg\""},              // Latin-1: one escape per byte
      {"\xed\xa0\x80\xc0\xaf", "\"\\u00ed\\u00a0\\u0080\\u00c0\\u00af\""},  // no UTF-8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    AppendJsonString(&out, c.name);
    EXPECT_EQ(out, c.json);
    std::string line = "{\"path\":" + out + "}";
    JournalRecord record;
    ASSERT_TRUE(ParseJournalLine(line.data(), line.size(), &record));
    ASSERT_NE(JournalText(record, "path"), nullptr);
    EXPECT_EQ(std::string(JournalText(record, "path")), c.name);
  }
}

// What the reader refuses: anything but a flat object of the kinds it
// writes, and a last line without its line end.
TEST(JournalLines, RefusesWhatItDoesNotWrite) {
  const char* bad[] = {
      "",          "hello",           "{",           "{\"a\":1",        "{\"a\":1}x",
      "{\"a\":}",  "{\"a\":{}}",      "{\"a\":[1]}", "{\"a\":\"\\u0000\"}", "{\"a\":\"\\ud800\"}",
      "{a:1}",     "{\"a\":1.5}",     "{\"a\":12345678901234567890}", "{\"a\":\"x\ty\"}",
      "[]",        "{\"a\":\"\\q\"}", "{\"a\":tru}",
  };
  for (const char* line : bad) {
    SCOPED_TRACE(line);
    JournalRecord record;
    EXPECT_FALSE(ParseJournalLine(line, strlen(line), &record));
  }
  const std::string text = "{\"op\":\"run\",\"n\":-3,\"b\":true,\"z\":null,\"l\":[\"x\",\"y\"]}\n"
                           "not json\n\n{\"op\":\"write\",\"path\":\"/a\"}";
  std::vector<JournalRecord> records;
  EXPECT_EQ(ParseJournalText(text.data(), text.size(), &records), 2);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(JournalNumber(records[0], "n", 0), -3);
  EXPECT_EQ(JournalFind(records[0], "b")->number, 1);
  EXPECT_EQ(JournalFind(records[0], "z")->kind, JournalValue::kNull);
  EXPECT_EQ(JournalFind(records[0], "l")->items, (std::vector<std::string>{"x", "y"}));
}

// A journaled run writes its file at the first change only, the renames
// and deletions with what an undo needs, and a run that changes nothing
// writes none.
TEST_F(JournalTest, WrittenAtTheFirstChange) {
  std::string runs = Path("state/runs/");
  StartJournal(runs.c_str(), ",\"cwd\":\"/x\"", false);
  JournalLeft(Path("in/a.jpg").c_str(), "in no catalogue");
  EXPECT_STREQ(JournalPath(), "");
  FinishJournal(0);
  EXPECT_FALSE(FileExists(runs.c_str(), 0));

  MakeFile(Path("a.jpg"), "abc");
  StartJournal(runs.c_str(), ",\"cwd\":\"/x\"", false);
  JournalLeft(Path("b.jpg").c_str(), "in no catalogue");
  ASSERT_TRUE(MoveFile(Path("a.jpg").c_str(), Path("c.jpg").c_str()));
  ASSERT_TRUE(ForceDelete(Path("c.jpg").c_str()));
  std::string path = JournalPath();
  FinishJournal(0);
  std::string text;
  ASSERT_TRUE(ReadJournalFile(path.c_str(), &text));
  std::vector<JournalRecord> records;
  EXPECT_EQ(ParseJournalText(text.data(), text.size(), &records), 0);
  std::vector<std::string> ops;
  for (const JournalRecord& r : records) ops.push_back(JournalText(r, "op"));
  EXPECT_EQ(ops, (std::vector<std::string>{"run", "left", "rename", "delete", "end"}));
  EXPECT_EQ(std::string(JournalText(records[2], "to")), Path("c.jpg"));
  EXPECT_EQ(JournalNumber(records[2], "size", -1), 3);
  EXPECT_EQ(JournalNumber(records[3], "size", -1), 3);
  // Nothing holds the deleted file's bytes: no holder is named.
  EXPECT_EQ(JournalText(records[3], "held_by"), nullptr);
}

// A moved source goes plainly only when a copy made this run holds its
// exact bytes; otherwise the wastebasket keeps it.
TEST_F(JournalTest, MovedSourceWithoutACopyGoesToTheWastebasket) {
  SetWastebasket(true, Path("waste/").c_str());
  MakeFile(Path("held.jpg"), "held");
  MakeFile(Path("alone.jpg"), "alone");
  ASSERT_TRUE(CopyFile(Path("held.jpg").c_str(), Path("copy.jpg").c_str()));
  EXPECT_TRUE(DeleteMovedSource(Path("held.jpg").c_str()));
  EXPECT_TRUE(DeleteMovedSource(Path("alone.jpg").c_str()));
  EXPECT_FALSE(FileExists(Path("held.jpg").c_str(), 0));
  EXPECT_FALSE(FileExists(Path("alone.jpg").c_str(), 0));
  EXPECT_FALSE(FileExists(Path("waste/held.jpg").c_str(), 0));
  EXPECT_EQ(ReadFile(Path("waste/alone.jpg")), "alone");
}

}  // namespace

namespace {

// The dry run's overlay: every change is planned, every later look sees
// it, and the disk stays as it was.
TEST_F(JournalTest, DryRunPlansAndLaterLooksSeeThePlan) {
  MakeFile(Path("in/a.jpg"), "abc");
  MakeFile(Path("in/b.jpg"), "de");
  SetDryRun(true);
  std::string dir = Path("Sunset");
  ASSERT_TRUE(MakeDirectories(dir.c_str()));
  EXPECT_TRUE(EnsureDirectory(dir.c_str(), false));  // planned: it exists
  ASSERT_TRUE(MoveFile(Path("in/a.jpg").c_str(), Path("Sunset/a.jpg").c_str()));
  EXPECT_FALSE(FileExists(Path("in/a.jpg").c_str(), 0));
  EXPECT_TRUE(FileExists(Path("Sunset/a.jpg").c_str(), 3));
  EXPECT_EQ(FileSizeAt(Path("Sunset/a.jpg").c_str()), 3);
  // A second rename to the planned name fails as on disk.
  EXPECT_FALSE(MoveFile(Path("in/b.jpg").c_str(), Path("Sunset/a.jpg").c_str()));
  // The planned file's bytes are read where they are.
  EXPECT_EQ(ReadIntoSharedBuffer(Path("Sunset/a.jpg").c_str()), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(g_file_buffer.data), 3), "abc");
  ASSERT_TRUE(ForceDelete(Path("in/b.jpg").c_str()));
  // The listing no longer delivers what is planned gone.
  char start[kPathSize];
  snprintf(start, sizeof start, "%s", Path("in").c_str());
  DirEntry entry;
  EXPECT_EQ(OpenListing(start, &entry, true, false, true), nullptr);
  SetDryRun(false);
  EXPECT_EQ(DirNames(dir_), "in");
  EXPECT_EQ(ReadFile(Path("in/a.jpg")), "abc");
  EXPECT_EQ(ReadFile(Path("in/b.jpg")), "de");
}

}  // namespace
