// `GSO_dBaseFld`: the table file with its fields.
//
// At construction the field descriptors are numbered and placed in the record image (the first
// field at offset 1, each next one after the previous one's length), and a table whose fields
// need more bytes than its records hold is refused. Afterwards fields are found by name (case
// ignored, the lower number first) or by number from 1, their types are checked, and their
// values are read from and stored into the current-record buffer as raw text, dates, logicals,
// numbers (with the binary types I, Y, T, B, G and M of version 0x30 tables), display texts and
// value texts converted by the field's type. Every store sets the field's changed flag and the
// record-changed flag, so index keys follow; nothing touches the file but `DeleteRecord`,
// `UndeleteRecord` (which write the record) and the memo operations. A number out of range
// gives the empty result without a report; an unknown name is code 1003 with subcode 1298, a
// field of the wrong type code 1004 with subcode 1299, reported through the table.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/files/constants.h"
#include "engine/table/dbf_table.h"

namespace rtl {
class Variant;
}

namespace engine {

class GSobjMemo;
enum class OldMemo;

// Subcodes of the field layer's reports.
inline constexpr int32_t kSubStoreDate = 1251;
inline constexpr int32_t kSubStoreNumber = 1261;
inline constexpr int32_t kSubStoreLogical = 1262;
inline constexpr int32_t kSubFieldName = 1298;
inline constexpr int32_t kSubFieldType = 1299;
inline constexpr int32_t kCodeFieldName = 1003;
inline constexpr int32_t kCodeFieldType = 1004;
inline constexpr int32_t kCodeNumberTooWide = 1011;

// A field as the field layer knows it: its descriptor as read, numbered and placed.
struct GSO_FieldDescriptor {
  std::string name;        // the bytes before the first zero byte, at most 11
  char type = 0;           // the type letter
  int32_t offset = 0;      // in the record image; the first field at 1
  int32_t length = 0;      // byte 16, and for "C" byte 16 + 256 x byte 17
  int32_t decimals = 0;    // byte 17; 0 for "C"
  uint16_t number = 0;     // from 1
};

// The bytes from `start` up to `length` or the first zero byte.
std::string_view LongTextBeforeZero(const char* start, std::size_t length);
inline std::string_view TextBeforeZero(const char* start, std::size_t length) {
  // The usual numbers and logicals are a few bytes long: looked over in place, they cost less
  // than a call to memchr.
  if (length <= 16) {
    std::size_t n = 0;
    while (n < length && start[n] != 0) ++n;
    return {start, n};
  }
  return LongTextBeforeZero(start, length);
}

class GSO_dBaseFld : public GSO_dBaseDBF {
 public:
  // How a table gets its expression link, which the expression layer makes (`TableLinkMaker`
  // in engine/expr/table_link.h) and this layer cannot: `make` is called once the fields are
  // prepared, `destroy` with the table. A table made with the empty maker has no link.
  struct LinkMaker {
    TgsDBFExpUserLink* (*make)(GSO_dBaseFld& table);
    void (*destroy)(TgsDBFExpUserLink* link);
  };

  // Opens the table and prepares its fields, then makes its link by `link`; raises on every
  // failure.
  GSO_dBaseFld(std::string_view file_name, std::string_view password, bool read_write, bool shared,
               LinkMaker link = {});
  ~GSO_dBaseFld() override;

  // The inherited read, then every changed flag cleared.
  void GetRec(int32_t code) override;

  // Lookup ---------------------------------------------------------------------------------
  // The field called `name` (trailing blanks dropped, case ignored); on failure `number` is
  // FieldCount + 1.
  bool FindField(std::string_view name, int32_t& number) const;
  // The field's number, 0 when none has the name; reports nothing.
  int32_t FieldNumber(std::string_view name) const;
  // The field called `name`, or null after reporting 1003 with 1298.
  virtual const GSO_FieldDescriptor* FieldDescriptor(std::string_view name);
  // `FieldDescriptor`, then the type test for `wanted` (1004 with 1299 and null on refusal).
  const GSO_FieldDescriptor* CheckFieldType(std::string_view name, char wanted);
  // The descriptor of field `number`, null out of range; does not touch `CurrentField`.
  const GSO_FieldDescriptor* FieldAt(int32_t number) const {
    if (number < 1 || number > static_cast<int32_t>(fields_.size())) return nullptr;
    return &fields_[static_cast<std::size_t>(number - 1)];
  }
  const GSO_FieldDescriptor* CurrentField() const { return current_field_; }
  const std::vector<GSO_FieldDescriptor>& Fields() const { return fields_; }

