// Steps through a master tag of a table opened exclusively, where each record is copied from the
// mapping of the file: what a reader sees must be what a read by the table gives. The old record
// is each record as read (an edit after a walk re-keys from it), the changed flags are clear after
// each step, a subclass that watches reads is told of every one, and what this process wrote or
// appended is what the next walk reads. Each case runs in all four index formats.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/handler/db_handler.h"
#include "engine/index/cdx_index.h"
#include "engine/index/mdx_index.h"
#include "engine/index/ndx_index.h"
#include "engine/index/ntx_index.h"
#include "testing/handlers.h"
#include "testing/records.h"

namespace engine {
namespace {

using testing::InDir;
using testing::TempDir;
using testing::TestRecord;
using Numbers = std::vector<int32_t>;

constexpr int kRecords = 30;

// Record i (from 1) is named "N" and two digits of (7 i mod 30): distinct names, not in file order.
std::string NameOf(int record) {
  const int n = record * 7 % kRecords;
  return std::string("N") + char('0' + n / 10) + char('0' + n % 10);
}

// A handler that follows reads through the notices, and says so.
class ReadWatcher : public GSO_dBHandler {
 public:
  using GSO_dBHandler::GSO_dBHandler;
  bool StateChanged(int32_t code, int32_t value) override {
    if (code == kStateAfterRead) reads.push_back(value);
    return GSO_dBHandler::StateChanged(code, value);
  }
  bool WatchesReads() const override { return true; }
  Numbers reads;
};

class TagWalkTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    std::vector<TestRecord> records;
    for (int i = 1; i <= kRecords; ++i) records.push_back({{NameOf(i), std::to_string(i)}});
    testing::WriteTable(InDir(dir_, "t.dbf"), {{"NAME", 'C', 4}, {"QTY", 'N', 4}}, records);
    GSO_dBHandler table(InDir(dir_, "t.dbf"), "", true, false);
    ASSERT_TRUE(testing::NewIndexFile(&table, InDir(dir_, GetParam()))->TagAdd("NAMES", "NAME", "", true, false));
  }

  // The table opened exclusively, the tag its master.
  template <typename Handler = GSO_dBHandler>
  std::unique_ptr<Handler> Open() {
    auto table = std::make_unique<Handler>(InDir(dir_, "t.dbf"), "", true, false);
    EXPECT_EQ(table->OpenIndexList(GetParam(), "NAMES"), 0);
    return table;
  }

  TempDir dir_;
};

std::string Bytes(const char* record, const GSO_dBHandler& table) {
  return std::string(record, static_cast<std::size_t>(table.RecordLength()));
}

