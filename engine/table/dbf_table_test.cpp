/*
 * Checks the dBase table class against files built byte by byte, stored fixtures with expected
 * values, and the bytes left on disk afterwards. A typical test describes a table in a
 * TableLayout, turns it into a file image, writes that to a temporary folder, drives a table
 * object over it and then reads the raw file back. Default layouts give a 97-byte header and
 * 10-byte records, and the literal offsets used below rest on those two numbers. Locking and
 * concurrency are observed through second table objects, separate file handles or child processes.
 * The fixture class resets the process-wide clock and error procedure after each test, so tests
 * may replace them freely.
 */
#include "engine/table/dbf_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "engine/files/engine_error.h"
#include "engine/files/engine_exceptions.h"
#include "engine/files/file_coll.h"
#include "platform/os/child_process.h"
#include "platform/os/file.h"
#include "platform/rtl/date_time.h"
#include "testing/expected_tables.h"
#include "testing/fixtures.h"
#include "testing/temp_folder.h"
#include "testing/waits.h"

namespace {

using engine::testing::Hex;

namespace fs = std::filesystem;
using engine::GSO_dBaseDBF;
using engine::TgsLokProtocol;

// --- building tables byte by byte ---------------------------------------------------------

struct FieldLayout {
  std::string name;
  char type;
  int length;
  // Ignored for type 'C', where TableImage uses the same descriptor byte for the high half of the
  // length.
  int decimals;
};

// Describes a table for TableImage. The defaults make a table without records whose RecordLength
// is 1 + 4 + 5 = 10 and whose HeaderLength is 32 + 2 * 32 + 1 = 97.
struct TableLayout {
  uint8_t version = 0x03;
  std::vector<FieldLayout> fields = {{"NAME", 'C', 4, 0}, {"QTY", 'N', 5, 0}};
  std::vector<std::string> records;  // each RecordLength bytes, unscrambled
  std::string key;                   // scrambles descriptors and records
  // Set it to make the header disagree with the records present; it changes just the stored
  // number, not the file size.
  int32_t count_field = -1;          // header record count; -1: the true count
};

int RecordLengthOf(const TableLayout& layout) {
  // The sum starts at 1 for the deletion byte that precedes the first field in every record.
  int length = 1;
  for (const FieldLayout& f : layout.fields) length += f.length;
  return length;
}

// Stores the low byte first, so 97 with width 2 becomes 0x61 0x00. The image must already reach at
// + width, because nothing is appended.
void PutLE(std::string& image, std::size_t at, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) image[at + i] = static_cast<char>(value >> (8 * i));
}

// Builds the file in disk order: 32 header bytes, 32 bytes per field, the 0x0D terminator, the
// records and the end-of-file byte. With the default fields and n records the result is 97 + 10 *
// n + 1 bytes long.
std::string TableImage(const TableLayout& layout) {
  // Version 0x30 has 263 more bytes after the terminator; they stay zero here but count towards
  // HeaderLength, so records start behind them.
  const int header_length = 32 + 32 * int(layout.fields.size()) + 1 + (layout.version == 0x30 ? 263 : 0);
  const int record_length = RecordLengthOf(layout);
  std::string image(std::size_t(header_length), '\0');
  image[0] = static_cast<char>(layout.version);
  // The last-update date as year, month, day. It differs from the dates the clock tests use, so a
  // rewritten header is recognisable.
  image[1] = 99, image[2] = 1, image[3] = 2;
  PutLE(image, 4, layout.count_field >= 0 ? uint32_t(layout.count_field) : uint32_t(layout.records.size()), 4);
  PutLE(image, 8, uint32_t(header_length), 2);
  PutLE(image, 10, uint32_t(record_length), 2);
  // This flag is what tells a scrambled table from a plain one on opening; the password tests
  // depend on it matching the key.
  image[15] = layout.key.empty() ? 0 : 1;
  std::string descriptors;
  for (const FieldLayout& f : layout.fields) {
    std::string d(32, '\0');
    // The name field is 11 bytes wide, so a name may have at most 11 characters before it runs
    // into the type at offset 11.
    std::memcpy(d.data(), f.name.data(), f.name.size());
    d[11] = f.type;
    d[16] = static_cast<char>(f.length & 0xFF);
    // A character field can be longer than 255 bytes: a length of 300 is 0x012C, stored as 0x2C at
    // offset 16 and 0x01 at offset 17. Other types keep their decimals in the second byte.
    d[17] = static_cast<char>(f.type == 'C' ? f.length >> 8 : f.decimals);
    descriptors += d;
  }
  // The descriptors are scrambled as one block, so the byte position that enters the mask runs on
  // from one descriptor to the next. The terminator is added afterwards and stays plain.
  engine::ScrambleBuffer(layout.key, descriptors.data(), descriptors.data(), int32_t(descriptors.size()), 1);
  image.replace(32, descriptors.size(), descriptors);
  image[32 + descriptors.size()] = 0x0D;
  // Taken by value because the copy is padded and scrambled. Scrambling starts again at position 0
  // for each record, which lets one record be read or rewritten without its neighbours.
  for (std::string record : layout.records) {
    record.resize(std::size_t(record_length), ' ');
    engine::ScrambleBuffer(layout.key, record.data(), record.data(), record_length, 1);
    image += record;
  }
  return image + '\x1A';
}

// Reads through a separate stream, so when a table is still open this shows what has reached the
// file, not what the table holds in memory. A file that cannot be opened gives an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Turns an exception into its message so that tests can compare the text. The fallback text makes
// a comparison fail visibly when nothing was raised; exceptions of other types pass through to the
// test framework.
std::string RaisedBy(const std::function<void()>& step) {
  try {
    step();
  } catch (const rtl::Exception& e) {
    return e.Message();
  }
  return "(nothing raised)";
}

class DbfTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = engine::testing::MakeTempFolder("kv_dbf_table");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    // The error procedure and the clock are global to the process, so a replacement left in place
    // would reach the following tests. Table objects local to a test body are already destroyed at
    // this point.
    engine::SetEngineErrorProc(nullptr);
    rtl::SetClock(nullptr);
    fs::remove_all(dir_);
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    // The temporary stream is destroyed at the end of the statement, so the bytes are flushed and
    // the file closed before the path is returned. An existing file of that name is replaced.
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
    return dir_ + "/" + name;
  }
  // Works on a copy so that the stored fixture cannot be altered. Copying the same fixture twice
  // within one test throws, because the target then exists.
  std::string Copy(const std::string& fixture) {
    const std::string path = dir_ + "/" + fixture;
    fs::copy_file(std::string(KV_TESTDATA) + "/" + fixture, path);
    return path;
  }
  // Gives the form in which the table reports its file name: the whole path in upper case, folders
  // included. The cast is needed because toupper is undefined for negative char values.
  std::string Upper(const std::string& path) {
    std::string text = path;
    for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return text;
  }
  std::string dir_;
};

std::vector<std::string> Records(std::initializer_list<const char*> texts) { return {texts.begin(), texts.end()}; }

// --- fixtures of other programs ----------------------------------------------------------------

