// The field layer against other programs' files: every fixture table read field by field
// equals the reference dumps of independent readers, and tables the engine writes read back
// right with python3-dbfread.

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <vector>

#include "engine/files/engine_error.h"
#include "engine/table/dbf_date.h"
#include "engine/table/dbf_field.h"
#include "engine/table/memo_file.h"
#include "testing/fixtures.h"
#include "testing/table_files.h"
#include "platform/os/code_pages.h"
#include "platform/rtl/cp1251_literal.h"

namespace {

using engine::testing::Hex;

namespace fs = std::filesystem;
using engine::GSO_dBaseFld;
using engine::testing::FieldSpec;

// Ends in a slash, so a fixture name is appended to it directly.
const std::string kData = KV_TESTDATA "/";

// Seventeen significant digits are enough to tell any two doubles apart, so comparing the texts
// loses nothing: 0.125 gives 0.125, 0.1 gives 0.10000000000000001. The longest result, with sign
// and exponent, is 24 characters and fits the buffer.
std::string Number(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// Runs the comparison script; its output, and whether it found the values equal.
bool Compare(const std::string& mode, const std::string& source, const std::string& dump,
             std::string& output) {
  const std::string out = dump + ".out";
  // The paths stand in single quotes, which lets them hold spaces but not a single quote. Error
  // output goes into the same file, so a Python traceback ends up in the message of the failed
  // expectation.
  const std::string command = "/usr/bin/python3 '" + kData + "compare_fields.py' " + mode + " '" +
                              source + "' '" + dump + "' > '" + out + "' 2>&1";
  const int status = std::system(command.c_str());
  output = engine::testing::ReadFile(out);
  return status == 0;
}

// One dump line of field `n` of the current record, as the engine reads it.
std::string EngineLine(GSO_dBaseFld& t, int32_t n) {
  const engine::GSO_FieldDescriptor& f = *t.FieldAt(n);
  const char* record = t.CurrentRecord();
  // The stored bytes go into the dump beside the decoded value, so a wrong value can be told from
  // a wrong offset or length.
  const std::string raw(record + f.offset, static_cast<std::size_t>(f.length));
  // Type B is a double in a 0x30 table and a memo reference in the others, so the type letter
  // alone does not settle how to read it.
  const bool fox = t.Version() == 0x30;
  std::string value;
  switch (f.type) {
    case 'C':
      value = Hex(t.GetDisplayTextN(n));
      break;
    case 'D':
      value = std::to_string(t.GetDateN(n));
      break;
    case 'L':
      value = t.GetLogicalN(n) ? "1" : "0";
      break;
    case 'M':
    case 'G':
      // The number of a memo field is its block number. Below 1 there is no memo and the value is
      // a dash, while a block that holds no text gives an empty value, so the two cases stay apart
      // in the dump.
      value = "-";
      if (t.GetNumberN(n) >= 1) {
        std::string text(static_cast<std::size_t>(t.MemoLengthN(n)), '\0');
        int32_t length = static_cast<int32_t>(text.size());
        if (length > 0) t.MemoReadN(n, text.data(), length);
        // The buffer is sized from the memo length first, then cut to what `length` holds after
        // the read.
        text.resize(static_cast<std::size_t>(length));
        value = Hex(text);
      }
      break;
    case 'B':
      // Outside 0x30 the binary memo is not read here; its block reference still shows in the raw
      // column.
      value = fox ? Number(t.GetNumberN(n)) : "-";
      break;
    default:
      value = Number(t.GetNumberN(n));
  }
  // Six columns parted by tabs: record number, deleted flag, field name, type, value, raw bytes in
  // hex. `IntendedLines` keeps the same order, since one script reads both.
  return std::to_string(t.RecordNumber()) + "\t" + (t.IsRecordDeleted() ? "1" : "0") + "\t" +
         f.name + "\t" + std::string(1, f.type) + "\t" + value + "\t" + Hex(raw) + "\n";
}

class InterchangeTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, which would otherwise build its paths
  // from an empty directory name and write at the file system root.
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }
  engine::testing::TempDir temp_;
  // Must stay below `temp_`: members are initialised in the order of declaration, and this one is
  // read from it.
  const std::string dir_ = temp_.path();
};

