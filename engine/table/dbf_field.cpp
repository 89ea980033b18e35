/*
 * Turns the raw descriptor area of an opened table into a vector of numbered descriptors, then
 * reads and writes the current-record buffer through them. Access by name resolves the name and,
 * for dates and logicals, tests the type before going on by number; access by number goes through
 * `Reach`, which bounds the number and moves the shared current field. Stores end in
 * `StoreFieldText`, which also marks the field and the record as changed. Loading a record clears
 * those marks, so they describe changes since the last read.
 */
#include "engine/table/dbf_field.h"

#include <algorithm>
#include <cstring>

#include "engine/files/constants.h"
#include "engine/files/engine_error.h"
#include "engine/files/engine_exceptions.h"
#include "engine/files/messages.h"
#include "engine/table/dbf_date.h"
#include "engine/table/text_utils.h"
#include "platform/rtl/format.h"

namespace engine {

namespace {

// The name takes bytes 0 to 10 of a descriptor and the type letter follows at byte 11, so a name
// of full length has no zero byte.
constexpr std::size_t kMaxFieldName = 11;
constexpr std::size_t kDescriptorSize = 32;

// Asked only after the letters were found unequal, so the wanted letter itself is not listed. T
// and Y do not stand in for N, so number access by name refuses such fields.
bool TypeStandsIn(char wanted, char letter) {
  switch (wanted) {
    case 'G':
      return letter == 'B' || letter == 'M';
    case 'N':
      return letter == 'B' || letter == 'F' || letter == 'G' || letter == 'I' || letter == 'M';
    default:
      return false;
  }
}

}  // namespace

GSO_dBaseFld::GSO_dBaseFld(std::string_view file_name, std::string_view password,
                           bool read_write, bool shared, LinkMaker link)
    : GSO_dBaseDBF(file_name, password, read_write, shared), link_maker_(link) {
  // The fields come first because the maker is handed this table and may look fields up in it.
  PrepareFields();
  if (link_maker_.make != nullptr) expression_link_ = link_maker_.make(*this);
  ClearChangedFlags();
}

GSO_dBaseFld::~GSO_dBaseFld() {
  // Done in the destructor body, while the fields and the base table that the link may refer to
  // still exist.
  if (expression_link_ != nullptr && link_maker_.destroy != nullptr) link_maker_.destroy(expression_link_);
  expression_link_ = nullptr;
}

// Offsets are a running sum that starts at 1, since byte 0 of a record is its deletion mark.
// Fields of 10, 300 and 8 bytes land at 1, 11 and 311.
void GSO_dBaseFld::PrepareFields() {
  const uint8_t* area = reinterpret_cast<const uint8_t*>(Descriptors());
  const int32_t count = FieldCount();
  fields_.resize(static_cast<std::size_t>(count));
  int64_t running = 1;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* d = area + static_cast<std::size_t>(i) * kDescriptorSize;
    GSO_FieldDescriptor& f = fields_[static_cast<std::size_t>(i)];
    // The search stops after 11 bytes, so a name without a zero byte cannot run on into the type
    // letter.
    const void* zero = std::memchr(d, 0, kMaxFieldName);
    const std::size_t name_length =
        zero ? static_cast<std::size_t>(static_cast<const uint8_t*>(zero) - d) : kMaxFieldName;
    f.name.assign(reinterpret_cast<const char*>(d), name_length);
    f.type = static_cast<char>(d[11]);
    // A character field uses byte 17 as the high byte of its length: 44 and 1 give 44 + 256 = 300.
    // For other types that byte is the decimals.
    f.length = f.type == 'C' ? d[16] + 256 * d[17] : d[16];
    f.decimals = f.type == 'C' ? 0 : d[17];
    f.number = static_cast<uint16_t>(i + 1);
    f.offset = static_cast<int32_t>(running);
    running += f.length;
  }
  // A wrong password unscrambles the descriptors into lengths that do not add up.
  if (Scrambled() && !FieldLengthsFitRecord())
    throw EDavevadEncryption(rtl::Format(LoadMessage(gsInvalidPassword), FileName()));
  // Fields that overrun the record would be read and written outside the record buffer.
  if (running > RecordLength()) {
    // The throw that follows ends the construction even when `CheckError` returns, so no object
    // with overrunning fields comes into being.
    CheckError(kErrorBadHeader, kSubOpenTable);
    throw EDavevadError(EngineErrorMessage(kErrorBadHeader, kSubOpenTable, FileName()));
  }
}

// The flags are cleared after the inherited read, so a read that raises leaves them as they were.
void GSO_dBaseFld::GetRec(int32_t code) {
  GSO_dBaseDBF::GetRec(code);
  ClearChangedFlags();
}