struct ExpectedTable {
  // Holds what the expected-value text says about one fixture; the defaults remain for a kind of
  // line that does not occur.
  int version = 0, count = 0, header_length = 0, record_length = 0, flags = 0, file_size = 0;
  std::vector<FieldLayout> fields;
  // Counted from the start of the record, so they can be added directly to CurrentRecord(),
  // deletion byte included.
  std::vector<int> offsets;
  std::vector<std::vector<std::string>> records;  // deleted flag, then one value per field
};

// Parses line by line; the first word picks the kind and lines of other kinds are skipped. Field
// and record lines are stored in the order they appear, and the test pairs them with the table by
// that order.
ExpectedTable LoadExpected(const std::string& name) {
  ExpectedTable table;
  for (const std::string& line : engine::testing::ExpectedTableLines(name)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "header") {
      // The remaining word of the header line is read and dropped.
      std::string tail;
      words >> table.version >> table.count >> table.header_length >> table.record_length >> table.flags >>
          table.file_size >> tail;
    } else if (kind == "field") {
      FieldLayout f;
      int offset;
      words >> f.name >> f.type >> f.length >> f.decimals >> offset;
      table.fields.push_back(f);
      table.offsets.push_back(offset);
    } else if (kind == "record") {
      int recno;
      words >> recno;
      std::vector<std::string> values;
      // Values are split at white space, so none can contain a blank or be empty. That is why
      // character data is stored in hex and why markers such as "=" and "-" stand for empty
      // values.
      for (std::string v; words >> v;) values.push_back(v);
      table.records.push_back(values);
    }
  }
  return table;
}

std::string Trimmed(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return std::string(text);
}

// Whether the raw bytes of a field hold what the independent readers saw.
bool FieldHolds(char type, std::string_view raw, const std::string& value) {
  // An expected value of "*" accepts whatever the field holds, whatever its type.
  if (value == "*") return true;
  switch (type) {
    case 'C': {
      std::string_view text = raw;
      while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
      // Trailing blanks are padding and are dropped before the comparison, while leading blanks
      // count as data. "=" stands for a field that is blank throughout.
      return Hex(text) == (value == "=" ? "" : value);
    }
    case 'N':
    // Numbers are compared by value, so "1.50" and "  1.5" agree. An empty number must be expected
    // as "-", because strtod would turn a blank field into 0.
    case 'F': return value == "-" ? Trimmed(raw).empty() : std::strtod(Trimmed(raw).c_str(), nullptr) == std::strtod(value.c_str(), nullptr);
    case 'D': return value == "-" ? Trimmed(raw).empty() : raw == value;
    // Several letters mean the same logical value: T, t, Y and y for true, F, f, N and n for
    // false. A blank or "?" is undefined and must be expected as "-".
    case 'L': return value == "-" ? (raw == " " || raw == "?") : std::string(value == "T" ? "TtYy" : "FfNn").find(raw[0]) != std::string::npos;
    case 'I': {
      int32_t v;
      // Copied out because a field may start at an unaligned address; the bytes are taken in the
      // machine's own order, so a little-endian machine is assumed.
      std::memcpy(&v, raw.data(), 4);
      return v == std::stoi(value);
    }
    case 'B': {
      double v;
      std::memcpy(&v, raw.data(), 8);
      return v == std::strtod(value.c_str(), nullptr);
    }
    // A type without a rule fails, so a new kind of field in a fixture is noticed instead of being
    // passed over.
    default: return false;
  }
}

TEST_F(DbfTableTest, FixturesOfOtherProgramsReadAsTheirReadersSee) {
  for (const char* name : {"h03_sample", "h30_vfp", "h83_sample", "hf5_sample", "hempty_cdx", "hempty_ntx",
                           "x03_sample", "x83_sample", "x8b_sample"}) {
    SCOPED_TRACE(name);
    const ExpectedTable expected = LoadExpected(name);
    const std::string path = Copy(std::string(name) + ".dbf");
    const std::string before = ReadAll(path);
    {
      // The inner scope closes the table before the file is compared, so a write made while
      // closing would be found too.
      GSO_dBaseDBF table(path, "", true, true);
      EXPECT_EQ(table.Version(), expected.version);
      EXPECT_EQ(table.RecordCount(), expected.count);
      EXPECT_EQ(table.HeaderLength(), expected.header_length);
      EXPECT_EQ(table.RecordLength(), expected.record_length);
      EXPECT_EQ(table.ProductionIndex, (expected.flags & 1) != 0);
      EXPECT_EQ(table.MemoFlag, (expected.flags & 2) != 0);
      // The version decides whether memos exist: 0x03 has none, 0x30 has them when bit 1 of the
      // flags is set, and the other versions here have them regardless of the flags.
      EXPECT_EQ(table.HasMemo(), expected.version != 0x03 && (expected.version != 0x30 || (expected.flags & 2)));
      ASSERT_EQ(table.FieldCount(), int32_t(expected.fields.size()));
      for (std::size_t i = 0; i < expected.fields.size(); ++i) {
        const char* d = table.Descriptors() + 32 * i;
        // A name that fills its 11 bytes has no terminating zero, so the length is bounded instead
        // of trusting the string to end.
        EXPECT_EQ(std::string(d, strnlen(d, 11)), expected.fields[i].name);
        EXPECT_EQ(d[11], expected.fields[i].type);
      }
      EXPECT_TRUE(table.AtBOF);
      std::size_t read = 0;
      // The counter rises after each move, so during the body it is the zero-based index of the
      // current record and the record number is one more. Deleted records are visited like the
      // rest.
      for (table.GetRec(engine::kFirstRecord); !table.AtEOF; table.GetRec(engine::kNextRecord), ++read) {
        // Stops the test before the expected records are indexed out of range, should the table
        // deliver too many.
        ASSERT_LT(read, expected.records.size());
        const std::vector<std::string>& values = expected.records[read];
        EXPECT_EQ(table.RecordNumber(), int32_t(read + 1));
        EXPECT_EQ(table.IsRecordDeleted(), values[0] == "1");
        for (std::size_t f = 0; f < expected.fields.size(); ++f) {
          const std::string_view raw(table.CurrentRecord() + expected.offsets[f], std::size_t(expected.fields[f].length));
          EXPECT_TRUE(FieldHolds(expected.fields[f].type, raw, values[f + 1]))
              << "record " << read + 1 << " field " << expected.fields[f].name << " holds '" << raw << "'";
        }
      }
      EXPECT_EQ(read, expected.records.size());
      // With no records, the first read sets AtEOF and must leave AtBOF set as well.
      if (expected.count == 0) {
        EXPECT_TRUE(table.AtBOF);
      }
    }
    EXPECT_EQ(ReadAll(path), before);  // reading never writes
  }
}

// --- movement ----------------------------------------------------------------------------