TEST_F(InterchangeTest, EveryFixtureTableReadsAsTheReferenceDumps) {
  const char* tables[] = {"h03_sample", "h30_vfp",   "h83_sample", "hf5_sample", "hempty_cdx",
                          "hempty_ntx", "x03_sample", "x83_sample", "x8b_sample", "base"};
  for (const char* name : tables) {
    SCOPED_TRACE(name);
    // The engine works on copies, so the fixtures stay as they are. A table without memo fields
    // has no memo file, hence the check for each extension.
    for (const char* ext : {".dbf", ".dbt", ".fpt"})
      if (fs::exists(kData + name + ext))
        fs::copy_file(kData + name + ext, dir_ + "/" + name + ext);
    // The third argument is false in the tests that just read and true in those that append or
    // rewrite records.
    GSO_dBaseFld t(dir_ + "/" + name + ".dbf", "", false, false);
    const std::string dump = dir_ + "/" + name + ".dump";
    std::ofstream out(dump, std::ios::binary);
    int32_t records = 0;
    // The second condition is for tables without records: standing at the beginning of the file
    // with a record count of 0 also ends the loop, before a line is written for a record that does
    // not exist. With records present, `AtBOF` does not stop the walk.
    for (t.GetRec(engine::kFirstRecord); !t.AtEOF && !(t.AtBOF && records == 0 && t.RecordCount() == 0);
         t.GetRec(engine::kNextRecord)) {
      ++records;
      for (int32_t n = 1; n <= t.FieldCount(); ++n) out << EngineLine(t, n);
    }
    // The script opens the dump by name, so the buffered lines must be on disk before it starts.
    out.close();
    // Deleted records count too: the walk has to visit each record once, whatever its flag.
    EXPECT_EQ(records, t.RecordCount());
    std::string output;
    EXPECT_TRUE(Compare("expected", kData + name + ".expected.json", dump, output)) << output;
  }
}

// -------------------------------------------------------------------------------------------
// Tables written by the engine, read by python3-dbfread

struct Row {
  std::string name;     // code page 866
  double qty;
  double price;
  std::string date;     // yyyymmdd or blank
  bool flag;
  std::string notes;    // code page 866
  double rate = 0;      // F, or the B double of 0x30
  double curr = 0;      // Y
  double stamp = 0;     // T, milliseconds
};

// Goes by way of code page 1251, so a character has to exist in both code pages to come through,
// as the Cyrillic letters used here do.
std::string Cp866(std::string_view utf8) { return os::AnsiToOem(os::Utf8ToCp1251(utf8)); }

// Gives exactly `n` bytes: a Cyrillic beginning of 9 bytes in code page 866, then the fill.
// `MemoText(16, 'a')` is those 9 bytes and seven letters a; an `n` below 9 would cut the beginning
// short.
std::string MemoText(std::size_t n, char fill) {
  std::string text = Cp866("Заметка: ");
  while (text.size() < n) text += fill;
  text.resize(n);
  return text;
}

// The order matters: `Store` addresses fields 2, 4, 5 and 6 of the 0x30 table by number. Memo
// references are 4 bytes wide there and 10 characters in the other versions, and the double RATIO
// takes the place of the text number RATE.
std::vector<FieldSpec> FieldsOf(uint8_t version) {
  if (version == 0x30)
    return {{"NAME", 'C', 20},   {"QTY", 'I', 4},    {"PRICE", 'N', 10, 2},
            {"CURR", 'Y', 8, 4}, {"STAMP", 'T', 8},  {"RATIO", 'B', 8, 3},
            {"DDATE", 'D', 8},   {"FLAG", 'L', 1},   {"NOTES", 'M', 4},
            {"PICT", 'G', 4}};
  return {{"NAME", 'C', 20}, {"QTY", 'N', 6},  {"PRICE", 'N', 10, 2}, {"RATE", 'F', 8, 3},
          {"DDATE", 'D', 8}, {"FLAG", 'L', 1}, {"NOTES", 'M', 10},    {"PICT", 'G', 10},
          {"BLOB", 'B', 10}};
}