std::string Trimmed(std::string text) {
  text.erase(0, text.find_first_not_of(' '));
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// Every record in the tag's order as "NAME QTY", trimmed, read by the walk.
std::vector<std::string> Contents(GSO_dBHandler& table, bool forward = true) {
  std::vector<std::string> out;
  table.GetRec(forward ? kFirstRecord : kLastRecord);
  while (!(forward ? table.AtEOF : table.AtBOF)) {
    out.push_back(Trimmed(table.GetText("NAME")) + " " + Trimmed(table.GetText("QTY")));
    table.GetRec(forward ? kNextRecord : kPriorRecord);
  }
  return out;
}

TEST_P(TagWalkTest, EachStepKeepsTheRecordAsReadAndAnEditAfterTheWalkReKeysFromIt) {
  auto table = Open();
  GSO_dBHandler& t = *table;
  t.GetRec(kFirstRecord);
  // Forward ten steps, back three: each step after an edit left in the buffer, never written.
  for (int step = 0; step < 13; ++step) {
    t.SetNumber("QTY", 9000 + step);
    ASSERT_TRUE(t.RecordChanged);
    t.GetRec(step < 10 ? kNextRecord : kPriorRecord);
    ASSERT_FALSE(t.AtEOF || t.AtBOF) << step;
    EXPECT_EQ(Bytes(t.OldRecord(), t), Bytes(t.RecordView(), t)) << "step " << step;
    EXPECT_EQ(t.GetNumber("QTY"), static_cast<double>(t.RecordNumber())) << "step " << step;
    EXPECT_FALSE(t.RecordChanged) << "step " << step;
    EXPECT_EQ(std::string(t.ChangedFields(), 3), std::string(3, '\0')) << "step " << step;
  }
  // The record the walk stands on, renamed to sort last, then one three steps back to sort first.
  const int32_t last = t.RecordNumber();
  const std::string as_read = Bytes(t.RecordView(), t);
  t.SetText("NAME", "ZZZ");
  EXPECT_EQ(Bytes(t.OldRecord(), t), as_read);
  t.PutRec(last);
  EXPECT_EQ(Bytes(t.OldRecord(), t), Bytes(t.RecordView(), t));
  for (int step = 0; step < 3; ++step) t.GetRec(kPriorRecord);
  const int32_t first = t.RecordNumber();
  t.SetText("NAME", "AAA");
  t.PutRec(first);

  std::vector<std::pair<std::string, int32_t>> expected;
  for (int i = 1; i <= kRecords; ++i) expected.emplace_back(i == last ? "ZZZ" : i == first ? "AAA" : NameOf(i), i);
  std::sort(expected.begin(), expected.end());
  Numbers order;
  for (const auto& e : expected) order.push_back(e.second);
  EXPECT_EQ(testing::Walk(t), order);
  EXPECT_EQ(testing::Walk(t, false), testing::Reversed(order));
  EXPECT_TRUE(t.Find("ZZZ"));
  EXPECT_EQ(t.RecordNumber(), last);
  EXPECT_FALSE(t.Find(NameOf(last)));
}

TEST_P(TagWalkTest, ASubclassThatWatchesReadsIsToldOfEveryRead) {
  auto table = Open<ReadWatcher>();
  for (const bool forward : {true, false}) {
    table->reads.clear();
    const Numbers walked = testing::Walk(*table, forward);
    ASSERT_EQ(walked.size(), static_cast<std::size_t>(kRecords));
    EXPECT_EQ(table->reads, walked) << (forward ? "forward" : "back");
  }
}

TEST_P(TagWalkTest, WritesAndAppendsOfThisProcessAreReadByTheNextWalk) {
  auto table = Open();
  GSO_dBHandler& t = *table;
  std::vector<std::pair<std::string, int32_t>> expected;
  for (int i = 1; i <= kRecords; ++i) expected.emplace_back(NameOf(i), i);
  ASSERT_EQ(Contents(t).size(), expected.size());  // the file is mapped now
  for (const int32_t n : {2, 17, 30}) {
    t.GetRec(n);
    t.SetNumber("QTY", 100 + n);
    t.PutRec(n);
    expected[static_cast<std::size_t>(n - 1)].second = 100 + n;
  }
  // Past the end of the file as it was mapped: one sorting among the others, one at the end.
  for (const char* name : {"N105", "ZZZ"}) {
    t.BlankRecord();
    t.SetText("NAME", name);
    t.SetNumber("QTY", static_cast<double>(expected.size() + 1));
    t.Append();
    expected.emplace_back(name, static_cast<int32_t>(expected.size() + 1));
  }
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> shown;
  for (const auto& e : expected) shown.push_back(e.first + " " + std::to_string(e.second));
  EXPECT_EQ(Contents(t), shown);
  std::reverse(shown.begin(), shown.end());
  EXPECT_EQ(Contents(t, false), shown);
}

TEST_P(TagWalkTest, TheCacheSwitchComesBackAfterEachStepAndAfterAHookThatRaises) {
  auto table = Open<testing::HookedHandler>();
  table->SetReadCache(true);
  EXPECT_EQ(testing::Walk(*table).size(), static_cast<std::size_t>(kRecords));
  EXPECT_TRUE(table->CacheOn());
  table->GetRec(kFirstRecord);
  table->hook = [](testing::HookedHandler&) -> bool { throw std::runtime_error("hook"); };
  EXPECT_THROW(table->GetRec(kNextRecord), std::runtime_error);
  EXPECT_TRUE(table->CacheOn());
}

INSTANTIATE_TEST_SUITE_P(Formats, TagWalkTest, ::testing::Values("names.ntx", "names.cdx", "names.ndx", "names.mdx"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).substr(6);
                         });

}  // namespace
}  // namespace engine