TEST_F(DbfTableTest, MovementCodesAndTheirEnds) {
  TableLayout layout;
  layout.records = Records({" AAAA    1", " BBBB    2", "*CCCC    3"});
  GSO_dBaseDBF table(Write("t.dbf", TableImage(layout)), "", true, true);
  const std::string name = table.FileName();
  // The buffer has no terminating zero after the record, so exactly RecordLength bytes are copied.
  auto current = [&] { return std::string(table.CurrentRecord(), 10); };

  table.GetRec(engine::kPriorRecord);  // before any record: BOF, nothing read
  EXPECT_TRUE(table.AtBOF);
  EXPECT_EQ(table.RecordNumber(), 0);
  // Re-reading needs a current record; with record number 0 there is none, so the request raises.
  EXPECT_EQ(RaisedBy([&] { table.GetRec(engine::kSameRecord); }), name + " - dBase record request beyond EOF");
  table.GetRec(engine::kFirstRecord);
  EXPECT_EQ(current(), " AAAA    1");
  // Moving before record 1 sets AtBOF but stays on record 1 and leaves its data in the buffer. The
  // end of the table behaves the same way below: record 3 stays current while AtEOF is set.
  table.GetRec(engine::kPriorRecord);
  EXPECT_TRUE(table.AtBOF);
  EXPECT_FALSE(table.AtEOF);
  EXPECT_EQ(current(), " AAAA    1");
  table.GetRec(engine::kLastRecord);
  EXPECT_EQ(current(), "*CCCC    3");
  EXPECT_TRUE(table.IsRecordDeleted());
  table.GetRec(engine::kNextRecord);
  EXPECT_TRUE(table.AtEOF);
  EXPECT_EQ(table.RecordNumber(), 3);
  EXPECT_EQ(current(), "*CCCC    3");
  table.GetRec(0);  // changes nothing, not even the flags
  EXPECT_TRUE(table.AtEOF);
  table.GetRec(2);
  EXPECT_EQ(current(), " BBBB    2");
  // Re-reading the same record discards changes made in the buffer, and OldRecord() then holds the
  // same fresh bytes.
  std::memcpy(table.CurrentRecord(), " XXXX", 5);
  table.GetRec(engine::kSameRecord);
  EXPECT_EQ(current(), " BBBB    2");
  EXPECT_EQ(std::string(table.OldRecord(), 10), " BBBB    2");
  table.GetRec(4);  // count + 1: EOF without an error
  EXPECT_TRUE(table.AtEOF);
  EXPECT_EQ(table.RecordNumber(), 2);
  // One past the count is a quiet end of file, but with three records 5 is two past it and raises.
  // The failed requests leave record 2 in the buffer.
  EXPECT_EQ(RaisedBy([&] { table.GetRec(5); }), name + " - dBase record request beyond EOF");
  // A negative number that is not a movement code is treated as a bad record number.
  EXPECT_EQ(RaisedBy([&] { table.GetRec(-6); }), name + " - dBase record request beyond EOF");
  EXPECT_EQ(current(), " BBBB    2");
}

TEST_F(DbfTableTest, EmptyTableSetsBothEndsAndReadsNothing) {
  GSO_dBaseDBF table(Write("t.dbf", TableImage(TableLayout{})), "", true, true);
  for (int32_t code : {engine::kFirstRecord, engine::kNextRecord, engine::kLastRecord, 1, 7}) {
    // Cleared before each request so that the request itself has to set both. Even record 7, which
    // lies far beyond count + 1, raises nothing when the table is empty.
    table.AtEOF = table.AtBOF = false;
    table.GetRec(code);
    EXPECT_TRUE(table.AtEOF && table.AtBOF) << code;
  }
  // The table's own buffer starts as a blank record and is one byte longer than RecordLength; that
  // extra byte holds the end-of-file mark.
  EXPECT_EQ(std::string(table.CurrentRecord(), 11), std::string(10, ' ') + '\x1A');
}

TEST_F(DbfTableTest, RecordsAppendedByAnotherObjectAreSeenBeyondTheCount) {
  TableLayout layout;
  layout.records = Records({" AAAA    1"});
  const std::string path = Write("t.dbf", TableImage(layout));
  GSO_dBaseDBF reader(path, "", false, true), writer(path, "", true, true);
  // A new record can be composed without reading one first; Append takes whatever the buffer
  // holds.
  std::memcpy(writer.CurrentRecord(), " BBBB    2", 10);
  writer.Append();
  // The count is held by each object, so the reader still believes in one record. Asking for
  // record 2, beyond that count, makes it look at the file again before it decides that the end is
  // reached.
  EXPECT_EQ(reader.RecordCount(), 1);
  reader.GetRec(2);
  EXPECT_EQ(reader.RecordCount(), 2);
  EXPECT_EQ(std::string(reader.CurrentRecord(), 10), " BBBB    2");
}

// --- writing -----------------------------------------------------------------------------

TEST_F(DbfTableTest, AppendWritesRecordEofMarkAndHeader) {
  // The time is late in the day on purpose: the day fraction must be cut off, since rounding it
  // would date the header 4 February.
  rtl::SetClock([] { return rtl::EncodeDate(2031, 2, 3) + 0.999; });  // a second before midnight
  TableLayout layout;
  layout.records = Records({" AAAA    1"});
  std::string image = TableImage(layout);
  // Recognisable bytes go into header areas that the table must carry over unchanged when it
  // rewrites the header. Byte 28 starts with every bit set to show which bits survive.
  const std::string kept = "\x11\x12\x13";
  image.replace(12, 3, kept);
  image.replace(24, 4, "\x21\x22\x23\x24");
  image[28] = static_cast<char>(0xFF);
  image.replace(29, 3, "\x31\x32\x33");
  const std::string path = Write("t.dbf", image);
  {
    GSO_dBaseDBF table(path, "", true, true);
    table.SetUserID(77);
    std::memcpy(table.CurrentRecord(), "*BBBB    2", 10);
    table.Append();
    EXPECT_EQ(table.RecordCount(), 2);
    EXPECT_EQ(table.RecordNumber(), 2);
    EXPECT_FALSE(table.AtEOF || table.AtBOF);
    // Without a file lock the header is written as part of the append, so nothing is left pending.
    EXPECT_FALSE(table.HeaderDirty());
    // Record 0 and a number beyond the count both mean append. The second call asks for 3 + 5 = 8
    // and still becomes record 4, so no gap arises.
    table.PutRec(0);
    table.PutRec(table.RecordCount() + 5);
    EXPECT_EQ(table.RecordCount(), 4);
  }
  const std::string after = ReadAll(path);
  ASSERT_EQ(after.size(), std::size_t(97 + 4 * 10 + 1));
  EXPECT_EQ(after.substr(after.size() - 11), " BBBB    2\x1A");  // the deletion byte is made " "
  EXPECT_EQ(uint8_t(after[1]), 31);  // the year modulo 100
  EXPECT_EQ(uint8_t(after[2]), 2);
  EXPECT_EQ(uint8_t(after[3]), 3);
  EXPECT_EQ(after.substr(4, 4), std::string("\x04\x00\x00\x00", 4));
  EXPECT_EQ(after.substr(12, 3), kept);
  // The user number 77 is 0x4D, stored low byte first.
  EXPECT_EQ(after.substr(20, 4), std::string("\x4D\x00\x00\x00", 4));
  EXPECT_EQ(after.substr(24, 4), "\x21\x22\x23\x24");
  EXPECT_EQ(uint8_t(after[28]), 0x07);  // bits 0 to 2 kept, 3 to 7 cleared
  EXPECT_EQ(after.substr(29, 3), "\x31\x32\x33");
  // Each append overwrites the previous end-of-file byte with its record and writes a new one
  // behind it, so exactly one is left after the 97-byte header.
  EXPECT_EQ(after.find('\x1A', 97), after.size() - 1);
}

