// Test fixture of the sorting tests: a fresh working directory, a small
// database built in memory with its index, and the messages of each test
// caught through the mirror stream.
#ifndef MARIGOLD_SORTING_TEST_FIXTURE_H_
#define MARIGOLD_SORTING_TEST_FIXTURE_H_

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/log.h"
#include "core/names.h"
#include "core/options.h"
#include "core/pool.h"
#include "core/run.h"
#include "database/collection.h"
#include "database/index.h"
#include "platform/fileops.h"
#include "platform/listing.h"
#include "sorting/crc32.h"
#include "sorting/sort.h"

// One picture line of a test collection.
struct TestEntry {
  std::string name;
  std::string bytes;        // the picture's content: gives size and CRC
  bool no_crc = false;      // the CSV gives no CRC
  std::string description = "?";
};

class SortingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (g_pool) mm_destroy(g_pool);
    g_pool = mm_create(16384, 1024);
    BuildFoldTable();
    SetSwitchDefaults();
    g_run.extensions = StringList::Create(g_pool, 4);
    StringList::Add(g_run.extensions, "jpg");
    g_run.files_sorted = 0;
    g_run.files_deleted = 0;
    g_db.collections = table_;
    g_db.collection_count = 0;
    g_db.total_pictures = 0;
    g_index = PictureIndex{};
    g_index.overflow = 1000;
    g_fileops.last_error = 0;
    g_fileops.wastebasket_used = false;
    char pattern[] = "/tmp/marigold_sorting_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_cwd_ = cwd;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    snprintf(g_options.wastebasket_dir, kPathSize, "%s/Waste/", dir_.c_str());
    snprintf(g_options.bad_dir, kPathSize, "%s/Bad", dir_.c_str());
    mirror_ = tmpfile();
    ASSERT_NE(mirror_, nullptr);
    SetMirrorStream(mirror_);
  }
  void TearDown() override {
    SetMirrorStream(nullptr);
    fclose(mirror_);
    if (g_index.size_table) RawFree(g_index.size_table);
    if (g_index.name_table) RawFree(g_index.name_table);
    g_index = PictureIndex{};
    EXPECT_EQ(chdir(old_cwd_.c_str()), 0);
    std::string command = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(system(command.c_str()), 0);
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

  // Every message logged since the last call.
  std::string Messages() {
    fflush(mirror_);
    std::string text;
    char buffer[4096];
    rewind(mirror_);
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, mirror_)) > 0) text.append(buffer, n);
    fclose(mirror_);
    mirror_ = tmpfile();
    SetMirrorStream(mirror_);
    return text;
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // Writes |bytes| to |name| below the test directory, parents included.
  void MakeFile(const std::string& name, const std::string& bytes) {
    std::string path = Path(name);
    std::string command = "mkdir -p \"$(dirname '" + path + "')\"";
    ASSERT_EQ(system(command.c_str()), 0);
    std::ofstream out(path, std::ios::binary);
    out << bytes;
  }
  std::string ReadFile(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool Exists(const std::string& name) const {
    struct stat st;
    return lstat(Path(name).c_str(), &st) == 0;
  }
  // The files below |name|, relative and sorted, as "a b/c" (empty: none).
  std::string Tree(const std::string& name) const {
    std::string command = "cd '" + Path(name) + "' 2>/dev/null && find . -type f | sed 's|^\\./||' | LC_ALL=C sort | tr '\\n' ' '";
    FILE* pipe = popen(command.c_str(), "r");
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    pclose(pipe);
    if (!text.empty()) text.pop_back();
    return text;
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

  std::string dir_;
  std::string old_cwd_;
  FILE* mirror_ = nullptr;
  Collection* table_[16];
};

#endif  // MARIGOLD_SORTING_TEST_FIXTURE_H_
