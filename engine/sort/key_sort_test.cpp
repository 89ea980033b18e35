/*
 * Checks the sorter against an oracle that works out each key's order form by itself, sorts the
 * items with `std::sort` and compares every key, type and record number delivered. The keys are
 * random with many ties, and pass through one load or many runs, ascending or descending, unique
 * or not. Smaller tests with keys written by hand cover what random keys would show poorly:
 * neighbouring doubles, the survivor among equal keys, a collation table, and the order in which
 * errors are raised. The last test writes a `TgsPageCollection` directly and reads it back.
 */
#include "engine/sort/key_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/files/engine_exceptions.h"
#include "engine/table/text_utils.h"

namespace engine {
namespace {

// One key as the oracle sees it: its order form, worked out here from the value's bytes.
struct Item {
  // Kept whole because numbers and days must come back in their own bytes, not in the order form.
  TgsVariant value;     // as added
  std::string form;     // the order form
  int32_t record = 0;
  TgsVariantType type = TgsVariantType::None;
};

// Reverses the bytes, so the input must be little-endian: day 1, held as 01 00 00 00, becomes 00
// 00 00 01. Day -1 becomes FF FF FF FF and so sorts after every other day.
std::string BigEndian(const uint8_t* bytes, int n) {
  std::string s;
  for (int i = n - 1; i >= 0; --i) s.push_back(static_cast<char>(bytes[i]));
  return s;
}

// Doubles: most significant byte first, the sign bit set for positives, all bits turned for
// negatives, so that the bytes rise with the number.
std::string DoubleForm(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, 8);
  // 1.0 is 3FF0000000000000 and becomes BFF0000000000000; -2.0 is C000000000000000 and becomes
  // 3FFFFFFFFFFFFFFF. -0.0 turns into 7FFFFFFFFFFFFFFF, one below the 8000000000000000 of +0.0.
  bits = (bits >> 63) != 0 ? ~bits : bits | (uint64_t{1} << 63);
  uint8_t bytes[8];
  std::memcpy(bytes, &bits, 8);
  return BigEndian(bytes, 8);
}

Item MakeItem(const TgsVariant& value, int32_t record) {
  Item item{value, {}, record, value.Type()};
  const std::string raw(value.View());
  switch (value.Type()) {
    // For a text of blanks alone the search gives `npos`, and `npos + 1` wraps to 0, so the form
    // is empty.
    case TgsVariantType::Text: item.form = raw.substr(0, raw.find_last_not_of(' ') + 1); break;
    case TgsVariantType::Double: {
      double x;
      std::memcpy(&x, value.Data(), 8);
      item.form = DoubleForm(x);
      break;
    }
    case TgsVariantType::Date: item.form = BigEndian(value.Data(), 4); break;
    default: item.form = raw; break;
  }
  return item;
}

// What the sorter must give back for the item: texts lose their trailing blanks.
std::string Expected(const Item& item) {
  if (item.type == TgsVariantType::Text) return item.form;
  return std::string(item.value.View());
}

// The oracle's order: the form (a proper prefix first, `std::string` order is bytewise
// unsigned through char_traits), then the record number; reversed when descending.
std::vector<const Item*> OracleOrder(const std::vector<Item>& items, bool unique, bool ascending) {
  // The pointers lead into `items`, which must neither grow nor go away while the result is in
  // use.
  std::vector<const Item*> order;
  for (const Item& item : items) order.push_back(&item);
  std::sort(order.begin(), order.end(), [](const Item* a, const Item* b) {
    const int c = a->form.compare(b->form);
    if (c != 0) return c < 0;
    // Compared unsigned, as the four record-number bytes of a sorted key are when read most
    // significant first.
    return static_cast<uint32_t>(a->record) < static_cast<uint32_t>(b->record);
  });
  // Reversing comes before the duplicates are dropped, so a descending unique sorter is expected
  // to keep the highest record number of a group, an ascending one the lowest.
  if (!ascending) std::reverse(order.begin(), order.end());
  if (unique) {
    std::vector<const Item*> kept;
    for (const Item* item : order)
      if (kept.empty() || kept.back()->form != item->form) kept.push_back(item);
    // Equal forms stand side by side after the sort, so comparing with the last key kept is
    // enough.
    order.swap(kept);
  }
  return order;
}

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

TgsVariant Day(int32_t day) {
  TgsVariant v;
  v.SetDate(day);
  return v;
}

TgsVariant Binary(std::string_view s) {
  TgsVariant v;
  v.SetBinary(s.data(), static_cast<int32_t>(s.size()));
  return v;
}

double FromBits(uint64_t bits) {
  double x;
  std::memcpy(&x, &bits, 8);
  return x;
}

// Number keys as texts: digits with leading zeros, few distinct values, most bytes shared by
// all (7 digits, inside the first sort word) or shared past it (12 digits).
std::vector<TgsVariant> NumberTexts(int count, std::mt19937& rng) {
  std::vector<TgsVariant> keys;
  std::uniform_int_distribution<int> any(0, 9999);
  char text[16];
  for (int i = 0; i < count; ++i) {
    // 42 gives "0000042", or "000000000042" for every fourth key. The long texts all begin with
    // eight zeros, so their first 8 bytes never tell them apart and the sort has to look further.
    // With 10,000 values at most, 300,000 keys hold many duplicates.
    std::snprintf(text, sizeof text, i % 4 == 3 ? "%012d" : "%07d", any(rng));
    keys.push_back(Text(text));
  }
  return keys;
}

// Keys of one type, with many equal keys and shared beginnings.
std::vector<TgsVariant> RandomKeys(TgsVariantType type, int count, std::mt19937& rng) {
  std::vector<TgsVariant> keys;
  // Both zeros, both infinities, subnormal numbers and close neighbours of -2.0, where a mistake
  // in a single byte of the form would change the order.
  const std::vector<double> doubles = {0.0, -0.0, -2.0, -2.5, 2.0, 2.5, -1e300, 1e300, 1e-310, -1e-310,
                                       FromBits(0xBFF0000000000000), FromBits(0xBFFFFFFFFFFFFFFF),
                                       FromBits(0xC0000000000000FF), FromBits(0xC0000000000FF000),
                                       FromBits(0x7FF0000000000000), FromBits(0xFFF0000000000000), -3.0, 3.0};
  std::uniform_int_distribution<int> any(0, 1 << 30);
  for (int i = 0; i < count; ++i) {
    switch (type) {
      case TgsVariantType::Text: {
        std::string s;
        const int n = any(rng) % 12;
        // Three of the eight characters are blanks, and \x01 sorts below a blank. That makes
        // trimming visible: "a " must come before "a\x01" since its form is "a", while the
        // untrimmed bytes would put it after. A text has at most 11 bytes here and 5 more blanks
        // below, well inside the key length of 32.
        for (int k = 0; k < n; ++k) s.push_back("ab  \x80\xff\x01 "[any(rng) % 8]);
        if (any(rng) % 5 == 0) s.append(any(rng) % 6, ' ');
        keys.push_back(Text(s));
        break;
      }
      case TgsVariantType::Double: {
        const int pick = any(rng) % 4;
        if (pick == 0) {
          keys.push_back(Float(doubles[static_cast<std::size_t>(any(rng)) % doubles.size()]));
        } else if (pick == 1) {
          // Quarters from -250 to 250, so that equal values and both signs are common.
          keys.push_back(Float((any(rng) % 2001 - 1000) / 4.0));
        } else {
          // Nearly arbitrary bit patterns, with the last term mixing the top two bits again. A NaN
          // may turn up; it still has a definite place, because both the form and the result are
          // compared as bytes.
          keys.push_back(Float(FromBits(uint64_t(any(rng)) << 34 ^ uint64_t(any(rng)) ^ (uint64_t(any(rng) & 3) << 62))));
        }
        break;
      }
      case TgsVariantType::Date: {
        // Zero, negative and extreme days have to be sorted and returned like others; the sorter
        // does not treat them as missing dates.
        const int32_t days[] = {0, 1, -1, 2451545, 2451546, INT32_MIN, INT32_MAX, 0x00FF0000};
        keys.push_back(Day(any(rng) % 3 == 0 ? days[any(rng) % 8] : 2440000 + any(rng) % 5000));
        break;
      }
      default: {
        std::string s;
        const int n = any(rng) % 10;
        // The literal is indexed, not read as a C string, so its leading zero byte is an ordinary
        // choice. Trailing blanks of binary keys must survive, unlike those of texts.
        for (int k = 0; k < n; ++k) s.push_back(static_cast<char>("\x00\x01\x7f\x80\xff "[any(rng) % 6]));
        keys.push_back(Binary(s));
        break;
      }
    }
  }
  return keys;
}

struct OracleCase {
  TgsVariantType type;
  bool unique;
  bool ascending;
  int32_t load_bytes;  // 0: the default load
  int count = 40000;   // a load of more than 65,536 keys is sorted on several threads
  bool numbers = false;  // texts of NumberTexts
};

class SorterOracle : public ::testing::TestWithParam<OracleCase> {};

TEST_P(SorterOracle, DeliversTheOraclesOrderBitForBit) {
  const OracleCase& c = GetParam();
  // The seed depends on the case alone, so a failing case gets the same keys when it is run again.
  std::mt19937 rng(static_cast<uint32_t>(c.type) * 31 + c.unique * 7 + c.ascending * 3 + c.load_bytes + c.count);
  const int count = c.count;
  const std::vector<TgsVariant> keys = c.numbers ? NumberTexts(count, rng) : RandomKeys(c.type, count, rng);
  std::vector<int32_t> records(count);
  for (int i = 0; i < count; ++i) records[static_cast<std::size_t>(i)] = i + 1;
  // Record numbers are a shuffled 1 to `count`. Being distinct, they leave one right order among
  // equal keys, and being out of step with the input they expose a sorter that merely keeps the
  // order of arrival.
  std::shuffle(records.begin(), records.end(), rng);

  TgsSort sort(32, c.unique, c.ascending, nullptr);
  // Has to come before the first `AddKey`; once a load exists the call changes nothing.
  if (c.load_bytes > 0) sort.SetLoadBytes(c.load_bytes);
  std::vector<Item> items;
  for (int i = 0; i < count; ++i) {
    const TgsVariant& key = keys[static_cast<std::size_t>(i)];
    const TgsVariant before = key;
    // Every other key goes in as its type and bytes.
    if (i % 2 == 0) sort.AddKey(key, records[static_cast<std::size_t>(i)]);
    else sort.AddKey(key.Type(), key.IsEmpty() ? nullptr : key.Data(), key.Size(), records[static_cast<std::size_t>(i)]);
    ASSERT_EQ(keys[static_cast<std::size_t>(i)].View(), before.View()) << "the key given is left alone";
    items.push_back(MakeItem(keys[static_cast<std::size_t>(i)], records[static_cast<std::size_t>(i)]));
  }
  EXPECT_EQ(sort.KeyCount(), count);
  if (c.load_bytes > 0) {
    // Makes sure that the merge is really exercised. The number texts take 225,000 times 7 and
    // 75,000 times 12 bytes, 2,475,000 in all, which fills a load of 200,000 more than twelve
    // times.
    EXPECT_GT(sort.RunCount(), 10);
  }

  const std::vector<const Item*> want = OracleOrder(items, c.unique, c.ascending);
  TgsVariant got(4);
  int32_t record = 0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    // Every third key is taken as a view of the sorter's own bytes.
    if (i % 3 == 1) {
      TgsVariantType type = TgsVariantType::None;
      std::string_view bytes;
      ASSERT_TRUE(sort.GetNextKey(type, bytes, record)) << "key " << i << " of " << want.size();
      ASSERT_EQ(type, want[i]->type);
      // The view holds only until the next call, so it is compared before the loop goes on.
      ASSERT_EQ(std::string(bytes), Expected(*want[i])) << "key " << i;
    } else {
      ASSERT_TRUE(sort.GetNextKey(got, record)) << "key " << i << " of " << want.size();
      ASSERT_EQ(got.Type(), want[i]->type);
      ASSERT_EQ(std::string(got.View()), Expected(*want[i])) << "key " << i;
    }
    ASSERT_EQ(record, want[i]->record) << "key " << i;
  }
  // Asked twice, since the end must stay the end.
  EXPECT_FALSE(sort.GetNextKey(got, record));
  EXPECT_FALSE(sort.GetNextKey(got, record));
}

