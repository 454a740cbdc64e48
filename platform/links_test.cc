#include "platform/links.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/unit/test_support.h"

namespace {

using LinksTest = TempDirTest;

// The text of a relative link between directories, resolved.
TEST_F(LinksTest, RelativeLinkTextClimbsToTheSharedLevel) {
  ASSERT_EQ(system("mkdir -p a/b c/d 'Été x' && ln -s c alias"), 0);
  struct Case {
    const char* to;
    const char* link;
    const char* text;
  } cases[] = {
      {"a/b/p.jpg", "c/d/q.jpg", "../../a/b/p.jpg"},
      {"a/p.jpg", "a/q.jpg", "p.jpg"},
      {"a/b/p.jpg", "a/q.jpg", "b/p.jpg"},
      {"a/p.jpg", "alias/d/q.jpg", "../../a/p.jpg"},  // alias is c
      {"Été x/p q.jpg", "a/b/q.jpg", "../../Été x/p q.jpg"},
  };
  for (const Case& c : cases) {
    char text[256];
    ASSERT_TRUE(RelativeLinkText(Path(c.to).c_str(), Path(c.link).c_str(), text, sizeof text))
        << c.to;
    EXPECT_STREQ(text, c.text) << c.to << " from " << c.link;
  }
  char text[8];
  EXPECT_FALSE(RelativeLinkText(Path("a/b/p.jpg").c_str(), Path("c/q.jpg").c_str(), text,
                                sizeof text));
  EXPECT_FALSE(RelativeLinkText(Path("none/p.jpg").c_str(), Path("c/q.jpg").c_str(), text, 64));
}

// Files of one size sorted by content, each read once: equal ones share
// the first's number, one differing in its last byte (past the first
// block) stands alone, an unreadable one is -1.
TEST_F(LinksTest, GroupByContentSplitsByEveryByte) {
  std::string bytes(700000, 'x');
  std::string last = bytes;
  last.back() = 'y';
  MakeFile("a", bytes);
  MakeFile("b", last);
  MakeFile("c", bytes);
  MakeFile("d", last);
  MakeFile("e", bytes);
  std::vector<std::string> names = {"a", "b", "c", "d", "e"};
  std::vector<const char*> paths;
  std::vector<FileStatus> ids(names.size());
  for (size_t i = 0; i < names.size(); i++) {
    paths.push_back(names[i].c_str());
    ASSERT_TRUE(StatusOfFile(names[i].c_str(), &ids[i]));
  }
  ASSERT_EQ(unlink("e"), 0);  // gone since it was looked at
  std::vector<int> classes(names.size());
  GroupByContent(paths.data(), ids.data(), 5, classes.data());
  EXPECT_EQ(classes, (std::vector<int>{0, 1, 0, 1, -1}));
}

// A fallback is said once per pair of directories, and counted per reason
// until the end lines.
TEST_F(LinksTest, FallbacksAreSaidOncePerPairAndCounted) {
  SayLinkFallback("/in/a.jpg", "/A/x.jpg", EXDEV, false);
  SayLinkFallback("/in/b.jpg", "/A/y.jpg", EXDEV, false);
  SayLinkFallback("/in/b.jpg", "/B/y.jpg", EPERM, false);
  CountLinkFallback(EXDEV, false);
  CountLinkFallback(EXDEV, false);
  CountLinkFallback(EPERM, false);
  CountLinkFallback(EOPNOTSUPP, true);
  EXPECT_EQ(Messages(),
            "Copying instead of linking from /in to /A: Invalid cross-device link\n"
            "Copying instead of linking from /in to /B: Operation not permitted\n");
  ReportLinkFallbacks();
  EXPECT_EQ(Messages(),
            "2 targets copied instead of linked: Invalid cross-device link\n"
            "1 targets copied instead of linked: Operation not permitted\n"
            "1 targets copied instead of cloned: Operation not supported\n");
  ReportLinkFallbacks();
  EXPECT_EQ(Messages(), "");
}

}  // namespace