  // Raw text ---------------------------------------------------------------------------------
  // The field's bytes up to its length or its first zero byte; trailing blanks kept.
  std::string CopyFieldText(const GSO_FieldDescriptor& field, const char* record) const;
  // The same bytes, viewed in the record.
  std::string_view FieldView(const GSO_FieldDescriptor& field, const char* record) const {
    return TextBeforeZero(record + field.offset, static_cast<std::size_t>(field.length));
  }
  // Blanks the field, copies `text` left-aligned ("C", "D", "L") or right-aligned (the rest),
  // keeping the first characters of a text that is too long; sets the changed flags.
  void StoreFieldText(const GSO_FieldDescriptor& field, std::string_view text, char* record);

  // Record blanking (every numeric field holds its zero; all changed flags set).
  virtual void BlankRecord();

  // Dates: Julian day numbers; 0 for no date.
  virtual int32_t GetDate(std::string_view name);       // -1 without a date field
  virtual int32_t GetDateN(int32_t number);
  virtual bool SetDate(std::string_view name, int32_t day);
  virtual bool SetDateN(int32_t number, int32_t day);   // day -1: 1004 with 1251

  // Marks the current record deleted and writes it; a marked record is left alone.
  virtual void DeleteRecord();

  virtual std::string GetText(std::string_view name);
  virtual std::string GetTextN(int32_t number);
  virtual bool SetText(std::string_view name, std::string_view text);
  virtual bool SetTextN(int32_t number, std::string_view text);

  // Field information; 0, empty or the character 0 out of range.
  virtual int32_t FieldDecimalsN(int32_t number);
  virtual int32_t FieldLengthN(int32_t number);
  virtual int32_t FieldOffsetN(int32_t number);
  virtual std::string FieldNameN(int32_t number);
  virtual char FieldTypeN(int32_t number);

  // Table-defined expression functions: none exist; -1 (not handled) for every request.
  virtual int32_t UserFunction(const char* command, const char* name, char* buffer,
                               char& type_letter, uint8_t& extra);

  virtual bool GetLogical(std::string_view name);
  virtual bool GetLogicalN(int32_t number);
  virtual bool SetLogical(std::string_view name, bool value);
  virtual bool SetLogicalN(int32_t number, bool value);  // not "L": 1004 with 1299

  // Numbers; text types through the field's decimal text, binary types of 0x30 tables as
  // stored. A value too wide for its field is 1011 with 1261 and leaves the field unchanged.
  virtual double GetNumber(std::string_view name);
  virtual double GetNumberN(int32_t number);
  virtual bool SetNumber(std::string_view name, double value);
  virtual bool SetNumberN(int32_t number, double value);

  // The text a user sees: dates in the short date format, "T"/"F", memo markers.
  virtual std::string GetDisplayText(std::string_view name);
  virtual std::string GetDisplayTextN(int32_t number);
  // Converts `text` by the field's type and stores it.
  virtual bool SetValueText(std::string_view name, std::string_view text);
  virtual bool SetValueTextN(int32_t number, std::string_view text);

  // Marks the current record present and writes it.
  virtual void UndeleteRecord();

  void ClearChangedFlags() { ZeroChangedFields(); }

  // Memo fields ------------------------------------------------------------------------------
  // The table's memo object for a field of letter B, G or M; null otherwise.
  GSobjMemo* MemoForField(int32_t number);
  // The length of the field's memo text; 0 without a memo object.
  int32_t MemoLengthN(int32_t number);
  // Reads the memo text (`length`: room on entry, bytes placed on return); false without a
  // memo object.
  bool MemoReadN(int32_t number, char* buffer, int32_t& length);
  // The length of the memo that the record in the buffer points at, the record not read
  // afresh: whether `MemoReadN` had room for all of it. 0 where no memo is found there.
  int32_t HeldMemoLengthN(int32_t number);
  // The whole memo text of field `number` into `text`. A caller that keeps records in buffers
  // of its own and lends one as the current record names the record it holds as `record`: on a
  // shared table that buffer, unchanged since it was read, is read afresh as that record before
  // the memo and after it until it stays as it was, so that the buffer ends with the record the
  // memo belongs to. `record` 0: the table's current record, as `MemoReadN` reads it. False
  // without a memo object.
  bool MemoTextN(int32_t number, std::string& text, int32_t record = 0);
  // Writes the memo text and stores its block number (0 for an empty text) in the field;
  // returns the block; 0 without a memo object.
  int32_t MemoWriteN(int32_t number, const char* text, int32_t& length);
  // As `MemoWriteN`, but at new blocks, the old memo left whole for the stored record that still
  // points at it; `old_block` gets the block the field pointed at. See `SettleMemoMoves`.
  int32_t MemoWriteApartN(int32_t number, const char* text, int32_t& length, int32_t& old_block);
  // A memo written for the current record while the one it replaced was kept.
  struct MemoMove {
    int32_t field;
    int32_t old_block;
    int32_t new_block;
  };
  // Once the record's write is over: the old memos' blocks are given back when the record
  // reached the file (`written`), else the new ones. A failure to give blocks back only leaves
  // unused space and is not reported.
  void SettleMemoMoves(const std::vector<MemoMove>& moves, bool written);