// Gives 40 cases: 32 from the four types with both flags and two load sizes, 4 of 300,000 random
// keys in one load, and 4 of number texts. The large single loads pass the 65,536 keys above which
// several threads sort.
std::vector<OracleCase> OracleCases() {
  std::vector<OracleCase> cases;
  for (TgsVariantType type : {TgsVariantType::Text, TgsVariantType::Double, TgsVariantType::Date, TgsVariantType::Binary})
    for (bool unique : {false, true})
      for (bool ascending : {true, false})
        for (int32_t load : {0, 6000}) cases.push_back({type, unique, ascending, load});
  for (TgsVariantType type : {TgsVariantType::Text, TgsVariantType::Double})
    for (bool ascending : {true, false}) cases.push_back({type, false, ascending, 0, 300000});
  for (int32_t load : {0, 200000})
    for (bool unique : {false, true}) cases.push_back({TgsVariantType::Text, unique, true, load, 300000, true});
  return cases;
}

// googletest needs a distinct name for each case, made of letters, digits and underscores. The
// load size is tested first, so 300,000 keys in small loads are named "Runs" and not
// "OneLargeLoad".
std::string CaseName(const ::testing::TestParamInfo<OracleCase>& info) {
  const char* types[] = {"None", "Text", "Double", "Day", "Boolean", "Binary"};
  const OracleCase& c = info.param;
  return std::string(c.numbers ? "NumberText" : types[static_cast<int>(c.type)]) + (c.unique ? "Unique" : "All") + (c.ascending ? "Up" : "Down") +
         (c.load_bytes ? "Runs" : c.count > 65536 ? "OneLargeLoad" : "OneLoad");
}

