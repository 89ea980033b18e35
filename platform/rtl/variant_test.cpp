#include "platform/rtl/variant.h"

#include <gtest/gtest.h>

#include "platform/rtl/cp1251_literal.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"

namespace {

using rtl::Currency;
using rtl::Variant;
using rtl::VarType;

TEST(Variant, EmptyAndNullAreKeptApart) {
  const Variant empty;
  const Variant null = Variant::Null();
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_FALSE(empty.IsNull());
  EXPECT_TRUE(null.IsNull());
  EXPECT_FALSE(null.IsEmpty());
  // Empty converts quietly; Null refuses every conversion but VarToStr.
  EXPECT_EQ(empty.AsInteger(), 0);
  EXPECT_EQ(empty.AsString(), "");
  EXPECT_FALSE(empty.AsBoolean());
  EXPECT_EQ(rtl::VarToStr(null), "");
  EXPECT_EQ(rtl::VarToStr(empty), "");
  EXPECT_THROW(null.AsInteger(), rtl::EVariantTypeCast);
  EXPECT_THROW(null.AsString(), rtl::EVariantTypeCast);
  EXPECT_THROW(null.AsDouble(), rtl::EVariantTypeCast);
}

TEST(Variant, EqualityFollowsTheClassLibrary) {
  const Variant null = Variant::Null();
  EXPECT_TRUE(null == Variant::Null());
  EXPECT_FALSE(null == Variant(0));
  EXPECT_FALSE(Variant("") == null);
  // Comparing the never-assigned value with Null is an invalid operation.
  EXPECT_THROW((void)(Variant() == null), rtl::EVariantInvalidOp);
  EXPECT_THROW((void)(null == Variant()), rtl::EVariantInvalidOp);
  EXPECT_TRUE(Variant() == Variant(0));
  EXPECT_TRUE(Variant() == Variant(""));
  EXPECT_TRUE(Variant(5) == Variant(int64_t{5}));
  EXPECT_TRUE(Variant(5) == Variant(5.0));
  EXPECT_TRUE(Variant("12") == Variant(12));
  EXPECT_FALSE(Variant("abc") == Variant("ABC"));
  EXPECT_TRUE(Variant(true) == Variant(-1));
  EXPECT_THROW((void)(Variant("x") == Variant(1)), rtl::EVariantTypeCast);
  EXPECT_THROW((void)(rtl::VarArrayOf({1}) == Variant(1)), rtl::EVariantInvalidOp);
}

TEST(Variant, ArraysHaveBoundsAndCheckTheirIndex) {
  Variant a = rtl::VarArrayOf({Variant(1), Variant("two"), Variant::Null()});
  ASSERT_TRUE(a.IsArray());
  EXPECT_EQ(a.LowBound(), 0);
  EXPECT_EQ(a.HighBound(), 2);
  EXPECT_EQ(a.Count(), 3);
  EXPECT_EQ(a[1].AsString(), "two");
  EXPECT_TRUE(a[2].IsNull());
  EXPECT_THROW((void)a[3], rtl::EVariantBadIndex);
  EXPECT_THROW((void)a[-1], rtl::EVariantBadIndex);
  a[0] = Variant(7);
  EXPECT_EQ(a[0].AsInteger(), 7);

  Variant b = Variant::Array(1, 2);
  EXPECT_EQ(b.Count(), 2);
  EXPECT_TRUE(b[1].IsEmpty());
  EXPECT_THROW((void)b[0], rtl::EVariantBadIndex);
  EXPECT_EQ(rtl::VarArrayOf({}).Count(), 0);

  const Variant scalar(1);
  EXPECT_THROW((void)scalar[0], rtl::EVariantInvalidOp);
  EXPECT_THROW(scalar.HighBound(), rtl::EVariantInvalidOp);
  EXPECT_THROW(a.AsInteger(), rtl::EVariantTypeCast);
  EXPECT_THROW(rtl::VarToStr(a), rtl::EVariantTypeCast);
}

TEST(Variant, ConvertsBetweenSimpleTypes) {
  EXPECT_EQ(Variant(42).AsString(), "42");
  EXPECT_EQ(Variant(int64_t{-9000000000}).AsString(), "-9000000000");
  EXPECT_EQ(Variant::Smallint(-3).Type(), VarType::Smallint);
  EXPECT_EQ(Variant::Smallint(-3).AsInteger(), -3);
  EXPECT_EQ(Variant(true).AsString(), "True");
  EXPECT_EQ(Variant(false).AsString(), "False");
  EXPECT_EQ(Variant(true).AsInteger(), -1);
  EXPECT_TRUE(Variant("true").AsBoolean());
  EXPECT_FALSE(Variant("FALSE").AsBoolean());
  EXPECT_TRUE(Variant("2").AsBoolean());
  EXPECT_THROW(Variant("yes").AsBoolean(), rtl::EVariantTypeCast);
  EXPECT_EQ(Variant(" 17").AsInteger(), 17);
  EXPECT_THROW(Variant("17x").AsInteger(), rtl::EVariantTypeCast);
  // Doubles round to integers halves to even.
  EXPECT_EQ(Variant(2.5).AsInteger(), 2);
  EXPECT_EQ(Variant(3.5).AsInteger(), 4);
  EXPECT_THROW(Variant(3e9).AsInteger(), rtl::ERangeError);
  EXPECT_THROW(Variant(int64_t{1} << 40).AsInteger(), rtl::ERangeError);
  EXPECT_THROW(Variant(1e300).AsInt64(), rtl::ERangeError);
}

TEST(Variant, CurrencyKeepsTenThousandths) {
  EXPECT_EQ(Currency::FromDouble(1234.5).raw, 12345000);
  EXPECT_EQ(Currency::FromDouble(0.03125).raw, 312);  // exact halves go to the even neighbour
  EXPECT_EQ(Currency::FromDouble(0.09375).raw, 938);
  EXPECT_EQ(Currency::FromDouble(-1.25).raw, -12500);
  EXPECT_THROW(Currency::FromDouble(1e30), rtl::ERangeError);
  const Variant c(Currency::FromRaw(12345000));
  EXPECT_EQ(c.Type(), VarType::Currency);
  EXPECT_DOUBLE_EQ(c.AsDouble(), 1234.5);
  EXPECT_EQ(c.AsInteger(), 1234);
  EXPECT_EQ(Variant(1234.5).AsCurrency(), Currency::FromRaw(12345000));
  EXPECT_TRUE(c == Variant(1234.5));
}

// Numbers and dates become text, and text numbers, in the format settings.
TEST(Variant, TextFollowsTheFormatSettings) {
  rtl::ResetSettings();
  EXPECT_EQ(Variant(1.5).AsString(), "1,5");
  EXPECT_EQ(rtl::VarToStr(Variant(Currency::FromRaw(12345000))), "1234,5");
  EXPECT_EQ(Variant::Date(rtl::EncodeDate(2001, 2, 8)).AsString(), "08.02.2001");
  EXPECT_DOUBLE_EQ(Variant("2,25").AsDouble(), 2.25);
  EXPECT_THROW(Variant("2.25").AsDouble(), rtl::EVariantTypeCast);
  EXPECT_DOUBLE_EQ(Variant("08.02.2001").AsDateTime(), rtl::EncodeDate(2001, 2, 8));
  rtl::Settings().DecimalSeparator = '.';
  EXPECT_EQ(Variant(1.5).AsString(), "1.5");
  EXPECT_DOUBLE_EQ(Variant("2.25").AsDouble(), 2.25);
  rtl::ResetSettings();
}

}  // namespace
