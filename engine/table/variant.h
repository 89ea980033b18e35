// The engine's typed value: one byte buffer with a type tag.
//
// Index keys, the key sorter, the table handler and the data set pass values as `TgsVariant`:
// a text (bytes, no terminator), a double (8 bytes, little-endian IEEE 754), a Julian day
// (signed 32-bit), a boolean (one byte, not 0 for true) or raw bytes. The buffer is reused:
// a value no larger than the capacity allocates nothing, a larger one exactly its size.
// `Compare` is the three-way compare of keys, with an optional collation table and the
// caller's result for a text that is the beginning of the other. A value is empty when its
// size is 0; conversions of an empty value give false, 0, 0.0 or "", and two empty values
// compare equal whatever their types.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "engine/table/text_utils.h"

namespace engine {

enum class TgsVariantType : uint8_t { None = 0, Text = 1, Double = 2, Date = 3, Boolean = 4, Binary = 5 };

class TgsVariant {
 public:
  explicit TgsVariant(uint16_t capacity = 0);
  TgsVariant(const TgsVariant& other);
  TgsVariant& operator=(const TgsVariant& other);
  TgsVariant(TgsVariant&&) noexcept = default;
  TgsVariant& operator=(TgsVariant&&) noexcept = default;

  // Clears this value, then copies the source's whole buffer, size and type; false (and this
  // value cleared) for a null source.
  bool Assign(const TgsVariant* source);
  // Takes the source's value and type into this buffer, which grows only when it is too small
  // (where `Assign` makes a new one); a null source empties the value.
  void CopyValue(const TgsVariant* source);
  // Frees the buffer: no data, capacity 0, size 0, type none.
  void Clear();
  // Makes the size n, keeping the type and the bytes held; grows the buffer to exactly n.
  // A negative n raises rtl::ERangeError.
  void SetSize(int32_t n);

  void SetBoolean(bool value);
  void SetBinary(const void* bytes, int32_t count);
  void SetDate(int32_t julian_day);
  void SetFloat(double value);
  void SetPChar(const char* text);  // null is the empty text
  void SetString(std::string_view text);

  // Appends the bytes; the value becomes binary. Nothing for null bytes or count 0; a value
  // that is neither text nor binary raises EDavevadError 65235 and stays as it was.
  void AppendBinary(const void* bytes, int32_t count);

  bool AsBoolean() const;
  int32_t AsDate() const;       // rtl::EConvertError for a text that is no date
  double AsFloat() const;       // rtl::EConvertError for a text that is no number
  std::string AsString() const;
  // `AsString` with a terminating zero in `buffer`; texts other than text and binary values
  // are cut at 255 characters. REQUIRES room for the text and its zero in `capacity`, else
  // rtl::ERangeError and nothing is written.
  void AsPChar(char* buffer, std::size_t capacity) const;

  // -1, 0 or 1. `matched` counts the bytes compared in a text or binary compare; when this
  // text is shorter than `other` and equals its beginning, the result is `prefix_result`.
  // Types that differ, neither of them binary, raise EDavevadError 65236.
  int32_t Compare(const TgsVariant* other, int32_t& matched, int32_t prefix_result,
                  const TCollationTable* table) const;
  // The text and binary compare of `Compare` over two byte runs (`text`: a text compare, through
  // `table` when there is one, with `prefix_result` for a shorter `a` that begins `b`).
  static int32_t CompareBytes(const uint8_t* a, int32_t a_size, const uint8_t* b, int32_t b_size, bool text,
                              int32_t& matched, int32_t prefix_result, const TCollationTable* table);
  // As `Compare`, except that a double in this value takes part as binary (the key sorter).
  int32_t CompareRaw(const TgsVariant* other, int32_t& matched, int32_t prefix_result,
                     const TCollationTable* table) const;

  // A non-empty text: each byte through `table`, or upper-cased by code page 1251 without one.
  void TranslateText(const TCollationTable* table);
  // A text shorter than n is filled up to n with blanks.
  void SetPaddedLength(int32_t n);
  // A text loses its trailing blanks.
  void TrimRight();

  const uint8_t* Data() const { return data_.get(); }
  uint8_t* Data() { return data_.get(); }
  int32_t Capacity() const { return capacity_; }
  int32_t Size() const { return size_; }
  TgsVariantType Type() const { return type_; }
  bool IsEmpty() const { return size_ == 0 || !data_; }
  std::string_view View() const;

 private:
  void Set(const void* bytes, int32_t count, TgsVariantType type);
  int32_t CompareAs(TgsVariantType self_type, const TgsVariant* other, int32_t& matched,
                    int32_t prefix_result, const TCollationTable* table) const;
  double ReadDouble() const;
  int32_t ReadInt32() const;

  std::unique_ptr<uint8_t[]> data_;
  int32_t capacity_ = 0;
  int32_t size_ = 0;
  TgsVariantType type_ = TgsVariantType::None;
};

// Inline: index searches compare a key with many entries of a page.
[[gnu::always_inline]] inline int32_t TgsVariant::CompareBytes(const uint8_t* a, int32_t a_size, const uint8_t* b, int32_t b_size, bool text,
                                        int32_t& matched, int32_t prefix_result, const TCollationTable* table) {
  matched = 0;
  const int32_t common = std::min(a_size, b_size);
  if (text && table) {
    for (int32_t i = 0; i < common; ++i) {
      const uint8_t x = (*table)[a[i]];
      const uint8_t y = (*table)[b[i]];
      if (x != y) {
        matched = i + 1;
        return x < y ? -1 : 1;
      }
    }
  } else {
    // Bytes as they are: eight at a time to the first that differs (keys in a search share
    // long beginnings with their neighbours); the last word overlaps bytes already equal.
    int32_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
      if (common >= 8) {
        for (;;) {
          uint64_t x = 0, y = 0;
          std::memcpy(&x, a + i, 8);
          std::memcpy(&y, b + i, 8);
          if (x != y) {
            const int32_t at = i + std::countr_zero(x ^ y) / 8;
            matched = at + 1;
            return a[at] < b[at] ? -1 : 1;
          }
          if (i + 8 >= common) break;
          i = std::min(i + 8, common - 8);
        }
        i = common;
      }
    }
    while (i < common && a[i] == b[i]) ++i;
    if (i < common) {
      matched = i + 1;
      return a[i] < b[i] ? -1 : 1;
    }
  }
  matched = common + 1;
  const int32_t result = (a_size > b_size) - (a_size < b_size);
  if (text && result < 0 && matched > a_size) return (prefix_result > 0) - (prefix_result < 0);
  return result;
}

}  // namespace engine
