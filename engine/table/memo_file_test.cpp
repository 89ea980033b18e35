#include "engine/table/memo_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

#include "engine/files/engine_error.h"
#include "engine/files/engine_exceptions.h"
#include "testing/table_files.h"
#include "platform/os/child_process.h"

namespace {

namespace fs = std::filesystem;
using engine::GSobjFXMemo20;
using engine::GSobjMemo;
using engine::GSobjMemo4;
using engine::OldMemo;
using engine::testing::EmptyDbt3;
using engine::testing::EmptyDbt4;
using engine::testing::EmptyFpt;
using engine::testing::PutBE;
using engine::testing::PutLE;

std::vector<engine::testing::Report>& g_reports = engine::testing::Reports();
using engine::testing::RaisedBy;
using engine::testing::RecordReport;

using engine::testing::GetBE;
using engine::testing::GetLE;

std::string Text(std::size_t n, char fill = 'x') {
  std::string t(n, fill);
  for (std::size_t i = 0; i < n; i += 7) t[i] = static_cast<char>('a' + i % 26);
  return t;
}

class MemoFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.empty());
    g_reports.clear();
  }
  void TearDown() override {
    engine::SetEngineErrorProc(nullptr);
  }
  std::string Table() const { return dir_ + "/t.dbf"; }
  std::string Path(const char* ext) const { return dir_ + "/t" + ext; }
  void Put(const char* ext, const std::string& bytes) {
    engine::testing::WriteFile(Path(ext), bytes);
  }
  std::string Bytes(const char* ext) const { return engine::testing::ReadFile(Path(ext)); }
  std::unique_ptr<GSobjMemo> Open(uint8_t version, const std::string& key = "",
                                  bool shared = false) {
    switch (version) {
      case 0x83:
        return std::make_unique<GSobjMemo>(nullptr, Table(), key, true, shared, version);
      case 0x8B:
        return std::make_unique<GSobjMemo4>(nullptr, Table(), key, true, shared, version);
      default:
        return std::make_unique<GSobjFXMemo20>(nullptr, Table(), key, true, shared, version);
    }
  }
  static int32_t Write(GSobjMemo& memo, int32_t block, const std::string& text) {
    int32_t length = static_cast<int32_t>(text.size());
    return memo.WriteMemo(text.data(), block, length);
  }
  static std::string Read(GSobjMemo& memo, int32_t block) {
    std::string out(static_cast<std::size_t>(memo.MemoDataLength(block)) + 1, '\0');
    int32_t length = static_cast<int32_t>(out.size());
    memo.ReadMemo(out.data(), block, length);
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  engine::testing::TempDir temp_;
  const std::string dir_ = temp_.path();
};

// -------------------------------------------------------------------------------------------
// dBase III

TEST_F(MemoFileTest, Dbt3BlocksHoldTextAndTwoEndMarks) {
  // 510 bytes and the two end marks fill one block; 511 need two; a password's 4-byte length
  // counts as well.
  struct Case {
    std::size_t length;
    std::string key;
    uint32_t blocks;
  } cases[] = {{510, "", 1}, {511, "", 2}, {1024, "", 3}, {506, "pw", 1}, {507, "pw", 2}};
  for (const Case& c : cases) {
    Put(".dbt", EmptyDbt3());
    auto memo = Open(0x83, c.key);
    const std::string text = Text(c.length);
    EXPECT_EQ(Write(*memo, 0, text), 1) << c.length;
    const std::string file = Bytes(".dbt");
    EXPECT_EQ(GetLE(file, 0), 1 + c.blocks) << c.length;
    EXPECT_EQ(file.size(), 512u * (1 + c.blocks)) << c.length;
    EXPECT_EQ(Read(*memo, 1), text) << c.length;
    const std::size_t end = 512 + (c.key.empty() ? 0 : 4) + c.length;
    EXPECT_EQ(file.substr(end, 2), "\x1A\x1A") << c.length;
    EXPECT_EQ(file.find_first_not_of('\0', end + 2), std::string::npos) << c.length;
    if (!c.key.empty()) {
      EXPECT_EQ(GetLE(file, 512), c.length);
      EXPECT_NE(file.substr(516, c.length), text) << "the text is scrambled";
    }
  }
}

