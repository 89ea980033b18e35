// Test helpers: tables and memo files written byte by byte, a temporary folder per test, and
// an error procedure that records the engine's reports.
//
// The engine never creates a table, so tests build theirs here: a header with the field
// descriptors (the 263-byte backlink for version 0x30), the records given, the end-of-file
// byte, and an empty memo file of the layout the version calls for.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine/files/engine_error.h"
#include "engine/files/engine_exceptions.h"
#include "testing/temp_folder.h"

namespace engine::testing {

// A fresh folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir() {
    path_ = MakeTempFolder("kv_table");
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// An error procedure that records the engine's reports and returns, so that the operations'
// own failure results show: install `RecordReport`, read `Reports()`.
struct Report {
  int32_t code;
  int32_t subcode;
  std::string info;
};

inline std::vector<Report>& Reports() {
  static std::vector<Report> list;
  return list;
}

inline void RecordReport(int32_t code, int32_t subcode, const std::string& info) {
  Reports().push_back({code, subcode, info});
}

// The message of the `EDavevadError` that `step` raises.
inline std::string RaisedBy(const std::function<void()>& step) {
  try {
    step();
  } catch (const EDavevadError& e) {
    return e.Message();
  }
  return "(nothing raised)";
}

struct FieldSpec {
  std::string name;
  char type;
  int length;
  int decimals = 0;
};

inline void PutLE(std::string& bytes, std::size_t at, uint32_t v, int width = 4) {
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
}

inline void PutBE(std::string& bytes, std::size_t at, uint32_t v, int width = 4) {
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>(v >> (8 * (width - 1 - i)));
}

inline uint32_t GetLE(const std::string& bytes, std::size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes[at + i]);
  return v;
}

inline uint32_t GetBE(const std::string& bytes, std::size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(bytes[at + i]);
  return v;
}

inline int RecordLengthOf(const std::vector<FieldSpec>& fields) {
  int length = 1;
  for (const FieldSpec& f : fields) length += f.length;
  return length;
}

// The bytes of a table; `flags` is header byte 28 (bit 1: a 0x30 table has memo).
inline std::string TableBytes(uint8_t version, const std::vector<FieldSpec>& fields,
                              const std::vector<std::string>& records = {}, uint8_t flags = 0) {
  const int backlink = version == 0x30 ? 263 : 0;
  const int header_length = 32 + 32 * static_cast<int>(fields.size()) + 1 + backlink;
  const int record_length = RecordLengthOf(fields);
  std::string h(static_cast<std::size_t>(header_length), '\0');
  h[0] = static_cast<char>(version);
  h[1] = 126;
  h[2] = 12;
  h[3] = 21;
  PutLE(h, 4, static_cast<uint32_t>(records.size()));
  PutLE(h, 8, static_cast<uint32_t>(header_length), 2);
  PutLE(h, 10, static_cast<uint32_t>(record_length), 2);
  h[28] = static_cast<char>(flags);
  uint32_t displacement = 1;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const FieldSpec& f = fields[i];
    const std::size_t at = 32 + 32 * i;
    h.replace(at, f.name.size(), f.name);
    h[at + 11] = f.type;
    // Visual FoxPro readers take each field's place in the record from its descriptor.
    if (version == 0x30) PutLE(h, at + 12, displacement);
    displacement += static_cast<uint32_t>(f.length);
    h[at + 16] = static_cast<char>(f.length & 0xFF);
    h[at + 17] = static_cast<char>(f.type == 'C' ? f.length >> 8 : f.decimals);
  }
  h[32 + 32 * fields.size()] = 0x0D;
  for (const std::string& r : records) {
    std::string record = r;
    record.resize(static_cast<std::size_t>(record_length), ' ');
    h += record;
  }
  h += '\x1A';
  return h;
}

inline std::string EmptyDbt3() {
  std::string h(512, '\0');
  PutLE(h, 0, 1);
  return h;
}

inline std::string EmptyDbt4(uint32_t block_size = 512) {
  std::string h(block_size, '\0');
  PutLE(h, 0, 1);
  PutLE(h, 20, block_size);
  return h;
}

inline std::string EmptyFpt(uint32_t block_size = 64) {
  std::string h(512, '\0');
  PutBE(h, 0, 512 / block_size);
  PutBE(h, 6, block_size, 2);
  return h;
}

// The empty memo file of `version`; empty for a version without memo.
inline std::string EmptyMemoFor(uint8_t version) {
  switch (version) {
    case 0x83:
      return EmptyDbt3();
    case 0x8B:
      return EmptyDbt4();
    case 0x30:
    case 0xF5:
      return EmptyFpt();
    default:
      return {};
  }
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace engine::testing