// The texts of the general and binary memo fields of a row: made from its name.
std::string PictOf(const Row& row) { return row.name.empty() ? "" : "pict:" + row.name; }
std::string BlobOf(const Row& row) {
  // The length is given because the text begins with control bytes and is meant as binary data:
  // two of those, a space, four letters and a space make 8.
  return row.name.empty() ? "" : std::string("\x01\x02 blob ", 8) + row.name;
}

// Fills the current record buffer, so the caller blanks the record before and appends it after.
// The memo texts are written first and the record then carries their block numbers. A failed
// assertion leaves just this function, not the calling test, which goes on to append.
void Store(GSO_dBaseFld& t, const Row& row) {
  const bool fox = t.Version() == 0x30;
  t.SetText("NAME", row.name);
  ASSERT_TRUE(fox ? t.SetNumberN(2, row.qty) : t.SetNumber("QTY", row.qty));
  ASSERT_TRUE(t.SetNumber("PRICE", row.price));
  if (fox) {
    ASSERT_TRUE(t.SetNumberN(4, row.curr));
    ASSERT_TRUE(t.SetNumberN(5, row.stamp));
    ASSERT_TRUE(t.SetNumberN(6, row.rate));
  } else {
    // Stored through its text form, so that parsing a number is covered as well as setting one.
    // 1000 with its three decimals takes all 8 characters of the field.
    ASSERT_TRUE(t.SetValueText("RATE", Number(row.rate)));
  }
  ASSERT_TRUE(t.SetValueText("DDATE", row.date));
  ASSERT_TRUE(t.SetLogical("FLAG", row.flag));
  // An empty text is written too, which is how a row without notes reaches the engine.
  auto memo = [&](const char* field, const std::string& text) {
    int32_t length = static_cast<int32_t>(text.size());
    t.MemoWriteN(t.FieldNumber(field), text.data(), length);
  };
  memo("NOTES", row.notes);
  memo("PICT", PictOf(row));
  if (!fox) memo("BLOB", BlobOf(row));
}

// The dump line of what was meant to be stored.
std::string IntendedLines(int32_t recno, bool deleted, uint8_t version, const Row& row) {
  std::ostringstream out;
  auto line = [&](const char* name, char type, const std::string& value) {
    out << recno << "\t" << (deleted ? 1 : 0) << "\t" << name << "\t" << type << "\t" << value
        << "\t\n";
  };
  // A character field is padded with blanks to its width, so trailing blanks of the original
  // cannot be told from padding and are dropped.
  std::string name = row.name;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  line("NAME", 'C', Hex(name));
  line("QTY", version == 0x30 ? 'I' : 'N', Number(row.qty));
  // The field keeps two decimals, so the expected value is rounded the same way. 1.005 is slightly
  // less than that as a double: times 100 it is 100.49999999999999, which rounds to 100 and gives
  // 1.
  line("PRICE", 'N', Number(std::round(row.price * 100) / 100));
  if (version == 0x30) {
    line("CURR", 'Y', Number(row.curr));
    line("STAMP", 'T', Number(row.stamp));
    line("RATIO", 'B', Number(row.rate));
  } else {
    line("RATE", 'F', Number(row.rate));
  }
  line("DDATE", 'D', std::to_string(engine::DBFDate().TextToJulian(row.date)));
  line("FLAG", 'L', row.flag ? "1" : "0");
  // An empty text is expected as no memo at all, the same dash that `EngineLine` writes for a
  // block number below 1.
  line("NOTES", 'M', row.notes.empty() ? "-" : Hex(row.notes));
  line("PICT", 'G', PictOf(row).empty() ? "-" : Hex(PictOf(row)));
  if (version != 0x30) line("BLOB", 'B', BlobOf(row).empty() ? "-" : Hex(BlobOf(row)));
  return out.str();
}

