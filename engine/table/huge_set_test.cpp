#include "engine/table/huge_set.h"

#include <gtest/gtest.h>

namespace {

using engine::TgsHugeSet;

TEST(HugeSet, PagesAreAddedOnlyAsHighBitsAreSet) {
  TgsHugeSet set;
  EXPECT_FALSE(set.TestBit(1000000));
  EXPECT_EQ(set.PageCount(), 0);
  EXPECT_EQ(set.HighestBit(), -1);
  set.SetBit(1000000, 1);
  EXPECT_EQ(set.PageCount(), 8);
  EXPECT_TRUE(set.TestBit(1000000));
  EXPECT_FALSE(set.TestBit(999999));
  EXPECT_FALSE(set.TestBit(1000001));
  set.ClearAll();
  EXPECT_EQ(set.PageCount(), 8);
  EXPECT_EQ(set.HighestBit(), -1);
  EXPECT_FALSE(set.TestBit(1000000));
  EXPECT_FALSE(set.TestBit(0));
}

TEST(HugeSet, BitsAtPageAndByteBoundaries) {
  const int32_t page = TgsHugeSet::kPageBits;
  const int32_t bits[] = {0, 1, 7, 8, page - 1, page, page + 1, 2 * page - 1, 2 * page, 3 * page - 1};
  TgsHugeSet set;
  for (int32_t n : bits) set.SetBit(n, 1);
  EXPECT_EQ(set.PageCount(), 3);
  EXPECT_EQ(set.HighestBit(), 3 * page - 1);
  for (int32_t n : bits) {
    EXPECT_TRUE(set.TestBit(n)) << n;
    for (int32_t near : {n - 1, n + 1}) {
      bool listed = false;
      for (int32_t m : bits) listed |= m == near;
      if (near >= 0 && !listed) {
        EXPECT_FALSE(set.TestBit(near)) << near;
      }
    }
  }
}

TEST(HugeSet, ModesClearSetInvertOrOnlyTouch) {
  TgsHugeSet set;
  set.SetBit(5, 2);
  EXPECT_TRUE(set.TestBit(5));
  set.SetBit(5, 2);
  EXPECT_FALSE(set.TestBit(5));
  set.SetBit(5, 1);
  set.SetBit(5, 0);
  EXPECT_FALSE(set.TestBit(5));
  set.SetBit(5, 1);
  set.SetBit(5, 7);
  EXPECT_TRUE(set.TestBit(5));
  // Another mode still counts as touching the bit and adds its page.
  set.SetBit(300000, 3);
  EXPECT_EQ(set.HighestBit(), 300000);
  EXPECT_EQ(set.PageCount(), 3);
  EXPECT_FALSE(set.TestBit(300000));
  // Clearing a lower bit leaves the highest as it is.
  set.SetBit(10, 0);
  EXPECT_EQ(set.HighestBit(), 300000);
}

TEST(HugeSet, NegativeBitNumbersAreOutsideTheSet) {
  TgsHugeSet set;
  set.SetBit(-1, 1);
  set.SetBit(INT32_MIN, 1);
  EXPECT_EQ(set.PageCount(), 0);
  EXPECT_EQ(set.HighestBit(), -1);
  EXPECT_FALSE(set.TestBit(-1));
}

}  // namespace
