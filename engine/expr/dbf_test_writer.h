// Small DBF tables (and dBase III memo files) written byte by byte for tests.
//
// The engine never creates a table, so tests that need a table of their own shape write it
// here: a version 0x03 table, or 0x83 with a ".DBT" memo file beside it. Values are given as
// the texts a field stores; C, D and L texts are left-aligned, all others right-aligned.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace engine::testing {

struct TestField {
  std::string name;
  char type;
  int length;
  int decimals = 0;
};

struct TestRecord {
  std::vector<std::string> values;  // one text per field; a missing one is blank
  bool deleted = false;
};

inline void PutLe(std::string& out, std::size_t at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline int RecordLengthOf(const std::vector<TestField>& fields) {
  int length = 1;
  for (const TestField& f : fields) length += f.length;
  return length;
}

// The record image of `record`: deletion byte, then each field padded to its length.
inline std::string RecordImage(const std::vector<TestField>& fields, const TestRecord& record) {
  std::string image(1, record.deleted ? '*' : ' ');
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const TestField& f = fields[i];
    std::string value = i < record.values.size() ? record.values[i] : std::string();
    if (static_cast<int>(value.size()) > f.length) value.resize(static_cast<std::size_t>(f.length));
    const std::string pad(static_cast<std::size_t>(f.length) - value.size(), ' ');
    const bool left = f.type == 'C' || f.type == 'D' || f.type == 'L';
    image += left ? value + pad : pad + value;
  }
  return image;
}

// The whole file: header, descriptors, terminator, records, end-of-file byte.
inline std::string TableBytes(const std::vector<TestField>& fields, const std::vector<TestRecord>& records,
                              uint8_t version = 0x03) {
  const int header_length = 32 + 32 * static_cast<int>(fields.size()) + 1;
  const int record_length = RecordLengthOf(fields);
  std::string out(32, '\0');
  out[0] = static_cast<char>(version);
  out[1] = 126;
  out[2] = 12;
  out[3] = 21;
  PutLe(out, 4, static_cast<uint32_t>(records.size()), 4);
  PutLe(out, 8, static_cast<uint32_t>(header_length), 2);
  PutLe(out, 10, static_cast<uint32_t>(record_length), 2);
  for (const TestField& f : fields) {
    std::string d(32, '\0');
    d.replace(0, f.name.size(), f.name);
    d[11] = f.type;
    if (f.type == 'C') {
      d[16] = static_cast<char>(f.length & 0xFF);
      d[17] = static_cast<char>((f.length >> 8) & 0xFF);
    } else {
      d[16] = static_cast<char>(f.length);
      d[17] = static_cast<char>(f.decimals);
    }
    out += d;
  }
  out += '\r';
  for (const TestRecord& r : records) out += RecordImage(fields, r);
  out += '\x1A';
  return out;
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) throw std::runtime_error("cannot write " + path);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteTable(const std::string& path, const std::vector<TestField>& fields,
                       const std::vector<TestRecord>& records, uint8_t version = 0x03) {
  WriteFile(path, TableBytes(fields, records, version));
}

// A dBase III memo file holding `texts`, each from its own block (the first at block 1); gives
// the block number of each text as the memo field stores it.
inline std::vector<std::string> WriteMemoFile(const std::string& path, const std::vector<std::string>& texts) {
  constexpr std::size_t kBlock = 512;
  std::string out(kBlock, '\0');
  std::vector<std::string> blocks;
  for (const std::string& text : texts) {
    blocks.push_back(std::to_string(out.size() / kBlock));
    std::string body = text + "\x1A\x1A";
    body.resize((body.size() + kBlock - 1) / kBlock * kBlock, '\0');
    out += body;
  }
  PutLe(out, 0, static_cast<uint32_t>(out.size() / kBlock), 4);
  WriteFile(path, out);
  return blocks;
}

}  // namespace engine::testing