TEST_F(InterchangeTest, TablesWrittenByTheEngineReadBackWithDbfread) {
  // Milliseconds: whole days times 86400000, plus 45296789 for the time 12:34:56.789. The `.0`
  // makes the product a double; as an integer it could exceed 32 bits, while a double holds it
  // exactly.
  const double noon_2024 = (engine::DBFDate().TextToJulian("20240115") - 1721425.0) * 86400000 + 45296789;
  // The rows sit on limits. Memo lengths 510, 511, 512 and 1024 lie around the 512-byte block,
  // where a header or terminator tips the text into another block, and 70000 does not fit 16 bits.
  // There are also an empty name, a blank date, an empty memo, the smallest step of four decimals,
  // and stamps a millisecond past or a few before the base time.
  std::vector<Row> rows = {
      {Cp866("Болт М8"), 100, 12.5, "20240115", true, MemoText(16, 'a'), 0.125, 12.5, noon_2024},
      {Cp866("ёлочный зажим Ё"), -5, -0.5, "        ", false, "", 2.5, -1, noon_2024 + 5000},
      {"apple", 0, 999999.99, "19991231", true, MemoText(510, 'b'), -3.75, 123456789.25, noon_2024 + 1},
      {Cp866("Щётка"), 99999, 0, "20000229", false, MemoText(511, 'c'), 0, 0.0001, noon_2024 + 1000},
      {"", 7, 1.005, "19000101", false, MemoText(512, 'd'), 1000, 3, 86400000.0 * 700000},
      {Cp866("Zebra Я"), 42, 3.14, "20261221", true, MemoText(1024, 'e'), 0.001, 1.13, noon_2024 - 5},
      {"long", 1, 1, "20240101", true, MemoText(70000, 'f'), 1, 0.0003, noon_2024 + 86400000},
  };
  for (uint8_t version : {0x83, 0x8B, 0xF5, 0x30}) {
    SCOPED_TRACE(int(version));
    const std::string path = dir_ + "/w" + std::to_string(version) + ".dbf";
    // The memo file shares the table's name: the four characters of ".dbf" are cut off and the
    // extension of the version is put in their place.
    const std::string memo_path = path.substr(0, path.size() - 4) + (version == 0x83 || version == 0x8B ? ".dbt" : ".fpt");
    engine::testing::WriteFile(path, engine::testing::TableBytes(version, FieldsOf(version), {}, 2));
    engine::testing::WriteFile(memo_path, engine::testing::EmptyMemoFor(version));
    {
      // The inner block destroys the table object before the script opens the files.
      GSO_dBaseFld t(path, "", true, false);
      for (const Row& row : rows) {
        t.BlankRecord();
        Store(t, row);
        t.Append();
      }
      // Deletes the second record, which is index 1 in the loop below that builds the expected
      // lines.
      t.GetRec(2);
      t.DeleteRecord();
    }
    std::string dump;
    for (std::size_t i = 0; i < rows.size(); ++i)
      dump += IntendedLines(static_cast<int32_t>(i + 1), i == 1, version, rows[i]);
    engine::testing::WriteFile(dir_ + "/intended", dump);
    std::string output;
    EXPECT_TRUE(Compare("dbfread", path, dir_ + "/intended", output)) << output;
  }
}