// Field numbers index the flags directly; slot 0 is left for the deletion mark.
void GSO_dBaseFld::MarkChanged(int32_t number) {
  ChangedFields()[number] = 1;
  RecordChanged = true;
}

// Lookup -------------------------------------------------------------------------------------

bool GSO_dBaseFld::FindField(std::string_view name, int32_t& number) const {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  // No field name is longer than 11 characters, so a longer name is unknown.
  if (name.size() <= kMaxFieldName && name.find('\0') == std::string_view::npos) {
    // The comparison needs zero-terminated text, which a view does not promise. A name with a zero
    // byte inside was refused above, since it would compare equal by its front part alone.
    const std::string wanted(name);
    for (const GSO_FieldDescriptor& f : fields_) {
      if (StrCompareAnsiNoCase(wanted.c_str(), f.name.c_str()) == 0) {
        number = f.number;
        return true;
      }
    }
  }
  number = FieldCount() + 1;
  return false;
}

int32_t GSO_dBaseFld::FieldNumber(std::string_view name) const {
  int32_t number = 0;
  return FindField(name, number) ? number : 0;
}

const GSO_FieldDescriptor* GSO_dBaseFld::FieldDescriptor(std::string_view name) {
  int32_t number = 0;
  if (FindField(name, number)) return FieldAt(number);
  // An error procedure may raise here; the null result is reached only when it returns.
  ReportError(kCodeFieldName, kSubFieldName, FileName() + "->" + std::string(name));
  return nullptr;
}

const GSO_FieldDescriptor* GSO_dBaseFld::CheckFieldType(std::string_view name, char wanted) {
  // The field reached stays the current field when its type is refused.
  const GSO_FieldDescriptor* d = FieldDescriptor(name);
  // An unknown name sets the current field to null, whereas a number out of range leaves it alone.
  current_field_ = d;
  if (d == nullptr) return nullptr;
  if (d->type == wanted || TypeStandsIn(wanted, d->type)) return d;
  ReportError(kCodeFieldType, kSubFieldType, std::string(name));
  return nullptr;
}

// Raw text -----------------------------------------------------------------------------------

std::string GSO_dBaseFld::CopyFieldText(const GSO_FieldDescriptor& field,
                                        const char* record) const {
  return std::string(FieldView(field, record));
}

std::string_view LongTextBeforeZero(const char* start, std::size_t length) {
  const void* zero = std::memchr(start, 0, length);
  return {start, zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - start) : length};
}

void GSO_dBaseFld::StoreFieldText(const GSO_FieldDescriptor& field, std::string_view text,
                                  char* record) {
  char* start = record + field.offset;
  const std::size_t length = static_cast<std::size_t>(field.length);
  // Blanking the whole field first removes what is left of a longer old value.
  std::memset(start, ' ', length);
  const std::size_t n = std::min(text.size(), length);
  // An empty view may hold a null pointer, which memcpy must not be given even for 0 bytes.
  if (n > 0) {
    const bool left = field.type == 'C' || field.type == 'D' || field.type == 'L';
    // In a numeric field of 5, "ab" starts at 5 - 2 = 3 and is stored as "   ab"; a character
    // field gets "ab   ".
    std::memcpy(left ? start : start + (length - n), text.data(), n);
  }
  // Marked even when the new bytes equal the old ones, as nothing is compared.
  MarkChanged(field.number);
}

std::string GSO_dBaseFld::GetText(std::string_view name) {
  // If the report raises, the assignment never happens and the earlier current field stays.
  current_field_ = FieldDescriptor(name);
  return current_field_ ? CopyFieldText(*current_field_, RecordView()) : std::string();
}

std::string GSO_dBaseFld::GetTextN(int32_t number) {
  const GSO_FieldDescriptor* f = Reach(number);
  if (f == nullptr) return {};
  return CopyFieldText(*f, RecordView());
}

bool GSO_dBaseFld::SetText(std::string_view name, std::string_view text) {
  current_field_ = FieldDescriptor(name);
  if (current_field_ == nullptr) return false;
  StoreFieldText(*current_field_, text, CurrentRecord());
  return true;
}

bool GSO_dBaseFld::SetTextN(int32_t number, std::string_view text) {
  const GSO_FieldDescriptor* f = Reach(number);
  if (f == nullptr) return false;
  StoreFieldText(*f, text, CurrentRecord());
  return true;
}

// Field information ----------------------------------------------------------------------------

int32_t GSO_dBaseFld::FieldDecimalsN(int32_t number) {
  const GSO_FieldDescriptor* f = Reach(number);
  if (f == nullptr) return 0;
  return f->decimals;
}

int32_t GSO_dBaseFld::FieldLengthN(int32_t number) {
  const GSO_FieldDescriptor* f = Reach(number);
  if (f == nullptr) return 0;
  return f->length;
}

