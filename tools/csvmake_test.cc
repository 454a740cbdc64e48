// CSV creation and update from a directory (-C).
#include <string>

#include "app/options.h"
#include "core/crc32.h"
#include "tests/unit/test_support.h"
#include "tools/tools.h"

namespace {

class CsvMakeTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    UseJpgExtensionOnly();
  }
  // A picture file of |size| bytes below the test directory; its CRC as
  // a CSV writes it.
  std::string Picture(const std::string& name, size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; i++) bytes[i] = static_cast<char>(i * 13 + size);
    MakeFile(Path(name), bytes);
    char crc[16];
    snprintf(crc, sizeof crc, "%08X", Crc32(bytes.data(), bytes.size()));
    return crc;
  }
};

// The version number of the name becomes the line count; a name without
// one gets it; a name that already has the count is the same file.
TEST_F(CsvMakeTest, OutputNames) {
  struct Case {
    const char* name;
    int lines;
    const char* out;
    bool same;
  } cases[] = {
      {"coll_3.csv", 4, "coll_4.csv", false},
      {"coll_3.csv", 3, "coll_3.csv", true},
      {"coll_003.csv", 3, "coll_003.csv", true},  // leading zeros count for nothing
      {"coll.csv", 2, "coll_2.csv", false},
      {"coll", 2, "coll_2.csv", false},
      {"dir/2024/set.csv", 5, "dir/2024/set_5.csv", false},  // digits of a directory are not a version
      {"x:Sun_1.csv", 2, "x:Sun_2.csv", false},
      {"big_99999999999999999999.csv", 7, "big_7.csv", false},
  };
  for (const Case& c : cases) {
    char out[kPathSize];
    bool same = !c.same;
    ASSERT_TRUE(CsvOutputName(c.name, c.lines, out, sizeof out, &same)) << c.name;
    EXPECT_STREQ(out, c.out) << c.name;
    EXPECT_EQ(same, c.same) << c.name;
  }
  char small[8];
  bool same;
  EXPECT_FALSE(CsvOutputName("collection.csv", 12, small, sizeof small, &same));
}

// An update keeps the old lines with their descriptions, adds a new file
// as NEW under the new count, and keeps the entry of a file that is gone
// unless -Ce.
TEST_F(CsvMakeTest, UpdateKeepsDescriptionsAndAddsNewFiles) {
  ASSERT_EQ(mkdir(Path("pics").c_str(), 0777), 0);
  std::string a = Picture("pics/a1.jpg", 100);
  std::string b = Picture("pics/b1.jpg", 200);
  MakeFile(Path("coll_2.csv"), "A1," "100," + a + ",the first\nGONE,300,0000ABCD,lost\n");
  CreateCsv(Path("coll_2.csv").c_str(), Path("pics").c_str());
  EXPECT_EQ(ReadFile(Path("coll_3.csv")),
            "A1,100," + a + ",the first\nB1,200," + b + ",NEW\nGONE,300,0000ABCD,lost\n");
  EXPECT_EQ(ReadFile(Path("coll_2.csv")), "A1,100," + a + ",the first\nGONE,300,0000ABCD,lost\n");

  Messages();
  ResetIndex();  // a run creates one CSV; this test a second one
  ResetDatabase();
  ParseSwitch("-Ce");
  CreateCsv(Path("coll_3.csv").c_str(), Path("pics").c_str());
  EXPECT_EQ(ReadFile(Path("coll_2.csv")), "A1,100," + a + ",the first\nB1,200," + b + ",NEW\n");
}

}  // namespace
