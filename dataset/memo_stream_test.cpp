// Memo fields through the data set's blob stream: the three memo layouts of other programs read
// as their independent readers read them, memos written back and read by python3-dbfread, and
// the stream's edge cases.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <sstream>

#include "dataset/davevad_data_set.h"
#include "dataset/hc_blob_stream.h"
#include "engine/files/engine_exceptions.h"
#include "engine/handler/db_handler.h"
#include "engine/index/ntx_index.h"
#include "engine/table/memo_file.h"
#include "platform/db/data_link.h"
#include "platform/db/data_source.h"
#include "platform/os/child_process.h"
#include "platform/os/code_pages.h"
#include "testing/data_sets.h"
#include "testing/handlers.h"
#include "testing/processes.h"
#include "testing/table_files.h"

namespace {

using dataset::TDavevadDataSet;
using dataset::THCBlobStream;
using namespace dataset::testing;

// The NOTES of every record of the expected dump of `table`, in code page 866 as stored and then
// turned into 1251 by the program's table; absent for none. Where the readers disagreed: the text
// the writer was given when a reader found it, else (one memo a writer stored cut short, followed
// by other bytes) what the file holds as the Perl reader read it.
std::map<int, std::string> ExpectedNotes(const std::string& table) {
  const std::string script =
      "import json,sys\n"
      "d=json.load(open(sys.argv[1],encoding=\"utf-8\"))\n"
      "def pick(v):\n"
      "  found=[k for k in v if k!=\"input\" and v[k]==v[\"input\"]]\n"
      "  return v[\"input\"] if found else v[\"perl\"]\n"
      "given={x[\"recno\"]:pick(x[\"values\"]) for x in d.get(\"disagreements\",[]) if x[\"field\"]==\"NOTES\" and \"input\" in x[\"values\"]}\n"
      "for r in d[\"records\"]:\n"
      "  n=given.get(r[\"recno\"],r.get(\"NOTES\"))\n"
      "  if n is not None: print(r[\"recno\"],n.encode(\"cp866\").hex())\n";
  std::istringstream lines(Python(script, {std::string(KV_TESTDATA) + "/" + table + ".expected.json"}));
  std::map<int, std::string> out;
  int recno = 0;
  std::string hex;
  while (lines >> recno >> hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    out[recno] = os::OemToAnsi(bytes);
  }
  return out;
}

// The memo fixtures: dBase III, dBase IV and FoxPro.
constexpr struct {
  const char* table;
  const char* memo;
} kMemoTables[] = {{"h83_sample", ".dbt"}, {"x8b_sample", ".dbt"}, {"hf5_sample", ".fpt"}};

class MemoStreamTest : public ::testing::Test {
 protected:
  // Copies the table and its memo file into the test's folder and opens it.
  void Open(const std::string& table, const std::string& memo_extension) {
    for (const std::string& ext : {std::string(".dbf"), memo_extension})
      std::filesystem::copy_file(std::string(KV_TESTDATA) + "/" + table + ext, dir_.path() + "/" + table + ext);
    path_ = dir_.path() + "/" + table + ".dbf";
    Point(ds_, dir_, table + ".dbf");
    ds_.SetUseDeleted(true);
    ds_.Open();
  }
  db::TBlobField& Notes() { return static_cast<db::TBlobField&>(ds_.FieldByName("NOTES")); }

