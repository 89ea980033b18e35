// Reading a catalogue table record by record in file order: GetRec(-1) over 1,000,000 records,
// beside a plain pread loop of the same records over the same file.
//
// The table is made in the set-up with the catalogue's scheme (makers, their categories, the
// parts of each category; NAIM in code page 866). Work is counted in records and bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/table/dbf_table.h"
#include "platform/os/code_pages.h"
#include "platform/rtl/cp1251_literal.h"
#include "testing/temp_folder.h"

namespace {

// MakeCatalogue writes this many records, and both benchmarks expect this many in a pass, so the
// counts in their checks and rates agree with the file.
constexpr int kRecords = 1000000;
// A 32-byte file header, eight 32-byte field descriptors and the 0x0D terminator: 289 bytes. A
// further field needs another descriptor here and its width in kRecordLength.
constexpr int kHeaderLength = 32 + 8 * 32 + 1;
// The deletion flag, then the eight field widths in descriptor order: 137 bytes. The plain loop
// finds records by this stride, so it must equal what `emit` writes.
constexpr int kRecordLength = 1 + 5 + 7 + 9 + 1 + 1 + 1 + 100 + 12;

// Appends exactly `length` bytes: longer text is cut at the end, shorter text is blank-padded, on
// the left for numbers (`right`) and on the right for text. A number too wide for its field would
// lose its last digits.
void PutField(std::string& record, int& at, const std::string& text, int length, bool right) {
  std::string field = text.substr(0, std::size_t(length));
  const std::string pad(std::size_t(length) - field.size(), ' ');
  record += right ? pad + field : field + pad;
  at += length;
}

std::string Number(long long value) { return std::to_string(value); }

// Writes the catalogue: 100 makers with 100 categories each, parts spread evenly over them.
std::string MakeCatalogue() {
  const std::string folder = engine::testing::MakeTempFolder("kv_bench_dbf");
  if (folder.empty()) std::abort();
  const std::string path = folder + "/base.dbf";
  std::string header(kHeaderLength, '\0');
  header[0] = 0x03;
  header[1] = 126, header[2] = 12, header[3] = 21;
  // The count is stored low byte first: 1,000,000 is 0x0F4240, so bytes 4 to 7 are 40 42 0F 00.
  for (int i = 0; i < 4; ++i) header[4 + i] = char(uint32_t(kRecords) >> (8 * i));
  header[8] = char(kHeaderLength & 0xFF), header[9] = char(kHeaderLength >> 8);
  // Both lengths are 16-bit, low byte first: 289 gives 21 01 and 137 gives 89 00.
  header[10] = char(kRecordLength & 0xFF), header[11] = char(kRecordLength >> 8);
  const struct {
    const char* name;
    char type;
    int length, decimals;
  } fields[] = {{"ID_STR", 'N', 5, 0}, {"ID_KATEG", 'N', 7, 0}, {"ID_DETALI", 'N', 9, 0}, {"STR", 'L', 1, 0},
                {"KATEG", 'L', 1, 0},  {"DETALI", 'L', 1, 0},   {"NAIM", 'C', 100, 0},     {"CENA", 'N', 12, 2}};
  for (int f = 0; f < 8; ++f) {
    // The header was filled with zeros, so a name copied without its terminator is still
    // zero-padded in its descriptor.
    char* d = header.data() + 32 + 32 * f;
    std::memcpy(d, fields[f].name, std::strlen(fields[f].name));
    d[11] = fields[f].type;
    d[16] = char(fields[f].length);
    d[17] = char(fields[f].decimals);
  }
  header[kHeaderLength - 1] = 0x0D;
  const std::string part = os::AnsiToOem(W("Фильтр масляный "));
  const std::string category = os::AnsiToOem(W("Фильтры "));
  const std::string maker = os::AnsiToOem(W("Автодеталь "));
  std::FILE* out = std::fopen(path.c_str(), "wb");
  std::fwrite(header.data(), 1, header.size(), out);
  const int kMakers = 100, kCategories = 100;
  // Integer division: (1,000,000 - 10,100) / 10,000 gives 98 parts a category. That makes 990,100
  // records in all and leaves 9,900 for the loop at the end.
  const int per_category = (kRecords - kMakers * (1 + kCategories)) / (kMakers * kCategories);
  int written = 0, m = 0, k = 0, d = 0;
  // `kind` is 0 for a maker, 1 for a category and 2 for a part. The numbers m, k and d are
  // captured by reference, so the caller must advance them before the call.
  auto emit = [&](int kind, const std::string& name, long long price) {
    // The leading blank is the deletion flag of a live record.
    std::string record = " ";
    int at = 1;
    PutField(record, at, Number(m), 5, true);
    PutField(record, at, Number(kind == 0 ? 0 : k), 7, true);
    PutField(record, at, Number(kind == 2 ? d : 0), 9, true);
    PutField(record, at, kind == 0 ? "T" : "F", 1, false);
    PutField(record, at, kind == 1 ? "T" : "F", 1, false);
    PutField(record, at, kind == 2 ? "T" : "F", 1, false);
    PutField(record, at, name, 100, false);
    // The price comes in hundredths. Adding 100 and dropping the first digit keeps a leading zero:
    // 1905 becomes 19 and "105", written as 19.05.
    PutField(record, at, Number(price / 100) + "." + std::to_string(100 + price % 100).substr(1), 12, true);
    std::fwrite(record.data(), 1, record.size(), out);
    ++written;
  };
  for (m = 1; m <= kMakers; ++m) {
    emit(0, maker + Number(m), 0);
    for (int c = 0; c < kCategories; ++c) {
      ++k;
      emit(1, category + Number(k), 0);
      for (int p = 0; p < per_category; ++p) {
        ++d;
        // The long long factor matters: 980,000 * 7919 is about 7.8 billion, beyond 32 bits. The
        // remainder keeps prices at or below 99999.99.
        emit(2, part + Number(d), (d * 7919LL) % 10000000);
      }
    }
  }
  // The loop above leaves m at 101, while k still holds the last category, 10,000.
  m = kMakers;  // the rest are parts of the last category
  while (written < kRecords) {
    ++d;
    emit(2, part + Number(d), d % 100000);
  }
  std::fputc(0x1A, out);
  // Closing flushes the buffered tail, so the readers that open the path afterwards find every
  // record.
  std::fclose(out);
  return path;
}

// The table, made once and removed with its folder when the program ends.
struct CatalogueFile {
  CatalogueFile() : path(MakeCatalogue()) {}
  ~CatalogueFile() { std::filesystem::remove_all(std::filesystem::path(path).parent_path()); }
  std::string path;
};

// The first caller makes the file and later callers share it. Both benchmarks call this ahead of
// their timed loops, so the writing is not measured.
const std::string& Catalogue() {
  static const CatalogueFile file;
  return file.path;
}

void BM_GetRecNextOverTheTable(benchmark::State& state) {
  engine::GSO_dBaseDBF table(Catalogue(), "", false, true);
  int64_t records = 0;
  for (auto _ : state) {
    // One iteration is a full pass: position on the first record, then step until the table
    // reports its end.
    for (table.GetRec(engine::kFirstRecord); !table.AtEOF; table.GetRec(engine::kNextRecord)) ++records;
    benchmark::DoNotOptimize(table.CurrentRecord()[0]);
  }
  // A pass that ended early or ran long would give a false rate, so the total must be exactly
  // 1,000,000 for each iteration.
  if (records != int64_t(state.iterations()) * kRecords) state.SkipWithError("wrong record count");
  state.SetItemsProcessed(records);
  state.SetBytesProcessed(records * kRecordLength);
}
BENCHMARK(BM_GetRecNextOverTheTable)->Unit(benchmark::kMillisecond);

// The baseline: one system call for each record at a computed offset, with no table logic. Record
// r starts at 289 + r * 137, so r = 2 is read at 563.
void BM_PlainPreadOverTheSameFile(benchmark::State& state) {
  const int fd = open(Catalogue().c_str(), O_RDONLY);
  std::vector<char> record(kRecordLength);
  int64_t records = 0;
  for (auto _ : state) {
    for (int r = 0; r < kRecords; ++r, ++records)
      if (pread(fd, record.data(), kRecordLength, off_t(kHeaderLength) + off_t(r) * kRecordLength) != kRecordLength)
        state.SkipWithError("short read");
    benchmark::DoNotOptimize(record[0]);
  }
  close(fd);
  state.SetItemsProcessed(records);
  state.SetBytesProcessed(records * kRecordLength);
}
BENCHMARK(BM_PlainPreadOverTheSameFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