TEST_F(MemoFileTest, Dbt3RewriteInPlaceWhenItFitsElseAtTheEnd) {
  Put(".dbt", EmptyDbt3());
  auto memo = Open(0x83);
  int32_t a = Write(*memo, 0, Text(900));          // blocks 1-2
  int32_t b = Write(*memo, 0, "second");           // block 3
  ASSERT_EQ(a, 1);
  ASSERT_EQ(b, 3);
  EXPECT_EQ(Write(*memo, a, Text(700, 'y')), 1);    // still fits two blocks
  EXPECT_EQ(Read(*memo, 1), Text(700, 'y'));
  EXPECT_EQ(Bytes(".dbt").size(), 4u * 512);
  EXPECT_EQ(Write(*memo, a, Text(1100, 'z')), 4);   // needs three: moves to the end
  EXPECT_EQ(GetLE(Bytes(".dbt"), 0), 7u);
  EXPECT_EQ(Read(*memo, 4), Text(1100, 'z'));
  EXPECT_EQ(Read(*memo, 3), "second");
}

TEST_F(MemoFileTest, EmptyTexts) {
  Put(".dbt", EmptyDbt3());
  auto memo = Open(0x83);
  const std::string before = Bytes(".dbt");
  EXPECT_EQ(Write(*memo, 0, ""), 0);
  EXPECT_EQ(Bytes(".dbt"), before) << "nothing is written for no memo";

  const int32_t block = Write(*memo, 0, Text(600));
  int32_t kept = block;
  int32_t length = 0;
  EXPECT_EQ(memo->WriteMemo("", kept, length), block);
  EXPECT_EQ(kept, block);
  const std::string file = Bytes(".dbt");
  EXPECT_EQ(file.substr(512, 2), "\x1A\x1A");
  EXPECT_EQ(Read(*memo, block), "");
  EXPECT_EQ(memo->MemoDataLength(0), 0);
  char buffer[4] = {'a', 'b', 'c', 'd'};
  length = 4;
  memo->ReadMemo(buffer, 0, length);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(buffer[0], '\0');
}

TEST_F(MemoFileTest, Dbt3MemoOfMoreThan65519BytesReadsBackWhole) {
  Put(".dbt", EmptyDbt3());
  auto memo = Open(0x83);
  const std::string text = Text(70000);
  const int32_t block = Write(*memo, 0, text);
  EXPECT_EQ(memo->MemoDataLength(block), 70000);
  EXPECT_EQ(Read(*memo, block), text);
  // Rewriting it in place keeps it whole too.
  EXPECT_EQ(Write(*memo, block, Text(69000, 'q')), block);
  EXPECT_EQ(Read(*memo, block), Text(69000, 'q'));
}

TEST_F(MemoFileTest, Dbt3WithoutEndMarkRunsToTheFileEnd) {
  std::string file = EmptyDbt3();
  PutLE(file, 0, 3);
  file += std::string(700, 'k');
  Put(".dbt", file);
  auto memo = Open(0x83);
  EXPECT_EQ(memo->MemoDataLength(1), 700);
  EXPECT_EQ(Read(*memo, 1), std::string(700, 'k'));
}

TEST_F(MemoFileTest, ReadWithLessRoomGivesTheFirstBytes) {
  for (uint8_t version : {0x83, 0x8B, 0xF5}) {
    Put(version == 0xF5 ? ".fpt" : ".dbt", version == 0x83   ? EmptyDbt3()
                                           : version == 0x8B ? EmptyDbt4()
                                                             : EmptyFpt());
    auto memo = Open(version);
    const int32_t block = Write(*memo, 0, "abcdefghij");
    char buffer[4] = {0, 0, 0, '#'};
    int32_t room = 3;
    memo->ReadMemo(buffer, block, room);
    EXPECT_EQ(room, 3);
    EXPECT_EQ(std::string(buffer, 4), std::string("abc#")) << int(version);
    room = 0;
    memo->ReadMemo(buffer, block, room);
    EXPECT_EQ(room, 0);
  }
}

// -------------------------------------------------------------------------------------------
// dBase IV