  TempDir dir_;
  std::string path_;
  TDavevadDataSet ds_;
};

TEST_F(MemoStreamTest, MemosOfOtherProgramsReadAsTheirReadersReadThem) {
  for (const auto& c : kMemoTables) {
    SCOPED_TRACE(c.table);
    ds_.Close();
    Open(c.table, c.memo);
    const std::map<int, std::string> expected = ExpectedNotes(c.table);
    ASSERT_FALSE(expected.empty());
    int checked = 0;
    for (ds_.First(); !ds_.Eof(); ds_.Next()) {
      const auto it = expected.find(ds_.RecNo());
      if (it == expected.end()) {
        EXPECT_EQ(Notes().AsString(), "") << ds_.RecNo();
        continue;
      }
      const std::string read = Notes().AsString();
      std::size_t differs = 0;
      while (differs < read.size() && differs < it->second.size() && read[differs] == it->second[differs]) ++differs;
      EXPECT_EQ(read, it->second) << "record " << ds_.RecNo() << ", " << read.size() << " bytes read, alike up to "
                                  << differs << ": " << int(uint8_t(read[differs])) << " / " << int(uint8_t(it->second[differs]));
      ++checked;
    }
    EXPECT_EQ(checked, static_cast<int>(expected.size()));
  }
}

TEST_F(MemoStreamTest, MemosWrittenLongerShorterAndEmptyReadBackByAnIndependentReader) {
  Open("h83_sample", ".dbt");
  const std::string longer(3000, 'x');
  const std::string texts[] = {W("Новая заметка: ") + longer, W("Коротко"), ""};
  const int records[] = {1, 2, 4};  // 3 is deleted
  int i = 0;
  for (const std::string& text : texts) {
    ds_.SetRecNo(records[i++]);
    ds_.Edit();
    Notes().SetAsString(text);
    ds_.Post();
    EXPECT_EQ(Notes().AsString(), text);
    EXPECT_TRUE(HandlerHasItsOwnBuffer(ds_));
  }
  ds_.Close();
  const std::string script =
      "import dbfread,sys\n"
      "t=dbfread.DBF(sys.argv[1],encoding=\"cp866\")\n"
      "for r in list(t)[:3]: print(len(r[\"NOTES\"] or \"\"),(r[\"NOTES\"] or \"\")[:15])\n";
  EXPECT_EQ(Python(script, {path_}), "3015 Новая заметка: \n7 Коротко\n0 \n");
}

// A memo is written to the memo file when its record is posted, never before: a cancelled edit
// leaves the memo file byte for byte as it was (in dBase IV a rewrite frees the old blocks, which
// the next memo written then took), and the fields posted beside a memo reach the table with it.
TEST_F(MemoStreamTest, AMemoEditIsStoredAtPostAndNothingOfItAtCancel) {
  for (const auto& c : kMemoTables) {
    SCOPED_TRACE(c.table);
    ds_.Close();
    Open(c.table, c.memo);
    const std::string memo_path = dir_.path() + "/" + c.table + c.memo;
    const std::string memo_file = engine::testing::ReadFile(memo_path);
    ds_.SetRecNo(1);
    const std::string before = Notes().AsString();
    // Shorter and longer than the stored memo: one that fits its blocks and one that does not.
    for (const std::size_t length : {std::size_t{1}, std::size_t{3000}}) {
      ds_.Edit();
      Notes().SetAsString(std::string(length, 'c'));
      EXPECT_EQ(Notes().AsString(), std::string(length, 'c')) << "the edit shows what was written";
      ds_.Cancel();
      EXPECT_EQ(Notes().AsString(), before);
    }
    ds_.Append();
    Notes().SetAsString("never stored");
    ds_.Cancel();
    EXPECT_EQ(engine::testing::ReadFile(memo_path), memo_file) << "a cancelled edit writes nothing";
    EXPECT_TRUE(HandlerHasItsOwnBuffer(ds_));

    ds_.SetRecNo(2);  // no memo yet; record 3 is deleted
    ds_.Edit();
    ds_.FieldByName("NAME").SetAsString("posted");
    Notes().SetAsString(W("Заметка ") + std::string(2000, 'n'));
    ds_.Post();
    ds_.SetRecNo(4);  // another field alone
    ds_.Edit();
    ds_.FieldByName("QTY").SetAsInteger(42);
    ds_.Post();
    ds_.SetRecNo(5);  // a memo alone, after the blocks above were taken
    ds_.Edit();
    Notes().SetAsString(W("Пятая"));
    ds_.Post();
    ds_.Append();
    ds_.FieldByName("NAME").SetAsString("new");
    Notes().SetAsString(W("Новая"));
    ds_.Post();
    EXPECT_TRUE(HandlerHasItsOwnBuffer(ds_));
    ds_.Close();
    ds_.Open();
    ds_.SetRecNo(1);
    EXPECT_EQ(Notes().AsString(), before);
    ds_.Close();
    // The readers of dBase IV memos show the end mark and the fill of the last block.
    const std::string script =
        "import dbfread,sys\n"
        "t=list(dbfread.DBF(sys.argv[1],encoding=\"cp866\",ignore_missing_memofile=False))\n"
        "for i in (0,1,2,3,len(t)-1):\n"
        "  n=(t[i][\"NOTES\"] or \"\").rstrip(\"\\x1a\\x00\")\n"
        "  print(t[i][\"NAME\"],t[i][\"QTY\"],len(n),n[:8])\n";
    EXPECT_EQ(Python(script, {path_}),
              "Болт М8 100 16 Короткая\n"
              "posted 250 2008 Заметка \n"
              "Ёрш для труб 42 17 Буква Ё:\n"
              "ёлочный зажим -5 5 Пятая\n"
              "new 0 5 Новая\n");
  }
}

// While it lives, every write of this process to `path` fails as on a full disk: the file's
// descriptors lead to /dev/full, and get their own file back at the end.
class DiskFullFor {
 public:
  explicit DiskFullFor(const std::string& path) {
    const std::filesystem::path target = std::filesystem::canonical(path);
    std::vector<int> descriptors;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      if (std::filesystem::read_symlink(entry.path(), error) == target)
        descriptors.push_back(std::stoi(entry.path().filename().string()));
    }
    const int full = open("/dev/full", O_RDWR | O_CLOEXEC);
    for (int fd : descriptors) {
      saved_.emplace_back(fd, dup(fd));
      dup2(full, fd);
    }
    close(full);
  }
  ~DiskFullFor() {
    for (const auto& [fd, copy] : saved_) {
      dup2(copy, fd);
      close(copy);
    }
  }
  DiskFullFor(const DiskFullFor&) = delete;
  DiskFullFor& operator=(const DiskFullFor&) = delete;
  bool Redirected() const { return !saved_.empty(); }