TEST_F(DbfTableTest, PutRecRewritesInPlace) {
  TableLayout layout;
  layout.records = Records({" AAAA    1", " BBBB    2"});
  const std::string path = Write("t.dbf", TableImage(layout));
  GSO_dBaseDBF table(path, "", true, false);
  table.GetRec(1);
  // Unlike Append, rewriting keeps the deletion byte as the buffer has it, so this is also how a
  // record becomes deleted.
  std::memcpy(table.CurrentRecord(), "*ZZZZ    9", 10);
  table.PutRec(1);
  EXPECT_EQ(table.RecordNumber(), 1);
  EXPECT_EQ(std::string(table.OldRecord(), 10), "*ZZZZ    9");
  const std::string after = ReadAll(path);
  EXPECT_EQ(after.substr(table.HeaderLength(), 20), "*ZZZZ    9 BBBB    2");
  // Two records of 10 bytes plus the end-of-file byte: the file has not grown.
  EXPECT_EQ(after.size(), std::size_t(table.HeaderLength() + 21));
}

TEST_F(DbfTableTest, LentBufferTakesReadsAndWrites) {
  TableLayout layout;
  layout.records = Records({" AAAA    1"});
  const std::string path = Write("t.dbf", TableImage(layout));
  GSO_dBaseDBF table(path, "", true, true);
  // The lender owns this memory; it needs RecordLength bytes, here 10, without the extra byte of
  // the table's own buffer.
  char lent[10];
  table.SetCurrentRecord(lent);
  table.GetRec(1);
  EXPECT_EQ(std::string(lent, 10), " AAAA    1");
  std::memcpy(lent, " CCCC    3", 10);
  table.Append();  // the end-of-file byte is written though the lent buffer has none
  // Passing null switches the table back to its own buffer.
  table.SetCurrentRecord(nullptr);
  EXPECT_EQ(table.CurrentRecord(), table.OwnRecord());
  const std::string after = ReadAll(path);
  EXPECT_EQ(after.substr(after.size() - 11), " CCCC    3\x1A");
}

TEST_F(DbfTableTest, ReadOnlyTableNeverWrites) {
  TableLayout layout;
  layout.records = Records({" AAAA    1"});
  const std::string path = Write("t.dbf", TableImage(layout));
  const std::string before = ReadAll(path);
  {
    GSO_dBaseDBF table(path, "", false, true);
    table.GetRec(1);
    // Both ways of writing must raise, and the file is compared after the table is closed so that
    // no header update slips in.
    EXPECT_EQ(RaisedBy([&] { table.PutRec(1); }), table.FileName() + " - File access denied");
    EXPECT_EQ(RaisedBy([&] { table.Append(); }), table.FileName() + " - File access denied");
  }
  EXPECT_EQ(ReadAll(path), before);
}

// --- locks -------------------------------------------------------------------------------

class IndexedTable : public GSO_dBaseDBF {
 public:
  using GSO_dBaseDBF::GSO_dBaseDBF;
  // Claims an index so that the table picks its record locks as an indexed table does, without an
  // index file being opened.
  bool HasIndexes() override { return true; }
};

// The table of the locking examples: HeaderLength 97, RecordLength 10, three records.
TableLayout LockTable() {
  TableLayout layout;
  layout.records = Records({" AAAA    1", " BBBB    2", " CCCC    3"});
  return layout;
}

