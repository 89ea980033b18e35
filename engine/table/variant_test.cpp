/*
 * Drives the typed value through its public methods and checks results, type tags, buffer
 * addresses and capacities. Small builders make one value of each type through the setters, and
 * the tests then compare, convert, append to or copy those values. The compare tests also check
 * the matched count, which callers receive beside the sign. Several tests run one value through a
 * series of calls, so their steps depend on the order in which they stand. The fixture resets the
 * runtime's format settings around each test, because conversions to and from text depend on them.
 */
#include "engine/table/variant.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/files/engine_exceptions.h"
#include "platform/rtl/cp1251_literal.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"

namespace {

using engine::TgsVariant;
using engine::TgsVariantType;

TgsVariant Text(std::string_view s) {
  TgsVariant v;
  v.SetString(s);
  return v;
}

TgsVariant Float(double x) {
  TgsVariant v;
  v.SetFloat(x);
  return v;
}

TgsVariant Date(int32_t day) {
  TgsVariant v;
  v.SetDate(day);
  return v;
}

TgsVariant Bool(bool b) {
  TgsVariant v;
  v.SetBoolean(b);
  return v;
}

TgsVariant Binary(const void* bytes, int32_t n) {
  TgsVariant v;
  v.SetBinary(bytes, n);
  return v;
}

class Variant : public ::testing::Test {
 protected:
  // The settings are shared by the whole process and one test below replaces the short date
  // format, so they are reset both before and after.
  void SetUp() override { rtl::ResetSettings(); }
  void TearDown() override { rtl::ResetSettings(); }
};

TEST_F(Variant, TextCompareFollowsThePrefixRule) {
  struct Case {
    const char* self;
    const char* other;
    int32_t prefix;
    int32_t result, matched;
  };
  // For "AB" against "ABC" with 57, both common bytes agree, matched becomes 3, which exceeds the
  // size 2, and the sign of 57 gives 1. A longer left side ignores the prefix result. An empty
  // side is settled before any byte is compared, so matched stays 0.
  const Case cases[] = {
      {"AB", "ABC", -1, -1, 3},  {"AB", "ABC", 0, 0, 3},   {"AB", "ABC", 1, 1, 3},
      {"AB", "ABC", 57, 1, 3},   {"AB", "ABC", -9, -1, 3},  // the prefix result is reduced to its sign
      {"ABC", "AB", -1, 1, 3},   {"ABC", "ABD", 0, -1, 3},  {"ABD", "ABC", 0, 1, 3},
      {"ABC", "ABC", -1, 0, 4},  {"B", "ABC", -1, 1, 1},    {"", "ABC", 1, -1, 0},
      {"ABC", "", -1, 1, 0},     {"\xE0", "a", 0, 1, 1},    // bytes compare unsigned
  };
  for (const Case& c : cases) {
    // Starting from a value no compare can produce shows that matched is written in every row,
    // also where no bytes are compared.
    int32_t matched = -5;
    const TgsVariant self = Text(c.self);
    const TgsVariant other = Text(c.other);
    EXPECT_EQ(self.Compare(&other, matched, c.prefix, nullptr), c.result) << c.self << " " << c.other;
    EXPECT_EQ(matched, c.matched) << c.self << " " << c.other;
  }
}

// Long keys compare eight bytes at a time, the last word overlapping the one before: a
// difference at every position of keys of every length around the words' edges, against a
// longer key, in both directions and with bytes above 127, gives its sign and its position.
TEST_F(Variant, LongTextsCompareAtTheirFirstDifferentByte) {
  const std::string full = "Amortizator zadnij gazovyj 2108 VAZ";
  // Length 7 stays in the byte loop, 8 is exactly one word, and 9 needs a second word starting at
  // 1. Length 17 reads words at 0, 8 and 9.
  for (const std::size_t length : {std::size_t{7}, std::size_t{8}, std::size_t{9}, std::size_t{15}, std::size_t{16},
                                   std::size_t{17}, std::size_t{23}, std::size_t{31}}) {
    const std::string base = full.substr(0, length);
    for (std::size_t at = 0; at < base.size(); ++at) {
      for (const char changed : {'\x01', '\xE0'}) {
        // Three extra bytes make the other key longer, so a missed difference would fall through
        // to the length rule and report the wrong position.
        std::string other = full.substr(0, length + 3);
        other[at] = changed;
        const TgsVariant a = Text(base), b = Text(other);
        // The casts matter where char is signed: 0xE0 would be negative there and sort before the
        // letters. Neither replacement byte occurs in the text, so each one is a real difference.
        const int32_t want = static_cast<uint8_t>(base[at]) < static_cast<uint8_t>(changed) ? -1 : 1;
        int32_t matched = 0;
        EXPECT_EQ(a.Compare(&b, matched, -1, nullptr), want) << length << " " << at;
        EXPECT_EQ(matched, static_cast<int32_t>(at) + 1) << length << " " << at;
        EXPECT_EQ(b.Compare(&a, matched, -1, nullptr), -want) << length << " " << at;
        EXPECT_EQ(matched, static_cast<int32_t>(at) + 1) << length << " " << at;
      }
      // The first `at` bytes of the key against the whole key: with prefix result 0 a true
      // beginning compares equal, except at length 0, where the empty side comes first and nothing
      // is matched.
      const TgsVariant whole = Text(base), prefix = Text(base.substr(0, at));
      int32_t matched = 0;
      EXPECT_EQ(prefix.Compare(&whole, matched, 0, nullptr), at == 0 ? -1 : 0) << length << " " << at;
      EXPECT_EQ(matched, at == 0 ? 0 : static_cast<int32_t>(at) + 1) << length << " " << at;
    }
  }
}

TEST_F(Variant, CollationTableMapsBothSidesOfATextCompare) {
  engine::TCollationTable fold{};
  for (int b = 0; b < 256; ++b) fold[std::size_t(b)] = uint8_t(b >= 'a' && b <= 'z' ? b - 32 : b);
  const TgsVariant lower = Text("abc");
  const TgsVariant upper = Text("ABD");
  int32_t matched = 0;
  // Without a table "a" (97) is above "A" (65) and decides at once. With the folding table the
  // first two letters agree and "C" against "D" decides at the third, so matched is 3.
  EXPECT_EQ(lower.Compare(&upper, matched, 0, nullptr), 1);
  EXPECT_EQ(lower.Compare(&upper, matched, 0, &fold), -1);
  EXPECT_EQ(matched, 3);
  // Binary values never go through the table.
  const TgsVariant a = Binary("abc", 3);
  const TgsVariant b = Binary("ABD", 3);
  EXPECT_EQ(a.Compare(&b, matched, 0, &fold), 1);
  // ... and have no prefix rule.
  const TgsVariant shorter = Binary("AB", 2);
  // As texts these would give 1, the prefix result; as binary values the shorter one sorts first.
  // Both common bytes were equal, so matched is 2 + 1.
  EXPECT_EQ(shorter.Compare(&b, matched, 1, nullptr), -1);
  EXPECT_EQ(matched, 3);
}

TEST_F(Variant, CompareMixesTypesOnlyThroughBinary) {
  int32_t matched = 0;
  const double two = 2.0;
  const TgsVariant bin_two = Binary(&two, 8);
  const TgsVariant three = Float(3.0);
  // The binary side is read as the type of the other one, here as the double 2.0 against 3.0, and
  // the next line does the same with the sides exchanged.
  EXPECT_EQ(bin_two.Compare(&three, matched, 0, nullptr), -1);
  EXPECT_EQ(three.Compare(&bin_two, matched, 0, nullptr), 1);
  // The first four bytes of the double 2.0 are zero in little-endian order, so the binary side
  // reads as day 0 and 10 is greater.
  EXPECT_EQ(Date(10).Compare(&bin_two, matched, 0, nullptr), 1);  // a 4-byte day read from the binary side
  EXPECT_EQ(Float(-1.0).Compare(&three, matched, 0, nullptr), -1);
  // The temporary unique_ptr lives until the end of the full expression, so the raw pointer stays
  // valid during the call.
  EXPECT_EQ(Date(2444240).Compare(std::make_unique<TgsVariant>(Date(2444241)).get(), matched, 0, nullptr), -1);
  EXPECT_EQ(Bool(true).Compare(std::make_unique<TgsVariant>(Bool(false)).get(), matched, 0, nullptr), 1);
  EXPECT_EQ(Bool(false).Compare(std::make_unique<TgsVariant>(Bool(true)).get(), matched, 0, nullptr), -1);
  EXPECT_EQ(Bool(true).Compare(std::make_unique<TgsVariant>(Bool(true)).get(), matched, 0, nullptr), 0);

  const TgsVariant text = Text("5");
  try {
    text.Compare(&three, matched, 0, nullptr);
    FAIL();
  } catch (const engine::EDavevadError& e) {
    EXPECT_EQ(e.Message(), "Variant types mismatch for compare");
  }
  EXPECT_THROW(Bool(true).Compare(&three, matched, 0, nullptr), engine::EDavevadError);
  EXPECT_EQ(text.AsString(), "5");  // left unchanged

  // Two empty values of any types are equal without a type check; one empty side comes first.
  TgsVariant empty_text;
  empty_text.SetString("");
  TgsVariant empty_float = Float(1.0);
  // Size 0 keeps the type, which makes this an empty double and not a value of type None; the
  // mismatch with the text must still not raise.
  empty_float.SetSize(0);
  EXPECT_EQ(empty_text.Compare(&empty_float, matched, 1, nullptr), 0);
  EXPECT_EQ(empty_text.Compare(std::make_unique<TgsVariant>(Text("A")).get(), matched, 1, nullptr), -1);
  EXPECT_EQ(matched, 0);
  EXPECT_EQ(text.Compare(&empty_text, matched, 0, nullptr), 1);
  EXPECT_EQ(text.Compare(nullptr, matched, 0, nullptr), 1);
}

TEST_F(Variant, SelfOfTypeNoneComesFirstUnlessOtherIsEmpty) {
  const TgsVariant none;
  int32_t matched = 9;
  EXPECT_EQ(none.Compare(std::make_unique<TgsVariant>(Float(1)).get(), matched, 1, nullptr), -1);
  EXPECT_EQ(matched, 0);
  // The other value has a type but no bytes, and for a left side of type None only the size
  // counts.
  EXPECT_EQ(none.Compare(std::make_unique<TgsVariant>(Text("")).get(), matched, 1, nullptr), 0);
  EXPECT_EQ(none.Compare(nullptr, matched, 1, nullptr), 0);
}

TEST_F(Variant, CompareRawTakesADoubleAsBinary) {
  int32_t matched = 0;
  // As binary, a double meets a text as text: its bytes are compared.
  const TgsVariant one = Float(1.0);  // 00 .. 00 F0 3F
  const TgsVariant text = Text(std::string("\x01", 1));
  EXPECT_THROW(one.Compare(&text, matched, 0, nullptr), engine::EDavevadError);
  // The left side becomes binary and takes on the text type of the other, so its first byte 00
  // meets 01 and decides.
  EXPECT_EQ(one.CompareRaw(&text, matched, 0, nullptr), -1);
  EXPECT_EQ(matched, 1);
  // Against a double it still compares as doubles.
  EXPECT_EQ(Float(-2.0).CompareRaw(std::make_unique<TgsVariant>(Float(1.0)).get(), matched, 0, nullptr), -1);
}

TEST_F(Variant, Conversions) {
  struct Case {
    TgsVariant value;
    bool boolean;
    double number;
    std::string text;
  };
  // The lowest byte of 3.5 is zero, so the same eight bytes read as binary give false as a boolean
  // but 3.5 as a number.
  const double pi = 3.5;
  const Case cases[] = {
      {Text("Yes"), true, 0, "Yes"},       {Text("j"), true, 0, "j"},
      {Text("J"), true, 0, "J"},           {Text("No"), false, 0, "No"},
      {Text("x"), false, 0, "x"},          {Text("12,5"), false, 12.5, "12,5"},
      {Float(0.7), false, 0.7, "0,7"},     {Float(-1.5), true, -1.5, "-1,5"},
      {Date(2444240), false, 2444240, "01.01.1980"},
      {Bool(true), true, 1.0, "T"},        {Bool(false), false, 0.0, "F"},
      {Binary(&pi, 8), false, 3.5, std::string(reinterpret_cast<const char*>(&pi), 8)},
      {Binary("\0\1", 2), false, 0.0, std::string("\0\1", 2)},  // too short to be a double
      {TgsVariant(), false, 0.0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.AsBoolean(), c.boolean) << c.text;
    // Texts listed with number 0 are skipped: "Yes" is no number and AsFloat would raise, so the 0
    // in those rows is no expectation.
    if (c.value.Type() != TgsVariantType::Text || c.number != 0) {
      EXPECT_DOUBLE_EQ(c.value.AsFloat(), c.number) << c.text;
    }
    EXPECT_EQ(c.value.AsString(), c.text);
  }
  EXPECT_THROW(Text("12abc").AsFloat(), rtl::EConvertError);
  EXPECT_EQ(Text("").AsFloat(), 0.0);
  EXPECT_EQ(Text("19800101").AsDate(), 2444240);
  EXPECT_EQ(Text("01.01.1980").AsDate(), 2444240);
  EXPECT_THROW(Text("someday").AsDate(), rtl::EConvertError);
  // The fraction is cut, not rounded. The next two lines reach 0 by different ways: -3 is no valid
  // day, and 0.5 is already 0 after the cut.
  EXPECT_EQ(Float(2444240.9).AsDate(), 2444240);
  EXPECT_EQ(Float(-3).AsDate(), 0);
  EXPECT_EQ(Float(0.5).AsDate(), 0);
  EXPECT_EQ(Bool(true).AsDate(), 0);
  const int32_t day = 2451545;
  EXPECT_EQ(Binary(&day, 4).AsDate(), day);
  // Three bytes are too few for a day, so the result is 0 and no partial number is built.
  EXPECT_EQ(Binary(&day, 3).AsDate(), 0);
  // Day 0 still occupies four bytes, so the value is not empty, and its text is ten blanks instead
  // of "".
  EXPECT_EQ(Date(0).AsString(), "          ");
}

TEST_F(Variant, AsPCharWritesAZeroTerminatedText) {
  char buffer[8];
  Text("abc").AsPChar(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "abc");
  Bool(true).AsPChar(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "T");
  std::memset(buffer, 'x', sizeof buffer);
  // Eight characters need nine bytes with the terminator. The buffer was filled with "x"
  // beforehand to show that the raise comes before any write.
  EXPECT_THROW(Text("12345678").AsPChar(buffer, sizeof buffer), rtl::ERangeError);
  EXPECT_EQ(buffer[0], 'x');
  // Other forms are cut at 255 characters.
  std::string format;
  // Each "dd." yields three characters, so the date text has 300. The target holds 400, which
  // leaves the cut at 255 as the only limit that can act.
  for (int i = 0; i < 100; ++i) format += "dd.";
  rtl::Settings().ShortDateFormat = format;
  char big[400];
  Date(2444240).AsPChar(big, sizeof big);
  EXPECT_EQ(std::strlen(big), 255u);
}

TEST_F(Variant, BufferIsReusedAndGrowsToExactlyTheNewSize) {
  TgsVariant v(4);
  EXPECT_EQ(v.Capacity(), 4);
  EXPECT_EQ(v.Type(), TgsVariantType::None);
  // The address is kept to prove reuse: an unchanged pointer means no new buffer was made.
  const uint8_t* buffer = v.Data();
  v.SetString("abcd");
  EXPECT_EQ(v.Data(), buffer);
  v.SetString("xy");
  EXPECT_EQ(v.Data(), buffer);
  EXPECT_EQ(v.Size(), 2);
  v.SetString("abcdefg");
  EXPECT_EQ(v.Capacity(), 7);
  EXPECT_EQ(v.AsString(), "abcdefg");
  v.SetPaddedLength(10);
  EXPECT_EQ(v.Type(), TgsVariantType::Text);
  EXPECT_EQ(v.Capacity(), 10);
  EXPECT_EQ(v.AsString(), "abcdefg   ");
  // A length below the current size changes nothing; padding does not cut.
  v.SetPaddedLength(3);
  EXPECT_EQ(v.Size(), 10);
  v.TrimRight();
  EXPECT_EQ(v.AsString(), "abcdefg");
  // The trim left capacity 10 behind, so this grows the buffer. Only the seven characters are
  // checked, because what follows them is old padding and zero bytes.
  v.SetSize(20);
  EXPECT_EQ(v.View().substr(0, 7), "abcdefg");
  // The raise comes before any change, and the copies below rely on size and capacity still being
  // 20.
  EXPECT_THROW(v.SetSize(-1), rtl::ERangeError);

  TgsVariant copy;
  EXPECT_TRUE(copy.Assign(&v));
  EXPECT_EQ(copy.Capacity(), 20);
  EXPECT_EQ(copy.Size(), 20);
  EXPECT_TRUE(copy.Assign(&copy));  // onto itself: kept
  EXPECT_EQ(copy.Size(), 20);
  EXPECT_EQ(copy.View().substr(0, 7), "abcdefg");
  EXPECT_FALSE(copy.Assign(nullptr));
  EXPECT_EQ(copy.Capacity(), 0);
  EXPECT_EQ(copy.Type(), TgsVariantType::None);
  v.Clear();
  // A null pointer shows that Clear gives the buffer up, where an empty CopyValue would keep it.
  EXPECT_EQ(v.Data(), nullptr);
  EXPECT_EQ(v.Size(), 0);
}

TEST_F(Variant, AppendBinaryMakesTextBinary) {
  TgsVariant v = Text("AB");
  const int32_t record = 0x01020304;
  v.AppendBinary(&record, 4);
  EXPECT_EQ(v.Type(), TgsVariantType::Binary);
  EXPECT_EQ(v.Size(), 6);
  // The integer is appended as it lies in memory, so on a little-endian machine its lowest byte 04
  // comes first.
  EXPECT_EQ(v.View(), std::string("AB\x04\x03\x02\x01", 6));
  // Null bytes and a zero count are each ignored, even when the other argument looks valid.
  v.AppendBinary(nullptr, 4);
  v.AppendBinary(&record, 0);
  EXPECT_EQ(v.Size(), 6);
  TgsVariant number = Float(1.0);
  try {
    number.AppendBinary(&record, 4);
    FAIL();
  } catch (const engine::EDavevadError& e) {
    EXPECT_EQ(e.Message(), "Variant type is not valid for append");
  }
  EXPECT_EQ(number.Size(), 8);
  EXPECT_EQ(number.AsFloat(), 1.0);
  TgsVariant none;
  EXPECT_THROW(none.AppendBinary(&record, 4), engine::EDavevadError);
  // The value's own bytes, appended while its buffer grows.
  TgsVariant twice = Text("abc");
  // Three bytes of capacity must become six while the source points into the old buffer, so that
  // buffer has to live until both copies are done.
  twice.AppendBinary(twice.Data(), twice.Size());
  EXPECT_EQ(twice.View(), "abcabc");
  EXPECT_EQ(twice.Capacity(), 6);
}

TEST_F(Variant, TranslateTextUpperCasesByCodePage1251WithoutATable) {
  TgsVariant v = Text(W("abcёя"));
  v.TranslateText(nullptr);
  EXPECT_EQ(v.AsString(), W("ABCЁЯ"));
  engine::TCollationTable shift{};
  // Adding 1 makes each mapped byte visible: "A" becomes "B", 0xA8 becomes 0xA9 and 0xDF becomes
  // 0xE0; 255 wraps to 0.
  for (int b = 0; b < 256; ++b) shift[std::size_t(b)] = uint8_t(b + 1);
  v.TranslateText(&shift);
  EXPECT_EQ(v.AsString(), "BCD\xA9\xE0");
  TgsVariant binary = Binary("ab", 2);
  binary.TranslateText(nullptr);
  EXPECT_EQ(binary.AsString(), "ab");
}

}  // namespace

TEST_F(Variant, CopyValueKeepsABufferThatIsLargeEnough) {
  TgsVariant target(16);
  const uint8_t* buffer = target.Data();
  // Each source fits into 16 bytes. Negative zero is told from zero only by its bytes, the binary
  // value starts with a zero byte, and the empty text checks that the type still follows when
  // nothing is copied.
  const TgsVariant sources[] = {Text("abc"), Float(-0.0), Date(2451545), Bool(true), Binary("\0\xff", 2), Text("")};
  for (const TgsVariant& source : sources) {
    target.CopyValue(&source);
    EXPECT_EQ(target.Data(), buffer);
    EXPECT_EQ(target.Type(), source.Type());
    EXPECT_EQ(target.View(), source.View());
  }
  // Forty bytes exceed the capacity of 16, so here the buffer has to grow.
  const TgsVariant longer = Text(std::string(40, 'x'));
  target.CopyValue(&longer);
  EXPECT_EQ(target.View(), longer.View());
  EXPECT_GE(target.Capacity(), 40);
  target.CopyValue(nullptr);
  EXPECT_TRUE(target.IsEmpty());
  EXPECT_EQ(target.Type(), TgsVariantType::None);
}