INSTANTIATE_TEST_SUITE_P(EveryKeyType, SorterOracle, ::testing::ValuesIn(OracleCases()), CaseName);

TEST(Sorter, DoublesOrderByTheirWholeForm) {
  // Negatives whose low bytes are 0x00 or 0xFF sit among others that share their leading bytes.
  const std::vector<double> values = {-2.5, -2.0, FromBits(0xC0000000000000FF), FromBits(0xC000000000000001),
                                      -0.0, 0.0, FromBits(0xBFFFFFFFFFFFFFFF), 1.0, FromBits(0x3FF00000000000FF)};
  TgsSort sort(9, false, true, nullptr);
  // Added from last to first, so the input order is not the expected one.
  for (std::size_t i = 0; i < values.size(); ++i) sort.AddKey(Float(values[values.size() - 1 - i]), static_cast<int32_t>(i + 1));
  std::vector<uint64_t> got;
  TgsVariant key;
  int32_t record;
  while (sort.GetNextKey(key, record)) {
    uint64_t bits;
    // Bits are collected instead of doubles because -0.0 == 0.0 would hide a swap of the two
    // zeros.
    std::memcpy(&bits, key.Data(), 8);
    got.push_back(bits);
  }
  const std::vector<uint64_t> want = {0xC004000000000000, 0xC0000000000000FF, 0xC000000000000001,
                                      0xC000000000000000, 0xBFFFFFFFFFFFFFFF, 0x8000000000000000,
                                      0,                  0x3FF0000000000000, 0x3FF00000000000FF};
  EXPECT_EQ(got, want);
}