TEST_F(MemoFileTest, Dbt4BlockHeaderAndFirstFitReuse) {
  Put(".dbt", EmptyDbt4());
  auto memo = Open(0x8B);
  const int32_t a = Write(*memo, 0, Text(1000));   // 1008 bytes: blocks 1-2
  const int32_t b = Write(*memo, 0, "b");          // block 3
  ASSERT_EQ(a, 1);
  ASSERT_EQ(b, 3);
  std::string file = Bytes(".dbt");
  EXPECT_EQ(file.substr(512, 4), std::string("\xFF\xFF\x08\x00", 4));
  EXPECT_EQ(GetLE(file, 516), 1008u);
  EXPECT_EQ(GetLE(file, 0), 4u) << "the list ends at the file's end";
  EXPECT_EQ(file.size(), 4u * 512);

  // A rewrite takes its new blocks first (here at the end) and frees the old run once the text
  // is written, so a failure on the way never leaves the field on freed blocks.
  EXPECT_EQ(Write(*memo, a, Text(300, 'r')), 4);
  EXPECT_EQ(Read(*memo, 4), Text(300, 'r'));
  file = Bytes(".dbt");
  EXPECT_EQ(GetLE(file, 0), 1u) << "the old run heads the list";
  EXPECT_EQ(GetLE(file, 512), 5u);
  EXPECT_EQ(GetLE(file, 512 + 4), 2u);
  EXPECT_EQ(GetLE(file, 4), 0u);

  // A memo of one block takes the first freed block; a longer one goes to the end.
  EXPECT_EQ(Write(*memo, 0, "fits"), 1);
  EXPECT_EQ(Write(*memo, 0, Text(600)), 5);
  EXPECT_EQ(Bytes(".dbt").size(), 7u * 512);
  EXPECT_EQ(Read(*memo, b), "b");
  EXPECT_EQ(Read(*memo, 1), "fits");
  EXPECT_EQ(Read(*memo, 4), Text(300, 'r'));
}

TEST_F(MemoFileTest, Dbt4LargerRunIsSplit) {
  Put(".dbt", EmptyDbt4());
  auto memo = Open(0x8B);
  const int32_t a = Write(*memo, 0, Text(2000));   // blocks 1-4
  Write(*memo, 0, "tail");                          // block 5
  EXPECT_EQ(Write(*memo, a, "x"), 6);               // takes 6 at the end, then frees 1-4
  std::string file = Bytes(".dbt");
  EXPECT_EQ(GetLE(file, 0), 1u);
  EXPECT_EQ(GetLE(file, 512 + 4), 4u);
  EXPECT_EQ(GetLE(file, 512), 7u);
  EXPECT_EQ(Write(*memo, 0, Text(1500)), 1);        // 1508 bytes: three of the four blocks
  file = Bytes(".dbt");
  EXPECT_EQ(GetLE(file, 0), 4u) << "the rest of the run heads the list";
  EXPECT_EQ(GetLE(file, 4 * 512 + 4), 1u);
  EXPECT_EQ(GetLE(file, 4 * 512), 7u);
  EXPECT_EQ(Write(*memo, 0, "y"), 4);
}

TEST_F(MemoFileTest, Dbt4MemoOneBlockShortDoesNotFreeItsNeighbour) {
  // A writer that counts blocks without the 8-byte header gives a 510-byte text one block and
  // starts the next memo in the block after it (the dBase IV fixture has such a memo).
  std::string dbt = EmptyDbt4();
  PutLE(dbt, 0, 3);
  dbt += std::string(2 * 512, '\0');
  dbt.replace(512, 4, std::string("\xFF\xFF\x08\x00", 4));
  PutLE(dbt, 516, 518);
  dbt.replace(520, 510, std::string(510, 'a'));
  dbt.replace(1024, 4, std::string("\xFF\xFF\x08\x00", 4));
  PutLE(dbt, 1028, 8 + 5);
  dbt.replace(1032, 5, "after");
  Put(".dbt", dbt);
  auto memo = Open(0x8B);
  EXPECT_EQ(Write(*memo, 1, "short"), 3);
  EXPECT_EQ(Write(*memo, 0, "new"), 1) << "the freed block";
  EXPECT_EQ(Write(*memo, 0, "more"), 4) << "block 2 still belongs to the next memo";
  EXPECT_EQ(Read(*memo, 2), "after");
}

TEST_F(MemoFileTest, Dbt4OpeningWritesNothing) {
  // A file shorter than its block stays as it is, read-write or not; its first memo still
  // goes to block 1. One too short for the header's own fields is damage.
  for (uint32_t block_size : {512u, 1024u, 16384u}) {
    SCOPED_TRACE(block_size);
    std::string dbt(32, '\0');
    PutLE(dbt, 0, 1);
    PutLE(dbt, 20, block_size);
    dbt += std::string(block_size == 16384 ? 600 : 0, '\0');
    Put(".dbt", dbt);
    auto memo = Open(0x8B);
    EXPECT_EQ(Bytes(".dbt"), dbt);
    EXPECT_EQ(Write(*memo, 0, "first"), 1);
    EXPECT_EQ(Read(*memo, 1), "first");
    EXPECT_EQ(Bytes(".dbt").substr(0, 4), std::string("\x02\0\0\0", 4));
    EXPECT_EQ(Bytes(".dbt").substr(4, dbt.size() - 4), dbt.substr(4)) << "only the list head changed";
  }
  std::string tiny(20, '\0');
  PutLE(tiny, 0, 1);
  Put(".dbt", tiny);
  EXPECT_NE(RaisedBy([&] { Open(0x8B); }).find("dBase memo record has format error"), std::string::npos);
  EXPECT_EQ(Bytes(".dbt"), tiny);
}