TEST_F(InterchangeTest, RewrittenMemosStayReadableAndGrowTheFileOnlyAsNeeded) {
  for (uint8_t version : {0x83, 0x8B, 0xF5}) {
    SCOPED_TRACE(int(version));
    const std::string path = dir_ + "/m" + std::to_string(version) + ".dbf";
    const std::string memo_path = path.substr(0, path.size() - 4) + (version == 0xF5 ? ".fpt" : ".dbt");
    engine::testing::WriteFile(path, engine::testing::TableBytes(version, FieldsOf(version)));
    engine::testing::WriteFile(memo_path, engine::testing::EmptyMemoFor(version));
    // With their headers the notes take 2, 1 and 1 blocks of 512 bytes, or 16, 5 and 1 blocks of
    // 64.
    std::vector<Row> rows = {
        {"first", 1, 1, "20240101", true, MemoText(1000, 'a')},
        {"second", 2, 2, "20240102", false, MemoText(300, 'b')},
        {"third", 3, 3, "20240103", true, MemoText(40, 'c')},
    };
    GSO_dBaseFld t(path, "", true, false);
    for (const Row& row : rows) {
      t.BlankRecord();
      Store(t, row);
      t.Append();
    }
    // Asks the file system while the table is open, so the sizes include only what the engine has
    // already written out.
    const auto size = [&] { return static_cast<int64_t>(fs::file_size(memo_path)); };
    // The sizes that the expected growth is computed from: 0xF5 uses 64-byte blocks with 8 bytes
    // before each text, the other two 512-byte blocks.
    const int64_t block = version == 0xF5 ? 64 : 512;
    const int64_t header = version == 0xF5 ? 8 : 0;
    // The size after the three appends; each later expectation is this plus the growth so far.
    const int64_t written = size();

    // Writes the new memo first and the record after it, because the write can change the block
    // number that the record holds. The row is updated as well, so the final comparison expects
    // the last text of each record.
    auto rewrite = [&](int32_t recno, const std::string& text) {
      t.GetRec(recno);
      int32_t length = static_cast<int32_t>(text.size());
      t.MemoWriteN(t.FieldNumber("NOTES"), text.data(), length);
      t.PutRec(recno);
      rows[static_cast<std::size_t>(recno - 1)].notes = text;
    };
    // Shorter: in place; dBase IV writes the new text before it frees the old run, so the first
    // rewrite takes a block at the end and later ones find freed runs.
    rewrite(1, MemoText(200, 'x'));
    // 200 bytes and the 8-byte header of dBase IV fit one block of 512.
    const int64_t moved = version == 0x8B ? 512 : 0;
    EXPECT_EQ(size(), written + moved);
    rewrite(3, "");                   // empty: the field holds no block
    EXPECT_EQ(size(), written + moved);
    EXPECT_EQ(t.GetNumber("NOTES"), 0);
    rewrite(2, MemoText(2000, 'y'));  // longer: new blocks at the end
    // The length rounded up to whole blocks; 0x83 adds 2 bytes of terminator. For 0x83 that is
    // 2002 bytes in 4 blocks of 512, for 0xF5 2008 bytes in 32 blocks of 64: 2048 either way.
    int64_t grown = (2000 + header + (version == 0x83 ? 2 : 0) + block - 1) / block * block;
    // Also 4 blocks, 2048 bytes. The runs freed so far, 2 blocks of the first memo and 1 of the
    // third, are too few for it, so it goes to the end.
    if (version == 0x8B) grown = (2008 + 511) / 512 * 512;
    EXPECT_EQ(size(), written + moved + grown);
    rewrite(1, MemoText(400, 'z'));   // fits the blocks the memo holds now; FoxPro's 4 do not
    // In 0xF5 the 200-byte text holds 208 bytes in 4 blocks, 256 bytes. The new one needs 408
    // bytes, so 7 blocks, which are the 448 bytes added at the end.
    EXPECT_EQ(size(), written + moved + grown + (version == 0xF5 ? 448 : 0));

    std::string dump;
    for (std::size_t i = 0; i < rows.size(); ++i)
      dump += IntendedLines(static_cast<int32_t>(i + 1), false, version, rows[i]);
    engine::testing::WriteFile(dir_ + "/intended", dump);
    std::string output;
    // The table is still open here, so the script sees what the engine has put on disk without the
    // help of a close.
    EXPECT_TRUE(Compare("dbfread", path, dir_ + "/intended", output)) << output;
  }
}