TEST(Sorter, UniqueKeepsTheFirstInSortOrder) {
  for (bool ascending : {true, false}) {
    TgsSort sort(10, true, ascending, nullptr);
    // The three keys differ only in record number: ascending delivers 2, the lowest, and
    // descending 9, the highest.
    for (int32_t record : {5, 2, 9}) sort.AddKey(Text("same  "), record);
    sort.AddKey(Text("   "), 7);
    sort.AddKey(Text(""), 3);
    TgsVariant key;
    int32_t record;
    std::vector<std::pair<std::string, int32_t>> got;
    while (sort.GetNextKey(key, record)) got.emplace_back(key.View(), record);
    if (ascending) EXPECT_EQ(got, (std::vector<std::pair<std::string, int32_t>>{{"", 3}, {"same", 2}}));
    else EXPECT_EQ(got, (std::vector<std::pair<std::string, int32_t>>{{"same", 9}, {"", 7}}));
  }
}

TEST(Sorter, CollationWeighsTextBytes) {
  TCollationTable table;
  // Turns the byte order round: 'a' weighs 158, 'b' 157 and 'c' 156, so "c" comes first and "bc"
  // before "ba". The sorter keeps a pointer to the table, which is declared first and therefore
  // outlives it.
  for (int i = 0; i < 256; ++i) table[static_cast<std::size_t>(i)] = static_cast<uint8_t>(255 - i);
  TgsSort sort(4, false, true, &table);
  sort.SetLoadBytes(8);  // every key a run of its own: the merge weighs too
  for (std::string_view s : {"a", "c", "b", "ba", "bc"}) sort.AddKey(Text(s), 1);
  TgsVariant key;
  int32_t record;
  std::vector<std::string> got;
  while (sort.GetNextKey(key, record)) got.emplace_back(key.View());
  EXPECT_EQ(got, (std::vector<std::string>{"c", "b", "bc", "ba", "a"}));  // a proper prefix first
}

