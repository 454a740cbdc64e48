// Thumbnails of real pictures and of damaged and hostile ones, from
// memory and from files, and on several threads at once.
#include "platform/thumbnail.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/workpool.h"
#include "tests/unit/test_support.h"

namespace {

// The seeds of the thumbnail fuzz target: real pictures and broken ones.
std::string Seed(const char* name) {
  std::string here = __FILE__;
  // The corpus is found beside this source file, from the path the compiler was given, not from
  // the working directory.
  std::string path = here.substr(0, here.rfind('/')) + "/fuzz_corpus/thumbnail/" + name;
  FILE* f = fopen(path.c_str(), "rb");
  EXPECT_NE(f, nullptr) << path;
  std::string bytes;
  // A missing seed is reported by the check above, which does not stop the test, so the caller
  // goes on with an empty string.
  if (!f) return bytes;
  char block[4096];
  size_t n;
  while ((n = fread(block, 1, sizeof block, f)) > 0) bytes.append(block, n);
  fclose(f);
  return bytes;
}

struct Made {
  ThumbnailResult result;
  std::string jpeg;
};

// Copies the JPEG into a string and frees the library's block at once, so tests own nothing. When
// no thumbnail comes back, |out| stays null and |jpeg| empty.
Made Thumb(const std::string& bytes) {
  Made made;
  unsigned char* out = nullptr;
  size_t size = 0;
  MakeThumbnailBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &out,
                     &size, &made.result);
  if (out) made.jpeg.assign(reinterpret_cast<char*>(out), size);
  FreeThumbnailBytes(out);
  return made;
}

// libvips ends with the test program, its threads before the leak check.
class StopThumbnailsAtEnd : public ::testing::Environment {
 public:
  void TearDown() override { StopThumbnails(); }
};
// Registered during static initialization, before the tests run. GoogleTest owns the object and
// calls its TearDown once after the last test; stopping after each test would leave the later ones
// without libvips, which cannot start twice.
const auto* const g_stop_at_end =
    ::testing::AddGlobalTestEnvironment(new StopThumbnailsAtEnd);

class ThumbnailTest : public TempDirTest {
 protected:
  // Runs before each test, but only the first StartThumbnails does any work. A failed ASSERT here
  // keeps the test body from running.
  void SetUp() override {
    TempDirTest::SetUp();
    char reason[200];
    ASSERT_TRUE(StartThumbnails(reason)) << reason;
  }
};

TEST_F(ThumbnailTest, RealPicturesShrinkToTheLongerSide) {
  // The expected size of each seed's thumbnail. Sizes such as 120 by 90 show that the longer side
  // may stay below kThumbnailSide.
  struct Case {
    const char* seed;
    int width;
    int height;
  } cases[] = {
      {"photo.jpg", 256, 192},   {"progressive.jpg", 192, 256}, {"cmyk.jpg", 120, 90},
      {"alpha.png", 160, 100},   {"gray.png", 85, 256},         {"anim.gif", 80, 60},
      {"photo.webp", 200, 150},  {"photo.tif", 64, 48},
  };
  for (const Case& c : cases) {
    Made made = Thumb(Seed(c.seed));
    ASSERT_TRUE(made.result.made) << c.seed << ": " << made.result.reason;
    EXPECT_EQ(made.result.width, c.width) << c.seed;
    EXPECT_EQ(made.result.height, c.height) << c.seed;
    ASSERT_GT(made.jpeg.size(), 4u);
    EXPECT_EQ(made.jpeg.substr(0, 2), "\xFF\xD8") << c.seed;
    // The thumbnail is itself a picture of that size.
    Made again = Thumb(made.jpeg);
    EXPECT_TRUE(again.result.made);
    EXPECT_EQ(again.result.width, c.width) << c.seed;
  }
}

TEST_F(ThumbnailTest, BrokenAndHostilePicturesSayWhy) {
  struct Case {
    const char* seed;
    // Only the start of the expected reason. The two huge headers meet different limits: 16
    // megapixels for the PNG, which is decoded whole, and 200 for the JPEG.
    const char* reason;
  } cases[] = {
      {"truncated.jpg", "damaged picture: "},
      {"huge_header.png", "too large to decode (10000 megapixels)"},
      {"huge_header.jpg", "too large to decode (4290 megapixels)"},
      {"not_a_picture.jpg", "not a JPEG, PNG, GIF, WebP or TIFF picture"},
      {"repair_junk_appended", "not a JPEG, PNG, GIF, WebP or TIFF picture"},
  };
  for (const Case& c : cases) {
    Made made = Thumb(Seed(c.seed));
    EXPECT_FALSE(made.result.made) << c.seed;
    EXPECT_TRUE(made.result.undecodable) << c.seed;
    // Searching backwards from position 0 can match only there, so the result is 0 exactly when
    // the reason starts with the expected text.
    EXPECT_EQ(std::string(made.result.reason).rfind(c.reason, 0), 0u)
        << c.seed << ": " << made.result.reason;
    EXPECT_TRUE(made.jpeg.empty());
  }
  EXPECT_FALSE(Thumb("").result.made);
}