TEST_F(MemoFileTest, Dbt4PartlyFilledLastBlockIsNotOverwritten) {
  // Some writers end the file right after the last memo's text.
  std::string dbt = EmptyDbt4();
  PutLE(dbt, 0, 2);
  dbt += std::string("\xFF\xFF\x08\x00", 4);
  std::string length(4, '\0');
  PutLE(length, 0, 8 + 5);
  dbt += length + "hello";
  Put(".dbt", dbt);
  auto memo = Open(0x8B);
  EXPECT_EQ(Write(*memo, 0, "new text"), 2) << "after the block the last memo ends in";
  EXPECT_EQ(Read(*memo, 1), "hello");
  EXPECT_EQ(Read(*memo, 2), "new text");
  EXPECT_EQ(GetLE(Bytes(".dbt"), 0), 3u);
}

TEST_F(MemoFileTest, TextThatCannotFitTheTwoGigabyteFileChangesNothing) {
  // A sparse file that ends 1024 bytes short of 2 GB, with a memo in its first block: a text
  // of four blocks cannot go at its end, and the old memo stays where the field points.
  const int64_t size = int64_t{0x7FFFFFFF} + 1 - 1024;
  for (uint8_t version : {0x83, 0x8B, 0xF5}) {
    SCOPED_TRACE(int(version));
    const char* ext = version == 0xF5 ? ".fpt" : ".dbt";
    Put(ext, version == 0x83 ? EmptyDbt3() : version == 0x8B ? EmptyDbt4() : EmptyFpt(512));
    int32_t block = 0;
    {
      auto memo = Open(version);
      block = Write(*memo, 0, "old");
    }
    std::string head = Bytes(ext);
    if (version == 0xF5)
      PutBE(head, 0, static_cast<uint32_t>(size / 512));
    else if (version == 0x83)
      PutLE(head, 0, static_cast<uint32_t>(size / 512));
    Put(ext, head);
    fs::resize_file(Path(ext), static_cast<std::uintmax_t>(size));
    auto memo = Open(version);
    EXPECT_THROW(Write(*memo, block, Text(1600)), rtl::EIntOverflow);
    std::ifstream in(Path(ext), std::ios::binary);
    std::string now(head.size(), '\0');
    in.read(now.data(), static_cast<std::streamsize>(now.size()));
    EXPECT_TRUE(now == head) << "header, free list and the old memo as they were";
    EXPECT_EQ(Read(*memo, block), "old");
    memo.reset();
    fs::remove(Path(ext));
  }
}

// -------------------------------------------------------------------------------------------
// FoxPro

TEST_F(MemoFileTest, FptBigEndianHeaderAndInPlaceRule) {
  Put(".fpt", EmptyFpt(64));
  auto memo = Open(0xF5);
  EXPECT_EQ(memo->BlockSize(), 64);
  const int32_t a = Write(*memo, 0, Text(100));    // 108 bytes: 2 blocks at 8
  ASSERT_EQ(a, 8);
  std::string file = Bytes(".fpt");
  EXPECT_EQ(GetBE(file, 0), 10u);
  EXPECT_EQ(GetBE(file, 512), 1u);
  EXPECT_EQ(GetBE(file, 516), 100u);
  EXPECT_EQ(file.size(), 512u + 128);
  EXPECT_EQ(Write(*memo, a, Text(56, 'y')), a) << "64 bytes fit in place";
  EXPECT_EQ(Write(*memo, a, Text(121, 'z')), 10) << "129 bytes move to the end";
  EXPECT_EQ(GetBE(Bytes(".fpt"), 0), 13u);
  EXPECT_EQ(Read(*memo, 10), Text(121, 'z'));
  // A block of type 0 (as some writers mark pictures) is read as well.
  memo.reset();
  file = Bytes(".fpt");
  PutBE(file, 10 * 64, 0);
  Put(".fpt", file);
  EXPECT_EQ(Read(*Open(0xF5), 10), Text(121, 'z'));
}

