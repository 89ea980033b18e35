// The pages of an NTX file read straight from its bytes, for tests that check the tree's
// shape: no empty page but the root, every leaf at one depth, the keys in tree order.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "testing/table_files.h"

namespace engine::testing {

struct NtxTree {
  std::string bytes;
  int32_t key_length = 0, item_size = 0, max_items = 0;
  int32_t leaf_depth = -1;
  int32_t empty_pages = 0;
  std::vector<std::string> keys;  // in tree order
  std::vector<int32_t> records;   // theirs, in the same order
  std::set<int32_t> on_path;

  explicit NtxTree(const std::string& path) : bytes(ReadFile(path)) {
    item_size = U16(12);
    key_length = U16(14);
    max_items = U16(18);
  }
  int32_t U16(std::size_t at) const { return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8; }
  int32_t I32(std::size_t at) const {
    int32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  }
  int32_t Root() const { return I32(4); }

  // Reads the tree from the root; a page reached twice on one path fails the test.
  void Visit() { Visit(Root(), 0, true); }
  void Visit(int32_t page, int32_t depth, bool root) {
    ASSERT_GT(page, 0);
    ASSERT_LE(static_cast<std::size_t>(page + 1024), bytes.size());
    ASSERT_TRUE(on_path.insert(page).second) << "page " << page << " leads back into its own path";
    const int32_t count = U16(static_cast<std::size_t>(page));
    ASSERT_LE(count, max_items);
    if (count == 0 && !root) ++empty_pages;
    const auto item = [&](int32_t i) { return static_cast<std::size_t>(page + U16(static_cast<std::size_t>(page + 2 * i))); };
    const bool leaf = I32(item(1)) == 0;
    if (leaf) {
      if (leaf_depth < 0) leaf_depth = depth;
      EXPECT_EQ(depth, leaf_depth) << "leaf at " << page;
    }
    for (int32_t i = 1; i <= count + (leaf ? 0 : 1); ++i) {
      if (!leaf) Visit(I32(item(i)), depth + 1, false);
      if (i <= count) {
        keys.push_back(bytes.substr(item(i) + 8, static_cast<std::size_t>(key_length)));
        records.push_back(I32(item(i) + 4));
      }
    }
    on_path.erase(page);
  }
};

}  // namespace engine::testing