// -------------------------------------------------------------------------------------------
// Tables other writers lay out differently

// Every field of every record as the field layer gives it, memo texts included.
std::string AllValues(GSO_dBaseFld& t) {
  std::string out;
  for (t.GetRec(engine::kFirstRecord); !t.AtEOF; t.GetRec(engine::kNextRecord)) {
    for (int32_t n = 1; n <= t.FieldCount(); ++n) {
      out += t.FieldNameN(n) + "=";
      if (t.FieldTypeN(n) == 'M') {
        std::string text(static_cast<std::size_t>(t.MemoLengthN(n)), '\0');
        int32_t length = static_cast<int32_t>(text.size());
        if (length > 0) t.MemoReadN(n, text.data(), length);
        // `resize` takes an unsigned size, so a negative length would turn into a huge one; it
        // counts as empty instead.
        text.resize(static_cast<std::size_t>(std::max(length, 0)));
        out += Hex(text);
      } else {
        out += Hex(t.GetDisplayTextN(n));
      }
      out += ";";
    }
    out += "\n";
  }
  return out;
}

// Copies the fixture `name` (table and memo file) as `as`, its bytes changed by `change`.
std::string CopyChanged(const std::string& dir, const std::string& name, const std::string& as,
                        const std::function<void(std::string&)>& change) {
  std::string table = engine::testing::ReadFile(kData + name + ".dbf");
  change(table);
  engine::testing::WriteFile(dir + "/" + as + ".dbf", table);
  // The memo file must bear the same name as the table. `copy_file` throws when the target exists,
  // so `as` has to be new in `dir`.
  fs::copy_file(kData + name + ".fpt", dir + "/" + as + ".fpt");
  return dir + "/" + as + ".dbf";
}

// An 0xF5 table whose writer put the 263-byte backlink after the terminator: the fields are
// those before the terminator, and every value reads as in the table without the backlink.
TEST_F(InterchangeTest, AFoxTableWithABacklinkHasOnlyTheFieldsBeforeTheTerminator) {
  const std::string plain = CopyChanged(dir_, "hf5_sample", "plain", [](std::string&) {});
  const std::string linked = CopyChanged(dir_, "hf5_sample", "linked", [](std::string& bytes) {
    // The header length is a 16-bit number, low byte first. The casts matter where `char` is
    // signed: a byte of 0x80 or more would otherwise extend its sign over the high byte.
    const auto header_length = static_cast<std::size_t>(uint8_t(bytes[8]) | uint8_t(bytes[9]) << 8);
    // Inserted at the end of the header, which moves the records up by 263 bytes; the length in
    // bytes 8 and 9 has to follow, or records would be read from inside the insertion. A length of
    // 225 would become 488, 0x01E8, stored as E8 01.
    bytes.insert(header_length, std::string(263, '\0'));
    bytes[8] = static_cast<char>((header_length + 263) & 0xFF);
    bytes[9] = static_cast<char>((header_length + 263) >> 8);
  });
  GSO_dBaseFld expected(plain, "", false, false);
  GSO_dBaseFld t(linked, "", false, false);
  EXPECT_EQ(t.HeaderLength(), expected.HeaderLength() + 263);
  // Counting fields from the header length alone would find eight too many, since 263 / 32 is 8.
  ASSERT_EQ(t.FieldCount(), 6);
  EXPECT_EQ(t.Fields().size(), 6u);
  EXPECT_EQ(AllValues(t), AllValues(expected));
}

