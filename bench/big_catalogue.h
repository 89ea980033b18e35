// The big catalogue of the benchmarks: the 1,002,259-record table that
// scripts/make_big_catalogue.sh makes once into the build folder. `BigCatalogue` reads the whole
// file and gives the raw bytes of one field of every record, in file order.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef KV_BIG_CATALOGUE
#define KV_BIG_CATALOGUE "build/catalogue/base_big.dbf"
#endif

namespace bench {

class BigCatalogue {
 public:
  static const BigCatalogue& Get() {
    static const BigCatalogue catalogue;
    return catalogue;
  }

  bool Present() const { return !bytes_.empty(); }
  const char* Path() const { return KV_BIG_CATALOGUE; }
  int32_t RecordCount() const { return records_; }

  // The field's bytes of every record, as stored (texts padded with blanks).
  std::vector<std::string> Field(const std::string& name) const {
    std::vector<std::string> values;
    const uint8_t* h = bytes_.data();
    int32_t offset = 1;
    for (int32_t at = 32; at + 32 <= header_ && h[at] != 0x0D; at += 32) {
      const int32_t length = h[at + 16];
      if (std::strncmp(reinterpret_cast<const char*>(h + at), name.c_str(), 11) == 0) {
        values.reserve(static_cast<std::size_t>(records_));
        for (int32_t r = 0; r < records_; ++r)
          values.emplace_back(reinterpret_cast<const char*>(h + header_ + int64_t{r} * record_length_ + offset),
                              static_cast<std::size_t>(length));
        return values;
      }
      offset += length;
    }
    throw std::runtime_error("no field " + name);
  }

 private:
  BigCatalogue() {
    std::ifstream in(KV_BIG_CATALOGUE, std::ios::binary);
    if (!in) return;
    bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    records_ = static_cast<int32_t>(bytes_[4] | bytes_[5] << 8 | bytes_[6] << 16 | bytes_[7] << 24);
    header_ = bytes_[8] | bytes_[9] << 8;
    record_length_ = bytes_[10] | bytes_[11] << 8;
  }

  std::vector<uint8_t> bytes_;
  int32_t records_ = 0;
  int32_t header_ = 0;
  int32_t record_length_ = 0;
};

}  // namespace bench