TEST_F(DbfTableTest, LockRegionsOfTheFourConventionsSeenFromAnotherProcess) {
  const std::string path = Write("t.dbf", TableImage(LockTable()));
  // The same table with header byte 28 bit 0 set: it has a production index, not open here.
  std::string marked = TableImage(LockTable());
  marked[28] = 1;
  const std::string marked_path = Write("p.dbf", marked);
  enum Kind { kRecord, kAppend, kFile, kFull };
  const int kNone = -1;
  const int kMarked = 2;  // `indexes` value: the marked table, no index file open
  // Record n without indexes is locked at its own file position plus 0x40000000 under Default and
  // FoxLock: record 3 starts at 97 + 2 * 10 = 117. With indexes, open or just marked in the
  // header, the byte is 0x7FFFFFFE - n. DB4Lock uses 0xEFFFFFFF - n - 1 and ClipLock 1000000000 +
  // n, and indexes do not change either of them.
  const struct {
    TgsLokProtocol protocol;
    int indexes;
    Kind kind;
    int32_t record;
    // The FoxLock file range starts at 0x40000000 and ends with the append byte: 0x40000000 +
    // 0x3FFFFFFF - 1 = 0x7FFFFFFE. The DB4Lock range ends at 0xEFFFFFFF in the same way. A file
    // lock therefore also shuts out record and append locks of its own convention.
    int64_t offset, length;  // as other Linux programs see the range
    // Default and FoxLock appends without indexes take 0x40000000 as well as 0x7FFFFFFE; with
    // indexes the second byte alone is locked.
    int64_t companion = -1;  // a byte locked with it, below it
  } cases[] = {
      {TgsLokProtocol::Default, false, kRecord, 3, 0x40000000 + 117, 1},
      {TgsLokProtocol::Default, true, kRecord, 3, 0x7FFFFFFE - 3, 1},
      {TgsLokProtocol::FoxLock, false, kRecord, 1, 0x40000000 + 97, 1},
      {TgsLokProtocol::FoxLock, true, kRecord, 2, 0x7FFFFFFE - 2, 1},
      {TgsLokProtocol::DB4Lock, false, kRecord, 1, 0xEFFFFFFFll - 2, 1},
      {TgsLokProtocol::DB4Lock, true, kRecord, 3, 0xEFFFFFFFll - 4, 1},
      {TgsLokProtocol::ClipLock, false, kRecord, 3, 1000000003, 1},
      {TgsLokProtocol::FoxLock, kMarked, kRecord, 2, 0x7FFFFFFE - 2, 1},
      {TgsLokProtocol::Default, kMarked, kRecord, 3, 0x7FFFFFFE - 3, 1},
      {TgsLokProtocol::ClipLock, kMarked, kRecord, 3, 1000000003, 1},
      {TgsLokProtocol::Default, false, kAppend, 0, 0x7FFFFFFE, 1, 0x40000000},
      {TgsLokProtocol::FoxLock, false, kAppend, 0, 0x7FFFFFFE, 1, 0x40000000},
      {TgsLokProtocol::FoxLock, true, kAppend, 0, 0x7FFFFFFE, 1, kNone},
      {TgsLokProtocol::FoxLock, kMarked, kAppend, 0, 0x7FFFFFFE, 1, kNone},
      {TgsLokProtocol::DB4Lock, false, kAppend, 0, 0xEFFFFFFFll, 1},
      {TgsLokProtocol::ClipLock, false, kAppend, 0, 1000000000, 1},
      {TgsLokProtocol::FoxLock, false, kFile, 0, 0x40000000, 0x3FFFFFFF},
      {TgsLokProtocol::DB4Lock, false, kFile, 0, 0x40000000, 0xB0000000ll},
      {TgsLokProtocol::ClipLock, false, kFile, 0, 1000000000, 1000000000},
      {TgsLokProtocol::DB4Lock, false, kFull, 0, 0, 0x7FFFFFFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.protocol) << " kind " << c.kind << " record " << c.record);
    std::unique_ptr<GSO_dBaseDBF> table = c.indexes == 1 ? std::make_unique<IndexedTable>(path, "", true, true)
                                                         : std::make_unique<GSO_dBaseDBF>(
                                                               c.indexes == kMarked ? marked_path : path, "", true, true);
    table->SetLockProtocol(c.protocol);
    // LockRecord works on the current record, so the record has to be read first; the other kinds
    // need none.
    if (c.record > 0) table->GetRec(c.record);
    const bool locked = c.kind == kRecord ? table->LockRecord()
                        : c.kind == kAppend ? table->LockAppend()
                        : c.kind == kFile   ? table->LockFile()
                                            : table->LockFileFull();
    ASSERT_TRUE(locked);
    // The child opens the file itself while the parent keeps the lock. Its return value names the
    // check that failed, from 10 to 18, and 0 means that the region is exactly the expected one.
    os::ChildProcess child([&](os::ChildProcess&) {
      os::File file;
      if (!file.Open(c.indexes == kMarked ? marked_path : path, true, true)) return 10;
      // The search runs from the expected offset to the largest file position, so a lock that
      // starts late or has the wrong length is reported with its real bounds.
      const os::File::LockHolder held = file.FindLock(uint64_t(c.offset), 0x7FFFFFFFFFFFFFFFull - uint64_t(c.offset));
      if (!held.found || !held.write) return 11;
      if (held.offset != c.offset || held.length != c.length) return 12;
      const os::File::LockHolder below = file.FindLock(0, uint64_t(c.offset));
      if (below.found != (c.companion >= 0)) return 17;
      if (below.found && (below.offset != c.companion || below.length != 1)) return 18;
      // First and last byte must be refused, while the bytes directly outside must be free.
      // Together these pin both edges of the region; a region at offset 0 has no byte before it to
      // try.
      if (file.LockRegion(uint64_t(c.offset), 1)) return 13;
      if (file.LockRegion(uint64_t(c.offset + c.length - 1), 1)) return 14;
      if (c.offset > 0 && !file.LockRegion(uint64_t(c.offset - 1), 1)) return 15;
      if (!file.LockRegion(uint64_t(c.offset + c.length), 1)) return 16;
      return 0;
    });
    EXPECT_EQ(child.Wait(), 0);
    // A file lock is released with UnlockFile and the others with Unlock. The search that follows
    // covers the whole range, so a forgotten companion byte would be found.
    EXPECT_TRUE(c.kind == kFile || c.kind == kFull ? table->UnlockFile() : table->Unlock());
    EXPECT_FALSE(table->Handle().FindLock(0, 0x7FFFFFFFFFFFFFFFull).found);
  }
}

TEST_F(DbfTableTest, OneRegionPerTableUnlessTheFileLockIsHeld) {
  TableLayout layout = LockTable();
  for (int i = 0; i < 4; ++i) layout.records.push_back(" DDDD    4");
  const std::string path = Write("t.dbf", TableImage(layout));
  GSO_dBaseDBF table(path, "", true, true);
  // A separate handle on the same file, used to ask which regions are really locked.
  os::File observer;
  ASSERT_TRUE(observer.Open(path, false, true));
  table.GetRec(5);
  ASSERT_TRUE(table.LockRecord());
  table.GetRec(6);
  EXPECT_FALSE(table.LockRecord());  // refused without asking the OS
  EXPECT_EQ(table.LastError(), 33);
  // This is the byte of record 6, 97 + 5 * 10 past the base; it must be free because the refused
  // request locked nothing.
  EXPECT_FALSE(observer.FindLock(0x40000000 + 97 + 50, 1).found);
  EXPECT_TRUE(table.Unlock());
  ASSERT_TRUE(table.LockFile());
  // Under the file lock further locks are just counted. The file lock, seven record locks and one
  // append lock make a count of 9.
  for (int r = 1; r <= 7; ++r) {
    table.GetRec(r);
    EXPECT_TRUE(table.LockRecord());
  }
  EXPECT_TRUE(table.LockAppend());
  EXPECT_EQ(table.LockCount(), 9);
  // Unlock and UnlockFile both lower the same count here, so eight calls of either kind bring it
  // from 9 to 1. The file lock ends with the ninth.
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(i % 2 ? table.Unlock() : table.UnlockFile());
  EXPECT_TRUE(table.FileLocked());
  EXPECT_TRUE(table.UnlockFile());
  EXPECT_FALSE(table.FileLocked());
  EXPECT_FALSE(observer.FindLock(0, 0x7FFFFFFFFFFFFFFFull).found);
}

TEST_F(DbfTableTest, HeaderWaitsForTheFileLock) {
  const std::string path = Write("t.dbf", TableImage(LockTable()));
  GSO_dBaseDBF table(path, "", true, true);
  // The number lands in header byte 20, which is zero in the image, so that byte shows whether the
  // header has been written yet.
  table.SetUserID(5);
  ASSERT_TRUE(table.LockFile());
  table.GetRec(2);
  table.PutRec(2);
  table.Append();
  EXPECT_TRUE(table.HeaderDirty());
  // The appended record goes to the file at once, but the count and the user number follow when
  // the file lock is released.
  EXPECT_EQ(ReadAll(path)[20], 0);  // the header waits
  EXPECT_EQ(ReadAll(path)[4], 3);
  table.UnlockFile();
  EXPECT_FALSE(table.HeaderDirty());
  EXPECT_EQ(ReadAll(path)[20], 5);
  EXPECT_EQ(ReadAll(path)[4], 4);
}

