/*
 * The tests drive a page path through a test tag over an in-memory file and judge it from two
 * sides. Random adds and removes go to the tag and to a plain sorted model, then walks and
 * searches are compared with that model, while a separate check decodes the stored pages and never
 * looks at the path. Pages reach the file as the path lets them go, so `FreePath` has to come
 * before any look at `file.pages`, and walks and searches mostly begin with `NewPath`. The
 * remaining tests use small or handmade trees for the ends, empty pages, looping pages, depth,
 * root splits and allocations.
 */
#include "engine/index/index_key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <new>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/files/engine_exceptions.h"
#include "testing/index_pages.h"

// Counts the allocations of the thread that asks for it, for the test that a step allocates
// nothing.
namespace {
thread_local bool counting = false;
thread_local long allocations = 0;
}  // namespace

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"  // these pair malloc with free

// Replaces the global operator for the whole test program; the default array and nothrow forms
// forward here, so they are counted too. Size 0 asks for one byte because `malloc(0)` may return
// null, which would be taken for a failure.
void* operator new(std::size_t size) {
  if (counting) ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Both the plain and the sized form are replaced, so whichever one a delete picks, the block goes
// back to `free`, matching the `malloc` above.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace engine {
namespace {

using testing::DecodePage;
using testing::EncodePage;
using testing::TestEntry;
using testing::TestIndexFile;
using testing::TestPage;
using testing::TestTag;
using Entry = std::pair<std::string, int32_t>;

// The oracle: equal keys in the order they were added, or by record number where the branches
// keep record numbers; keys falling under descending compare.
class Oracle {
 public:
  Oracle(bool by_record, bool descending) : by_record_(by_record), descending_(descending) {}

  // The stamp decides the order among equal keys. Adding a/5 and then a/3 lists 3, 5 by record
  // number, but 5, 3 by order of adding, where the counter gives them 1 and 2.
  void Add(const std::string& key, int32_t record) { entries_.emplace(key, Stamp{record, by_record_ ? record : ++stamp_}); }

  bool Remove(const std::string& key, int32_t record) {
    // Equal keys are told apart by record number alone, so the whole run is looked through. The
    // erase invalidates `it`, hence the return straight after it.
    auto [from, to] = entries_.equal_range(key);
    for (auto it = from; it != to; ++it)
      if (it->second.record == record) {
        entries_.erase(it);
        return true;
      }
    return false;
  }

  std::vector<Entry> InOrder() const {
    std::vector<std::pair<std::pair<std::string, int64_t>, int32_t>> all;
    for (const auto& [key, s] : entries_) all.push_back({{key, s.order}, s.record});
    // `std::string` compares bytes as unsigned, so \x80 and \xff sort above the letters. For a/1,
    // b/2, a/3 on a descending tag, the result is b2, a3, a1 with record numbers in branches, but
    // b2, a1, a3 without: there equal keys stay in the order they were added.
    std::sort(all.begin(), all.end(), [this](const auto& a, const auto& b) {
      if (a.first.first != b.first.first) return descending_ ? a.first.first > b.first.first : a.first.first < b.first.first;
      // Where record numbers order equal keys, a descending tag takes them falling too.
      return by_record_ && descending_ ? a.first.second > b.first.second : a.first.second < b.first.second;
    });
    std::vector<Entry> out;
    for (const auto& a : all) out.emplace_back(a.first.first, a.second);
    return out;
  }

  std::size_t Size() const { return entries_.size(); }

 private:
  struct Stamp {
    int32_t record;
    int64_t order;
  };
  bool by_record_;
  bool descending_;
  int64_t stamp_ = 0;
  // Only the grouping of equal keys matters here; `InOrder` does the ordering by itself.
  std::multimap<std::string, Stamp> entries_;
};

std::vector<Entry> WalkForward(TestTag& tag) {
  std::vector<Entry> out;
  tag.NewPath();
  for (bool ok = tag.PathRoot()->GoFirst(); ok; ok = tag.PathRoot()->GoNext())
    out.emplace_back(std::string(tag.CurrentKey().View()), tag.CurrentKey().tag);
  return out;
}

std::vector<Entry> WalkBackward(TestTag& tag) {
  std::vector<Entry> out;
  tag.NewPath();
  for (bool ok = tag.PathRoot()->GoLast(); ok; ok = tag.PathRoot()->GoPrior())
    out.emplace_back(std::string(tag.CurrentKey().View()), tag.CurrentKey().tag);
  // Turned round so that both walks can be compared with the same expected list.
  std::reverse(out.begin(), out.end());
  return out;
}

// Checks the pages in the file, apart from the path: every leaf at one depth, no page fuller
// than the maximum, and each branch entry (but a bounding last one) a copy of the last key of
// its child's subtree. Returns the subtree's last entry.
struct TreeCheck {
  const TestIndexFile& file;
  bool by_record;
  int32_t max_entries;
  // Set by the first leaf reached and then demanded of the others. The root is depth 0, so callers
  // add 1 to get the number of levels.
  int32_t leaf_depth = -1;
  int32_t pages = 0;

  // Goes depth first, checking a page before its children. The checks are EXPECTs because a fatal
  // gtest assertion cannot be used in a function that returns a value.
  TestEntry Visit(int32_t page_address, int32_t depth, bool is_root) {
    ++pages;
    const auto found = file.pages.find(page_address);
    EXPECT_NE(found, file.pages.end()) << "page " << page_address;
    // The EXPECT above does not stop the function, so a missing page must return here before its
    // iterator is used.
    if (found == file.pages.end()) return {};
    const TestPage page = DecodePage(found->second);
    EXPECT_LE(static_cast<int32_t>(page.entries.size()), max_entries) << "page " << page_address << (page.leaf ? " leaf" : " branch") << " depth " << depth << (is_root ? " root" : "");
    if (page.leaf) {
      if (leaf_depth < 0) leaf_depth = depth;
      EXPECT_EQ(depth, leaf_depth) << "leaf " << page_address;
      // Only the root may be an empty leaf, which is how an empty tree is stored.
      EXPECT_TRUE(is_root || !page.entries.empty()) << "an empty leaf is linked: " << page_address;
      return page.entries.empty() ? TestEntry{} : page.entries.back();
    }
    EXPECT_FALSE(page.entries.empty()) << "empty branch " << page_address;
    TestEntry last;
    for (std::size_t i = 0; i < page.entries.size(); ++i) {
      const TestEntry& e = page.entries[i];
      // Overwritten for each child, so after the loop it holds the last entry of the last child.
      // That holds for a bounding entry too: its child is visited although its own key is not
      // compared.
      last = Visit(e.tag, depth + 1, false);
      if (e.bounded) {
        EXPECT_EQ(i + 1, page.entries.size()) << "a bounding entry is last";
        continue;
      }
      EXPECT_EQ(e.key, last.key) << "separator " << i << " of page " << page_address;
      if (by_record) {
        // The two sides use different fields: a leaf keeps its record in `tag`, a branch in
        // `record_number`. A child ending in b with tag 7 needs a parent entry b with record
        // number 7.
        EXPECT_EQ(e.record_number, last.tag) << "separator " << i << " of page " << page_address;
      }
    }
    return last;
  }
};

struct PathCase {
  bool by_record;
  bool descending;
  // Kept small, so that pages split and empty often and a few thousand keys make a deep tree.
  int32_t max_entries;
};

class PagePath : public ::testing::TestWithParam<PathCase> {};

TEST_P(PagePath, RandomChangesKeepTheTreeInStepWithTheOracle) {
  const PathCase& c = GetParam();
  TestIndexFile file(c.by_record);
  TestTag tag(&file, c.max_entries, c.descending);
  const int32_t root = tag.root_address;
  Oracle oracle(c.by_record, c.descending);
  // The seed differs for each parameter set and is the same on every run, so a failure can be
  // repeated: 3 entries, by record, ascending gives 12 + 2 + 0 = 14.
  std::mt19937 rng(c.max_entries * 4 + c.by_record * 2 + c.descending);
  std::vector<Entry> present;
  int32_t next_record = 1;
  // Six keys in ten are a single letter out of 16, and the rest are 1 to 4 bytes. The bytes \x80
  // and \xff would sort first if the tag compared keys as signed chars.
  const auto random_key = [&] {
    const int kind = static_cast<int>(rng() % 10);
    if (kind < 6) return std::string(1, static_cast<char>('a' + rng() % 16));  // runs of equal keys over many leaves
    std::string k;
    for (int n = 1 + static_cast<int>(rng() % 4); n > 0; --n) k.push_back("abcdef\x80\xff"[rng() % 8]);
    return k;
  };
  int32_t deepest = 0;
  for (int batch = 0; batch < 12; ++batch) {
    for (int op = 0; op < 2500; ++op) {
      const bool keep = rng() % 4 != 0;
      // About 70% are adds, so each batch of 2500 leaves roughly 1000 more entries than it found.
      if (present.empty() || rng() % 10 < 7) {
        const std::string key = random_key();
        // Record numbers are never used twice, so key and record together name exactly one entry,
        // even in a long run of equal keys.
        const int32_t record = next_record++;
        tag.Add(key, record, keep);
        oracle.Add(key, record);
        present.emplace_back(key, record);
      } else {
        const std::size_t at = rng() % present.size();
        // Copied before its slot is filled with the last element; the order of `present` does not
        // matter.
        const Entry gone = present[at];
        present[at] = present.back();
        present.pop_back();
        ASSERT_TRUE(tag.Remove(gone.first, gone.second, keep)) << gone.first << " " << gone.second;
        ASSERT_TRUE(oracle.Remove(gone.first, gone.second));
      }
    }
    // Writes the changed pages, which also splits those grown too big. Before this, the file may
    // lag behind the path and the check below would read stale pages.
    tag.FreePath();
    ASSERT_EQ(tag.root_address, root) << "the root keeps its page";
    TreeCheck check{file, c.by_record, c.max_entries};
    check.Visit(root, 0, true);
    deepest = std::max(deepest, check.leaf_depth + 1);
    const std::vector<Entry> want = oracle.InOrder();
    ASSERT_EQ(WalkForward(tag), want) << "batch " << batch;
    ASSERT_EQ(WalkBackward(tag), want) << "batch " << batch;

    // Searches: -1 lands on the first equal key, 2147483647 after the last, a record number on
    // that record's own entry.
    for (int probe = 0; probe < 40 && !present.empty(); ++probe) {
      const Entry& e = present[rng() % present.size()];
      GSobjIndexKeyData k;
      k.SetString(e.first);
      // `first` and `after` bound the run of equal keys in the expected order. With a1, a4, b2 and
      // a probe for a, they are a1 and b2, so the search beyond the run gives -1 and stands on b2;
      // a probe for b gives 1, with nothing after it.
      const auto first = std::find_if(want.begin(), want.end(), [&](const Entry& w) { return w.first == e.first; });
      const auto after = std::find_if(first, want.end(), [&](const Entry& w) { return w.first != e.first; });
      tag.NewPath();
      ASSERT_EQ(tag.PathRoot()->SearchKey(-1, k, -1), 0);
      ASSERT_TRUE(tag.PathRoot()->CurrentEntry());
      EXPECT_EQ(tag.CurrentKey().tag, first->second);
      tag.NewPath();
      const int32_t beyond = tag.PathRoot()->SearchKey(2147483647, k, -1);
      if (after == want.end()) {
        EXPECT_EQ(beyond, 1);
      } else {
        EXPECT_EQ(beyond, -1);
        ASSERT_TRUE(tag.PathRoot()->CurrentEntry());
        EXPECT_EQ(Entry(std::string(tag.CurrentKey().View()), tag.CurrentKey().tag), *after);
      }
      tag.NewPath();
      ASSERT_EQ(tag.PathRoot()->SearchKey(e.second, k, -1), 0);
      ASSERT_TRUE(tag.PathRoot()->CurrentEntry());
      EXPECT_EQ(tag.CurrentKey().tag, e.second);
    }
  }
  // Makes sure the run really worked on deep trees. Even at 5 entries a page, four levels hold at
  // most 5 x 5 x 5 x 5 = 625 entries, far fewer than are present at the end.
  EXPECT_GE(deepest, 5) << "levels";
}

std::vector<PathCase> PathCases() {
  std::vector<PathCase> cases;
  for (bool by_record : {true, false})
    for (bool descending : {false, true})
      for (int32_t m : {3, 4, 5}) cases.push_back({by_record, descending, m});
  return cases;
}

// gtest wants unique names without spaces or punctuation, so the flags become words, as in
// RecordsInBranchesAscending3.
std::string PathCaseName(const ::testing::TestParamInfo<PathCase>& info) {
  const PathCase& c = info.param;
  return std::string(c.by_record ? "RecordsInBranches" : "BoundingEntry") + (c.descending ? "Descending" : "Ascending") +
         std::to_string(c.max_entries);
}

INSTANTIATE_TEST_SUITE_P(BothFamilies, PagePath, ::testing::ValuesIn(PathCases()), PathCaseName);

// A tree of `count` keys "k00000".. made through the path, ascending.
void Fill(TestTag& tag, int32_t count) {
  // Five padded digits make text order equal number order, and key i gets record i + 1, so k00000
  // is record 1. A count of 0 adds nothing and just frees the path.
  for (int32_t i = 0; i < count; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "k%05d", i);
    tag.Add(key, i + 1, i % 64 != 0);  // a held leaf is split only when it is written
  }
  tag.FreePath();
}

TEST(PagePathEdges, EndsOfADeepTree) {
  TestIndexFile file(false);
  TestTag tag(&file, 3, false);
  Fill(tag, 500);
  tag.NewPath();
  GSobjIndexKey* root = tag.PathRoot();
  GSobjIndexKeyData key;
  ASSERT_TRUE(root->GoFirst());
  // Bit 0 marks the first key and bit 1 the last, so the three checks expect 1, then 0 in between,
  // then 2.
  EXPECT_EQ(root->PositionFlags(key), 1);
  EXPECT_EQ(key.View(), "k00000");
  ASSERT_TRUE(root->GoNext());
  EXPECT_EQ(root->PositionFlags(key), 0);
  ASSERT_TRUE(root->GoLast());
  EXPECT_EQ(root->PositionFlags(key), 2);
  // `PositionFlags` hands the record over in `record_number`, whereas the tag's current key has it
  // in `tag`.
  EXPECT_EQ(key.record_number, 500);
  // Stepping off the end twice must not move the path any further: one step back gives record 500
  // again, not 499. The front behaves the same way below, where a step on after a failed `GoPrior`
  // gives record 1.
  EXPECT_FALSE(root->GoNext());
  EXPECT_FALSE(root->GoNext());
  ASSERT_TRUE(root->GoPrior()) << "the last key again after running off the end";
  EXPECT_EQ(tag.CurrentKey().tag, 500);
  ASSERT_TRUE(root->GoPrior());
  EXPECT_EQ(tag.CurrentKey().tag, 499);
  ASSERT_TRUE(root->GoFirst());
  EXPECT_FALSE(root->GoPrior());
  ASSERT_TRUE(root->GoNext());
  EXPECT_EQ(tag.CurrentKey().tag, 1);

  GSobjIndexKeyData above;
  above.SetString("z");
  tag.NewPath();
  EXPECT_EQ(tag.PathRoot()->SearchKey(-1, above, -1), 1);
  EXPECT_FALSE(tag.PathRoot()->CurrentEntry());
}

TEST(PagePathEdges, EmptyTreeAndTheLastKeyLeaving) {
  TestIndexFile file(true);
  TestTag tag(&file, 3, false);
  const int32_t root = tag.root_address;
  GSobjIndexKeyData key;
  key.SetString("a");
  tag.NewPath();
  // In an empty tree any key counts as above every entry, so the result is 1 and not -1.
  EXPECT_EQ(tag.PathRoot()->SearchKey(-1, key, -1), 1);
  EXPECT_FALSE(tag.PathRoot()->GoFirst());
  EXPECT_FALSE(tag.PathRoot()->GoLast());
  Fill(tag, 40);
  for (int32_t i = 0; i < 40; ++i) {
    char k[16];
    // 7 and 40 have no common factor, so (i * 7) % 40 meets each key once in scattered order: 0,
    // 7, 14, 21, 28, 35, 2 and so on. Pages therefore empty in the middle of the tree as well as
    // at its ends.
    std::snprintf(k, sizeof k, "k%05d", (i * 7) % 40);
    ASSERT_TRUE(tag.Remove(k, (i * 7) % 40 + 1, i % 2 == 0));
  }
  tag.FreePath();
  EXPECT_TRUE(WalkForward(tag).empty());
  EXPECT_EQ(tag.root_address, root);
  EXPECT_TRUE(DecodePage(file.pages[root]).leaf) << "an emptied tree is an empty root leaf again";
  // The emptied root must still take new keys and grow again.
  Fill(tag, 10);
  EXPECT_EQ(WalkForward(tag).size(), 10u);
}

// Pages as another program may leave them: empty leaves and an empty branch among full ones.
TEST(PagePathEdges, EmptyPagesNeverEndAWalk) {
  TestIndexFile file(false);
  TestTag tag(&file, 5, false);
  const auto leaf = [](std::vector<std::pair<std::string, int32_t>> keys) {
    TestPage page;
    for (auto& [k, r] : keys) page.entries.push_back({k, r, 0, false});
    return EncodePage(page);
  };
  const auto branch = [](std::vector<std::pair<std::string, int32_t>> children) {
    TestPage page;
    page.leaf = false;
    for (auto& [k, child] : children) page.entries.push_back({k, child, 0, false});
    // Only the last entry may be a bounding one. `back` needs at least one child, so this helper
    // cannot make an empty branch.
    page.entries.back().bounded = true;
    return EncodePage(page);
  };
  file.pages[10] = leaf({});
  file.pages[11] = leaf({{"a", 1}, {"b", 2}});
  file.pages[12] = leaf({});
  file.pages[13] = leaf({{"c", 3}});
  file.pages[14] = branch({{"", 12}});
  file.pages[15] = leaf({});
  // Keys lie only in pages 11 and 13. Empty leaves stand before, between and after them, and
  // branch 14 leads to nothing but empty leaf 12, so getting from b to c means passing over a
  // whole subtree.
  file.pages[tag.root_address] = branch({{"", 10}, {"b", 11}, {"b", 12}, {"b", 14}, {"c", 13}, {"c", 15}});
  const std::vector<Entry> want = {{"a", 1}, {"b", 2}, {"c", 3}};
  EXPECT_EQ(WalkForward(tag), want);
  EXPECT_EQ(WalkBackward(tag), want);
  tag.NewPath();
  GSobjIndexKey* root = tag.PathRoot();
  ASSERT_TRUE(root->GoFirst());
  ASSERT_TRUE(root->GoNext());
  ASSERT_TRUE(root->GoNext());
  EXPECT_EQ(tag.CurrentKey().tag, 3);
  // Page 15 is still to the right but empty, so this is the end. The step back gives record 3
  // again, and the one after it passes 14 and 12 to reach record 2.
  EXPECT_FALSE(root->GoNext());
  ASSERT_TRUE(root->GoPrior());
  EXPECT_EQ(tag.CurrentKey().tag, 3);
  ASSERT_TRUE(root->GoPrior());
  EXPECT_EQ(tag.CurrentKey().tag, 2);
  GSobjIndexKeyData key;
  key.SetString("c");
  tag.NewPath();
  EXPECT_EQ(tag.PathRoot()->SearchKey(-1, key, -1), 0);
  ASSERT_TRUE(tag.PathRoot()->CurrentEntry());
  EXPECT_EQ(tag.CurrentKey().tag, 3);
}

TEST(PagePathEdges, ALyingLoaderStopsWithAnError) {
  struct Case {
    const char* what;
    int32_t depth;  // branches in a chain, each leading to the next page
    int32_t last_child;  // the child the last branch names: 0 a leaf below it
  };
  // Page 1 naming itself; the chain 1, 2, 3, 4 and back to 2; and branches 1 to 33 above a leaf on
  // page 34, which repeats no page and fails on depth alone.
  const Case cases[] = {{"own page", 1, 1}, {"an ancestor", 4, 2}, {"33 levels", 33, 0}};
  for (const Case& c : cases) {
    TestIndexFile file(true);
    TestTag tag(&file, 5, false);
    // The chains below are written at fixed page numbers and start at page 1, so the root has to
    // be there.
    ASSERT_EQ(tag.root_address, 1);
    for (int32_t level = 0; level < c.depth; ++level) {
      TestPage page;
      page.leaf = false;
      // Level n lies on page n + 1 and leads to page n + 2. Only the last branch may point back,
      // when the case names a page for it.
      const int32_t child = level + 1 < c.depth ? level + 2 : (c.last_child > 0 ? c.last_child : level + 2);
      page.entries.push_back({"x", child, 1, false});
      file.pages[level + 1] = EncodePage(page);
    }
    if (c.last_child == 0) file.pages[c.depth + 1] = EncodePage(TestPage{true, {{"x", 1, 0, false}}});
    GSobjIndexKeyData key;
    key.SetString("x");
    // Each attempt gets a new path, so that what the one before left behind when it threw plays no
    // part.
    tag.NewPath();
    EXPECT_THROW(tag.PathRoot()->GoFirst(), EDavevadError) << c.what;
    tag.NewPath();
    EXPECT_THROW(tag.PathRoot()->SearchKey(-1, key, -1), EDavevadError) << c.what;
    tag.NewPath();
    EXPECT_THROW(tag.PathRoot()->GoLast(), EDavevadError) << c.what;
  }
  // 32 levels are still read.
  TestIndexFile file(true);
  TestTag tag(&file, 5, false);
  // The other side of the limit: branches on pages 1 to 31 and a leaf on page 32 make exactly
  // `kMaxDepth` levels.
  for (int32_t level = 0; level < 31; ++level)
    file.pages[level + 1] = EncodePage(TestPage{false, {{"x", level + 2, 1, false}}});
  file.pages[32] = EncodePage(TestPage{true, {{"x", 1, 0, false}}});
  tag.NewPath();
  EXPECT_TRUE(tag.PathRoot()->GoFirst());
}

TEST(PagePathEdges, StepsAndSearchesInHeldPagesAllocateNothing) {
  TestIndexFile file(true);
  TestTag tag(&file, 50, false);
  Fill(tag, 20000);
  tag.NewPath();
  GSobjIndexKey* root = tag.PathRoot();
  GSobjIndexKeyData key(32);
  key.SetString("k00010");
  ASSERT_EQ(root->SearchKey(-1, key, -1), 0);
  ASSERT_TRUE(root->GoNext());  // the current key's buffer grows once
  // Only the moves and the search run while counting is on. Results are stored and checked
  // afterwards, since gtest's own allocations on this thread would be counted too.
  counting = true;
  allocations = 0;
  int steps = 0;
  // A successful step adds 1, so 20 means that none of the ten steps forward and ten back failed.
  for (int i = 0; i < 10; ++i) steps += root->GoNext();
  for (int i = 0; i < 10; ++i) steps += root->GoPrior();
  const int32_t found = root->SearchKey(-1, key, -1);
  const bool current = root->CurrentEntry();
  counting = false;
  EXPECT_EQ(steps, 20);
  EXPECT_EQ(found, 0);
  EXPECT_TRUE(current);
  EXPECT_EQ(allocations, 0);
}

TEST(PagePathEdges, RootSplitKeepsTheRootPage) {
  TestIndexFile file(true);
  TestTag tag(&file, 3, false);
  const int32_t root = tag.root_address;
  int32_t levels = 1;
  for (int32_t n = 1; n <= 40; ++n) {
    Fill(tag, 0);
    // The path is freed after every single key, so each split is written and checked at once. With
    // 3 entries a page, the fourth key is the first that cannot fit in a lone root leaf.
    tag.Add("k" + std::to_string(100 + n), n, false);
    tag.FreePath();
    TreeCheck check{file, true, 3};
    check.Visit(root, 0, true);
    // Adding keys must never make the tree shallower.
    EXPECT_GE(check.leaf_depth + 1, levels);
    levels = check.leaf_depth + 1;
    EXPECT_EQ(tag.root_address, root);
  }
  // Two levels hold at most 3 x 3 = 9 keys, so 40 keys need at least three.
  EXPECT_GE(levels, 3);
  EXPECT_TRUE(tag.header_dirty);
}

TEST(IndexKeyData, AssignAndClone) {
  GSobjIndexKeyData a;
  a.SetString("abc");
  a.record_number = 7;
  a.tag = 9;
  // `Clone` gives the copy to its caller, so the pointer takes it over at once.
  std::unique_ptr<GSobjIndexKeyData> b(a.Clone());
  EXPECT_EQ(b->View(), "abc");
  EXPECT_EQ(b->record_number, 7);
  EXPECT_EQ(b->tag, 9);
  GSobjIndexKeyData c(4);
  c.Assign(*b);
  EXPECT_EQ(c.View(), "abc");
  EXPECT_EQ(c.Type(), TgsVariantType::Text);
  EXPECT_EQ(c.tag, 9);
}

}  // namespace
}  // namespace engine