 private:
  std::vector<std::pair<int, int>> saved_;
};

int32_t RecordsInHeader(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char header[8] = {};
  in.read(reinterpret_cast<char*>(header), sizeof header);
  return header[4] | header[5] << 8 | header[6] << 16 | header[7] << 24;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every record's name with the length and first characters of its memo, as another reader reads
// the files.
const std::string kNamesAndNotes =
    "import dbfread,sys\n"
    "for r in dbfread.DBF(sys.argv[1],encoding=\"cp866\",ignore_missing_memofile=False):\n"
    "  n=(r[\"NOTES\"] or \"\").rstrip(\"\\x1a\\x00\")\n"
    "  print(r[\"NAME\"],len(n),n[:8],sep=\"|\")\n";

// A post whose record cannot be written (a full disk, another program's lock) changes nothing
// another reader sees: no memo is rewritten in place under the stored record, and no blocks it
// points at are freed for the next memo to take. Tried again once the obstacle is gone, the post
// stores the new text.
TEST_F(MemoStreamTest, APostWhoseRecordCannotBeWrittenLeavesTheStoredMemos) {
  const std::string& script = kNamesAndNotes;
  for (const auto& c : kMemoTables) {
    SCOPED_TRACE(c.table);
    ds_.Close();
    Open(c.table, c.memo);
    const std::string stored = Python(script, {path_});
    ds_.SetRecNo(1);
    const std::string before = Notes().AsString();
    // Shorter than the stored memo: the old way wrote it over the stored one in place.
    const auto edit = [&] {
      ds_.SetRecNo(1);
      ds_.Edit();
      ds_.FieldByName("NAME").SetAsString("edited");
      Notes().SetAsString("c");
    };
    const auto insert = [&] {
      ds_.Append();
      ds_.FieldByName("NAME").SetAsString("new");
      Notes().SetAsString(W("Новая"));
    };
    const auto holdTable = [&] { engine::testing::HoldBytes(path_, 0, 0); };

    edit();
    {
      DiskFullFor full(path_);
      ASSERT_TRUE(full.Redirected());
      EXPECT_THROW(ds_.Post(), engine::EDavevadError);
    }
    EXPECT_EQ(ds_.State(), db::dsEdit) << "the edit stays";
    EXPECT_EQ(Notes().AsString(), "c");
    EXPECT_TRUE(HandlerHasItsOwnBuffer(ds_));
    ds_.Cancel();
    EXPECT_EQ(Notes().AsString(), before);
    insert();
    {
      engine::testing::LockHelper other(holdTable);
      EXPECT_THROW(ds_.Post(), engine::EDavevadError);
    }
    EXPECT_EQ(ds_.State(), db::dsInsert);
    ds_.Cancel();
    EXPECT_EQ(Python(script, {path_}), stored);
    // The next memo written takes no blocks the stored record 1 points at.
    ds_.SetRecNo(5);
    ds_.Edit();
    Notes().SetAsString(W("Пятая"));
    ds_.Post();
    EXPECT_EQ(Lines(Python(script, {path_})).at(0), Lines(stored).at(0));
    ds_.SetRecNo(1);
    EXPECT_EQ(Notes().AsString(), before);

    // Tried again, both go through once the obstacle is gone.
    edit();
    {
      DiskFullFor full(path_);
      EXPECT_THROW(ds_.Post(), engine::EDavevadError);
    }
    ds_.Post();
    EXPECT_EQ(Notes().AsString(), "c");
    insert();
    {
      engine::testing::LockHelper other(holdTable);
      EXPECT_THROW(ds_.Post(), engine::EDavevadError);
      EXPECT_EQ(Notes().AsString(), W("Новая"));
      other.Release();
      ds_.Post();
    }
    EXPECT_TRUE(HandlerHasItsOwnBuffer(ds_));
    ds_.Close();
    std::vector<std::string> expected = Lines(stored);
    expected.at(0) = "edited|1|c";
    expected.at(3) = expected.at(3).substr(0, expected.at(3).find('|')) + "|5|Пятая";  // record 5; 3 is deleted
    expected.push_back("new|5|Новая");
    EXPECT_EQ(Lines(Python(script, {path_})), expected);
  }
}

// A post that fails after its record reached the file (here its index cannot be written) leaves
// the stored record on its new memo, whole: the blocks it points at are not given back.
TEST_F(MemoStreamTest, APostThatFailsAfterTheRecordIsWrittenKeepsItsNewMemo) {
  for (const auto& c : kMemoTables) {
    SCOPED_TRACE(c.table);
    ds_.Close();
    Open(c.table, c.memo);
    ds_.Close();
    const std::string ntx = dir_.path() + "/" + c.table + ".ntx";
    {
      engine::GSO_dBHandler table(path_, "", true, false);
      engine::GSobjNTXFile file(&table, ntx, true, false, true, true);
      ASSERT_TRUE(file.TagAdd("NAME", "NAME", "", true, false));
    }
    ds_.SetIndexFiles({c.table + std::string(".ntx")});
    ds_.Open();
    ds_.SetRecNo(1);
    ds_.Edit();
    ds_.FieldByName("NAME").SetAsString("edited");
    Notes().SetAsString(W("Новая заметка"));
    {
      DiskFullFor full(ntx);
      ASSERT_TRUE(full.Redirected());
      EXPECT_THROW(ds_.Post(), std::exception);
    }
    ds_.Cancel();
    ds_.Close();
    ds_.SetIndexFiles({});
    const std::string script =
        "import dbfread,sys\n"
        "r=next(iter(dbfread.DBF(sys.argv[1],encoding=\"cp866\",ignore_missing_memofile=False)))\n"
        "print(r[\"NAME\"],(r[\"NOTES\"] or \"\").rstrip(\"\\x1a\\x00\"))\n";
    EXPECT_EQ(Python(script, {path_}), "edited Новая заметка\n");
    ds_.Open();
    EXPECT_EQ(Notes().AsString(), W("Новая заметка"));
  }
}

// An insert whose record reached the file but whose index could not take its key, posted again
// once the index can be written, stores the record once: the retry writes the record the file
// already has, not a second one on the same memo blocks, and the index holds every record once.
TEST_F(MemoStreamTest, AnInsertRetriedAfterItsIndexFailedStoresTheRecordOnce) {
  const std::string& script = kNamesAndNotes;
  for (const auto& c : kMemoTables) {
    for (const bool changedBetween : {false, true}) {
      SCOPED_TRACE(std::string(c.table) + (changedBetween ? ", memo changed before the retry" : ""));
      ds_.Close();
      ds_.SetIndexFiles({});
      std::filesystem::remove_all(dir_.path());
      std::filesystem::create_directories(dir_.path());
      Open(c.table, c.memo);
      ds_.Close();
      const std::string stored = Python(script, {path_});
      const std::string ntx = dir_.path() + "/" + c.table + ".ntx";
      {
        engine::GSO_dBHandler table(path_, "", true, false);
        engine::GSobjNTXFile file(&table, ntx, true, false, true, true);
        ASSERT_TRUE(file.TagAdd("NAME", "NAME", "", true, false));
      }
      ds_.SetIndexFiles({c.table + std::string(".ntx")});
      ds_.Open();
      ds_.Append();
      ds_.FieldByName("NAME").SetAsString("inserted");
      Notes().SetAsString(W("Первая"));
      {
        DiskFullFor full(ntx);
        ASSERT_TRUE(full.Redirected());
        EXPECT_THROW(ds_.Post(), std::exception);
      }
      EXPECT_EQ(ds_.State(), db::dsInsert);
      if (!changedBetween) {
        // Another program holding the stored record refuses the retry; nothing typed is lost.
        ds_.FieldByName("NAME").SetAsString("renamed");
        os::ChildProcess child([&](os::ChildProcess& self) {
          engine::GSO_dBHandler table(path_, "", true, true);
          if (table.OpenIndexFile(ntx) != 0) return 2;
          table.GetRec(RecordsInHeader(path_));
          if (!table.LockRecord()) return 1;
          self.Send();
          self.Receive();
          return 0;
        });
        ASSERT_TRUE(child.Started());
        ASSERT_EQ(child.Receive(), 'y');
        EXPECT_THROW(ds_.Post(), db::EDatabaseError);
        EXPECT_EQ(ds_.State(), db::dsInsert);
        EXPECT_EQ(ds_.FieldByName("NAME").AsString(), "renamed");
        EXPECT_EQ(Notes().AsString(), W("Первая"));
        child.Send();
        EXPECT_EQ(child.Wait(), 0);
      }
      const std::string memo = changedBetween ? W("Вторая") : W("Первая");
      if (changedBetween) Notes().SetAsString(memo);
      ds_.Post();
      EXPECT_EQ(Notes().AsString(), memo);
      // A later edit of the record gives its old memo back (dBase IV): no other record may use it.
      ds_.Edit();
      Notes().SetAsString(W("Третья"));
      ds_.Post();
      ds_.Close();

      std::vector<std::string> expected = Lines(stored);
      expected.push_back(std::string(changedBetween ? "inserted" : "renamed") + "|6|Третья");
      EXPECT_EQ(Lines(Python(script, {path_})), expected);
      // The index, read afresh, holds every record once.
      ds_.Open();
      std::vector<int32_t> inOrder;
      for (ds_.First(); !ds_.Eof(); ds_.Next()) inOrder.push_back(ds_.RecNo());
      std::sort(inOrder.begin(), inOrder.end());
      std::vector<int32_t> all(static_cast<std::size_t>(RecordsInHeader(path_)));
      std::iota(all.begin(), all.end(), 1);
      EXPECT_EQ(inOrder, all);
    }
  }
}

// Under an error procedure that returns, a memo the file refuses (here a text past the largest
// memo) is reported and the post stores nothing of the record: its old memo stays where the
// stored record points, whole, and no blocks of it are given back for the next memo to take.
TEST_F(MemoStreamTest, AMemoRefusedWithoutARaiseLeavesTheStoredRecordOnItsMemo) {
  const std::string& script = kNamesAndNotes;
  for (const auto& c : kMemoTables) {
    SCOPED_TRACE(c.table);
    ds_.Close();
    Open(c.table, c.memo);
    const std::string stored = Python(script, {path_});
    ds_.SetRecNo(1);
    const std::string before = Notes().AsString();
    ds_.Edit();
    ds_.FieldByName("NAME").SetAsString("edited");
    Notes().SetAsString(std::string(engine::kLargestMemo + 1, 'x'));
    {
      engine::testing::ReportsRecorded reports;
      ds_.Post();
      EXPECT_FALSE(engine::testing::Reports().empty());
    }
    EXPECT_EQ(Python(script, {path_}), stored);
    // The next memo written takes no block of record 1's.
    ds_.SetRecNo(5);
    ds_.Edit();
    Notes().SetAsString(W("Пятая"));
    ds_.Post();
    ds_.SetRecNo(1);
    EXPECT_EQ(Notes().AsString(), before);
    EXPECT_EQ(Lines(Python(script, {path_})).at(0), Lines(stored).at(0));
  }
}

TEST_F(MemoStreamTest, TheStreamsEdgeCases) {
  Open("h83_sample", ".dbt");
  ds_.Edit();
  {
    THCBlobStream s(Notes(), db::bmWrite);
    EXPECT_EQ(s.Write("0123456789", 10), 10);
    s.SetPosition(0);
    char buffer[100] = {};
    EXPECT_EQ(s.Read(buffer, 100), 10);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
    EXPECT_EQ(s.Read(buffer, 100), 0);
    // A write ends the content.
    s.SetPosition(0);
    EXPECT_EQ(s.Write("abc", 3), 3);
    EXPECT_EQ(s.Size(), 3);
    // Positions outside the content touch nothing; a write past the end fills with zero bytes.
    s.Seek(-5, db::soFromBeginning);
    EXPECT_EQ(s.Read(buffer, 10), 0);
    EXPECT_EQ(s.Write("zz", 2), 0);
    s.Seek(20, db::soFromBeginning);
    EXPECT_EQ(s.Read(buffer, 10), 0);
    s.Seek(2, db::soFromEnd);
    EXPECT_EQ(s.Position(), 5);
    EXPECT_EQ(s.Write("!", 1), 1);
    EXPECT_EQ(s.Size(), 6);
    s.SetPosition(0);
    EXPECT_EQ(s.Read(buffer, 10), 6);
    EXPECT_EQ(std::string(buffer, 6), std::string("abc\0\0!", 6));
    s.Seek(1, 7);  // an unknown origin leaves the position
    EXPECT_EQ(s.Position(), 6);
    s.Commit();
  }
  EXPECT_EQ(Notes().AsString(), std::string("abc\0\0!", 6));
  // Truncated and committed: an empty memo.
  {
    THCBlobStream s(Notes(), db::bmReadWrite);
    EXPECT_EQ(s.Size(), 6);
    s.Truncate();
    s.Commit();
  }
  EXPECT_TRUE(Notes().IsNull());
  // Without a commit nothing is stored.
  {
    THCBlobStream s(Notes(), db::bmWrite);
    s.Write("lost", 4);
  }
  EXPECT_TRUE(Notes().IsNull());
  ds_.Post();
}

TEST_F(MemoStreamTest, BadUseIsRefused) {
  Open("h83_sample", ".dbt");
  // A write stream in browse, on a read-only field, on a field that is no blob.
  EXPECT_THROW(THCBlobStream(Notes(), db::bmWrite), db::EDatabaseError);
  ds_.Edit();
  Notes().ReadOnly = true;
  EXPECT_THROW(THCBlobStream(Notes(), db::bmReadWrite), db::EDatabaseError);
  Notes().ReadOnly = false;
  EXPECT_THROW(ds_.CreateBlobStream(ds_.FieldByName("NAME"), db::bmRead), rtl::EInvalidCast);
  // A content committed after the data set left the edit state is refused, not dropped.
  THCBlobStream s(Notes(), db::bmWrite);
  s.Write("late", 4);
  ds_.Cancel();
  EXPECT_THROW(s.Commit(), db::EDatabaseError);
  EXPECT_TRUE(HandlerHasItsOwnBuffer(ds_));
}

TEST_F(MemoStreamTest, AMemoFileErrorLeavesTheHandlerItsOwnBuffer) {
  Open("h83_sample", ".dbt");
  ds_.Close();
  // The memo file cut after its first block: every memo beyond it is gone.
  std::filesystem::resize_file(dir_.path() + "/h83_sample.dbt", 600);
  ds_.Open();
  ds_.SetRecNo(3);
  EXPECT_THROW(Notes().AsString(), engine::EDavevadError);
  EXPECT_TRUE(HandlerHasItsOwnBuffer(ds_));
  ds_.Edit();
  Notes().SetAsString("new");  // written when posted
  EXPECT_THROW(ds_.Post(), engine::EDavevadError);
  EXPECT_TRUE(HandlerHasItsOwnBuffer(ds_));
  ds_.Cancel();
  ds_.Next();
  EXPECT_EQ(ds_.RecNo(), 4);
}

TEST_F(MemoStreamTest, MemoTextIsTranslatedAndBlobBytesAreNot) {
  Open("h83_sample", ".dbt");
  EXPECT_EQ(Notes().AsString(), W("Короткая заметка"));
  ds_.Edit();
  Notes().SetAsString(W("Ёж"));
  ds_.Post();
  // Stored in the DOS code page, as the other programs' readers expect.
  const std::string script =
      "import dbfread,sys\n"
      "t=dbfread.DBF(sys.argv[1],encoding=\"cp866\")\n"
      "print(next(iter(t))[\"NOTES\"])\n";
  ds_.Close();
  EXPECT_EQ(Python(script, {path_}), "Ёж\n");
  ds_.Open();
  Notes().Transliterate = false;  // as a blob field reads it
  EXPECT_EQ(Notes().AsString(), os::AnsiToOem(W("Ёж")));
}

// Each memo names its record and the version the record holds; lengths vary with the version, so
// that the free list hands one record's old blocks to another record's new memo.
std::string NoteOf(int32_t id, int32_t version) {
  std::string text = "R" + std::to_string(id) + "V" + std::to_string(version) + "|";
  text.resize(std::size_t(60 + (id * 31 + version * 17) % 1100), '.');
  return text;
}

// A grid's rows come from the read cache while another program rewrites every record's memo,
// round after round: a row shown with another version's memo, or with a newer memo cut to the
// older one's length, shows at once.
TEST(SharedMemoStreamTest, RowsOfASharedTableAreShownWithTheirOwnMemos) {
  constexpr int32_t kRecords = 120;
  TempDir dir;
  const std::string path = dir.path() + "/t.dbf";
  const std::string stop = dir.path() + "/stop";
  engine::testing::WriteTable(path, {{"ID", 'N', 9}, {"VER", 'N', 9}, {"NOTES", 'M', 10}}, {}, 0x8B);
  engine::testing::WriteFile(dir.path() + "/t.dbt", engine::testing::EmptyDbt4());
  auto rewrite = [](engine::GSO_dBHandler& table, int32_t id, int32_t version) {
    const std::string text = NoteOf(id, version);
    int32_t length = int32_t(text.size());
    table.MemoWriteN(table.FieldNumber("NOTES"), text.data(), length);
    table.SetNumber("VER", version);
  };
  {
    engine::GSO_dBHandler table(path, "", true, false);
    for (int32_t id = 1; id <= kRecords; ++id) {
      table.BlankRecord();
      table.SetNumber("ID", id);
      rewrite(table, id, 0);
      table.Append();
    }
  }
  os::ChildProcess writer([&](os::ChildProcess& self) {
    engine::GSO_dBHandler table(path, "", true, true);
    self.Send();
    self.Receive();
    // Round after round until the reader is done, so that every pass meets rewrites.
    for (int32_t round = 1; !std::filesystem::exists(stop); ++round) {
      for (int32_t id = 1; id <= kRecords; ++id) {
        table.GetRec(id);
        if (!table.LockRecord()) return 10;
        rewrite(table, id, round);
        table.PutRec(id);
        table.Unlock();
      }
    }
    return 0;
  });
  engine::testing::ReportsRecorded reports;
  TDavevadDataSet ds;
  Point(ds, dir, "t.dbf");
  ds.SetReadOnly(true);
  ds.SetReadCache(true);
  ds.Open();  // the whole table in the cache before the writer starts
  ASSERT_EQ(writer.Receive(), 'y');
  writer.Send();

  // A grid of 20 rows, painted row after row and then scrolled a page: the row a memo is read
  // for is seldom the record the table read last.
  db::TDataSource source(&ds);
  db::TDataLink grid;
  grid.SetBufferCount(20);
  grid.SetDataSource(&source);
  auto& notes = static_cast<db::TBlobField&>(ds.FieldByName("NOTES"));
  int64_t reads = 0, wrong = 0, newer = 0;
  std::string first_wrong;
  for (int pass = 0; pass < 100; ++pass) {
    ds.First();
    for (bool end = false; !end;) {
      for (int row = 0; row < grid.RecordCount(); ++row) {
        grid.SetActiveRecord(row);
        const std::string text = notes.AsString();
        ++reads;
        // The row as it stands after the memo read: the record the memo belongs to.
        const int32_t id = ds.FieldByName("ID").AsInteger();
        const int32_t version = ds.FieldByName("VER").AsInteger();
        if (version > 0) ++newer;
        if (text != NoteOf(id, version) && wrong++ == 0)
          first_wrong = "record " + std::to_string(id) + " V" + std::to_string(version) + ": " +
                        text.substr(0, 12) + " of " + std::to_string(text.size()) + " bytes";
      }
      grid.SetActiveRecord(grid.RecordCount() - 1);
      end = ds.MoveBy(grid.RecordCount()) < grid.RecordCount();
    }
  }
  engine::testing::WriteFile(stop, "");
  EXPECT_EQ(writer.Wait(), 0);
  EXPECT_EQ(wrong, 0) << "of " << reads << " memo reads; the first: " << first_wrong;
  EXPECT_GT(newer, 0) << "the rows met the writer's rewrites";
  EXPECT_TRUE(HandlerHasItsOwnBuffer(ds));
  for (const engine::testing::Report& report : engine::testing::Reports())
    ADD_FAILURE() << "reported " << report.code << " with " << report.subcode;
}

}  // namespace