// The header's date and change stamp come from the local clock; a shared table takes the stamp
// that another program wrote when it re-reads the header.
TEST_F(DbfTableTest, HeaderDateAndChangeStampOfTheWrite) {
  const std::string path = Write("t.dbf", TableImage(LockTable()));
  // Both tables are open before the clock is set, so the reader holds the old stamp in memory.
  GSO_dBaseDBF writer(path, "", true, true), reader(path, "", false, true);
  const double moment = rtl::EncodeDate(2001, 5, 7) + rtl::EncodeTime(13, 45, 30, 250);
  rtl::SetClock([moment] { return moment; });
  writer.GetRec(1);
  writer.PutRec(1);
  // Hours, minutes and seconds are packed in steps of 64 and milliseconds in steps of 1024:
  // 13:45:30.250 gives 56158 * 1024 + 250 = 57506042.
  const int32_t stamp = ((13 * 64 + 45) * 64 + 30) * 1024 + 250;
  EXPECT_EQ(writer.ChangeStamp(), stamp);
  const std::string after = ReadAll(path);
  EXPECT_EQ(after.substr(1, 3), "\x01\x05\x07");  // 2001 gives 1, not 101
  int32_t stored;
  std::memcpy(&stored, after.data() + 16, 4);
  EXPECT_EQ(stored, stamp);
  EXPECT_NE(reader.ChangeStamp(), stamp);
  // Taking the file lock makes the shared table read the header again; until then it keeps the
  // stamp it had.
  ASSERT_TRUE(reader.LockFile());
  EXPECT_EQ(reader.ChangeStamp(), stamp);
  reader.UnlockFile();
}

TEST_F(DbfTableTest, HeaderThatWaitedCountsWhatOthersAppendedMeanwhile) {
  const std::string path = Write("t.dbf", TableImage(LockTable()));
  GSO_dBaseDBF holder(path, "", true, true), other(path, "", true, true);
  holder.SetLockProtocol(TgsLokProtocol::DB4Lock);
  other.SetLockProtocol(TgsLokProtocol::DB4Lock);
  ASSERT_TRUE(holder.LockFileFull());
  holder.Append();  // the header waits for the file lock
  other.Append();   // the append byte of this convention lies outside the whole-file region
  // The holder's record is in the file while the header still says 3. The other table counts it
  // nevertheless, adds its own as record 5 and writes 5.
  EXPECT_EQ(ReadAll(path)[4], 5);
  // The holder had reached a count of 4. Its delayed header must take the count from the file
  // again, or it would overwrite the 5 with a 4 and hide the other table's record.
  holder.UnlockFile();
  EXPECT_EQ(holder.RecordCount(), 5);
  EXPECT_EQ(ReadAll(path)[4], 5);
}

TEST_F(DbfTableTest, DirtyHeaderIsWrittenWhenTheTableGoes) {
  const std::string path = Write("t.dbf", TableImage(LockTable()));
  {
    GSO_dBaseDBF table(path, "", true, true);
    ASSERT_TRUE(table.LockFile());
    // The file lock is still held when the scope ends, so the destructor has to write the waiting
    // header.
    table.Append();
  }
  EXPECT_EQ(ReadAll(path)[4], 4);
}

TEST_F(DbfTableTest, RenameUnderTheFileLockEndsIt) {
  const std::string path = Write("t.dbf", TableImage(LockTable()));
  GSO_dBaseDBF table(path, "", true, true);
  ASSERT_TRUE(table.LockFile());
  table.Append();
  // Renaming must write the waiting header, so that the renamed file shows four records, and must
  // leave neither a region nor a lock count behind. The second table proves the region free by
  // locking the file.
  EXPECT_TRUE(table.Rename(dir_ + "/u.dbf"));
  EXPECT_FALSE(table.FileLocked());
  EXPECT_EQ(table.LockCount(), 0);
  EXPECT_EQ(ReadAll(dir_ + "/u.dbf")[4], 4);
  GSO_dBaseDBF other(dir_ + "/u.dbf", "", true, true);
  EXPECT_TRUE(other.LockFile());
}

TEST_F(DbfTableTest, AppendWithoutItsLockWritesNothing) {
  const std::string path = Write("t.dbf", TableImage(LockTable()));
  const std::string before = ReadAll(path);
  GSO_dBaseDBF holder(path, "", true, true), table(path, "", true, true);
  ASSERT_TRUE(holder.LockAppend());
  // Append takes the append lock itself when the caller does not hold it. It must fail before the
  // count or the file changes.
  EXPECT_EQ(RaisedBy([&] { table.Append(); }), table.FileName() + " - Record locked by another user");
  EXPECT_EQ(table.RecordCount(), 3);
  EXPECT_EQ(ReadAll(path), before);
  holder.Unlock();
  // Holding a record lock, the table cannot take the append byte; the record lock survives.
  table.GetRec(1);
  ASSERT_TRUE(table.LockRecord());
  EXPECT_EQ(RaisedBy([&] { table.Append(); }), table.FileName() + " - Record locked by another user");
  EXPECT_EQ(ReadAll(path), before);
  EXPECT_EQ(table.LockCount(), 1);
  // The other table is still refused record 1, which shows that the failed append did not release
  // the record lock.
  holder.GetRec(1);
  EXPECT_FALSE(holder.LockRecord());
}

TEST_F(DbfTableTest, TwoProcessesAppendingLoseNothing) {
  const int kEach = 2000;
  TableLayout layout;
  // A record has 1 + 1 + 6 = 8 bytes and the header again 97.
  layout.fields = {{"WHO", 'C', 1, 0}, {"SEQ", 'N', 6, 0}};
  const std::string path = Write("t.dbf", TableImage(layout));
  auto appender = [&](char who) {
    return [&, who](os::ChildProcess& self) {
      GSO_dBaseDBF table(path, "", true, true);
      // Reports that the table is open and then waits for the parent, so that neither process has
      // finished before the other begins.
      self.Send();
      self.Receive();  // both start together
      for (int i = 0; i < kEach; ++i) {
        // The other process holds the append byte much of the time, so the request is repeated
        // until it succeeds or patience runs out; the child then ends with 1.
        if (!engine::testing::HoldsWithin(engine::testing::kPatience, [&] { return table.LockAppend(); })) return 1;
        // Eight characters and the terminating zero; just the eight go into the record buffer.
        char record[9];
        std::snprintf(record, sizeof record, " %c%6d", who, i);
        std::memcpy(table.CurrentRecord(), record, 8);
        table.Append();
        table.Unlock();
      }
      return 0;
    };
  };
  os::ChildProcess a(appender('A')), b(appender('B'));
  ASSERT_EQ(a.Receive(), 'y');
  ASSERT_EQ(b.Receive(), 'y');
  // Released after both have reported, which makes the two loops overlap.
  a.Send();
  b.Send();
  EXPECT_EQ(a.Wait(), 0);
  EXPECT_EQ(b.Wait(), 0);

  const std::string after = ReadAll(path);
  const int header_length = 32 + 64 + 1;
  // 97 + 4000 * 8 + 1 = 32098 bytes. A lost record would make the file shorter.
  ASSERT_EQ(after.size(), std::size_t(header_length + 2 * kEach * 8 + 1));
  EXPECT_EQ(after.back(), '\x1A');
  EXPECT_EQ(after.find('\x1A', header_length), after.size() - 1);
  uint32_t count;
  std::memcpy(&count, after.data() + 4, 4);
  EXPECT_EQ(count, uint32_t(2 * kEach));
  // Process letter and sequence number make every record unique, so 4000 distinct values mean that
  // none was overwritten or written twice.
  std::set<std::string> seen;
  for (int r = 0; r < 2 * kEach; ++r) seen.insert(after.substr(std::size_t(header_length + r * 8), 8));
  EXPECT_EQ(seen.size(), std::size_t(2 * kEach));
  for (char who : {'A', 'B'})
    for (int i = 0; i < kEach; i += 499) {
      // Steps of 499 sample the sequence numbers 0, 499, 998, 1497 and 1996 of each process.
      char record[9];
      std::snprintf(record, sizeof record, " %c%6d", who, i);
      EXPECT_EQ(seen.count(record), 1u) << record;
    }
  // An independent reader agrees.
  const std::string command = "/usr/bin/python3 -c \"import dbfread,sys; t=dbfread.DBF(sys.argv[1]); "
                              "sys.exit(0 if len(list(t)) == " + std::to_string(2 * kEach) + " else 1)\" " + path;
  // Needs python3 with the dbfread module at that path; without them the command's status is not 0
  // and the test fails.
  EXPECT_EQ(std::system(command.c_str()), 0);
}

