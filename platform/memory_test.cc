#include "platform/memory.h"

#include <stdlib.h>
#include <string.h>

#include <gtest/gtest.h>

namespace {

// The advice is only a hint: blocks of every size, advised before and
// after their first touch, keep their bytes, and the heap may shrink and
// grow again between calls.
TEST(MemoryTest, AdvisedBlocksKeepTheirBytes) {
  const size_t sizes[] = {0, 1, 4096, 100000, 5u << 20, 33u << 20};
  for (size_t n : sizes) {
    unsigned char* block = static_cast<unsigned char*>(malloc(n + 1));
    ASSERT_NE(block, nullptr);
    block[0] = 0x5A;
    AdviseHugePages(block, n + 1);
    memset(block + 1, 0xA5, n);
    AdviseHugePages(block, n + 1);
    EXPECT_EQ(block[0], 0x5A) << n;
    for (size_t i = 1; i <= n; i += 4093) ASSERT_EQ(block[i], 0xA5) << n;
    EXPECT_EQ(block[n], n > 0 ? 0xA5 : 0x5A) << n;
    free(block);
    AdviseHugePages(nullptr, 0);
  }
}

}  // namespace