// A 0x30 table with memo fields whose writer left the memo bit of byte 28 clear: its memo file
// is read all the same; without the file the table opens and a memo read reports it missing.
TEST_F(InterchangeTest, A0x30TableWithoutItsMemoBitReadsItsMemoFile) {
  // Clears the bit of value 2 and keeps the others: 3 becomes 1.
  const auto clear_bit = [](std::string& bytes) { bytes[28] = static_cast<char>(bytes[28] & ~2); };
  const std::string plain = CopyChanged(dir_, "h30_vfp", "plain", [](std::string&) {});
  const std::string unmarked = CopyChanged(dir_, "h30_vfp", "unmarked", clear_bit);
  {
    GSO_dBaseFld expected(plain, "", false, false);
    GSO_dBaseFld t(unmarked, "", false, false);
    EXPECT_FALSE(t.MemoFlag);
    // The flag repeats the header, but whether there are memos has to follow from the fields.
    EXPECT_TRUE(t.HasMemo());
    const std::string values = AllValues(t);
    EXPECT_EQ(values, AllValues(expected));
    // A known text from the fixture, because two tables that both failed to read their memos would
    // compare equal.
    EXPECT_NE(values.find("NOTES=" + Hex(Cp866("Короткая заметка")) + ";"), std::string::npos) << values;
  }
  // Comes after the block above, in which both tables were still using their memo files.
  fs::remove(dir_ + "/unmarked.fpt");
  // The list of reports and the error procedure are shared by the whole program: the list is
  // emptied first so that entry 0 belongs to this test, and the procedure is taken out again at
  // the end.
  engine::testing::Reports().clear();
  engine::SetEngineErrorProc(engine::testing::RecordReport);
  {
    GSO_dBaseFld t(unmarked, "", false, false);
    // Opening must stay silent; the report is due at the first memo access.
    EXPECT_TRUE(engine::testing::Reports().empty());
    t.GetRec(1);
    t.MemoLengthN(t.FieldNumber("NOTES"));
    ASSERT_FALSE(engine::testing::Reports().empty());
    EXPECT_EQ(engine::testing::Reports()[0].code, 2);
    EXPECT_EQ(engine::testing::Reports()[0].subcode, engine::kSubMemoOpen);
  }
  engine::SetEngineErrorProc(nullptr);
}

}  // namespace