// A memo written apart leaves the old one as it was, for the record that still points at it;
// the blocks of either are given back only when asked (dBase IV: onto the free list; the other
// layouts keep no list and change nothing).
TEST_F(MemoFileTest, AMemoWrittenApartLeavesTheOldOneUntilBlocksAreReleased) {
  constexpr int32_t kNoLimit = std::numeric_limits<int32_t>::max();
  const struct {
    uint8_t version;
    const char* ext;
    std::string empty;
  } cases[] = {{0x83, ".dbt", EmptyDbt3()}, {0x8B, ".dbt", EmptyDbt4()}, {0xF5, ".fpt", EmptyFpt(64)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.version));
    Put(c.ext, c.empty);
    auto memo = Open(c.version);
    const int32_t a = Write(*memo, 0, Text(900));
    Write(*memo, 0, "after");
    const std::string file = Bytes(c.ext);
    std::string shorter = "s";
    int32_t block = a;
    int32_t length = 0;
    EXPECT_EQ(memo->WriteMemo(shorter.data(), block, length, kNoLimit, OldMemo::KeepApart), 0) << "an empty text writes nothing";
    EXPECT_EQ(block, a);
    EXPECT_EQ(Bytes(c.ext), file);
    length = 1;
    const int32_t b = memo->WriteMemo(shorter.data(), block, length, kNoLimit, OldMemo::KeepApart);
    EXPECT_NE(b, a);
    EXPECT_EQ(block, b);
    EXPECT_EQ(Read(*memo, a), Text(900)) << "the old memo stays whole";
    EXPECT_EQ(Read(*memo, b), "s");
    const std::string written = Bytes(c.ext);
    EXPECT_EQ(written.substr(0, file.size()).substr(4), file.substr(4)) << "only the next free block moved";
    memo->ReleaseBlocks(b);
    if (c.version != 0x8B) {
      EXPECT_EQ(Bytes(c.ext), written);
      continue;
    }
    EXPECT_EQ(GetLE(Bytes(c.ext), 0), uint32_t(b)) << "the new run heads the free list";
    EXPECT_EQ(Write(*memo, 0, "t"), b);
    memo->ReleaseBlocks(a);
    EXPECT_EQ(GetLE(Bytes(c.ext), 0), uint32_t(a));
    EXPECT_EQ(Read(*memo, b), "t");
  }
}

TEST_F(MemoFileTest, ScrambledTextsRoundTrip) {
  for (uint8_t version : {0x83, 0x8B, 0xF5}) {
    const char* ext = version == 0xF5 ? ".fpt" : ".dbt";
    Put(ext, version == 0x83 ? EmptyDbt3() : version == 0x8B ? EmptyDbt4() : EmptyFpt());
    const std::string text = Text(300);
    int32_t block = 0;
    {
      auto memo = Open(version, "secret");
      block = Write(*memo, 0, text);
      EXPECT_EQ(Read(*memo, block), text) << int(version);
    }
    EXPECT_EQ(Bytes(ext).find(text), std::string::npos) << int(version);
    auto plain = Open(version, "");
    plain->SetScrambled(true);
    if (version != 0x83) {
      EXPECT_NE(Read(*plain, block), text) << int(version);
    }
  }
}

// -------------------------------------------------------------------------------------------
// Damaged files and bad block numbers

TEST_F(MemoFileTest, BadBlocksAreFormatErrorsNeverReadsOutside) {
  std::string dbt4 = EmptyDbt4();
  PutLE(dbt4, 0, 4);
  dbt4 += std::string(512 * 3, '\0');
  // Block 1: no memo header; block 2: a length running past the file; block 3: a length
  // below its own header.
  dbt4[2 * 512] = '\xFF';
  dbt4[2 * 512 + 1] = '\xFF';
  PutLE(dbt4, 2 * 512 + 4, 100000);
  dbt4[3 * 512] = '\xFF';
  dbt4[3 * 512 + 1] = '\xFF';
  PutLE(dbt4, 3 * 512 + 4, 3);
  // dBase III block 1 of a table with a password: a stored length running past the file.
  std::string dbt3 = EmptyDbt3();
  PutLE(dbt3, 0, 2);
  dbt3 += std::string(512, '\0');
  PutLE(dbt3, 512, 100000);
  std::string fpt = EmptyFpt();
  PutBE(fpt, 0, 11);
  fpt += std::string(64 * 3, '\0');
  PutBE(fpt, 512, 2);                       // block 8: type 2
  PutBE(fpt, 512 + 64, 1);                  // block 9: length past the file
  PutBE(fpt, 512 + 68, 5000);

  struct Case {
    uint8_t version;
    int32_t block;
    const char* key = "";
  } cases[] = {{0x8B, 1}, {0x8B, 2}, {0x8B, 3}, {0x8B, 4}, {0x8B, 99999999}, {0x8B, -3},
               {0xF5, 8}, {0xF5, 9}, {0xF5, 11}, {0x83, 5}, {0x83, 2147483647},
               {0x83, 1, "pw"}};
  Put(".dbt", dbt4);
  Put(".fpt", fpt);
  engine::SetEngineErrorProc(RecordReport);
  for (const Case& c : cases) {
    if (c.version == 0x83) Put(".dbt", dbt3);
    auto memo = Open(c.version, c.key);
    g_reports.clear();
    EXPECT_EQ(memo->MemoDataLength(c.block), 0) << int(c.version) << " " << c.block;
    char buffer[16] = {};
    int32_t room = 16;
    memo->ReadMemo(buffer, c.block, room);
    EXPECT_EQ(room, 0) << int(c.version) << " " << c.block;
    ASSERT_FALSE(g_reports.empty()) << int(c.version) << " " << c.block;
    EXPECT_EQ(g_reports[0].code, 1005);
    EXPECT_EQ(g_reports[0].subcode, 6199);
    if (c.version == 0x8B) Put(".dbt", dbt4);
  }
  engine::SetEngineErrorProc(nullptr);
  auto memo = Open(0xF5);
  EXPECT_EQ(RaisedBy([&] { memo->MemoDataLength(8); }),
            memo->FileName() + " - dBase memo record has format error");
}