int32_t GSO_dBaseFld::FieldOffsetN(int32_t number) {
  const GSO_FieldDescriptor* f = Reach(number);
  if (f == nullptr) return 0;
  return f->offset;
}

std::string GSO_dBaseFld::FieldNameN(int32_t number) {
  const GSO_FieldDescriptor* f = Reach(number);
  if (f == nullptr) return {};
  return f->name;
}

char GSO_dBaseFld::FieldTypeN(int32_t number) {
  const GSO_FieldDescriptor* f = Reach(number);
  if (f == nullptr) return 0;
  return f->type;
}

int32_t GSO_dBaseFld::UserFunction(const char*, const char*, char*, char&, uint8_t&) { return -1; }

// Dates --------------------------------------------------------------------------------------

int32_t GSO_dBaseFld::GetDate(std::string_view name) {
  const GSO_FieldDescriptor* d = CheckFieldType(name, 'D');
  return d ? GetDateN(d->number) : -1;
}

// The type is not tested, so eight digits in a character field read as a date too. The result 0
// stands for a blank date, a number out of range and an unreadable text alike.
int32_t GSO_dBaseFld::GetDateN(int32_t number) {
  const GSO_FieldDescriptor* f = Reach(number);
  if (f == nullptr) return 0;
  int32_t day = 0;
  return ReadFieldDate(*f, CopyFieldText(*f, RecordView()), day) ? day : 0;
}

bool GSO_dBaseFld::ReadFieldDate(const GSO_FieldDescriptor& field, std::string_view text,
                                 int32_t& day) {
  try {
    day = DBFDate().TextToJulian(text);
    return true;
  } catch (const rtl::EConvertError&) {
    // The message shows the field as it stands in the current record, not the `text` argument.
    ReportError(kCodeFieldType, kNoSubCode,
                InvalidValueText("Invalid date in field ", field, CopyFieldText(field, RecordView())));
    return false;
  }
}

bool GSO_dBaseFld::SetDate(std::string_view name, int32_t day) {
  const GSO_FieldDescriptor* d = CheckFieldType(name, 'D');
  return d ? SetDateN(d->number, day) : false;
}

bool GSO_dBaseFld::SetDateN(int32_t number, int32_t day) {
  // Tested before the field number, so -1 is reported even for a number out of range. It is also
  // what `GetDate` returns on failure, so a failed read passed on here is not stored.
  if (day == -1) {
    ReportError(kCodeFieldType, kSubStoreDate, std::string());
    return false;
  }
  const GSO_FieldDescriptor* f = Reach(number);
  if (f == nullptr) return false;
  // Refused without a report, but `Reach` has already made this the current field.
  if (f->type != 'D') return false;
  StoreFieldText(*f, DBFDate().JulianToDigits(day), CurrentRecord());
  return true;
}

std::string GSO_dBaseFld::InvalidValueText(const char* what, const GSO_FieldDescriptor& field,
                                           const std::string& text) const {
  return what + FileNameOnly(FileName()) + "->" + field.name + " (" + text + ")";
}

// Logicals -----------------------------------------------------------------------------------

bool GSO_dBaseFld::GetLogical(std::string_view name) {
  const GSO_FieldDescriptor* d = CheckFieldType(name, 'L');
  return d ? GetLogicalN(d->number) : false;
}

bool GSO_dBaseFld::GetLogicalN(int32_t number) {
  const GSO_FieldDescriptor* f = Reach(number);
  if (f == nullptr) return false;
  return IsTrueText(FieldView(*f, RecordView()));
}

bool GSO_dBaseFld::SetLogical(std::string_view name, bool value) {
  const GSO_FieldDescriptor* d = CheckFieldType(name, 'L');
  return d ? SetLogicalN(d->number, value) : false;
}

bool GSO_dBaseFld::SetLogicalN(int32_t number, bool value) {
  const GSO_FieldDescriptor* f = Reach(number);
  if (f == nullptr) return false;
  if (f->type != 'L') {
    ReportError(kCodeFieldType, kSubFieldType, std::string());
    return false;
  }
  // The first letter of each set is the one written, though reading accepts every true letter.
  StoreFieldText(*f, value ? TrueLetters.substr(0, 1) : FalseLetters.substr(0, 1),
                 CurrentRecord());
  return true;
}

// Records ------------------------------------------------------------------------------------

void GSO_dBaseFld::DeleteRecord() {
  char* record = CurrentRecord();
  // A record already marked returns before the flag is set or anything is written.
  if (record[0] == '*') return;
  record[0] = '*';
  ChangedFields()[0] = 1;
  PutRec(RecordNumber());
}

// Has no early return: a record that is not marked is written as well, with the whole buffer.
void GSO_dBaseFld::UndeleteRecord() {
  CurrentRecord()[0] = ' ';
  ChangedFields()[0] = 1;
  PutRec(RecordNumber());
}

}  // namespace engine
