/*
 * Checks that pages handed to BuildPageWriter out of order reach the index file whole, and that a
 * write the file refuses comes out as an exception. Both tests write through an index file in a
 * temporary directory, opened over a small table the fixture makes first. The first test builds
 * the expected file image in memory beside its writes and compares the two page by page after the
 * flush.
 */
#include "engine/index/build_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/expr/table_link.h"
#include "engine/index/ntx_index.h"
#include "engine/table/dbf_field.h"
#include "testing/records.h"

namespace engine {
namespace {

using testing::InDir;
using testing::TempDir;

class BuildWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::WriteTable(InDir(dir_, "t.dbf"), {{"NAME", 'C', 10}}, {});
    table_ = std::make_unique<GSO_dBaseFld>(InDir(dir_, "t.dbf"), "", true, false, TableLinkMaker());
  }

  TempDir dir_;
  std::unique_ptr<GSO_dBaseFld> table_;
};

// Pages given as an upper level's pages come, some far behind the others, some twice, some
// places never given: the file holds each place's last page, and nothing where none was.
TEST_F(BuildWriterTest, TheFileHoldsEveryPageGivenAndNothingElse) {
  constexpr int32_t kPage = 512;
  constexpr int32_t kPages = 6000;  // about three windows
  std::mt19937 rng(7);
  std::vector<int32_t> order;
  for (int32_t p = 0; p < kPages; ++p) {
    // Skips pages 13, 110, 207 and so on, leaving gaps that have to read back as zero bytes.
    if (p % 97 == 13) continue;  // a place never written
    order.push_back(p);
  }
  // Upper-level pages go out later, up to a window and more behind.
  for (std::size_t i = 0; i + 1 < order.size(); ++i) {
    // Every fifth position trades places with one 1 to 3000 positions further on; min keeps the
    // partner inside the list.
    if (i % 5 == 0) std::swap(order[i], order[std::min(order.size() - 1, i + 1 + rng() % 3000)]);
  }
  std::vector<int32_t> again;
  // A page picked here may be one of the gaps, which then gets its first content in the second
  // round.
  for (int32_t k = 0; k < 40; ++k) again.push_back(static_cast<int32_t>(rng() % kPages));

  std::string want;
  const auto page_bytes = [](int32_t place, int32_t round) {
    std::string bytes(kPage, static_cast<char>('a' + (place + round) % 26));
    // The fill letter repeats every 26 pages, so the page number in the first two bytes is what
    // tells page 0 from page 26.
    bytes[0] = static_cast<char>(place);
    bytes[1] = static_cast<char>(place >> 8);
    return bytes;
  };
  {
    GSobjNTXFile file(table_.get(), InDir(dir_, "w.ntx"), true, false, true, true);
    ASSERT_TRUE(file.IsOpen());
    BuildPageWriter writer(&file);
    for (int32_t place : order) {
      const std::string bytes = page_bytes(place, 0);
      writer.Write(place * kPage, bytes.data(), kPage);
      const int64_t end = int64_t{place + 1} * kPage;
      if (static_cast<int64_t>(want.size()) < end) want.resize(static_cast<std::size_t>(end), '\0');
      want.replace(static_cast<std::size_t>(place) * kPage, kPage, bytes);
    }
    for (int32_t place : again) {
      const std::string bytes = page_bytes(place, 1);
      writer.Write(place * kPage, bytes.data(), kPage);
      want.replace(static_cast<std::size_t>(place) * kPage, kPage, bytes);
    }
    writer.Flush();
  }
  // Read back after the block above has closed both writer and file.
  const std::string got = testing::ReadFile(InDir(dir_, "w.ntx"));
  ASSERT_EQ(got.size(), want.size());
  for (int32_t p = 0; p < kPages; ++p)
    ASSERT_EQ(got.substr(static_cast<std::size_t>(p) * kPage, kPage), want.substr(static_cast<std::size_t>(p) * kPage, kPage))
        << "page " << p;
}

TEST_F(BuildWriterTest, AFailedWriteIsRaisedByFlush) {
  {
    GSobjNTXFile made(table_.get(), InDir(dir_, "r.ntx"), true, false, true, true);
    ASSERT_TRUE(made.TagAdd("R", "NAME", "", true, false));
  }
  // The four flags that were given for creating the file are mostly true above and false here,
  // which is what makes the writes below fail.
  GSobjNTXFile file(table_.get(), InDir(dir_, "r.ntx"), false, false, false, false);
  const std::string page(1024, 'x');
  // Small: written by Flush itself; large: by the thread.
  for (int32_t pages : {1, 3000}) {
    BuildPageWriter writer(&file);
    bool raised = false;
    try {
      for (int32_t p = 0; p < pages; ++p) writer.Write(p * 1024, page.data(), 1024);
      writer.Flush();
    } catch (const std::exception&) {
      raised = true;
    }
    EXPECT_TRUE(raised) << pages << " pages";
  }
}

}  // namespace
}  // namespace engine