  // Fills `record` (RecordLength bytes at least) with a blank record holding `values` for the
  // fields named in `field_list` (names separated by ";"); an array gives one value per name,
  // any other value goes to the first name. The table's own buffer is current again after.
  void FillFromValues(char* record, std::string_view field_list, const rtl::Variant& values);

  // The link made at construction; null for a table made without one.
  TgsDBFExpUserLink* ExpressionLink() const { return expression_link_; }

 protected:
  // Reads the bytes of record `record` as the file holds them now into `into` (RecordLength
  // bytes, scrambled as stored), past any copy kept from an earlier read; false when they
  // cannot be read whole.
  virtual bool ReadRecordAfresh(int32_t record, char* into);
  // The memo write of `MemoWriteN`, treating the replaced memo as `old` says; `old_block`, when
  // given, gets the block the field pointed at.
  int32_t WriteFieldMemo(int32_t number, const char* text, int32_t& length, OldMemo old, int32_t* old_block);

 private:
  enum class Afresh { NotShared, Same, Changed };
  // On a shared table whose current record is unchanged since it was read, the record as the
  // file holds it now, so that its memo is read with the record that points at it.
  Afresh RefreshRecordForMemo();
  // Record `record` read afresh into the current record; the old-record copy is brought up to
  // date only when `keep_old` (the buffer is the table's record, not a caller's).
  Afresh ReadRecordForMemo(int32_t record, bool keep_old);
  // The length of the field's memo, looked at again while the record changes under it.
  int32_t MatchedMemoLength(GSobjMemo& memo, int32_t number, int32_t record);
  // The memo read of a record just read afresh, again while the record changes meanwhile;
  // `record` as for `MemoTextN`.
  void ReadMatchedMemo(GSobjMemo& memo, int32_t number, char* buffer, int32_t& length, int32_t record);
  void PrepareFields();
  // Field `number` made the current field; null out of range, the current field unchanged.
  const GSO_FieldDescriptor* Reach(int32_t number) {
    const GSO_FieldDescriptor* f = FieldAt(number);
    if (f != nullptr) current_field_ = f;
    return f;
  }
  // True when field `number` is a binary field of a version 0x30 table.
  bool IsBinaryField(const GSO_FieldDescriptor& field) const;
  double GetBinaryNumber(const GSO_FieldDescriptor& field) const;
  bool SetBinaryNumber(const GSO_FieldDescriptor& field, double value);
  bool RefersToMemo(int32_t number, const GSO_FieldDescriptor& field);
  void MarkChanged(int32_t number);
  std::string InvalidValueText(const char* what, const GSO_FieldDescriptor& field,
                               const std::string& text) const;
  // The day of date text `text` of `field`; a text no date conversion reads is reported as
  // 1004 ("Invalid date in field ...") and gives false.
  bool ReadFieldDate(const GSO_FieldDescriptor& field, std::string_view text, int32_t& day);