TEST_F(MemoFileTest, RewritingABadBlockNumberTakesNewBlocks) {
  // With an error procedure that returns, a field pointing past the file or at no memo gets
  // its text in new blocks: nothing is written far beyond the file or freed that is no memo.
  engine::SetEngineErrorProc(RecordReport);
  for (uint8_t version : {0x83, 0x8B, 0xF5}) {
    const char* ext = version == 0xF5 ? ".fpt" : ".dbt";
    Put(ext, version == 0x83 ? EmptyDbt3() : version == 0x8B ? EmptyDbt4() : EmptyFpt());
    auto memo = Open(version);
    const int32_t first = Write(*memo, 0, "first");
    const auto size = Bytes(ext).size();
    g_reports.clear();
    const int32_t moved = Write(*memo, 99999, "second");
    EXPECT_EQ(g_reports.size(), 1u) << int(version);
    EXPECT_GT(moved, first) << int(version);
    EXPECT_LE(Bytes(ext).size(), size + 512) << int(version);
    EXPECT_EQ(Read(*memo, first), "first") << int(version);
    EXPECT_EQ(Read(*memo, moved), "second") << int(version);
  }
}

TEST_F(MemoFileTest, ZeroBlockSizeIsRefused) {
  std::string fpt = EmptyFpt();
  PutBE(fpt, 6, 0, 2);
  Put(".fpt", fpt);
  EXPECT_NE(RaisedBy([&] { Open(0xF5); }).find("dBase memo record has format error"),
            std::string::npos);
  std::string dbt = EmptyDbt4();
  PutLE(dbt, 20, 0);
  Put(".dbt", dbt);
  EXPECT_NE(RaisedBy([&] { Open(0x8B); }).find("dBase memo record has format error"),
            std::string::npos);
}

TEST_F(MemoFileTest, CyclicFreeListIsReportedNotWalkedForever) {
  std::string dbt = EmptyDbt4();
  PutLE(dbt, 0, 1);
  dbt += std::string(512 * 2, '\0');
  PutLE(dbt, 512, 2);       // run at 1 (1 block) -> 2
  PutLE(dbt, 516, 1);
  PutLE(dbt, 1024, 1);      // run at 2 (1 block) -> 1
  PutLE(dbt, 1028, 1);
  Put(".dbt", dbt);
  auto memo = Open(0x8B);
  engine::SetEngineErrorProc(RecordReport);
  EXPECT_EQ(Write(*memo, 0, Text(700)), 3) << "taken at the file's end";
  ASSERT_FALSE(g_reports.empty());
  EXPECT_EQ(g_reports[0].code, 1005);
  EXPECT_EQ(Read(*memo, 3), Text(700));
}

TEST_F(MemoFileTest, NextFreeBlockInsideTheHeaderWritesNothing) {
  std::string dbt = EmptyDbt3();
  PutLE(dbt, 0, 0);
  Put(".dbt", dbt);
  auto memo = Open(0x83);
  engine::SetEngineErrorProc(RecordReport);
  EXPECT_EQ(Write(*memo, 0, "text"), 0);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].code, 1005);
  EXPECT_EQ(Bytes(".dbt"), dbt);
}