// --- scrambling --------------------------------------------------------------------------

TEST(ScrambleBuffer, MixesEachByteWithItsPositionAndTheKey) {
  // 300 bytes take the position past 255, where its low byte starts again at 0.
  std::string source(300, 'x');
  std::string target(300, '\0');
  engine::ScrambleBuffer("AB", source.data(), target.data(), 300, 1);
  for (int i = 0; i < 300; ++i) {
    // The mask is the low byte of the position OR the key character, with the key repeated. At
    // position 1 it is 1 | 0x42 = 0x43, so 'x' (0x78) becomes 0x3B.
    const uint8_t mask = uint8_t((i & 0xFF) | (i % 2 ? 'B' : 'A'));
    ASSERT_EQ(uint8_t(target[i]), uint8_t('x' ^ mask)) << i;
  }
  // XOR with the same mask restores the text, and source and target may be the same buffer.
  engine::ScrambleBuffer("AB", target.data(), target.data(), 300, 0);
  EXPECT_EQ(target, source);
  engine::ScrambleBuffer("", source.data(), target.data(), 3, 1);
  EXPECT_EQ(target.substr(0, 3), "xxx");
}

// Makes FieldLengthsFitRecord callable from the tests.
class PasswordCheck : public GSO_dBaseDBF {
 public:
  using GSO_dBaseDBF::GSO_dBaseDBF;
  using GSO_dBaseDBF::FieldLengthsFitRecord;
};

TEST_F(DbfTableTest, ScrambledTableWrittenAndReadBack) {
  TableLayout layout;
  layout.key = "Sesame";
  layout.records = Records({" AAAA    1"});
  const std::string path = Write("t.dbf", TableImage(layout));
  {
    PasswordCheck table(path, "Sesame", true, true);
    EXPECT_TRUE(table.Scrambled());
    EXPECT_TRUE(table.FieldLengthsFitRecord());
    EXPECT_EQ(std::string(table.Descriptors(), 4), "NAME");
    table.GetRec(1);
    EXPECT_EQ(std::string(table.CurrentRecord(), 10), " AAAA    1");
    std::memcpy(table.CurrentRecord(), " BBBB    2", 10);
    table.Append();
    EXPECT_EQ(std::string(table.CurrentRecord(), 10), " BBBB    2");  // the buffer keeps the plain record
    table.GetRec(1);
    std::memcpy(table.CurrentRecord(), "*CCCC    3", 10);
    table.PutRec(1);
  }
  const std::string after = ReadAll(path);
  // The two records follow the 97-byte header directly; the end-of-file byte after them is stored
  // plain.
  std::string stored = after.substr(97, 20);
  EXPECT_EQ(stored.find("CCCC"), std::string::npos);
  EXPECT_EQ(after[15], 1);
  // Each record is unscrambled on its own from position 0. One call over all 20 bytes would use
  // the wrong positions for the second record.
  engine::ScrambleBuffer("Sesame", stored.data(), stored.data(), 10, 0);
  engine::ScrambleBuffer("Sesame", stored.data() + 10, stored.data() + 10, 10, 0);
  EXPECT_EQ(stored, "*CCCC    3 BBBB    2");
  EXPECT_EQ(after.back(), '\x1A');

  GSO_dBaseDBF again(path, "Sesame", false, true);
  again.GetRec(2);
  EXPECT_EQ(std::string(again.CurrentRecord(), 10), " BBBB    2");
  PasswordCheck wrong(path, "Wrong!", false, true);  // opens; the field layer refuses it
  // A wrong password turns the descriptors into other bytes, whose lengths no longer add up to
  // RecordLength. This is the way a wrong password becomes noticeable.
  EXPECT_FALSE(wrong.FieldLengthsFitRecord());
}

TEST_F(DbfTableTest, PasswordsThatDoNotFitTheTable) {
  TableLayout scrambled;
  scrambled.key = "Sesame";
  const std::string secret = Write("secret.dbf", TableImage(scrambled));
  const std::string plain = Write("plain.dbf", TableImage(TableLayout{}));
  // Caught by its type and not through RaisedBy, because callers must be able to tell a password
  // problem from other errors. The failure line is reached if the constructor returns.
  try {
    GSO_dBaseDBF table(secret, "", true, true);
    ADD_FAILURE() << "opened";
  } catch (const engine::EDavevadEncryption& e) {
    EXPECT_EQ(e.Message(), "No Password for encrypted file " + Upper(secret));
  }
  try {
    GSO_dBaseDBF table(plain, "Sesame", true, true);
    ADD_FAILURE() << "opened";
  } catch (const engine::EDavevadEncryption& e) {
    EXPECT_EQ(e.Message(), "A Password is included for unencrypted file " + Upper(plain));
  }
}

// --- bad input ---------------------------------------------------------------------------

