// The handler's own filter build, which lends the records of its read cache to the expression,
// against the build by GetRec that a subclass watching reads gets: for every table, change by
// another program, deletion rule and failure below, both leave the same bits, stand on the same
// record with the same buffers and flags, and raise or report the same. The same holds for a
// subclass whose acceptance hook rejects records by a field: its hook sees the same records, in
// the same order, once each. LocateFields' scan over the cache finds what its scan by GetRec
// finds, in the same cases, and asks the hook only about the records holding the values.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/expr/exp_handler.h"
#include "testing/records.h"
#include "engine/files/engine_exceptions.h"
#include "engine/handler/db_handler.h"
#include "testing/handlers.h"
#include "engine/table/huge_set.h"
#include "platform/rtl/string_utils.h"
#include "platform/rtl/variant.h"

namespace engine {
namespace {

using testing::FieldSpec;
using testing::HookedHandler;
using testing::InDir;
using testing::TempDir;
using testing::TestRecord;

// ---- tables -----------------------------------------------------------------------------------

const std::vector<FieldSpec> kManyFields = {
    {"K", 'N', 7}, {"A", 'L', 1}, {"DDATE", 'D', 8}, {"NAME", 'C', 83}};  // records of 100 bytes

// 1000 records over four cache blocks (327 records each), every eleventh deleted, the last two
// deleted too.
std::vector<TestRecord> ManyRecords() {
  std::vector<TestRecord> records;
  for (int i = 1; i <= 1000; ++i) {
    records.push_back({{std::to_string(i % 7), i % 3 == 0 ? "T" : "F", i % 5 == 0 ? "20240105" : "",
                        "N" + std::to_string(i)},
                       i % 11 == 0 || i > 998});
  }
  return records;
}

void WriteMany(const std::string& path) { testing::WriteTable(path, kManyFields, ManyRecords()); }

// The same table without the end-of-file byte: its last record ends the file, and so the last
// block, at the block's last whole-record position.
void WriteManyWithoutEndByte(const std::string& path) {
  WriteMany(path);
  std::filesystem::resize_file(path, std::filesystem::file_size(path) - 1);
}

// Six records of 40006 bytes, longer than a cache block.
void WriteLong(const std::string& path) {
  std::vector<TestRecord> records;
  for (int i = 1; i <= 6; ++i) records.push_back({{std::string(i, 'x'), std::to_string(i)}, i == 4});
  testing::WriteTable(path, {{"TEXT", 'C', 40000}, {"K", 'N', 5}}, records);
}

// Ten records of 100 bytes, the sixth of which holds no number.
void WriteBadNumber(const std::string& path) {
  std::vector<TestRecord> records;
  for (int i = 1; i <= 10; ++i) records.push_back({{std::to_string(i), i == 6 ? "12a" : std::to_string(i)}});
  testing::WriteTable(path, {{"TEXT", 'C', 90}, {"K", 'N', 9}}, records);
}

// Goods with memo texts, dates and texts, records 3 and 6 deleted.
void WriteGoods(const std::string& path) {
  const std::vector<FieldSpec> fields = {
      {"NAME", 'C', 10}, {"QTY", 'N', 6}, {"DDATE", 'D', 8}, {"FLAG", 'L', 1}, {"NOTES", 'M', 10}};
  const char* notes[] = {"red apple", nullptr, "green", "red wine", nullptr, "red", "blue", "red dye"};
  std::vector<std::string> texts;
  for (const char* n : notes) {
    if (n != nullptr) texts.push_back(n);
  }
  const std::string dbt = path.substr(0, path.size() - 3) + "dbt";
  const std::vector<std::string> blocks = testing::WriteMemoFile(dbt, texts);
  std::vector<TestRecord> records;
  std::size_t memo = 0;
  for (int i = 0; i < 8; ++i) {
    records.push_back({{"G" + std::to_string(i + 1), std::to_string(i * 3 % 8), i % 2 == 0 ? "20240105" : "",
                        i % 3 == 0 ? "T" : "F", notes[i] != nullptr ? blocks[memo++] : ""},
                       i == 2 || i == 5});
  }
  testing::WriteTable(path, fields, records, 0x83);
}

void WriteEmpty(const std::string& path) { testing::WriteTable(path, kManyFields, {}); }

// ---- what happens between opening and building --------------------------------------------

using Step = std::function<void(GSO_dBHandler& table, const std::string& path)>;

// Another program appends two copies of record 3.
void AppendElsewhere(GSO_dBHandler&, const std::string& path) {
  GSO_dBHandler other(path, "", true, true);
  other.GetRec(3);
  other.Append();
  other.Append();
}

// Another program cuts the file inside the record `n`, or at its start.
Step CutAt(int32_t n, int32_t into) {
  return [n, into](GSO_dBHandler& table, const std::string& path) {
    std::filesystem::resize_file(path, static_cast<uintmax_t>(table.HeaderLength()) +
                                           static_cast<uintmax_t>(n - 1) * table.RecordLength() + into);
  };
}

// The cache already holds the first block when another program changes record 3 in it: both
// builds see the block as it was read.
void ChangeInsideTheCachedBlock(GSO_dBHandler& table, const std::string& path) {
  table.SetReadCache(true);
  table.GetRec(1);
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(table.HeaderLength() + 2 * table.RecordLength() + 1);
  file.write("      9", 7);  // K of record 3 becomes 9
}

// The record stands outside an active filter when the build starts.
void StandOutsideAFilter(GSO_dBHandler& table, const std::string&) {
  table.SetFilterActive(true);
  table.SetFilterExpression("K = 1", false, true);
  table.GetRec(2);
}

// The same over a text field, for tables whose numbers do not all read.
void StandOutsideATextFilter(GSO_dBHandler& table, const std::string&) {
  table.SetFilterActive(true);
  table.SetFilterExpression("TEXT = \"1\"", false, true);
  table.GetRec(2);
}

// A data set lends its own buffer, holding a record it edits.
void LendABuffer(GSO_dBHandler& table, const std::string&) {
  static std::vector<char> lent;
  lent.assign(static_cast<std::size_t>(table.RecordLength()), ' ');
  table.SetCurrentRecord(lent.data());
  table.GetRec(400);
  table.SetText("NAME", "edited");
}

// ---- one build and what it leaves ----------------------------------------------------------

struct Case {
  const char* name;
  void (*write)(const std::string& path);
  const char* filter;
  bool shared = false;
  bool use_deleted = true;
  bool returning_errors = false;  // an error procedure that records and returns
  int32_t start = 0;              // the record read before the build; 0 for none
  Step meanwhile = nullptr;       // after opening (and start), before the build
  bool refresh = false;           // the build of RefreshFilter after `meanwhile`, not the first
};

// Where the handler stands, its flags and its buffers, as text for a readable difference.
std::string Standing(GSO_dBHandler& table) {
  const auto bytes = [&](const char* p) {
    const std::string image(p, static_cast<std::size_t>(table.RecordLength()));
    return image.substr(0, 60) + " #" + std::to_string(std::hash<std::string>()(image));
  };
  std::string out = "record " + std::to_string(table.RecordNumber()) + " eof " + std::to_string(table.AtEOF) +
                    " bof " + std::to_string(table.AtBOF) + " out of view " + std::to_string(table.OutOfView()) +
                    " changed " + std::to_string(table.RecordChanged) + " last error " +
                    std::to_string(table.LastError()) + " filter " + std::to_string(table.FilterActive()) +
                    " cache " + std::to_string(table.CacheOn()) + " own buffer " +
                    std::to_string(table.CurrentRecord() == table.OwnRecord()) + "\n";
  out += "current " + bytes(table.CurrentRecord()) + "\nold " + bytes(table.OldRecord()) + "\n";
  return out;
}

// What a build leaves, as far as a caller can see it, as text for a readable difference.
std::string Outcome(GSO_dBHandler& table, const std::string& path, const Case& c) {
  testing::Reports().clear();
  std::string out;
  try {
    if (c.refresh) {
      table.SetFilterActive(true);
      table.SetFilterExpression(c.filter, false, true);
      if (c.meanwhile) c.meanwhile(table, path);
      table.RefreshFilter();
    } else {
      if (c.meanwhile) c.meanwhile(table, path);
      table.SetFilterActive(true);
      table.SetFilterExpression(c.filter, false, true);
    }
  } catch (const EDavevadError& e) {
    out += "raised " + std::string(e.what()) + "\n";
  }
  for (const testing::Report& r : testing::Reports()) {
    out += "report " + std::to_string(r.code) + "/" + std::to_string(r.subcode) + " " + r.info + "\n";
  }
  out += "bits";
  const int32_t highest = table.FilterSet() != nullptr ? table.FilterSet()->HighestBit() : -1;
  for (int32_t n = 0; n <= highest; ++n) {
    if (table.FilterSet()->TestBit(n)) out += " " + std::to_string(n);
  }
  return out + "\n" + Standing(table);
}

class FilterBuildTest : public ::testing::Test {
 protected:
  // The outcome of the case for a handler made by `open` over the case's table, written anew
  // (in the same place, so that messages naming the file are alike).
  std::string Run(const Case& c, const std::function<std::unique_ptr<GSO_dBHandler>(const std::string&)>& open) {
    const std::string folder = InDir(dir_, c.name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    const std::string path = folder + "/t.dbf";
    c.write(path);
    std::unique_ptr<GSO_dBHandler> table = open(path);
    table->UseDeleted = c.use_deleted;
    if (c.start != 0) table->GetRec(c.start);
    std::unique_ptr<testing::ReportsRecorded> recorded;
    if (c.returning_errors) recorded = std::make_unique<testing::ReportsRecorded>();
    return Outcome(*table, path, c);
  }

  // Runs the case by GetRec (a subclass that watches reads) and straight over the cache (the
  // handler itself), then both again with a hook that rejects by the first field.
  void Compare(const Case& c) {
    SCOPED_TRACE(c.name);
    const std::string by_get_rec = Run(c, [&](const std::string& path) {
      auto table = std::make_unique<HookedHandler>(path, "", true, c.shared);
      table->watch_reads = true;
      return table;
    });
    const std::string from_cache = Run(c, [&](const std::string& path) {
      return std::make_unique<GSO_dBHandler>(path, "", true, c.shared);
    });
    EXPECT_EQ(from_cache, by_get_rec);
    EXPECT_EQ(Hooked(c, true), Hooked(c, false));
  }

  // The outcome over a subclass whose hook accepts the records whose first field holds no "2",
  // with what the hook saw: each record's number, deletion mark and first field.
  std::string Hooked(const Case& c, bool watch_reads) {
    std::string seen;
    const std::string outcome = Run(c, [&](const std::string& path) {
      auto table = std::make_unique<HookedHandler>(path, "", true, c.shared);
      table->watch_reads = watch_reads;
      table->hook = [&seen](HookedHandler& t) {
        const std::string first = t.GetTextN(1);
        seen += std::to_string(t.RecordNumber()) + (t.IsRecordDeleted() ? "*" : " ") + first.substr(0, 8) + ";";
        return first.find('2') == std::string::npos;
      };
      return table;
    });
    return outcome + "hook saw " + std::to_string(std::count(seen.begin(), seen.end(), ';')) + " #" +
           std::to_string(std::hash<std::string>()(seen)) + " " + seen.substr(0, 80) + "\n";
  }

  TempDir dir_;
};

TEST_F(FilterBuildTest, BuildsFromTheCacheAndByGetRecLeaveTheSame) {
  const char* flat = "A .AND. K > 2";
  const char* fields_only = "NAME = \"N1*\" .OR. DDATE = {20240105}";  // texts and dates: no flat form
  const Case cases[] = {
      {.name = "blocks", .write = WriteMany, .filter = flat},
      {.name = "blocks_text_date", .write = WriteMany, .filter = fields_only},
      {.name = "blocks_hidden_deleted", .write = WriteMany, .filter = flat, .use_deleted = false},
      {.name = "blocks_hidden_deleted_from_17", .write = WriteMany, .filter = fields_only, .use_deleted = false,
       .start = 17},
      {.name = "blocks_shared_from_500", .write = WriteMany, .filter = flat, .shared = true, .start = 500},
      {.name = "no_end_byte", .write = WriteManyWithoutEndByte, .filter = flat},
      {.name = "no_end_byte_hidden_deleted", .write = WriteManyWithoutEndByte, .filter = flat, .shared = true,
       .use_deleted = false},
      {.name = "long_records", .write = WriteLong, .filter = "K > 1 .AND. TEXT = \"xx*\""},
      {.name = "long_records_hidden_deleted", .write = WriteLong, .filter = "K > 1", .use_deleted = false},
      {.name = "memo_dates_texts", .write = WriteGoods,
       .filter = "NOTES = \"red*\" .OR. DDATE = {20240105} .AND. NAME # \"G7\""},
      {.name = "memo_hidden_deleted", .write = WriteGoods, .filter = "NOTES = \"red*\" .AND. QTY > 1",
       .shared = true, .use_deleted = false, .start = 2},
      {.name = "empty", .write = WriteEmpty, .filter = flat},
      {.name = "empty_shared", .write = WriteEmpty, .filter = flat, .shared = true},
      {.name = "appended_elsewhere", .write = WriteMany, .filter = flat, .shared = true, .meanwhile = AppendElsewhere},
      {.name = "appended_elsewhere_refresh", .write = WriteMany, .filter = fields_only, .shared = true,
       .use_deleted = false, .start = 3, .meanwhile = AppendElsewhere, .refresh = true},
      {.name = "cut_inside_a_record", .write = WriteMany, .filter = flat, .meanwhile = CutAt(700, 40)},
      {.name = "cut_inside_a_record_reported", .write = WriteMany, .filter = flat, .shared = true,
       .returning_errors = true, .meanwhile = CutAt(700, 40)},
      {.name = "cut_inside_the_first_record", .write = WriteMany, .filter = flat, .meanwhile = CutAt(1, 40)},
      {.name = "cut_at_a_record", .write = WriteMany, .filter = flat, .shared = true, .use_deleted = false,
       .returning_errors = true, .start = 5, .meanwhile = CutAt(328, 0)},
      {.name = "cut_at_a_block_end_refresh", .write = WriteMany, .filter = fields_only, .meanwhile = CutAt(327, 99),
       .refresh = true},
      {.name = "changed_inside_the_cached_block", .write = WriteMany, .filter = "K = 3",
       .meanwhile = ChangeInsideTheCachedBlock},
      {.name = "outside_a_filter_at_the_start", .write = WriteMany, .filter = flat, .meanwhile = StandOutsideAFilter},
      {.name = "lent_buffer", .write = WriteMany, .filter = flat, .meanwhile = LendABuffer},
      {.name = "lent_buffer_refresh", .write = WriteMany, .filter = fields_only, .use_deleted = false,
       .meanwhile = LendABuffer, .refresh = true},
      {.name = "no_number_raised", .write = WriteBadNumber, .filter = "K > 3"},
      {.name = "no_number_raised_from_2", .write = WriteBadNumber, .filter = "K > 3 .AND. TEXT # \"\"", .start = 2},
      {.name = "no_number_raised_out_of_view", .write = WriteBadNumber, .filter = "K > 3",
       .meanwhile = StandOutsideATextFilter},
      {.name = "no_number_reported", .write = WriteBadNumber, .filter = "K > 3", .returning_errors = true},
      {.name = "no_number_reported_hidden_deleted", .write = WriteBadNumber, .filter = "K > 3 .AND. TEXT # \"\"",
       .shared = true, .use_deleted = false, .returning_errors = true, .start = 9},
  };
  for (const Case& c : cases) Compare(c);
}

// A hook that stores into the record it is lent writes the table's buffer, not the cache: the
// filter sees the store for that record alone, as the walk by GetRec lets it, and the records
// read afterwards through the cache are the file's.
TEST_F(FilterBuildTest, AHookThatStoresLeavesTheCacheAsTheFileHoldsIt) {
  const auto build = [&](bool watch_reads) {
    const std::string folder = InDir(dir_, watch_reads ? "stores_by_get_rec" : "stores_from_cache");
    std::filesystem::create_directory(folder);
    WriteMany(folder + "/t.dbf");
    HookedHandler table(folder + "/t.dbf", "", true, false);
    table.watch_reads = watch_reads;
    table.hook = [](HookedHandler& t) {
      const bool even = t.RecordNumber() % 2 == 0;
      if (even) t.SetText("NAME", "stored");
      t.CurrentRecord()[1] = even ? 'x' : t.CurrentRecord()[1];
      return true;
    };
    table.SetFilterActive(true);
    table.SetFilterExpression("NAME = \"stored\"", false, true);
    std::string out;
    for (int32_t n = 1; n <= 1000; ++n) {
      if (table.FilterSet()->TestBit(n)) out += std::to_string(n) + " ";
    }
    table.hook = nullptr;
    table.SetFilterActive(false);
    table.SetReadCache(true);
    for (int32_t n : {1, 2, 3, 326, 327, 328, 998}) {
      table.GetRec(n);
      out += "| " + rtl::Trim(table.GetText("NAME")) + "," + rtl::Trim(table.GetText("K"));
    }
    return out;
  };
  const std::string from_cache = build(false);
  EXPECT_EQ(from_cache, build(true));
  EXPECT_NE(from_cache.find("2 4 6 "), std::string::npos);
  EXPECT_NE(from_cache.find("| N2,2| N3,3"), std::string::npos) << from_cache;
  EXPECT_NE(from_cache.find("| N328,6"), std::string::npos) << from_cache;
}

// ---- LocateFields --------------------------------------------------------------------------

// Another program appends a record named "LATE".
void AppendLate(GSO_dBHandler&, const std::string& path) {
  GSO_dBHandler other(path, "", true, true);
  other.GetRec(3);
  other.SetText("NAME", "LATE");
  other.Append();
}

// Record 40's number becomes 9, stored left-aligned as some programs write it: it shows as "9".
void LeftAlignedNumber(GSO_dBHandler& table, const std::string& path) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(table.HeaderLength() + 39 * table.RecordLength() + 1);
  file.write("9      ", 7);
}

// Record 4's number of the bad-number table is blanked: it shows as a zero.
void BlankNumber(GSO_dBHandler& table, const std::string& path) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(table.HeaderLength() + 3 * table.RecordLength() + 1 + 90);
  file.write("         ", 9);
}

struct LocateCase {
  const char* name;
  void (*write)(const std::string& path);
  const char* fields;
  rtl::Variant values;
  bool case_insensitive = false;
  bool partial = false;
  bool shared = false;
  bool use_deleted = true;
  bool returning_errors = false;
  const char* filter = nullptr;  // an active filter expression
  int32_t start = 0;
  Step meanwhile = nullptr;
  int32_t found = -1;  // the record found without a hook, 0 for none; -1: not checked
};

class LocateScanTest : public ::testing::Test {
 protected:
  // What LocateFields leaves over a handler that watches reads (the scan by GetRec) or not (the
  // scan over the cache), with or without a hook rejecting the records whose first field holds
  // a "2"; `asked` gets how often the hook was asked.
  std::string Run(const LocateCase& c, bool watch_reads, bool hooked, int64_t& asked) {
    const std::string folder = InDir(dir_, c.name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    const std::string path = folder + "/t.dbf";
    c.write(path);
    HookedHandler table(path, "", true, c.shared);
    table.watch_reads = watch_reads;
    table.UseDeleted = c.use_deleted;
    if (c.filter != nullptr) {
      table.SetFilterActive(true);
      table.SetFilterExpression(c.filter, false, true);
    }
    if (c.start != 0) table.GetRec(c.start);
    if (c.meanwhile) c.meanwhile(table, path);
    if (hooked) table.hook = [](HookedHandler& t) { return t.GetTextN(1).find('2') == std::string::npos; };
    std::unique_ptr<testing::ReportsRecorded> recorded;
    if (c.returning_errors) recorded = std::make_unique<testing::ReportsRecorded>();
    testing::Reports().clear();
    table.asked = 0;
    std::string out;
    try {
      out = table.LocateFields(c.fields, c.values, c.case_insensitive, c.partial) ? "found\n" : "not found\n";
    } catch (const EDavevadError& e) {
      out = "raised " + std::string(e.what()) + "\n";
    }
    asked = table.asked;
    for (const testing::Report& r : testing::Reports()) {
      out += "report " + std::to_string(r.code) + "/" + std::to_string(r.subcode) + " " + r.info + "\n";
    }
    return out + Standing(table);
  }

  TempDir dir_;
};

TEST_F(LocateScanTest, TheScanOverTheCacheFindsWhatTheScanByGetRecFinds) {
  const auto name = [](const char* text) { return rtl::Variant(text); };
  const LocateCase cases[] = {
      {.name = "second_block", .write = WriteMany, .fields = "NAME", .values = name("N500"), .found = 500},
      {.name = "missing", .write = WriteMany, .fields = "NAME", .values = name("X"), .shared = true, .found = 0},
      {.name = "case_ignored", .write = WriteMany, .fields = "name", .values = name("n500"),
       .case_insensitive = true, .found = 500},
      {.name = "partial", .write = WriteMany, .fields = "NAME", .values = name("N99"), .partial = true, .found = 99},
      {.name = "partial_longer", .write = WriteMany, .fields = "NAME", .values = name("N1000x"), .partial = true},
      {.name = "two_fields", .write = WriteMany, .fields = "K;NAME",
       .values = rtl::VarArrayOf({rtl::Variant(int32_t{3}), name("N10")}), .found = 10},
      {.name = "number_hidden_deleted", .write = WriteMany, .fields = "K", .values = rtl::Variant(int32_t{4}),
       .use_deleted = false, .start = 17},
      {.name = "deleted_seen", .write = WriteMany, .fields = "NAME", .values = name("N999"), .found = 999},
      {.name = "deleted_hidden", .write = WriteMany, .fields = "NAME", .values = name("N999"), .use_deleted = false,
       .found = 0},
      {.name = "date", .write = WriteMany, .fields = "DDATE", .values = name("20240105"), .use_deleted = false},
      {.name = "logical", .write = WriteMany, .fields = "A", .values = rtl::Variant(true)},
      {.name = "through_the_filter", .write = WriteMany, .fields = "K", .values = rtl::Variant(int32_t{2}),
       .filter = "NAME = \"N4*\""},
      {.name = "hidden_by_the_filter", .write = WriteMany, .fields = "NAME", .values = name("N9"),
       .filter = "K = 1", .found = 0},
      {.name = "left_aligned_number", .write = WriteMany, .fields = "K", .values = rtl::Variant(int32_t{9}),
       .meanwhile = LeftAlignedNumber, .found = 40},
      {.name = "blank_number_is_zero", .write = WriteBadNumber, .fields = "K", .values = rtl::Variant(int32_t{0}),
       .meanwhile = BlankNumber, .found = 4},
      {.name = "number_that_does_not_read", .write = WriteBadNumber, .fields = "TEXT;K",
       .values = rtl::VarArrayOf({name("6"), rtl::Variant(int32_t{0})})},
      {.name = "appended_elsewhere", .write = WriteMany, .fields = "NAME", .values = name("LATE"), .shared = true,
       .meanwhile = AppendLate, .found = 1001},
      {.name = "cut_inside_a_record", .write = WriteMany, .fields = "NAME", .values = name("N800"),
       .meanwhile = CutAt(700, 40)},
      {.name = "cut_inside_a_record_reported", .write = WriteMany, .fields = "NAME", .values = name("N800"),
       .shared = true, .returning_errors = true, .meanwhile = CutAt(700, 40)},
      {.name = "changed_inside_the_cached_block", .write = WriteMany, .fields = "K", .values = rtl::Variant(int32_t{9}),
       .meanwhile = ChangeInsideTheCachedBlock},
      {.name = "lent_buffer", .write = WriteMany, .fields = "NAME", .values = name("N600"), .meanwhile = LendABuffer},
      {.name = "long_records", .write = WriteLong, .fields = "TEXT", .values = name("xxxxx"), .use_deleted = false,
       .found = 5},
      {.name = "memo_texts", .write = WriteGoods, .fields = "NAME;QTY",
       .values = rtl::VarArrayOf({name("G8"), rtl::Variant(int32_t{5})}), .shared = true},
      {.name = "no_number_reported", .write = WriteBadNumber, .fields = "K", .values = rtl::Variant(int32_t{9}),
       .returning_errors = true},
      {.name = "empty", .write = WriteEmpty, .fields = "NAME", .values = name("N1")},
  };
  for (const LocateCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool hooked : {false, true}) {
      int64_t by_get_rec_asked = 0, from_cache_asked = 0;
      const std::string by_get_rec = Run(c, true, hooked, by_get_rec_asked);
      const std::string from_cache = Run(c, false, hooked, from_cache_asked);
      EXPECT_EQ(from_cache, by_get_rec) << (hooked ? "hooked" : "");
      EXPECT_LE(from_cache_asked, by_get_rec_asked);
      if (c.found >= 0 && !hooked) {
        EXPECT_EQ(from_cache.rfind(c.found > 0 ? "found\nrecord " + std::to_string(c.found) + " " : "not found", 0), 0u)
            << from_cache;
      }
    }
  }
}

// The hook decides only about the records that hold the values: a missing key leaves it asked
// once (the scan's start), and a key held by records it rejects finds the first it takes.
TEST_F(LocateScanTest, TheHookIsAskedOnlyAboutRecordsHoldingTheValues) {
  const std::string path = InDir(dir_, "t.dbf");
  WriteMany(path);
  HookedHandler table(path, "", true, true);
  std::vector<int32_t> seen;
  table.hook = [&](HookedHandler& t) {
    seen.push_back(t.RecordNumber());
    return t.RecordNumber() == 1 || t.RecordNumber() > 600;
  };
  EXPECT_FALSE(table.LocateFields("NAME", rtl::Variant("none"), false, false));
  EXPECT_EQ(seen, std::vector<int32_t>{1});
  seen.clear();
  // K = 0 on every seventh record.
  EXPECT_TRUE(table.LocateFields("K", rtl::Variant(int32_t{0}), false, false));
  EXPECT_EQ(table.RecordNumber(), 602);
  EXPECT_EQ(seen.size(), 1u + 602 / 7) << "the start, then each seventh record to 602";
  EXPECT_EQ(seen[1], 7);
}

// A hook that raises about the record holding the values leaves the handler on that record, as
// the scan by GetRec does.
TEST_F(LocateScanTest, AHookThatRaisesLeavesTheHandlerOnItsRecord) {
  std::string outcome[2];
  for (bool watch_reads : {false, true}) {
    const std::string path = InDir(dir_, watch_reads ? "by_get_rec.dbf" : "from_cache.dbf");
    WriteMany(path);
    HookedHandler table(path, "", true, false);
    table.watch_reads = watch_reads;
    table.hook = [](HookedHandler& t) {
      if (t.GetTextN(4).rfind("N777", 0) == 0) throw EDavevadError("hook failed");
      return true;
    };
    EXPECT_THROW(table.LocateFields("NAME", rtl::Variant("N777"), false, false), EDavevadError);
    EXPECT_EQ(table.RecordNumber(), 777);
    outcome[watch_reads] = Standing(table);
  }
  EXPECT_EQ(outcome[0], outcome[1]);
}

}  // namespace
}  // namespace engine