TEST_F(MemoFileTest, NextFreeBlockPastTheEndTakesTheFileEnd) {
  // A next free block of 1 GB in a file of three blocks: the new memo goes to the file's end,
  // the file grows by the memo's blocks only, and the header points after them.
  for (uint8_t version : {0x83, 0xF5}) {
    SCOPED_TRACE(int(version));
    const bool fpt = version == 0xF5;
    const char* ext = fpt ? ".fpt" : ".dbt";
    std::string file = fpt ? EmptyFpt(512) : EmptyDbt3();
    file += std::string(2 * 512, 'z');
    if (fpt)
      PutBE(file, 0, 1u << 21);
    else
      PutLE(file, 0, 1u << 21);
    Put(ext, file);
    auto memo = Open(version);
    EXPECT_EQ(Write(*memo, 0, "new"), 3);
    const std::string now = Bytes(ext);
    EXPECT_EQ(now.size(), 4u * 512);
    EXPECT_EQ(fpt ? GetBE(now, 0) : GetLE(now, 0), 4u);
    EXPECT_EQ(now.substr(4, 3 * 512 - 4), file.substr(4)) << "nothing else changed";
    EXPECT_EQ(Read(*memo, 3), "new");
  }
}

TEST_F(MemoFileTest, MemoBeyondTheCeilingIsDamage) {
  // Sparse files a little over the ceiling: a dBase III memo without its end mark, and block
  // headers whose lengths the file could hold. Each reads as 1005 and allocates nothing.
  const int64_t size = int64_t{engine::kLargestMemo} + 4096;
  std::string dbt4 = EmptyDbt4();
  dbt4 += std::string("\xFF\xFF\x08\x00", 4) + std::string(4, '\0');
  PutLE(dbt4, 516, static_cast<uint32_t>(engine::kLargestMemo) + 9);
  std::string fpt = EmptyFpt(512);
  fpt += std::string(8, '\0');
  PutBE(fpt, 512, 1);
  PutBE(fpt, 516, static_cast<uint32_t>(engine::kLargestMemo) + 1);
  std::string dbt3 = EmptyDbt3();
  dbt3 += std::string(512, 'k');
  engine::SetEngineErrorProc(RecordReport);
  for (uint8_t version : {0x83, 0x8B, 0xF5}) {
    SCOPED_TRACE(int(version));
    const char* ext = version == 0xF5 ? ".fpt" : ".dbt";
    Put(ext, version == 0x83 ? dbt3 : version == 0x8B ? dbt4 : fpt);
    fs::resize_file(Path(ext), static_cast<std::uintmax_t>(size));
    auto memo = Open(version);
    g_reports.clear();
    EXPECT_EQ(memo->MemoDataLength(1), 0);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].code, 1005);
    // A text beyond the ceiling is refused before anything is written.
    const std::string huge(static_cast<std::size_t>(engine::kLargestMemo) + 1, 'h');
    g_reports.clear();
    EXPECT_EQ(Write(*memo, 0, huge), 0);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].code, 1005);
    EXPECT_EQ(static_cast<int64_t>(fs::file_size(Path(ext))), size);
    memo.reset();
    fs::remove(Path(ext));
  }
  // A memo just at the ceiling is written and read back whole.
  Put(".dbt", EmptyDbt3());
  const std::string text = Text(static_cast<std::size_t>(engine::kLargestMemo));
  auto memo = Open(0x83);
  const int32_t block = Write(*memo, 0, text);
  EXPECT_EQ(memo->MemoDataLength(block), engine::kLargestMemo);
}

TEST_F(MemoFileTest, NoBlockInsideTheHeaderIsReadOrWritten) {
  // dBase IV blocks below the header's 512 bytes are refused at open; a FoxPro field pointing
  // into the header reads as damage and its rewrite goes to new blocks.
  for (uint32_t size : {1u, 8u, 511u}) {
    SCOPED_TRACE(size);
    std::string dbt = EmptyDbt4();
    PutLE(dbt, 20, size);
    Put(".dbt", dbt);
    EXPECT_NE(RaisedBy([&] { Open(0x8B); }).find("dBase memo record has format error"), std::string::npos);
  }
  std::string fpt = EmptyFpt(64);
  PutBE(fpt, 0, 0);   // block 3 of the header reads like a memo of type 0 and length 0x40
  Put(".fpt", fpt);
  PutBE(fpt, 0, 8);
  Put(".fpt", fpt);
  engine::SetEngineErrorProc(RecordReport);
  auto memo = Open(0xF5);
  for (int32_t block : {1, 3, 7}) {
    SCOPED_TRACE(block);
    g_reports.clear();
    EXPECT_EQ(memo->MemoDataLength(block), 0);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].code, 1005);
  }
  g_reports.clear();
  EXPECT_EQ(Write(*memo, 3, "text"), 8);
  const std::string now = Bytes(".fpt");
  EXPECT_EQ(now.substr(4, 508), fpt.substr(4, 508)) << "the header past its next free block";
  EXPECT_EQ(GetBE(now, 0), 9u);
  EXPECT_EQ(Read(*memo, 8), "text");
}