namespace {

// What an independent reader gives for the NOTES and STAMP fields of every record, one line a
// record ("-" for a value it reads as empty or none), or its error.
std::string ReadBack(const std::string& reader, const std::string& path, const std::string& dir) {
  const std::string script = dir + "/read_with_" + reader + (reader == "xbase" ? ".pl" : ".py");
  if (reader == "dbfread") {
    engine::testing::WriteFile(script,
                               "import sys, dbfread\n"
                               "for r in dbfread.DBF(sys.argv[1], encoding='cp866'):\n"
                               "    print(r['NOTES'] or '-', r.get('STAMP') or '-')\n");
  } else if (reader == "dbf") {
    engine::testing::WriteFile(script,
                               "import sys, dbf\n"
                               "t = dbf.Table(sys.argv[1], codepage='cp866')\n"
                               "t.open()\n"
                               "for r in t:\n"
                               "    notes = r['notes'].strip() if r['notes'] else ''\n"
                               "    stamp = r['stamp'] if 'stamp' in t.field_names else None\n"
                               "    print(notes or '-', stamp or '-')\n");
  } else {
    engine::testing::WriteFile(script,
                               "use XBase;\n"
                               "my $t = XBase->new($ARGV[0]) or die XBase->errstr;\n"
                               "for my $i (0 .. $t->last_record) {\n"
                               "  my %r = $t->get_record_as_hash($i);\n"
                               "  my $notes = defined $r{NOTES} && $r{NOTES} ne '' ? $r{NOTES} : '-';\n"
                               "  print \"$notes -\\n\";\n"
                               "}\n");
  }
  const std::string out = dir + "/" + reader + ".out";
  const std::string command = std::string(reader == "xbase" ? "/usr/bin/perl '" : "/usr/bin/python3 '") + script +
                              "' '" + path + "' > '" + out + "' 2>&1";
  const int status = std::system(command.c_str());
  // The prefix makes a failed run differ from the expected text even if the script printed all its
  // lines before it failed.
  return (status == 0 ? "" : "failed: ") + engine::testing::ReadFile(out);
}

TEST_F(InterchangeTest, EmptyMemosAndBlankDateTimesReadEmptyInOtherReaders) {
  for (uint8_t version : {0x83, 0xF5, 0x30}) {
    SCOPED_TRACE(int(version));
    const bool fox = version == 0x30;
    std::vector<FieldSpec> fields = {{"NAME", 'C', 8}, {"NOTES", 'M', fox ? 4 : 10}};
    // Added last, so NOTES is field 2 in every version and STAMP is field 3 where it exists.
    if (fox) fields.push_back({"STAMP", 'T', 8});
    const std::string path = dir_ + "/e" + std::to_string(version) + ".dbf";
    const std::string memo_path = path.substr(0, path.size() - 4) + (version == 0x83 ? ".dbt" : ".fpt");
    engine::testing::WriteFile(path, engine::testing::TableBytes(version, fields, {}, 2));
    engine::testing::WriteFile(memo_path, engine::testing::EmptyMemoFor(version));
    // 45296000 ms is 12:34:56 with no fraction, so the readers print no decimals of a second.
    const double stamp = (engine::DBFDate().TextToJulian("20240115") - 1721425.0) * 86400000 + 45296000;
    {
      GSO_dBaseFld t(path, "", true, false);
      auto memo = [&](const std::string& text) {
        int32_t length = static_cast<int32_t>(text.size());
        t.MemoWriteN(2, text.data(), length);
      };
      t.BlankRecord();  // a record that never had a memo, its date-time blank
      t.SetText("NAME", "blank");
      t.Append();
      t.BlankRecord();
      t.SetText("NAME", "text");
      memo("some text");
      if (fox) ASSERT_TRUE(t.SetNumberN(3, stamp));
      t.Append();
      t.BlankRecord();  // a memo written and then emptied
      t.SetText("NAME", "emptied");
      memo("gone soon");
      memo("");
      // A stamp set to 0 has to read as blank, just like the one in the first record that was not
      // set.
      if (fox) ASSERT_TRUE(t.SetNumberN(3, 0));
      t.Append();
      // The record just appended is still current: emptying the memo must leave ten blanks in the
      // field, not a zero or the old block number.
      if (!fox) EXPECT_EQ(t.CopyFieldText(*t.FieldAt(2), t.CurrentRecord()), std::string(10, ' '));
      for (int32_t r = 1; r <= 3; ++r) {
        t.GetRec(r);
        // "some text" has 9 characters; the other two records have no memo text.
        EXPECT_EQ(t.MemoLengthN(2), r == 2 ? 9 : 0) << "the engine reads both forms as it did";
        if (fox) EXPECT_EQ(t.GetNumberN(3), r == 2 ? stamp : 0);
      }
    }
    const std::string stamp_text = "2024-01-15 12:34:56";
    for (const std::string reader : {"dbfread", "dbf", "xbase"}) {
      if (reader == "xbase" && fox) continue;  // Perl XBase knows no Visual FoxPro tables
      SCOPED_TRACE(reader);
      const std::string got = ReadBack(reader, path, dir_);
      // Tables without a stamp field give a dash in the second column.
      const std::string second = reader == "xbase" || !fox ? "-" : reader == "dbf" ? "2024-01-15 12:34:56" : stamp_text;
      EXPECT_EQ(got, "- -\nsome text " + second + "\n- -\n");
    }
  }
}

}  // namespace
