// Test fixture of the report and havelist tests: on top of the shared fresh
// directory, a small database built by hand and the log file to read.
#ifndef MARIGOLD_TESTS_UNIT_TEST_DATABASE_H_
#define MARIGOLD_TESTS_UNIT_TEST_DATABASE_H_

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/listing.h"
#include "reports/report.h"
#include "tests/unit/test_support.h"

struct TestPicture {
  const char* name;
  uint32_t size;
  uint32_t crc;
  const char* description;  // "?" for none
  unsigned char state;
  uint32_t found;  // the size or CRC on disk, for states 2 and 3
};

struct TestCollectionShape {
  bool make_dir = true;   // create the target directory
  bool inactive = false;  // no picture was seen anywhere
  bool ecsv = false;      // descriptions are sub-directories
};

// 5 March 2024, 9:07.
constexpr FileStamp kCsvStamp = {(uint16_t)(5 | 3 << 5 | 44 << 9),
                                 (uint16_t)(7 << 5 | 9 << 11)};
constexpr const char* kStartText = "Tue Mar  5 09:07:00 2024\n";

// Its tests read the messages from the log file, and the summary sets the
// mirror stream itself: no messages are caught.
class DatabaseTest : public TempDirTest {
 protected:
  DatabaseTest() : TempDirTest(false) {}

  void SetUp() override {
    TempDirTest::SetUp();
    snprintf(g_run.start_text, sizeof g_run.start_text, "%s", kStartText);
    std::filesystem::create_directory(dir_ + "/csv");
    OpenLog();
  }

  void TearDown() override {
    CloseLog();
    g_log.mirror = nullptr;
    TempDirTest::TearDown();
  }

  // Appends a collection; callers add them in name order, as the table is.
  Collection* AddCollection(const char* name,
                            const std::vector<TestPicture>& pictures,
                            TestCollectionShape shape = TestCollectionShape()) {
    Collection* c = NewCollection();
    c->name = mm_strdup(g_pool, name);
    c->key = c->name;
    c->csv_path = mm_strdup(g_pool, (dir_ + "/csv/" + name + ".csv").c_str());
    c->csv_name = FileNamePart(c->csv_path);
    MakeFile(c->csv_path, "csv\n");
    c->target_dir = mm_strdup(g_pool, (dir_ + "/" + name).c_str());
    if (shape.make_dir) std::filesystem::create_directory(c->target_dir);
    c->report_path = mm_strdup(g_pool, (dir_ + "/" + name + ".txt").c_str());
    c->number = (int32_t)collections_.size();
    c->inactive = shape.inactive;
    c->ecsv = shape.ecsv;
    c->csv_stamp = kCsvStamp;
    c->same_target = g_empty_same_target;
    c->picture_count = (int32_t)pictures.size();
    c->pictures = static_cast<PictureEntry*>(mm_alloc_aligned(
        g_pool, sizeof(PictureEntry) * (pictures.size() + 1)));
    int32_t longest = 0;
    for (size_t i = 0; i < pictures.size(); i++) {
      const TestPicture& p = pictures[i];
      PictureEntry* e = &c->pictures[i];
      e->size = p.size;
      e->crc = p.crc;
      e->file_name = mm_strdup(g_pool, p.name);
      e->description = mm_strdup(g_pool, p.description);
      e->collection = (uint16_t)c->number;
      e->state = p.state;
      e->partner_state = kNotMentioned;
      if (p.state == kWrongSize || p.state == kWrongCrc)
        SetFoundValue(e, p.found);
      c->total_bytes += p.size;
      if ((int32_t)strlen(p.name) > longest) longest = (int32_t)strlen(p.name);
      if (!shape.ecsv && strcmp(p.description, "?") != 0) c->described_count++;
      const char* ext = ThreeLetterExtension(p.name);
      if (ext && strcasecmp(ext, "jpg") != 0) c->mixed_extensions = 1;
    }
    c->name_width = longest - 4;
    collections_.push_back(c);
    g_db.collections = collections_.data();
    g_db.collection_count = (int32_t)collections_.size();
    g_db.total_pictures += c->picture_count;
    g_db.total_bytes += c->total_bytes;
    if (c->picture_count > g_db.largest_collection)
      g_db.largest_collection = c->picture_count;
    if ((int32_t)strlen(name) > g_db.longest_name)
      g_db.longest_name = (int32_t)strlen(name);
    return c;
  }

  // An extra file line as the check on disk makes it.
  void AddExtra(Collection* c, const char* name, uint32_t size) {
    if (!c->extra_lines) c->extra_lines = StringList::Create(g_pool, 20);
    char line[300];
    snprintf(line, sizeof line, "%*s  %8d\n", -(c->name_width + 4), name,
             (int)size);
    StringList::Add(c->extra_lines, line);
    c->extra_count++;
    c->extra_bytes += size;
    c->disk_bytes += size;
  }

  // Everything logged so far; the log is reopened empty afterwards.
  std::string TakeLog() {
    CloseLog();
    std::string text = ReadFile(dir_ + "/marigold.log");
    OpenLog();
    return text;
  }

  // The header every report starts with.
  std::string ReportHeader(const Collection* c) const {
    return std::string("Marigold 1.81 Collection Manager Report\n") +
           kStartText + "Collection: " + c->target_dir +
           "\nCSV file:   " + c->csv_name + "    5.3.2024 9:7\n";
  }

  std::vector<Collection*> collections_;
};

#endif  // MARIGOLD_TESTS_UNIT_TEST_DATABASE_H_
