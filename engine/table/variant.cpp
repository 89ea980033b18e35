/*
 * Keeps one typed value in a byte buffer it owns, converts it to other types, orders it against
 * another value and edits it in place. The typed setters funnel into Set, which sizes the buffer
 * and then writes bytes and tag; the getters branch on the tag and read the raw bytes back.
 * Compare and CompareRaw differ only in the tag they hand to CompareAs. Size, capacity and tag are
 * separate state, so a value can be empty and still have a type and a buffer.
 */
#include "engine/table/variant.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "engine/files/constants.h"
#include "engine/files/engine_exceptions.h"
#include "engine/files/messages.h"
#include "engine/files/ror_ivuv.h"
#include "engine/table/dbf_date.h"
#include "platform/rtl/checked_math.h"
#include "platform/rtl/number_text.h"

namespace engine {

namespace {

[[noreturn]] void RaiseMessage(int32_t id) { throw EDavevadError(std::string(LoadMessage(id))); }

int32_t SignOf(int64_t v) { return (v > 0) - (v < 0); }

bool IsTrueLetter(uint8_t c) { return TrueLetters.find(static_cast<char>(c)) != std::string_view::npos; }

}  // namespace

TgsVariant::TgsVariant(uint16_t capacity) : capacity_(capacity) {
  if (capacity > 0) data_ = std::make_unique<uint8_t[]>(capacity);
}

// Delegating first gives every member its empty state, which Assign then clears and fills.
TgsVariant::TgsVariant(const TgsVariant& other) : TgsVariant(0) { Assign(&other); }

TgsVariant& TgsVariant::operator=(const TgsVariant& other) {
  if (this != &other) Assign(&other);
  return *this;
}

bool TgsVariant::Assign(const TgsVariant* source) {
  if (source == this) return true;  // clearing first would lose the value
  Clear();
  if (source == nullptr) return false;
  if (source->capacity_ > 0) {
    data_ = std::make_unique<uint8_t[]>(static_cast<std::size_t>(source->capacity_));
    // The whole capacity is copied, not just the size, so bytes beyond the current size come along
    // too.
    std::memcpy(data_.get(), source->data_.get(), static_cast<std::size_t>(source->capacity_));
  }
  capacity_ = source->capacity_;
  size_ = source->size_;
  type_ = source->type_;
  return true;
}

void TgsVariant::CopyValue(const TgsVariant* source) {
  if (source == this) return;
  if (source == nullptr || source->IsEmpty()) {
    // Only the size drops to 0; the buffer stays for the next value. An empty source still passes
    // on its type, so an empty text remains a text.
    size_ = 0;
    type_ = source == nullptr ? TgsVariantType::None : source->type_;
    return;
  }
  Set(source->data_.get(), source->size_, source->type_);
}

void TgsVariant::Clear() {
  data_.reset();
  capacity_ = 0;
  size_ = 0;
  type_ = TgsVariantType::None;
}

void TgsVariant::SetSize(int32_t n) {
  if (n < 0) rtl::RaiseRangeError();
  if (n > capacity_) {
    auto grown = std::make_unique<uint8_t[]>(static_cast<std::size_t>(n));
    // Copying up to the old capacity keeps bytes that an earlier shrink left beyond the size. The
    // rest of the new buffer is zero, since make_unique value-initialises arrays.
    if (capacity_ > 0) std::memcpy(grown.get(), data_.get(), static_cast<std::size_t>(capacity_));
    data_ = std::move(grown);
    capacity_ = n;
  }
  size_ = n;
}

// The source may lie inside this value's own buffer: such a range is no longer than the capacity,
// so SetSize does not reallocate, and memmove copes with the overlap. The type is written last, so
// a raise in SetSize leaves the old value whole.
void TgsVariant::Set(const void* bytes, int32_t count, TgsVariantType type) {
  SetSize(count);
  if (count > 0) std::memmove(data_.get(), bytes, static_cast<std::size_t>(count));
  type_ = type;
}

void TgsVariant::SetBoolean(bool value) {
  const uint8_t byte = value ? 1 : 0;
  Set(&byte, 1, TgsVariantType::Boolean);
}

void TgsVariant::SetBinary(const void* bytes, int32_t count) {
  // Null with count 0 is accepted and makes an empty binary value.
  if (bytes == nullptr && count != 0) rtl::RaiseRangeError();
  Set(bytes, count, TgsVariantType::Binary);
}

void TgsVariant::SetDate(int32_t julian_day) { Set(&julian_day, 4, TgsVariantType::Date); }

void TgsVariant::SetFloat(double value) { Set(&value, 8, TgsVariantType::Double); }

void TgsVariant::SetPChar(const char* text) {
  SetString(text == nullptr ? std::string_view() : std::string_view(text));
}

void TgsVariant::SetString(std::string_view text) {
  Set(text.data(), rtl::Narrow<int32_t>(text.size()), TgsVariantType::Text);
}

void TgsVariant::AppendBinary(const void* bytes, int32_t count) {
  if (bytes == nullptr || count == 0) return;
  // The type is checked by tag and not by content: an empty text can be appended to, a value of
  // type None cannot.
  if (type_ != TgsVariantType::Text && type_ != TgsVariantType::Binary) RaiseMessage(gsVariantNotForAppend);
  if (count < 0) rtl::RaiseRangeError();
  const int32_t old_size = size_;
  const int32_t new_size = rtl::CheckedAdd(size_, count);
  if (new_size > capacity_) {
    // Grown here, so that bytes taken from this value's own buffer are copied before it goes.
    auto grown = std::make_unique<uint8_t[]>(static_cast<std::size_t>(new_size));
    if (old_size > 0) std::memcpy(grown.get(), data_.get(), static_cast<std::size_t>(old_size));
    std::memcpy(grown.get() + old_size, bytes, static_cast<std::size_t>(count));
    data_ = std::move(grown);
    capacity_ = new_size;
  } else {
    // The source may be part of this same buffer, hence memmove.
    std::memmove(data_.get() + old_size, bytes, static_cast<std::size_t>(count));
  }
  size_ = new_size;
  type_ = TgsVariantType::Binary;
}

std::string_view TgsVariant::View() const {
  if (IsEmpty()) return {};
  return std::string_view(reinterpret_cast<const char*>(data_.get()), static_cast<std::size_t>(size_));
}

// A binary value shorter than the form read gives 0.
double TgsVariant::ReadDouble() const {
  double value = 0;
  // Bytes after the eighth are ignored. memcpy reads the value without aliasing the byte array as
  // a double.
  if (size_ >= 8) std::memcpy(&value, data_.get(), 8);
  return value;
}

int32_t TgsVariant::ReadInt32() const {
  int32_t value = 0;
  if (size_ >= 4) std::memcpy(&value, data_.get(), 4);
  return value;
}

bool TgsVariant::AsBoolean() const {
  if (IsEmpty()) return false;
  switch (type_) {
    // Only the first character decides, so a whole word counts by its initial letter.
    case TgsVariantType::Text: return IsTrueLetter(data_[0]);
    // The fraction is cut before the test: 0.7 gives false, -1.5 gives true.
    case TgsVariantType::Double: return std::trunc(ReadDouble()) != 0;
    case TgsVariantType::Boolean:
    case TgsVariantType::Binary: return data_[0] != 0;
    default: return false;
  }
}

int32_t TgsVariant::AsDate() const {
  if (IsEmpty()) return 0;
  switch (type_) {
    case TgsVariantType::Text: return DBFDate().TextToJulian(View());
    case TgsVariantType::Double: {
      const TgsDBFDate& date = DBFDate();
      // The day number goes to digits and back through the date parser instead of being returned
      // directly, so a number that stands for no date, such as -3, comes out as 0, while 2444240.9
      // gives 2444240.
      return date.TextToJulian(date.JulianToDigits(rtl::TruncToInt32(ReadDouble())));
    }
    case TgsVariantType::Date:
    case TgsVariantType::Binary: return ReadInt32();
    default: return 0;
  }
}

double TgsVariant::AsFloat() const {
  if (IsEmpty()) return 0.0;
  switch (type_) {
    case TgsVariantType::Text: return rtl::StrToFloat(View());
    case TgsVariantType::Double:
    case TgsVariantType::Binary: return ReadDouble();
    case TgsVariantType::Date: return ReadInt32();
    case TgsVariantType::Boolean: return data_[0] != 0 ? 1.0 : 0.0;
    default: return 0.0;
  }
}

std::string TgsVariant::AsString() const {
  if (IsEmpty()) return {};
  switch (type_) {
    case TgsVariantType::Text:
    case TgsVariantType::Binary: return std::string(View());
    case TgsVariantType::Double: return rtl::FloatToStr(ReadDouble());
    case TgsVariantType::Date: return DBFDate().JulianToText(ReadInt32());
    case TgsVariantType::Boolean: return std::string(1, data_[0] != 0 ? TrueLetters[0] : FalseLetters[0]);
    default: return {};
  }
}

// The text is built in full and its room checked before the first byte is written, which keeps the
// caller's buffer intact on a raise. The cut comes before that check, so a 300-character date text
// needs 256 bytes and not 301.
void TgsVariant::AsPChar(char* buffer, std::size_t capacity) const {
  std::string text = AsString();
  if (type_ != TgsVariantType::Text && type_ != TgsVariantType::Binary && text.size() > 255) text.resize(255);
  if (text.size() + 1 > capacity) rtl::RaiseRangeError();
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
}

int32_t TgsVariant::Compare(const TgsVariant* other, int32_t& matched, int32_t prefix_result,
                            const TCollationTable* table) const {
  return CompareAs(type_, other, matched, prefix_result, table);
}

int32_t TgsVariant::CompareRaw(const TgsVariant* other, int32_t& matched, int32_t prefix_result,
                               const TCollationTable* table) const {
  // Only this side's tag is changed. Against a double, CompareAs takes the type back from the
  // other side, so two doubles still compare as numbers; against a text, the eight raw bytes are
  // compared.
  const TgsVariantType self_type = type_ == TgsVariantType::Double ? TgsVariantType::Binary : type_;
  return CompareAs(self_type, other, matched, prefix_result, table);
}

// The order of the tests decides the result. Type None and a null `other` are settled first, then
// two empty values, all without a type check. The type check comes before the tests for one empty
// side, so an empty text against a non-empty double raises instead of giving -1.
int32_t TgsVariant::CompareAs(TgsVariantType self_type, const TgsVariant* other, int32_t& matched,
                              int32_t prefix_result, const TCollationTable* table) const {
  matched = 0;
  if (self_type == TgsVariantType::None) return other != nullptr && other->size_ >= 1 ? -1 : 0;
  if (other == nullptr) return 1;
  if (IsEmpty() && other->IsEmpty()) return 0;
  TgsVariantType type = self_type;
  if (self_type != other->type_) {
    // A binary side takes on the other side's type, whichever side it is: binary against text
    // follows the text rules, including the table and the prefix result.
    if (self_type == TgsVariantType::Binary) type = other->type_;
    else if (other->type_ != TgsVariantType::Binary) RaiseMessage(gsVariantMismatch);
  }
  if (IsEmpty()) return -1;
  if (other->IsEmpty()) return 1;
  switch (type) {
    case TgsVariantType::Text:
    case TgsVariantType::Binary:
      return CompareBytes(data_.get(), size_, other->data_.get(), other->size_, type == TgsVariantType::Text, matched,
                          prefix_result, table);
    case TgsVariantType::Double: {
      const double x = ReadDouble();
      const double y = other->ReadDouble();
      // A NaN on either side makes both tests false, which gives 0.
      return (x > y) - (x < y);
    }
    // Widening to 64 bits keeps the difference of two distant days from overflowing and flipping
    // its sign.
    case TgsVariantType::Date: return SignOf(int64_t{ReadInt32()} - other->ReadInt32());
    case TgsVariantType::Boolean:
      if (data_[0] == other->data_[0]) return 0;
      return data_[0] != 0 ? 1 : -1;
    default: return 0;
  }
}

void TgsVariant::TranslateText(const TCollationTable* table) {
  if (type_ != TgsVariantType::Text || IsEmpty()) return;
  if (table == nullptr) {
    SysUpperBuffer(reinterpret_cast<char*>(data_.get()), static_cast<std::size_t>(size_));
    return;
  }
  for (int32_t i = 0; i < size_; ++i) data_[static_cast<std::size_t>(i)] = (*table)[data_[static_cast<std::size_t>(i)]];
}

void TgsVariant::SetPaddedLength(int32_t n) {
  if (type_ != TgsVariantType::Text || n <= size_) return;
  // SetSize overwrites size_, so the old end is saved first: from 7 to 10, three blanks go in at
  // offset 7.
  const int32_t old_size = size_;
  SetSize(n);
  std::memset(data_.get() + old_size, ' ', static_cast<std::size_t>(n - old_size));
}

// Only the size shrinks; the buffer and its capacity stay, so padding the key again needs no
// allocation. For "AB" and 17 blanks the size goes 19, 11, 3 by words, and the byte loop then
// takes it to 2.
void TgsVariant::TrimRight() {
  if (type_ != TgsVariantType::Text || !data_) return;
  // Eight blanks at a time: index builds trim every record's key, mostly padding.
  constexpr uint64_t kBlanks = 0x2020202020202020;
  const uint8_t* data = data_.get();
  int32_t size = size_;
  uint64_t tail;
  while (size >= 8 && (std::memcpy(&tail, data + size - 8, 8), tail == kBlanks)) size -= 8;
  while (size > 0 && data[size - 1] == ' ') --size;
  size_ = size;
}

}  // namespace engine
