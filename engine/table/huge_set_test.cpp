/*
 * Tests the bit set on fresh sets: growth by pages, bits at the edges, the modes, negative numbers
 * and the two scans. The scan test takes its expected results from `TestBit`, so it is worth as
 * much as the tests before it that pin `TestBit` down.
 */
#include "engine/table/huge_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using engine::TgsHugeSet;

TEST(HugeSet, PagesAreAddedOnlyAsHighBitsAreSet) {
  TgsHugeSet set;
  EXPECT_FALSE(set.TestBit(1000000));
  EXPECT_EQ(set.PageCount(), 0);
  EXPECT_EQ(set.HighestBit(), -1);
  set.SetBit(1000000, 1);
  // 1000000 / 131072 is 7, so pages 0 to 7 exist.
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
  // Both sides of byte and page edges, up to the last bit of the third page, which must not bring
  // in a fourth.
  const int32_t bits[] = {0, 1, 7, 8, page - 1, page, page + 1, 2 * page - 1, 2 * page, 3 * page - 1};
  TgsHugeSet set;
  for (int32_t n : bits) set.SetBit(n, 1);
  EXPECT_EQ(set.PageCount(), 3);
  EXPECT_EQ(set.HighestBit(), 3 * page - 1);
  for (int32_t n : bits) {
    EXPECT_TRUE(set.TestBit(n)) << n;
    // A wrong shift or page index would set a neighbour, so each neighbour that is not itself in
    // the list must be clear.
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
  // A mode outside 0 to 2 must leave a set bit set.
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

// The scans against a bit-by-bit search, over sets of a few bits, bits at byte, word and page
// edges, dense runs, a bit cleared again as the highest touched, and an empty set.
TEST(HugeSet, ScansFindWhatTestingBitByBitFinds) {
  constexpr int32_t kPage = TgsHugeSet::kPageBits;
  std::vector<std::vector<int32_t>> cases = {
      {},
      {0},
      {7, 8, 63, 64, 65},
      {kPage - 1, kPage, 2 * kPage + 3},
      {1, 3 * kPage - 1},
      {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 100},
  };
  // The fixed seed gives the same bits and probes on each run, so a failure can be repeated.
  std::mt19937 random(42);
  std::vector<int32_t> scattered;
  for (int i = 0; i < 300; ++i) scattered.push_back(static_cast<int32_t>(random() % (4 * kPage)));
  cases.push_back(scattered);
  for (std::size_t c = 0; c < cases.size(); ++c) {
    TgsHugeSet set;
    for (const int32_t bit : cases[c]) set.SetBit(bit, 1);
    // The last set bit is 65 but the highest touched is now 200, so a backward scan from the top
    // has to cross zero bytes, and a forward scan from 66 must end with -1.
    if (c == 2) set.SetBit(200, 3);  // touched above the last set bit, never set
    const int32_t top = set.HighestBit();
    std::vector<int32_t> probes = {-5, -1, 0, 1, top - 1, top, top + 1, top + 100};
    for (const int32_t bit : cases[c]) {
      // Nine to either side reaches past the whole neighbouring byte.
      for (int32_t d = -9; d <= 9; ++d) probes.push_back(bit + d);
    }
    // The empty set has a top of -1, which would make this a division by zero.
    for (int i = 0; i < 200 && top > 0; ++i) probes.push_back(static_cast<int32_t>(random() % (top + 1)));
    for (const int32_t from : probes) {
      // The plain search that the scans are held against; -1 stays when it finds nothing.
      int32_t next = -1;
      for (int32_t n = std::max(from, 0); n <= top; ++n) {
        if (set.TestBit(n)) {
          next = n;
          break;
        }
      }
      int32_t prior = -1;
      for (int32_t n = std::min(from, top); n >= 0; --n) {
        if (set.TestBit(n)) {
          prior = n;
          break;
        }
      }
      EXPECT_EQ(set.NextSetBit(from), next) << "case " << c << " from " << from;
      EXPECT_EQ(set.PriorSetBit(from), prior) << "case " << c << " from " << from;
    }
  }
}

}  // namespace