TEST_F(DbfTableTest, BadTablesAreRefusedAndLeftAsTheyWere) {
  TableLayout good;
  good.records = Records({" AAAA    1", " BBBB    2", " CCCC    3"});
  const std::string image = TableImage(good);
  std::string zero_length = image;
  zero_length[10] = zero_length[11] = 0;
  std::string short_header = image;
  // 40 lies inside the descriptors, which with their terminator need 97 bytes.
  short_header[8] = 40;
  std::string long_header = image;
  // The image is 97 + 30 + 1 = 128 bytes long, so this header claims 129.
  PutLE(long_header, 8, uint32_t(image.size() + 1), 2);
  std::string version_4 = image;
  version_4[0] = 0x04;
  std::string vfp_short = image;
  vfp_short[0] = 0x30;  // a backlink needs 263 more header bytes than this table has
  const std::string code_221 = "Davevad Error 221, SubCode 1204.\r ";
  // A file too short for its structure gives error 221: 20 bytes end within the fixed header, and
  // 70 bytes end in the second descriptor, which starts at 64. A complete but contradictory header
  // gives the "invalid" message.
  const struct {
    const char* what;
    std::string bytes;
    std::string message;  // after the file name
  } cases[] = {
      {"0 bytes", "", code_221},
      {"truncated header", image.substr(0, 20), code_221},
      {"descriptor area cut", image.substr(0, 70), code_221},
      {"RecordLength 0", zero_length, " - dBase DBF file header invalid"},
      {"HeaderLength below its descriptors", short_header, " - dBase DBF file header invalid"},
      {"HeaderLength beyond the file", long_header, " - dBase DBF file header invalid"},
      {"version 0x04", version_4, " - dBase DBF file header invalid"},
      {"0x30 without backlink room", vfp_short, " - dBase DBF file header invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Write("bad.dbf", c.bytes);
    const std::string name = Upper(path);
    // The two kinds of message place the file name differently: error 221 has it after its text,
    // followed by the subcode, and the other has it in front.
    const std::string expected = c.message == code_221 ? code_221 + name + ">1204" : name + c.message;
    EXPECT_EQ(RaisedBy([&] { GSO_dBaseDBF table(path, "", true, true); }), expected);
    EXPECT_EQ(RaisedBy([&] { GSO_dBaseDBF table(path, "", true, false); }), expected);
    EXPECT_EQ(ReadAll(path), c.bytes);
    // A constructor that throws must leave no entry for its file in the registry; the registry
    // itself may not exist.
    EXPECT_TRUE(engine::FileRegistry() == nullptr || engine::FileRegistry()->Count() == 0);
  }
}

TEST_F(DbfTableTest, RefusedEvenWhenTheErrorProcedureReturns) {
  // A procedure that just returns must not let construction go on with an unusable file, so the
  // constructor still throws. The second path names a file that does not exist.
  engine::SetEngineErrorProc([](int32_t, int32_t, const std::string&) {});
  const std::string path = Write("bad.dbf", TableImage(TableLayout{}).substr(0, 20));
  EXPECT_THROW(GSO_dBaseDBF(path, "", true, true), engine::EDavevadError);
  EXPECT_THROW(GSO_dBaseDBF(dir_ + "/none.dbf", "", true, true), engine::EDavevadError);
}

TEST_F(DbfTableTest, CountComesFromTheFileNotTheHeader) {
  TableLayout lying;
  lying.records = Records({" AAAA    1", " BBBB    2", " CCCC    3"});
  // The count is derived from the file size: (128 - 97) / 10 gives 3, and the stored 1000 is
  // ignored.
  lying.count_field = 1000;
  std::string image = TableImage(lying);
  const std::string path = Write("t.dbf", image);
  {
    GSO_dBaseDBF table(path, "", false, true);
    EXPECT_EQ(table.RecordCount(), 3);
  }
  // A file cut in the middle of its last record: the part is not counted.
  const std::string cut = Write("cut.dbf", image.substr(0, 97 + 25));
  GSO_dBaseDBF table(cut, "", true, true);
  EXPECT_EQ(table.RecordCount(), 2);
  table.GetRec(engine::kLastRecord);
  EXPECT_EQ(std::string(table.CurrentRecord(), 10), " BBBB    2");
  table.GetRec(engine::kNextRecord);
  EXPECT_TRUE(table.AtEOF);
  // Opening for writing and reading to the end neither cuts off the partial record nor corrects
  // the header.
  EXPECT_EQ(ReadAll(cut), image.substr(0, 97 + 25));
}

TEST_F(DbfTableTest, RecordCutShortAfterTheCountReports221) {
  TableLayout layout;
  layout.records = Records({" AAAA    1", " BBBB    2"});
  const std::string path = Write("t.dbf", TableImage(layout));
  GSO_dBaseDBF table(path, "", true, false);
  // The table counted two records on opening. Record 2 starts at 107 and the file now ends at 112,
  // so half of it can be read.
  fs::resize_file(path, 97 + 15);
  EXPECT_EQ(RaisedBy([&] { table.GetRec(2); }), "Davevad Error 221, SubCode 1207.\r " + table.FileName() + ">1207");
  // The failed read does not make record 2 current, and the file is not extended to fit it.
  EXPECT_EQ(table.RecordNumber(), 0);
  EXPECT_EQ(fs::file_size(path), 97u + 15);
}

TEST_F(DbfTableTest, TableNameGainsItsExtensionAndIsFoundIgnoringCase) {
  const std::string path = Write("base.dbf", TableImage(TableLayout{}));
  // Surrounding blanks and tabs are removed and ".dbf" is added, then the lower-case file is
  // found. The name reported is the upper-case one in both cases.
  GSO_dBaseDBF table("  " + dir_ + "/BASE\t", "", false, true);
  EXPECT_EQ(table.FileName(), Upper(path));
  GSO_dBaseDBF other(dir_ + "/Base.Dbf", "", false, true);
  EXPECT_EQ(other.FileName(), Upper(path));
}

}  // namespace

namespace {

class Recorder : public engine::GSO_dBaseDBF {
 public:
  using GSO_dBaseDBF::GSO_dBaseDBF;
  // Notes the call and the state of RecordChanged at that moment, then hands over to the base
  // class and returns its answer, so the table behaves as it would without the recorder.
  bool StateChanged(int32_t code, int32_t value) override {
    calls.emplace_back(code, value);
    changed_before.push_back(RecordChanged);
    return GSO_dBaseDBF::StateChanged(code, value);
  }
  std::vector<std::pair<int32_t, int32_t>> calls;
  std::vector<bool> changed_before;
};

TEST_F(DbfTableTest, StateChangedAroundReadsWritesAndFlushes) {
  TableLayout layout;
  layout.records = Records({" AAAA    1", " BBBB    2"});
  Recorder table(Write("t.dbf", TableImage(layout)), "", true, true);
  using Calls = std::vector<std::pair<int32_t, int32_t>>;
  table.GetRec(engine::kLastRecord);
  // Code 4 comes before a read and carries the request, here the movement code -4 for the last
  // record; code 6 comes after it with the record number reached.
  EXPECT_EQ(table.calls, (Calls{{4, -4}, {6, 2}}));
  table.calls.clear();
  table.SetState(engine::kStateRekeying);
  table.PutRec(1);
  // Writing is framed in the same way, by 5 before and 7 after.
  EXPECT_EQ(table.calls, (Calls{{5, 1}, {7, 1}}));
  EXPECT_EQ(table.State(), engine::kStateRekeying);  // kept while the table is rekeyed
  table.SetState(3);
  table.calls.clear();
  table.changed_before.clear();
  table.PutRec(0);
  // An append through PutRec(0) announces itself twice with 5 before the single 7, and the value
  // stays 0 throughout.
  EXPECT_EQ(table.calls, (Calls{{5, 0}, {5, 0}, {7, 0}}));
  EXPECT_EQ(table.changed_before, (std::vector<bool>{false, false, true}));  // Append marks the record
  EXPECT_FALSE(table.RecordChanged);
  // State 3 was set before the write and the write puts it back to normal, unlike the rekeying
  // state above.
  EXPECT_EQ(table.State(), engine::kStateNormal);
  table.calls.clear();
  table.AutoFlush = true;
  table.GetRec(1);
  table.PutRec(1);
  // With AutoFlush a write is followed by code 8 for the flush; the read before it causes none.
  EXPECT_EQ(table.calls, (Calls{{4, 1}, {6, 1}, {5, 1}, {7, 1}, {8, 1}}));
}

}  // namespace
