// Test fixture of the sorting tests: on top of the shared fresh directory
// and caught messages, a small database built in memory with its index.
#ifndef MARIGOLD_SORTING_TEST_FIXTURE_H_
#define MARIGOLD_SORTING_TEST_FIXTURE_H_

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/listing.h"
#include "core/crc32.h"
#include "sorting/sort.h"
#include "tests/unit/test_support.h"

// One picture line of a test collection.
struct TestEntry {
  std::string name;
  std::string bytes;        // the picture's content: gives size and CRC
  bool no_crc = false;      // the CSV gives no CRC
  std::string description = "?";
};

class SortingTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    UseJpgExtensionOnly();
    g_run.files_sorted = 0;
    g_run.files_deleted = 0;
    g_db.collections = table_;
    SetWastebasket(true, (dir_ + "/Waste/").c_str());
    snprintf(g_db.bad_dir, kPathSize, "%s/Bad", dir_.c_str());
  }

  // A collection whose target is |target| below the test directory.
  Collection* AddCollection(const std::string& name, const std::vector<TestEntry>& entries,
                            bool ecsv = false, const std::string& target = "") {
    Collection* c = NewCollection();
    c->name = mm_strdup(g_pool, name.c_str());
    c->target_dir = mm_strdup(g_pool, Path(target.empty() ? name : target).c_str());
    c->number = g_db.collection_count;
    c->ecsv = ecsv;
    c->pictures = static_cast<PictureEntry*>(
        mm_alloc_aligned(g_pool, sizeof(PictureEntry) * (entries.size() + 1)));
    int32_t width = 0;
    for (size_t i = 0; i < entries.size(); i++) {
      PictureEntry& e = c->pictures[i];
      e.size = static_cast<uint32_t>(entries[i].bytes.size());
      e.crc = entries[i].no_crc ? 0 : Crc32(entries[i].bytes.data(), entries[i].bytes.size());
      e.file_name = mm_strdup(g_pool, entries[i].name.c_str());
      e.description = mm_strdup(g_pool, entries[i].description.c_str());
      e.collection = static_cast<uint16_t>(c->number);
      e.state = kMissing;
      e.partner_state = kNotMentioned;
      width = std::max(width, static_cast<int32_t>(entries[i].name.size()) - 4);
    }
    c->picture_count = static_cast<int32_t>(entries.size());
    c->name_width = width;
    table_[g_db.collection_count++] = c;
    g_db.total_pictures += c->picture_count;
    return c;
  }
  // Sorts the tables and builds the index; call after the last collection.
  void Build() {
    BuildPictureIndex();
    Messages();
  }

  // Content that identifies: |size| bytes from |seed|, ending in the JPEG
  // end marker.
  static std::string Picture(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; i++) {
      seed = seed * 1103515245u + 12345u;
      bytes[i] = static_cast<char>(seed >> 16);
    }
    if (size >= 2) {
      bytes[size - 2] = static_cast<char>(0xFF);
      bytes[size - 1] = static_cast<char>(0xD9);
    }
    return bytes;
  }

  // SortFile on a file of the test directory, as the scan calls it (with
  // its own size unless |size| is given).
  void Sort(const std::string& name, uint32_t size = 0) {
    std::string path = Path(name);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    SortFile(path.c_str(), FileNamePart(path.c_str()), StampFromTime(st.st_mtime),
             size ? size : static_cast<uint32_t>(st.st_size));
  }

  Collection* table_[16];
};

#endif  // MARIGOLD_SORTING_TEST_FIXTURE_H_
