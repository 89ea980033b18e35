// The expression value and the result-type byte that travels beside it.
//
// Every node of an expression tree, every field variable and every function delivers its result
// as a `TgsExpValue` together with a result type (`kExpText`, `kExpNumber` ...). The result type
// decides how a value is treated; the value's own kind matters only inside the conversions and
// compares below. A value keeps its text buffer (up to kKeptTextCapacity) when it changes kind,
// so that a node evaluated once per record reuses its storage and evaluation allocates nothing
// once warmed up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

// Result types of nodes and handlers.
inline constexpr uint8_t kExpNone = 0;         // no expression, or a value no key can hold
inline constexpr uint8_t kExpMissing = 1;      // an argument not given, or nothing produced
inline constexpr uint8_t kExpAny = 2;          // only as the expected type of an argument
inline constexpr uint8_t kExpText = 3;
inline constexpr uint8_t kExpNumber = 4;       // a double
inline constexpr uint8_t kExpOtherNumber = 5;  // produced by no node; taken for a number
inline constexpr uint8_t kExpDate = 6;         // a Julian day number held as a number
inline constexpr uint8_t kExpDayNumber = 7;    // produced by no node; DESCEND and EMPTY take it for a day
inline constexpr uint8_t kExpBoolean = 8;
inline constexpr uint8_t kExpOtherField = 9;   // a table field of another kind, as text

// Codes 4 to 7 count as one type wherever two types must be the same.
constexpr bool IsNumberFamily(uint8_t type) { return type >= kExpNumber && type <= kExpDayNumber; }

// The blank date.
inline constexpr double kBlankDate = 1.0E100;

// The longest text an expression makes (concatenations, STRTRAN, SPACE, STR and the pads):
// a longer result is refused with 65259 before it is allocated.
inline constexpr int32_t kMaxTextResult = 1 << 20;
// Scratch texts above this capacity are given back after use, so that no tree keeps more than
// the texts of the evaluation under way.
inline constexpr std::size_t kKeptTextCapacity = 64 * 1024;
// The most text that the nodes of the evaluations under way may hold at once while they wait
// for other operands (two memos of the largest size the memo files read): beyond, 65259.
inline constexpr int64_t kMaxHeldText = 32 << 20;

// Gives back the storage of `text` when it is larger than kKeptTextCapacity.
inline void ReleaseLargeText(std::string& text) {
  if (text.capacity() > kKeptTextCapacity) std::string().swap(text);
}

class TgsExpValue {
 public:
  enum class Kind : uint8_t { Empty, Null, Text, Double, Integer, Boolean };

  TgsExpValue() = default;

  Kind GetKind() const { return kind_; }
  bool IsEmpty() const { return kind_ == Kind::Empty; }
  bool IsNull() const { return kind_ == Kind::Null; }
  bool IsText() const { return kind_ == Kind::Text; }

  void SetEmpty() { kind_ = Kind::Empty; }
  void SetNull() { kind_ = Kind::Null; }
  void SetText(std::string_view text) {
    kind_ = Kind::Text;
    text_.assign(text.data(), text.size());
  }
  // A value that stops being a text gives back a large text buffer (see kKeptTextCapacity).
  void SetDouble(double value) {
    kind_ = Kind::Double;
    double_ = value;
    ReleaseLarge();
  }
  void SetInteger(int32_t value) {
    kind_ = Kind::Integer;
    integer_ = value;
    ReleaseLarge();
  }
  void SetBoolean(bool value) {
    kind_ = Kind::Boolean;
    boolean_ = value;
    ReleaseLarge();
  }
  // Makes the value a text and gives its buffer to be filled in place (cleared).
  std::string& TextBuffer() {
    kind_ = Kind::Text;
    text_.clear();
    return text_;
  }
  // Makes the value a text of its own text form, in place, and gives its buffer to change.
  std::string& MakeText();
  // The text held; meaningful only when IsText().
  const std::string& RawText() const { return text_; }
  // Gives back a large text buffer; the value keeps its kind, a text becoming empty.
  void ReleaseLarge() { ReleaseLargeText(text_); }

  // Conversions. AsDouble of a text that is no number raises 65259 with "Number"; AsBoolean
  // of a text that is neither a number nor "True"/"False" 65259 with "Boolean".
  std::string AsText() const;
  // The text form written into `out` (replacing it), without a temporary.
  void TextInto(std::string& out) const;
  double AsDouble() const { return kind_ == Kind::Double ? double_ : ConvertToDouble(); }
  bool AsBoolean() const { return kind_ == Kind::Boolean ? boolean_ : ConvertToBoolean(); }
  // Nearest whole number, halves to the even one; wraps to 32 bits.
  int32_t AsInteger() const;

  // Three-way compare: numbers numerically, texts byte by byte with a prefix first, booleans
  // by equality (unequal booleans order false first); null equals only null and precedes
  // everything else, as does the empty value.
  static int Compare(const TgsExpValue& a, const TgsExpValue& b);

 private:
  double ConvertToDouble() const;
  bool ConvertToBoolean() const;

  Kind kind_ = Kind::Empty;
  bool boolean_ = false;
  int32_t integer_ = 0;
  double double_ = 0.0;
  std::string text_;  // kept across kinds so that its capacity is reused
};

// Whole number toward zero, wrapped to 32 bits; a NaN or a value beyond 64 bits raises 65259
// with "Number" instead of being undefined.
int32_t WholeInt32(double x);
// Nearest whole number, halves to the even one, wrapped to 32 bits; checked as above.
int32_t RoundedInt32(double x);

}  // namespace engine
