// Damaged copies of other programs' memo files, made by a small mutator with fixed seeds: cut
// short, bits flipped, and the lies that matter (next free blocks inside the header and past the
// end, block sizes that no layout allows, memo fields pointing into the header or past the end,
// huge memo lengths, lost end marks, free lists that loop or run into the header).
//
// Each case reads every memo of a read-only table, then opens it read-write, reads every memo
// again, appends a record with a memo and rewrites the first record's memo. It must show: only
// the engine's own errors (the sanitizer build adds no report), no case longer than a few
// seconds, read-only work changing no byte, the memo file grown by no more than the memos
// written plus one block, the header unchanged but for the fields the layout writes, and each
// memo written reading back when its write was reported as done.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/files/engine_error.h"
#include "engine/files/engine_exceptions.h"
#include "engine/table/dbf_field.h"
#include "engine/table/memo_file.h"
#include "testing/table_files.h"

namespace {

namespace fs = std::filesystem;
using engine::GSO_dBaseFld;
using engine::testing::PutBE;
using engine::testing::PutLE;
using engine::testing::WriteFile;

constexpr int kCasesPerFixture = 320;
constexpr double kLongestCaseSeconds = 5.0;

// A file's bytes in one read: some cases make files of 16 MiB.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

uint32_t GetLE(const std::string& b, std::size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

uint32_t GetBE(const std::string& b, std::size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

struct Fixture {
  const char* name;  // table and memo file in testdata/
  const char* memo_extension;
};

// A table and its memo file as bytes, and the layout facts the mutator needs.
struct Pair {
  std::string table;
  std::string memo;
  uint8_t version = 0;
  bool fpt = false;
  bool dbt4 = false;
  uint32_t header_length = 0;  // of the table
  uint32_t record_length = 0;
  uint32_t records = 0;
  uint32_t memo_offset = 0;    // of the memo field in the record
  uint32_t memo_width = 0;

  uint32_t BlockSize() const {
    if (memo.size() < 24) return 512;
    if (fpt) return (uint32_t{static_cast<uint8_t>(memo[6])} << 8) | static_cast<uint8_t>(memo[7]);
    return dbt4 ? GetLE(memo, 20) : 512;
  }
  // The bytes of the memo file's header that the layout itself writes: the next free block,
  // and for dBase IV the free list's head with the word after it.
  std::size_t WrittenHeaderBytes() const { return dbt4 ? 8 : 4; }
};

Pair Load(const Fixture& f) {
  Pair p;
  const std::string base = std::string(KV_TESTDATA) + "/" + f.name;
  p.table = ReadFile(base + ".dbf");
  p.memo = ReadFile(base + f.memo_extension);
  p.version = static_cast<uint8_t>(p.table[0]);
  p.fpt = std::string(f.memo_extension) == ".fpt";
  p.dbt4 = p.version == 0x8B;
  p.records = GetLE(p.table, 4);
  p.header_length = GetLE(p.table, 8) & 0xFFFF;
  p.record_length = GetLE(p.table, 10) & 0xFFFF;
  uint32_t offset = 1;
  for (std::size_t at = 32; at + 32 <= p.table.size() && p.table[at] != 0x0D; at += 32) {
    const auto width = static_cast<uint8_t>(p.table[at + 16]);
    if (p.table[at + 11] == 'M') {
      p.memo_offset = offset;
      p.memo_width = width;
    }
    offset += width;
  }
  return p;
}

class Mutator {
 public:
  explicit Mutator(uint32_t seed) : random_(seed) {}

  uint32_t Below(uint32_t n) { return n == 0 ? 0 : std::uniform_int_distribution<uint32_t>(0, n - 1)(random_); }
  bool Chance(uint32_t percent) { return Below(100) < percent; }
  template <typename T>
  T Pick(std::initializer_list<T> choices) { return *(choices.begin() + Below(static_cast<uint32_t>(choices.size()))); }

  // One to three damages of the pair, in place.
  void Damage(Pair& p) {
    const uint32_t count = 1 + Below(3);
    for (uint32_t i = 0; i < count; ++i) {
      switch (Below(9)) {
        case 0: Truncate(p); break;
        case 1: FlipBits(p); break;
        case 2: LieAboutNextFree(p); break;
        case 3: LieAboutBlockSize(p); break;
        case 4:
        case 5: LieInMemoField(p); break;
        case 6: LieAboutMemoLength(p); break;
        case 7: LoopFreeList(p); break;
        default: FlipBits(p); break;
      }
    }
  }

 private:
  uint32_t Blocks(const Pair& p) {
    const uint32_t size = std::max<uint32_t>(p.BlockSize(), 1);
    return static_cast<uint32_t>((p.memo.size() + size - 1) / size);
  }
  uint32_t BlockValue(const Pair& p) {
    const uint32_t blocks = Blocks(p);
    return Pick<uint32_t>({0, 1, 3, 7, 8, blocks - 1, blocks, blocks + 1, blocks + 100, 1u << 20, 1u << 21,
                           0x7FFFFFFF, 0xFFFFFFFF, Below(blocks + 2)});
  }
  void Put32(Pair& p, std::size_t at, uint32_t v, bool big_endian) {
    if (at + 4 > p.memo.size()) return;
    if (big_endian)
      PutBE(p.memo, at, v);
    else
      PutLE(p.memo, at, v);
  }
  // The block a record's memo field names, or 0.
  uint32_t FieldBlock(const Pair& p, uint32_t record) {
    const std::size_t at = p.header_length + record * p.record_length + p.memo_offset;
    if (p.records == 0 || at + p.memo_width > p.table.size()) return 0;
    if (p.version == 0x30) return GetLE(p.table, at);
    return static_cast<uint32_t>(std::strtoul(p.table.substr(at, p.memo_width).c_str(), nullptr, 10));
  }

  void Truncate(Pair& p) { p.memo.resize(Below(static_cast<uint32_t>(p.memo.size()) + 1)); }

  void FlipBits(Pair& p) {
    if (p.memo.empty()) return;
    const uint32_t flips = 1 + Below(8);
    for (uint32_t i = 0; i < flips; ++i) {
      const uint32_t at = Chance(50) ? Below(std::min<uint32_t>(32, static_cast<uint32_t>(p.memo.size())))
                                     : Below(static_cast<uint32_t>(p.memo.size()));
      p.memo[at] = static_cast<char>(p.memo[at] ^ (1 << Below(8)));
    }
  }

  void LieAboutNextFree(Pair& p) { Put32(p, 0, BlockValue(p), p.fpt); }

  void LieAboutBlockSize(Pair& p) {
    const auto size = static_cast<uint32_t>(p.memo.size());
    const uint32_t value = Pick<uint32_t>({0, 1, 8, 63, 511, 512, 1024, size, size + 1, 65535, 65536, Below(70000)});
    if (p.fpt) {
      if (p.memo.size() >= 8) PutBE(p.memo, 6, value & 0xFFFF, 2);
    } else if (p.dbt4) {
      Put32(p, 20, value, false);
    } else {
      FlipBits(p);  // a dBase III header has no block size
    }
  }

  void LieInMemoField(Pair& p) {
    if (p.records == 0 || p.memo_width == 0) return;
    const uint32_t record = Below(p.records);
    const std::size_t at = p.header_length + record * p.record_length + p.memo_offset;
    if (at + p.memo_width > p.table.size()) return;
    const uint32_t value = BlockValue(p);
    if (p.version == 0x30) {
      PutLE(p.table, at, value);
      return;
    }
    std::string text = Pick<int>({0, 1, 2}) == 0 ? Pick<std::string>({"-5", "abc", "1e9", " 3 4"})
                                                  : std::to_string(value);
    text.resize(std::min<std::size_t>(text.size(), p.memo_width));
    p.table.replace(at, p.memo_width, std::string(p.memo_width - text.size(), ' ') + text);
  }

  void LieAboutMemoLength(Pair& p) {
    const uint64_t at = uint64_t{FieldBlock(p, Below(std::max<uint32_t>(p.records, 1)))} * p.BlockSize();
    if (at == 0 || at + 8 > p.memo.size()) return;
    const auto size = static_cast<uint32_t>(p.memo.size());
    if (!p.fpt && !p.dbt4) {
      // A dBase III memo that lost its end marks, and those of the memos after it.
      const uint32_t span = std::min<uint32_t>(size - static_cast<uint32_t>(at), 512 * (1 + Below(8)));
      std::replace(p.memo.begin() + static_cast<std::ptrdiff_t>(at),
                   p.memo.begin() + static_cast<std::ptrdiff_t>(at + span), '\x1A', 'x');
      return;
    }
    const uint32_t value = Pick<uint32_t>({0, 7, 8, 9, size, size + 1, 0x7FFFFFFF, 0xFFFFFFFF,
                                           uint32_t{engine::kLargestMemo} + 9, Below(size)});
    Put32(p, static_cast<std::size_t>(at) + 4, value, p.fpt);
    if (Chance(30)) Put32(p, static_cast<std::size_t>(at), Pick<uint32_t>({0, 1, 2, 0xFFFF0800, 0xFFFFFFFF}), p.fpt);
  }

  // dBase IV: a free list that loops, runs into the header or past the end.
  void LoopFreeList(Pair& p) {
    if (!p.dbt4) {
      LieAboutNextFree(p);
      return;
    }
    const uint32_t size = std::max<uint32_t>(p.BlockSize(), 1);
    const uint32_t blocks = Blocks(p);
    const uint32_t a = 1 + Below(std::max<uint32_t>(blocks, 2) - 1);
    const uint32_t b = 1 + Below(std::max<uint32_t>(blocks, 2) - 1);
    Put32(p, 0, a, false);
    Put32(p, std::size_t{a} * size, Pick<uint32_t>({a, b, 0, blocks, 0xFFFFFFFF}), false);
    Put32(p, std::size_t{a} * size + 4, Pick<uint32_t>({1, 0, blocks, 0xFFFFFFFF}), false);
    Put32(p, std::size_t{b} * size, a, false);
    Put32(p, std::size_t{b} * size + 4, 1, false);
  }

  std::mt19937 random_;
};

class MemoFuzzTest : public ::testing::TestWithParam<Fixture> {
 protected:
  void TearDown() override { engine::SetEngineErrorProc(nullptr); }

  // A new name for every case: rewriting one file over and over makes the file system flush it.
  std::string TablePath() const { return dir_ + "/case" + std::to_string(case_) + ".dbf"; }
  std::string MemoPath() const {
    return dir_ + "/case" + std::to_string(case_) + GetParam().memo_extension;
  }

  // Runs `step`; an engine error is an accepted outcome, anything else fails the case.
  template <typename Step>
  bool Try(const std::string& what, Step&& step) {
    try {
      step();
      return true;
    } catch (const engine::EDavevadError&) {
      return false;
    } catch (const std::exception& e) {
      ADD_FAILURE() << what << ": " << e.what();
    } catch (const rtl::Exception& e) {
      ADD_FAILURE() << what << ": " << e.Message();
    }
    return false;
  }

  // Reads every memo of every record.
  void ReadEveryMemo(GSO_dBaseFld& t, const std::string& what) {
    for (int32_t r = 1; r <= t.RecordCount(); ++r) {
      if (!Try(what + " GetRec", [&] { t.GetRec(r); })) continue;
      for (int32_t n = 1; n <= t.FieldCount(); ++n) {
        if (t.MemoForField(n) == nullptr) continue;
        Try(what + " memo", [&] {
          const int32_t length = t.MemoLengthN(n);
          ASSERT_GE(length, 0);
          ASSERT_LE(length, engine::kLargestMemo);
          std::string text(static_cast<std::size_t>(length) + 1, '\0');
          int32_t room = length + 1;
          t.MemoReadN(n, text.data(), room);
          ASSERT_LE(room, length + 1);
          (void)t.GetDisplayTextN(n);
        });
      }
    }
  }

  // Writes `text` as field `n`'s memo; true when it was written without a report.
  bool WriteMemo(GSO_dBaseFld& t, int32_t n, const std::string& text, const std::string& what) {
    const std::size_t reports = engine::testing::Reports().size();
    bool written = false;
    const bool finished = Try(what, [&] {
      int32_t length = static_cast<int32_t>(text.size());
      const int32_t block = t.MemoWriteN(n, text.data(), length);
      written = text.empty() || block > 0;
    });
    return finished && written && engine::testing::Reports().size() == reports;
  }

  std::string Text(Mutator& m) {
    std::string text(m.Pick<std::size_t>({0, 1, 100, 500, 506, 510, 511, 1000, 3000}), 'a');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + (i * 7 + text.size()) % 26);
    return text;
  }

  // The text of field `n`'s memo in the current record.
  std::string MemoOf(GSO_dBaseFld& t, int32_t n) {
    std::string text;
    Try("read back", [&] {
      text.assign(static_cast<std::size_t>(t.MemoLengthN(n)), '\0');
      int32_t room = static_cast<int32_t>(text.size());
      t.MemoReadN(n, text.data(), room);
      text.resize(static_cast<std::size_t>(std::max(room, 0)));
    });
    return text;
  }
  // The same of record `r`, read afresh.
  std::string MemoOf(int32_t r, int32_t n) {
    std::string text;
    Try("read back", [&] {
      GSO_dBaseFld t(TablePath(), "", false, false);
      t.GetRec(r);
      text = MemoOf(t, n);
    });
    return text;
  }

  void RunCase(const Pair& original, Mutator& m, int number) {
    if (case_ > 0) {
      fs::remove(TablePath());
      fs::remove(MemoPath());
    }
    case_ = number + 1;
    Pair p = original;
    m.Damage(p);
    WriteFile(TablePath(), p.table);
    WriteFile(MemoPath(), p.memo);
    // Now and then a file far beyond its last memo, its hole read as zeros.
    if (m.Chance(2)) fs::resize_file(MemoPath(), m.Pick<std::uintmax_t>({8u << 20, (16u << 20) + 4096}));
    const std::string table_before = ReadFile(TablePath());
    const std::string memo_before = ReadFile(MemoPath());
    const bool raising = number % 3 == 0;
    engine::SetEngineErrorProc(raising ? nullptr : engine::testing::RecordReport);
    engine::testing::Reports().clear();
    SCOPED_TRACE(std::string(GetParam().name) + " case " + std::to_string(number) +
                 (raising ? " (raising)" : ""));

    Try("read-only open", [&] {
      GSO_dBaseFld t(TablePath(), "", false, false);
      ReadEveryMemo(t, "read-only");
    });
    ASSERT_TRUE(ReadFile(MemoPath()) == memo_before) << "a read-only pass changed the memo file";
    ASSERT_TRUE(ReadFile(TablePath()) == table_before) << "a read-only pass changed the table";

    const std::string appended = Text(m);
    const std::string rewritten = Text(m);
    bool appended_done = false;
    bool rewritten_done = false;
    int32_t memo_field = 0;
    int32_t appended_record = 0;
    uint32_t block_size = 512;
    Try("read-write open", [&] {
      GSO_dBaseFld t(TablePath(), "", true, number % 4 == 1);
      ReadEveryMemo(t, "read-write");
      ASSERT_TRUE(ReadFile(MemoPath()) == memo_before) << "reading a read-write table changed its memo file";
      for (int32_t n = 1; n <= t.FieldCount(); ++n)
        if (t.MemoForField(n) != nullptr) memo_field = n;
      if (memo_field == 0) return;
      block_size = static_cast<uint32_t>(t.MemoForField(memo_field)->BlockSize());
      Try("append", [&] {
        t.BlankRecord();
        appended_done = WriteMemo(t, memo_field, appended, "append memo");
        t.Append();
        appended_record = t.RecordCount();
      });
      // Read back before the rewrite: a first record that names blocks past the old end names
      // the new memo's blocks now, and its rewrite in place is the damage's, not the engine's.
      if (appended_done && appended_record > 0) EXPECT_EQ(MemoOf(t, memo_field), appended) << "the appended memo";
      if (t.RecordCount() >= 1 && Try("rewrite GetRec", [&] { t.GetRec(1); })) {
        rewritten_done = WriteMemo(t, memo_field, rewritten, "rewrite memo");
        Try("rewrite PutRec", [&] { t.PutRec(1); });
      }
    });
    if (memo_field == 0) return;

    const std::string memo_after = ReadFile(MemoPath());
    const uint64_t overhead = p.fpt || p.dbt4 ? 8 : 2;
    auto blocks = [&](std::size_t n) { return (n + overhead + block_size - 1) / block_size * block_size; };
    const uint64_t allowed = blocks(appended.size()) + blocks(rewritten.size()) + block_size;
    EXPECT_LE(memo_after.size(), memo_before.size() + allowed) << "the memo file grew too much";
    const std::size_t header = std::min<std::size_t>(512, memo_before.size());
    const std::size_t written = p.WrittenHeaderBytes();
    if (header > written) {
      EXPECT_TRUE(memo_after.compare(written, header - written, memo_before, written, header - written) == 0)
          << "the memo header changed beyond its own fields";
    }
    if (rewritten_done) EXPECT_EQ(MemoOf(1, memo_field), rewritten) << "the rewritten memo";
  }

  engine::testing::TempDir temp_;
  const std::string dir_ = temp_.path();
  int case_ = 0;
};

TEST_P(MemoFuzzTest, DamagedMemoFilesOnlyGiveEngineErrors) {
  const Pair original = Load(GetParam());
  ASSERT_FALSE(original.memo.empty());
  uint32_t seed = 20261226;
  for (const char* c = GetParam().name; *c != 0; ++c) seed = seed * 31 + static_cast<uint8_t>(*c);
  Mutator m(seed);
  double longest = 0;
  for (int i = 0; i < kCasesPerFixture && !HasFatalFailure(); ++i) {
    const auto start = std::chrono::steady_clock::now();
    RunCase(original, m, i);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    longest = std::max(longest, took.count());
    if (HasFailure()) break;  // the first failing case says enough
  }
  EXPECT_LT(longest, kLongestCaseSeconds) << "a case took too long";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MemoFuzzTest,
                         ::testing::Values(Fixture{"h83_sample", ".dbt"}, Fixture{"x83_sample", ".dbt"},
                                           Fixture{"x8b_sample", ".dbt"}, Fixture{"hf5_sample", ".fpt"},
                                           Fixture{"h30_vfp", ".fpt"}, Fixture{"hempty_ntx", ".dbt"},
                                           Fixture{"hempty_cdx", ".fpt"}),
                         [](const ::testing::TestParamInfo<Fixture>& info) { return std::string(info.param.name); });

}  // namespace
