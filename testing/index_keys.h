// The walks of index tags that other programs recorded beside the fixtures (testdata/*.keys):
// one line a key in tag order: the record number and, for text keys, the key's bytes in hex
// (after the kind letter "c" in the walks of compound files).
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace engine::testing {

struct RecordedKeys {
  std::vector<int32_t> records;
  std::vector<std::string> keys;  // the key's bytes; empty for keys that are not texts
};

inline std::string BytesFromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// The recorded walk of the fixture `name` (as "base_naim.ntx" or "base_idx.cdx.NAIM").
inline RecordedKeys ReadRecordedKeys(const std::string& name) {
  RecordedKeys out;
  std::ifstream in(std::string(KV_TESTDATA) + "/" + name + ".keys");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    int32_t record = 0;
    std::string first, second;
    fields >> record >> first >> second;
    out.records.push_back(record);
    // Compound files' walks put a kind letter before the key ("c" for texts).
    if (first == "c") first = second;
    else if (first.size() == 1) first.clear();
    out.keys.push_back(BytesFromHex(first));
  }
  return out;
}

}  // namespace engine::testing
