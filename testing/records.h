// Tables for tests written from field values: record images padded by field type, and dBase III
// memo files holding given texts, on top of the byte-level table writer of engine/table.
//
// A value is given as the text its field stores; C, D and L texts are left-aligned, all others
// right-aligned, and a text longer than its field is cut.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testing/table_files.h"

namespace engine::testing {

// The path of `name` in the test's folder.
inline std::string InDir(const TempDir& dir, const std::string& name) { return dir.path() + "/" + name; }

struct TestRecord {
  std::vector<std::string> values;  // one text per field; a missing one is blank
  bool deleted = false;
};

// The record image of `record`: deletion byte, then each field padded to its length.
inline std::string RecordImage(const std::vector<FieldSpec>& fields, const TestRecord& record) {
  std::string image(1, record.deleted ? '*' : ' ');
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const FieldSpec& f = fields[i];
    std::string value = i < record.values.size() ? record.values[i] : std::string();
    if (static_cast<int>(value.size()) > f.length) value.resize(static_cast<std::size_t>(f.length));
    const std::string pad(static_cast<std::size_t>(f.length) - value.size(), ' ');
    const bool left = f.type == 'C' || f.type == 'D' || f.type == 'L';
    image += left ? value + pad : pad + value;
  }
  return image;
}

inline void WriteTable(const std::string& path, const std::vector<FieldSpec>& fields,
                       const std::vector<TestRecord>& records, uint8_t version = 0x03) {
  std::vector<std::string> images;
  for (const TestRecord& r : records) images.push_back(RecordImage(fields, r));
  WriteFile(path, TableBytes(version, fields, images));
}

// A dBase III memo file holding `texts`, each from its own block (the first at block 1); gives
// the block number of each text as its memo field stores it.
inline std::vector<std::string> WriteMemoFile(const std::string& path, const std::vector<std::string>& texts) {
  constexpr std::size_t kBlock = 512;
  std::string out = EmptyDbt3();
  std::vector<std::string> blocks;
  for (const std::string& text : texts) {
    blocks.push_back(std::to_string(out.size() / kBlock));
    std::string body = text + "\x1A\x1A";
    body.resize((body.size() + kBlock - 1) / kBlock * kBlock, '\0');
    out += body;
  }
  PutLE(out, 0, static_cast<uint32_t>(out.size() / kBlock));
  WriteFile(path, out);
  return blocks;
}

}  // namespace engine::testing
