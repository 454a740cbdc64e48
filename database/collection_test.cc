/*
 * Checks that EnsureTargetDirectory fails on a missing directory unless told to create it, and
 * that after one success it answers from target_ready, so the directory is made, and logged, just
 * once even when removed in between.
 */
#include "database/collection.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/unit/test_support.h"

class CollectionTest : public TempDirTest {};

TEST_F(CollectionTest, EnsureTargetDirectoryRemembersIt) {
  Collection* table[1] = {NewCollection()};
  table[0]->target_dir = mm_strdup(g_pool, "target");
  EXPECT_FALSE(EnsureTargetDirectory(table[0], false));
  EXPECT_EQ(table[0]->target_ready, 0);
  EXPECT_TRUE(EnsureTargetDirectory(table[0], true));
  EXPECT_EQ(table[0]->target_ready, 1);
  ASSERT_EQ(rmdir("target"), 0);
  // The second call trusts the flag and asks the file system nothing.
  EXPECT_TRUE(EnsureTargetDirectory(table[0], true));
  EXPECT_FALSE(Exists("target"));
  EXPECT_EQ(Messages(), "Making Directory target\n");
}