TEST_F(MemoFileTest, MissingMemoFileIsCode2With6101) {
  engine::SetEngineErrorProc(RecordReport);
  EXPECT_TRUE(Open(0x83)->Closed());
  engine::SetEngineErrorProc(nullptr);
  ASSERT_EQ(g_reports.size(), 2u);
  EXPECT_EQ(g_reports[0].code, 2);
  EXPECT_EQ(g_reports[0].subcode, 6101);
  EXPECT_EQ(g_reports[1].subcode, 1107) << "then the open itself fails";
  // The default procedure raises at the first report: the memo name and "File not found".
  std::string upper = Path(".DBT");
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(RaisedBy([&] { Open(0x83); }), upper + " - File not found");
}

TEST_F(MemoFileTest, RenameWritesTheNewBaseNameIntoDbtHeaders) {
  for (uint8_t version : {0x83, 0x8B, 0xF5}) {
    const bool fpt = version == 0xF5;
    std::string header = fpt ? EmptyFpt() : version == 0x83 ? EmptyDbt3() : EmptyDbt4();
    header.replace(8, 9, "OLDNAMEXY");
    Put(fpt ? ".fpt" : ".dbt", header);
    auto memo = Open(version);
    EXPECT_TRUE(memo->RenameWithTable(dir_ + "/Longername.dbf"));
    const std::string path = dir_ + (fpt ? "/Longername.fpt" : "/Longername.dbt");
    ASSERT_TRUE(fs::exists(path)) << int(version);
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (fpt)
      EXPECT_EQ(bytes.substr(8, 9), "OLDNAMEXY");
    else
      EXPECT_EQ(bytes.substr(8, 9), std::string("LONGERNA\0", 9));
    memo.reset();
    fs::remove(path);
  }
}

// -------------------------------------------------------------------------------------------
// The memo lock

TEST_F(MemoFileTest, WriteWaitsForTheMemoLockThenReports33With1112) {
  Put(".dbt", EmptyDbt3());
  os::ChildProcess child([&](os::ChildProcess& self) {
    engine::GSO_DiskFile other(Path(".dbt"), true, true);
    other.Open();
    if (!other.LockRegion(0x7FFFFFFD, 1)) return 1;
    self.Send();
    self.Receive();
    return 0;
  });
  ASSERT_TRUE(child.Started());
  ASSERT_EQ(child.Receive(), 'y');
  auto memo = Open(0x83, "", true);
  engine::SetEngineErrorProc(RecordReport);
  EXPECT_EQ(Write(*memo, 0, "blocked"), 0);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].code, 33);
  EXPECT_EQ(g_reports[0].subcode, 1112);
  EXPECT_EQ(Bytes(".dbt"), EmptyDbt3()) << "nothing is written";
  child.Send();
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(Write(*memo, 0, "free"), 1);
}

TEST_F(MemoFileTest, FailedWriteReleasesTheMemoLock) {
  std::string dbt = EmptyDbt4();
  dbt += std::string(512, '\0');   // block 1 holds no memo header
  Put(".dbt", dbt);
  auto memo = Open(0x8B, "", true);
  EXPECT_THROW(Write(*memo, 1, "text"), engine::EDavevadError);
  EXPECT_EQ(memo->LockCount(), 0);
  os::ChildProcess child([&](os::ChildProcess&) {
    engine::GSO_DiskFile other(Path(".dbt"), true, true);
    other.Open();
    return other.LockRegion(0x7FFFFFFD, 1) ? 0 : 1;
  });
  EXPECT_EQ(child.Wait(), 0) << "another program can take the memo lock";
}

TEST_F(MemoFileTest, LockRegionFollowsTheProtocol) {
  Put(".dbt", EmptyDbt3());
  struct Case {
    engine::TgsLokProtocol protocol;
    int64_t offset;
    int64_t length;
  } cases[] = {{engine::TgsLokProtocol::Default, 0x7FFFFFFD, 1},
               {engine::TgsLokProtocol::FoxLock, 0x7FFFFFFD, 1},
               {engine::TgsLokProtocol::DB4Lock, int64_t(0xFFFFFFFFEFFFFFFEull), 2},
               {engine::TgsLokProtocol::ClipLock, 1000000000, 1}};
  for (const Case& c : cases) {
    auto memo = Open(0x83, "", true);
    memo->SetLockProtocol(c.protocol);
    ASSERT_TRUE(memo->LockMemo());
    EXPECT_EQ(memo->LockOffset(), c.offset);
    EXPECT_EQ(memo->LockLength(), c.length);
    memo->Unlock();
  }
}

}  // namespace
