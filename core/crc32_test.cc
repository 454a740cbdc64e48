#include "core/crc32.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <vector>

namespace {

// Every route under test, so each check runs over all of them.
struct Route {
  const char* name;
  uint32_t (*crc)(const void*, size_t);
};

std::vector<Route> Routes() {
  std::vector<Route> routes = {{"Crc32", Crc32}, {"Crc32Sliced", Crc32Sliced}};
  if (Crc32FoldingAvailable()) routes.push_back({"Crc32Folded", Crc32Folded});
  return routes;
}

// Deterministic pseudo-random bytes, different for every seed.
std::vector<unsigned char> RandomBytes(size_t length, uint32_t seed) {
  std::vector<unsigned char> bytes(length);
  uint32_t state = seed * 2654435761u + 1;
  for (size_t i = 0; i < length; i++) {
    state = state * 1103515245u + 12345u;
    bytes[i] = static_cast<unsigned char>(state >> 16);
  }
  return bytes;
}

TEST(Crc32Test, KnownValues) {
  struct Case {
    const char* text;
    uint32_t crc;
  };
  const Case cases[] = {
      {"", 0x00000000u},
      {"a", 0xE8B7BE43u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
      // One full four-lane step, and the same with a byte left over.
      {"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
       0xA77CAC63u},
      {"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdefX",
       0x63AE7A05u},
  };
  for (const Case& c : cases) {
    size_t length = strlen(c.text);
    EXPECT_EQ(Crc32Reference(c.text, length), c.crc) << '"' << c.text << '"';
    for (const Route& route : Routes()) {
      EXPECT_EQ(route.crc(c.text, length), c.crc)
          << route.name << " \"" << c.text << '"';
    }
  }
}

TEST(Crc32Test, BlocksOfUniformBytes) {
  // Published values for 32 bytes of 0x00 and of 0xFF, and 1 MB of zeros,
  // where an error in the initial value or the final inversion shows.
  std::vector<unsigned char> zeros(1 << 20, 0);
  std::vector<unsigned char> ones(32, 0xFF);
  for (const Route& route : Routes()) {
    EXPECT_EQ(route.crc(zeros.data(), 32), 0x190A55ADu) << route.name;
    EXPECT_EQ(route.crc(ones.data(), 32), 0xFF6CAB0Bu) << route.name;
    EXPECT_EQ(route.crc(zeros.data(), zeros.size()),
              Crc32Reference(zeros.data(), zeros.size()))
        << route.name;
  }
}

TEST(Crc32Test, EveryLengthUpTo512MatchesReference) {
  for (size_t length = 0; length <= 512; length++) {
    std::vector<unsigned char> bytes = RandomBytes(length, length);
    uint32_t expected = Crc32Reference(bytes.data(), length);
    for (const Route& route : Routes()) {
      ASSERT_EQ(route.crc(bytes.data(), length), expected)
          << route.name << " length " << length;
    }
  }
}

TEST(Crc32Test, EveryAlignmentMatchesReference) {
  // Copies placed at offsets 0..15 from a 64-byte boundary, in a buffer
  // sized exactly so that a read past the end is caught by the sanitizer.
  const size_t lengths[] = {1, 15, 16, 17, 63, 64, 65, 127, 128, 200, 4099};
  for (size_t length : lengths) {
    std::vector<unsigned char> source = RandomBytes(length, 1000 + length);
    uint32_t expected = Crc32Reference(source.data(), length);
    for (size_t offset = 0; offset < 16; offset++) {
      std::vector<unsigned char> storage(length + 64 + offset);
      uintptr_t base = reinterpret_cast<uintptr_t>(storage.data());
      size_t start = (64 - base % 64) % 64 + offset;
      storage.resize(start + length);
      unsigned char* copy = storage.data() + start;
      memcpy(copy, source.data(), length);
      for (const Route& route : Routes()) {
        ASSERT_EQ(route.crc(copy, length), expected)
            << route.name << " length " << length << " offset " << offset;
      }
    }
  }
}

TEST(Crc32Test, LargeBlocksMatchReference) {
  // Around 1 MB, with every remainder of the 64-byte and 16-byte steps.
  const size_t lengths[] = {(1u << 20),      (1u << 20) + 1,  (1u << 20) + 15,
                            (1u << 20) + 16, (1u << 20) + 17, (1u << 20) + 48,
                            (1u << 20) + 63, (3u << 20) + 77};
  for (size_t length : lengths) {
    std::vector<unsigned char> bytes = RandomBytes(length, 7 + length);
    uint32_t expected = Crc32Reference(bytes.data(), length);
    for (const Route& route : Routes()) {
      EXPECT_EQ(route.crc(bytes.data(), length), expected)
          << route.name << " length " << length;
    }
  }
}

// Block by block, whatever the split, gives the value of the whole.
TEST(Crc32Test, ContinuedOverBlocksEqualsTheWhole) {
  std::vector<unsigned char> bytes = RandomBytes(300000, 11);
  uint32_t whole = Crc32Reference(bytes.data(), bytes.size());
  for (size_t block : {1u, 15u, 16u, 17u, 4096u, 65536u, 299999u, 300000u}) {
    uint32_t crc = 0;
    for (size_t done = 0; done < bytes.size(); done += block)
      crc = Crc32Continue(crc, bytes.data() + done, std::min(block, bytes.size() - done));
    EXPECT_EQ(crc, whole) << block;
  }
  EXPECT_EQ(Crc32Continue(0, bytes.data(), 0), 0u);
}

TEST(Crc32Test, SingleBitChangesAreSeen) {
  // A flipped bit anywhere, the last byte included, changes the value the
  // same way on every route.
  std::vector<unsigned char> bytes = RandomBytes(300, 99);
  const size_t positions[] = {0, 1, 15, 16, 63, 64, 150, 255, 299};
  for (size_t position : positions) {
    std::vector<unsigned char> changed = bytes;
    changed[position] ^= 0x10;
    uint32_t expected = Crc32Reference(changed.data(), changed.size());
    EXPECT_NE(expected, Crc32Reference(bytes.data(), bytes.size()));
    for (const Route& route : Routes()) {
      EXPECT_EQ(route.crc(changed.data(), changed.size()), expected)
          << route.name << " position " << position;
    }
  }
}

}  // namespace