  std::vector<GSO_FieldDescriptor> fields_;
  std::vector<char> fresh_record_;
  const GSO_FieldDescriptor* current_field_ = nullptr;  // the field last addressed
  LinkMaker link_maker_{};
  TgsDBFExpUserLink* expression_link_ = nullptr;  // made and freed by link_maker_
};

// The item of a ";"-separated list that starts at `position` (from 1), without characters
// below code 33 at either end; `position` moves past the item and its ";".
void NextListItem(std::string_view list, int32_t& position, std::string& item);

// The decimal number text of N and F fields: leading blanks, a sign, digits with at most one
// ".", an optional exponent, nothing after; trailing characters of code 32 and below dropped
// and an empty text read as 0. False for a text that is no number.
bool ReadFieldNumber(std::string_view text, double& value);
// The common form of that text read in place: blanks, a sign, 1 to 15 digits with at most one
// point among or after them, then only characters up to code 32; a text of blanks reads 0. Gives
// exactly what ReadFieldNumber gives; false for any other text, which is left to it.
bool ReadPlainDecimal(std::string_view text, double& value);
// Powers of ten up to 10^15, each exact as a double.
inline constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
// ReadPlainDecimal with the commonest forms of all read in line: blanks, then digits with at
// most one point among or after them to the end.
inline bool ReadPlainDecimalQuick(std::string_view text, double& value) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end && *p == ' ') ++p;
  const char* const first = p;
  uint64_t digits = 0;
  while (p != end && static_cast<unsigned char>(*p - '0') < 10) digits = digits * 10 + static_cast<uint64_t>(*p++ - '0');
  std::ptrdiff_t count = p - first;
  std::ptrdiff_t decimals = 0;
  if (p != end && *p == '.' && count > 0) {
    const char* const after = ++p;
    while (p != end && static_cast<unsigned char>(*p - '0') < 10) digits = digits * 10 + static_cast<uint64_t>(*p++ - '0');
    decimals = p - after;
    count += decimals;
  }
  if (p == end && count > 0 && count <= 15) {
    const double whole = static_cast<double>(digits);
    value = decimals == 0 ? whole : whole / kPowersOfTen[decimals];
    return true;
  }
  return ReadPlainDecimal(text, value);
}
// ReadPlainDecimalQuick's commonest form, blanks then 1 to 15 digits with at most one point after
// the first, for a field of 1 to 16 bytes ending at `end`, read without a loop: the 16 bytes before
// `end` must be readable (those before the field are taken as blanks). False for any other text.
inline bool ReadShortPlainNumber(const char* end, std::size_t length, double& value) {
#if defined(__SSE2__) && defined(__x86_64__)
  if (length == 0 || length > 16) return false;
  const __m128i iota = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i outside = _mm_cmplt_epi8(iota, _mm_set1_epi8(static_cast<char>(16 - length)));
  const __m128i blank = _mm_set1_epi8(' ');
  __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
  text = _mm_or_si128(_mm_andnot_si128(outside, text), _mm_and_si128(outside, blank));
  const __m128i digit = _mm_sub_epi8(text, _mm_set1_epi8('0'));
  const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
  const auto digits = static_cast<unsigned>(_mm_movemask_epi8(is_digit));
  const auto blanks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(text, blank)));
  const auto point = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(text, _mm_set1_epi8('.'))));
  // Blanks only in front, a digit right after them, at most one point, nothing else.
  if ((digits | blanks | point) != 0xFFFF || (blanks & (blanks + 1)) != 0 || (digits & (blanks + 1)) == 0 ||
      (point & (point - 1)) != 0)
    return false;
  const int leading = __builtin_ctz(blanks + 1);
  const int count = 16 - leading - (point != 0 ? 1 : 0);
  if (count > 15) return false;
  // The digits' values, with those before the point moved one byte on to close the gap.
  const int at = point != 0 ? __builtin_ctz(point) : -1;
  const __m128i values = _mm_and_si128(digit, is_digit);
  const __m128i moved = _mm_cmplt_epi8(iota, _mm_set1_epi8(static_cast<char>(at + 1)));
  const __m128i joined =
      _mm_or_si128(_mm_and_si128(moved, _mm_slli_si128(values, 1)), _mm_andnot_si128(moved, values));
  const auto low = static_cast<uint64_t>(_mm_cvtsi128_si64(joined));
  const auto high = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_srli_si128(joined, 8)));
  // Eight digit bytes, the first the most significant, to their number in three steps.
  const auto eight = [](uint64_t v) {
    v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFULL;
    v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFULL;
    return (v * 10000 + (v >> 32)) & 0xFFFFFFFFULL;
  };
  const uint64_t number = eight(low) * 100000000ULL + eight(high);
  const int decimals = point != 0 ? 15 - at : 0;
  const double whole = static_cast<double>(number);
  value = decimals == 0 ? whole : whole / kPowersOfTen[decimals];
  return true;
#else
  (void)end;
  (void)length;
  (void)value;
  return false;
#endif
}
// The plain number held by the `length` bytes of a field at `start`: the whole field first, which
// needs no look for a zero byte (it reads as a plain number only when the text before a zero byte
// reads as the same number: all after it must be blanks then), then the text before the zero byte.
inline bool ReadPlainFieldNumber(const char* start, std::size_t length, double& value) {
  return ReadPlainDecimalQuick({start, length}, value) || ReadPlainDecimal(TextBeforeZero(start, length), value);
}
// The text of a logical field means true: the whole text occurs in the true letters (so a
// single letter is one of them, and an empty text is false).
extern const std::array<bool, 256> kTrueLetterBytes;
inline bool IsTrueText(std::string_view text) {
  if (text.size() == 1) return kTrueLetterBytes[static_cast<unsigned char>(text[0])];
  return !text.empty() && TrueLetters.find(text) != std::string_view::npos;
}

}  // namespace engine