TEST(Sorter, MessagesAndTheirOrder) {
  // Gives the message of an `EDavevadError`, or "none" if nothing is thrown; an exception of
  // another type passes through and fails the test.
  const auto message_of = [](auto&& f) {
    try {
      f();
    } catch (const EDavevadError& e) {
      return std::string(e.Message());
    }
    return std::string("none");
  };
  EXPECT_EQ(message_of([] { TgsSort s(241, false, true, nullptr); }), "Sort key length greater than 240 bytes");
  EXPECT_EQ(message_of([] { TgsSort s(240, false, true, nullptr); s.AddKey(Text(std::string(240, 'x')), 1); }), "none");

  // With a key length of 2 the boolean passes the size check and is refused for its type, while
  // "abc" is refused for its size.
  TgsSort sort(2, false, true, nullptr);
  TgsVariant boolean;
  boolean.SetBoolean(true);
  EXPECT_EQ(message_of([&] { sort.AddKey(boolean, 1); }), "Variant type cannot be sorted");
  boolean.SetSize(3);  // an over-long boolean: the size is looked at first
  EXPECT_EQ(message_of([&] { sort.AddKey(boolean, 1); }), "Sort key length greater than 240 bytes");
  EXPECT_EQ(message_of([&] { sort.AddKey(TgsVariant(), 1); }), "Variant type cannot be sorted");
  EXPECT_EQ(message_of([&] { sort.AddKey(Text("abc"), 1); }), "Sort key length greater than 240 bytes");
  EXPECT_EQ(sort.KeyCount(), 0);

  TgsVariant key;
  int32_t record = 0;
  EXPECT_FALSE(sort.GetNextKey(key, record)) << "an empty sorter answers false";
  sort.AddKey(Text("b"), 4);  // and still takes keys
  sort.AddKey(Text("a"), 8);
  ASSERT_TRUE(sort.GetNextKey(key, record));
  EXPECT_EQ(record, 8);
  EXPECT_EQ(message_of([&] { sort.AddKey(Text("c"), 1); }), "Cannot add sort keys after beginning retrieval");
  // A key that is wrong in size and type as well still gets the retrieval message, which shows
  // that this check comes first.
  EXPECT_EQ(message_of([&] { sort.AddKey(boolean, 1); }), "Cannot add sort keys after beginning retrieval");
  // The refused keys have not disturbed the retrieval: the second key follows as if nothing had
  // happened.
  ASSERT_TRUE(sort.GetNextKey(key, record));
  EXPECT_EQ(record, 4);
  EXPECT_FALSE(sort.GetNextKey(key, record));
}

TEST(Sorter, RunsRoundTripTheirRecords) {
  TgsSort owner(8, false, true, nullptr);
  TgsPageCollection run(&owner);
  EXPECT_FALSE(run.Rewind());
  EXPECT_TRUE(run.Exhausted());
  // Enough keys for several pages, each sharing most of its bytes with the one before.
  std::vector<std::string> keys;
  // Gives "key100000a", "key100000bb", "key100000ccc", "key100001d" and so on. They are not
  // strictly ascending ("key100002g" is followed by "key100002aa"); the run must return them in
  // the order written.
  for (int i = 0; i < 9000; ++i) {
    std::string k = "key" + std::to_string(100000 + i / 3) + std::string(i % 3 + 1, static_cast<char>('a' + i % 7));
    keys.push_back(k);
    // The type code must not be 0, which would end the records of a page.
    run.WriteKey(0x20, reinterpret_cast<const uint8_t*>(k.data()), static_cast<int32_t>(k.size()));
  }
  // Each record takes at least its three leading bytes, so 9000 of them need 27,000 bytes, more
  // than one page of 16384.
  EXPECT_GT(run.PageCount(), 1);
  ASSERT_TRUE(run.Rewind());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    ASSERT_FALSE(run.Exhausted());
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(run.Key()), static_cast<std::size_t>(run.KeyLength())), keys[i]);
    EXPECT_EQ(run.TypeCode(), 0x20);
    // Reading on replaces the current key, so this comes after the comparisons; it must answer
    // false just once, after the last key.
    EXPECT_EQ(run.ReadNextKey(), i + 1 < keys.size());
  }
  EXPECT_TRUE(run.Exhausted());
}

}  // namespace
}  // namespace engine
