// Stepping along the page path: GoNext over a tree of 1,000,000 keys of 10 bytes in the tests'
// page format (50 entries a page, three levels, pages held in memory and decoded as the path
// reaches them), counted in steps.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testing/index_pages.h"

namespace {

using engine::testing::EncodePage;
using engine::testing::TestEntry;
using engine::testing::TestIndexFile;
using engine::testing::TestPage;
using engine::testing::TestTag;

constexpr int32_t kKeys = 1000000;
constexpr int32_t kPerPage = 50;

// Writes the level's pages and gives the entries of the level above.
std::vector<TestEntry> WriteLevel(TestIndexFile& file, const std::vector<TestEntry>& entries, bool leaf) {
  std::vector<TestEntry> above;
  for (std::size_t from = 0; from < entries.size(); from += kPerPage) {
    TestPage page;
    page.leaf = leaf;
    for (std::size_t i = from; i < entries.size() && i < from + kPerPage; ++i) page.entries.push_back(entries[i]);
    const int32_t address = file.PageAllocate();
    file.pages[address] = EncodePage(page);
    const TestEntry& last = page.entries.back();
    above.push_back({last.key, address, leaf ? last.tag : last.record_number, false});
  }
  return above;
}

void GoNextSteps(benchmark::State& state) {
  TestIndexFile file(true);
  TestTag tag(&file, kPerPage, false);
  std::vector<TestEntry> level;
  for (int32_t i = 0; i < kKeys; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "K%09d", i);
    level.push_back({key, i + 1, 0, false});
  }
  bool leaf = true;
  while (level.size() > kPerPage) {
    level = WriteLevel(file, level, leaf);
    leaf = false;
  }
  TestPage root;
  root.leaf = leaf;
  root.entries = level;
  file.pages[tag.root_address] = EncodePage(root);

  tag.NewPath();
  engine::GSobjIndexKey* path = tag.PathRoot();
  path->GoFirst();
  int64_t steps = 0;
  for (auto _ : state) {
    for (int32_t i = 0; i < kKeys; ++i) {
      if (!path->GoNext()) path->GoFirst();
    }
    steps += kKeys;
  }
  state.SetItemsProcessed(steps);
}

BENCHMARK(GoNextSteps)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
