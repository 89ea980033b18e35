// The benchmarks' catalogue: a table of the client's scheme with 1,000,000 records, written once
// per program into a temporary folder and synced, so that no run pays for its write-back.
//
// Makers, then for each its 100 categories and their parts (99 a category); ID_KATEG 4242 holds
// 99 parts. NAIM is ASCII text unless a benchmark names the parts itself, CENA a price with two
// decimals.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "testing/records.h"

namespace bench {

using engine::testing::FieldSpec;
using engine::testing::TestRecord;

inline constexpr int32_t kRecords = 1000000;

inline const std::vector<FieldSpec> kCatalogueFields = {
    {"ID_STR", 'N', 5},  {"ID_KATEG", 'N', 7}, {"ID_DETALI", 'N', 9}, {"STR", 'L', 1},
    {"KATEG", 'L', 1},   {"DETALI", 'L', 1},   {"NAIM", 'C', 100},    {"CENA", 'N', 12, 2},
};

// The NAIM of part `part` of category `category` of maker `maker`, as stored.
using PartName = std::function<std::string(int32_t maker, int32_t category, int32_t part)>;

inline std::string PlainPartName(int32_t, int32_t category, int32_t part) {
  return "Part " + std::to_string(part) + " of category " + std::to_string(category);
}

struct BenchTable {
  std::filesystem::path folder;
  std::string path;
  int64_t bytes = 0;  // the records' bytes
  PartName part_name;

  explicit BenchTable(PartName name = PlainPartName) : part_name(std::move(name)) {
    std::string pattern = (std::filesystem::temp_directory_path() / "kv_walk_bench_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    folder = pattern;
    path = (folder / "base.dbf").string();
    Write();
  }
  ~BenchTable() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  void Write() {
    std::string header = engine::testing::TableBytes(0x03, kCatalogueFields);
    header.pop_back();  // the end-of-file byte goes after the records
    engine::testing::PutLE(header, 4, kRecords);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    int32_t written = 0, maker = 0, category = 0, part = 0;
    std::string block;
    const auto put = [&](const TestRecord& r) {
      block += engine::testing::RecordImage(kCatalogueFields, r);
      if (++written % 4096 == 0) {
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
        block.clear();
      }
    };
    while (written < kRecords) {
      ++maker;
      put({{std::to_string(maker), "0", "0", "T", "F", "F", "Maker " + std::to_string(maker), "0.00"}});
      for (int c = 0; c < 100 && written < kRecords; ++c) {
        ++category;
        put({{std::to_string(maker), std::to_string(category), "0", "F", "T", "F",
              "Category " + std::to_string(category), "0.00"}});
      }
      for (int c = 0; c < 100; ++c) {
        const int32_t k = category - 99 + c;
        for (int p = 0; p < 99 && written < kRecords; ++p) {
          ++part;
          put({{std::to_string(maker), std::to_string(k), std::to_string(part), "F", "F", "T",
                part_name(maker, k, part), std::to_string(part % 50000) + ".25"}});
        }
      }
    }
    block += '\x1A';
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
    out.close();
    // Written back before the first run, so that no run pays for the write-back of the set-up.
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0 || fsync(fd) != 0) std::abort();
    close(fd);
    bytes = int64_t{kRecords} * engine::testing::RecordLengthOf(kCatalogueFields);
  }
};

inline BenchTable& Table() {
  static BenchTable table;
  return table;
}

}  // namespace bench