// A few hundred mutations of real JPEG, PNG and GIF files: flipped bytes,
// cut ends, runs of junk.  Each gives a bounded thumbnail or a reason.
TEST_F(ThumbnailTest, MutatedPicturesNeverBreakTheStep) {
  // A fixed start value repeats the same mutations on each run of a build, so the seed and |i| in
  // a failure message identify the case.
  uint32_t state = 12345;
  auto next = [&state]() {
    state = state * 1103515245u + 12345u;
    // The low bits of a generator that wraps at a power of two repeat quickly, so they are
    // dropped.
    return state >> 8;
  };
  int made = 0, refused = 0;
  for (const char* seed : {"photo.jpg", "progressive.jpg", "alpha.png", "anim.gif"}) {
    // Must not be empty: the mutations take remainders by its length, and the header case writes
    // at offsets 8 to 31.
    const std::string base = Seed(seed);
    for (int i = 0; i < 100; i++) {
      std::string bytes = base;
      switch (i % 4) {
        case 0:
          // Flips one bit at a time, 1 to 7 times: i = 4 gives five flips, i = 8 two.
          for (int k = 0; k < 1 + i % 7; k++) bytes[next() % bytes.size()] ^= (1 << next() % 8);
          break;
        // The new length is 0 to size - 1, so the picture always loses at least one byte and may
        // become empty.
        case 1: bytes.resize(next() % bytes.size()); break;
        case 2: bytes.insert(next() % bytes.size(), std::string(1 + next() % 64, '\xFF')); break;
        default: bytes[8 + next() % 24] = static_cast<char>(next());  // the header
      }
      Made m = Thumb(bytes);
      if (m.result.made) {
        made++;
        EXPECT_GE(m.result.width, 1);
        EXPECT_LE(m.result.width, kThumbnailSide);
        EXPECT_LE(m.result.height, kThumbnailSide);
        EXPECT_EQ(m.jpeg.substr(0, 2), "\xFF\xD8");
      } else {
        refused++;
        EXPECT_NE(m.result.reason[0], 0) << seed << " #" << i;
      }
    }
  }
  // Both ways out are taken.
  EXPECT_GT(made, 0);
  EXPECT_GT(refused, 0);
}

TEST_F(ThumbnailTest, FilesAreReadAndWrittenSafely) {
  MakeFile("photo.jpg", Seed("photo.jpg"));
  ThumbnailResult result;
  MakeThumbnailFile("photo.jpg", "thumb.jpg", &result);
  ASSERT_TRUE(result.made) << result.reason;
  EXPECT_GT(ReadFile("thumb.jpg").size(), 100u);
  // An existing target, and a link there, are never written through.
  MakeFile("kept", "old");
  // The picture is good and only the target is refused, so |undecodable| must stay false.
  MakeThumbnailFile("photo.jpg", "kept", &result);
  EXPECT_FALSE(result.made);
  EXPECT_FALSE(result.undecodable);
  EXPECT_EQ(ReadFile("kept"), "old");
  // The link dangles, so a write that followed it would create "elsewhere"; the access check below
  // shows that none did.
  ASSERT_EQ(symlink("elsewhere", "link.jpg"), 0);
  MakeThumbnailFile("photo.jpg", "link.jpg", &result);
  EXPECT_FALSE(result.made);
  EXPECT_NE(access("elsewhere", F_OK), 0);
  // Nothing to read: a failure of the moment, not of the picture.
  MakeThumbnailFile("absent.jpg", "a.jpg", &result);
  EXPECT_FALSE(result.made);
  EXPECT_FALSE(result.undecodable);
  ASSERT_EQ(mkdir("dir.jpg", 0755), 0);
  MakeThumbnailFile("dir.jpg", "b.jpg", &result);
  EXPECT_STREQ(result.reason, "not a regular file");
  // The failed reads must not leave an empty target behind either.
  EXPECT_NE(access("a.jpg", F_OK), 0);
  EXPECT_NE(access("b.jpg", F_OK), 0);
}

// Shared by all workers without a lock: the inputs are only read, and each job writes only the
// result at its own index.
struct ParallelJob {
  std::vector<std::string> inputs;
  std::vector<ThumbnailResult> results;
};

TEST_F(ThumbnailTest, ManyThreadsAtOnce) {
  ParallelJob job;
  for (int i = 0; i < 48; i++)
    job.inputs.push_back(Seed(i % 3 == 0 ? "photo.jpg" : i % 3 == 1 ? "alpha.png" : "truncated.jpg"));
  // Sized before the threads start, since growing the vector while they run would move the
  // elements they write to.
  job.results.resize(job.inputs.size());
  // Eight workers are at most seven new threads plus this one, and EndThumbnailThread runs on each
  // after its last job.
  RunJobs(static_cast<int>(job.inputs.size()), 8,
          [](int index, void* context) {
            ParallelJob* j = static_cast<ParallelJob*>(context);
            unsigned char* out = nullptr;
            size_t size = 0;
            const std::string& in = j->inputs[static_cast<size_t>(index)];
            MakeThumbnailBytes(reinterpret_cast<const unsigned char*>(in.data()), in.size(), &out,
                               &size, &j->results[static_cast<size_t>(index)]);
            FreeThumbnailBytes(out);
          },
          &job, EndThumbnailThread);
  for (size_t i = 0; i < job.results.size(); i++) {
    // Every third input, from index 2, is the truncated JPEG and must fail without disturbing its
    // neighbours.
    EXPECT_EQ(job.results[i].made, i % 3 != 2) << i;
    if (i % 3 == 0) {
      EXPECT_EQ(job.results[i].width, 256);
    }
  }
}

}  // namespace
