// The small value types of the data-access framework: states, get modes and results, bookmark
// flags, field types and kinds, data events and the option sets of filters, locate and resync.
//
// The enumerators carry the class library's names (`dsBrowse`, `gmNext`, `ftString` ...) so that
// descendants read as the framework's users expect.
#pragma once

#include <cstdint>

namespace db {

// Record buffers are raw bytes; their layout belongs to the data set that allocates them.
using TRecordBuffer = char*;

enum TDataSetState : uint8_t {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsSetKey,
  dsCalcFields,
  dsFilter,
  dsNewValue,
  dsOldValue,
  dsCurValue,
  dsOpening,  // between the cursor's opening and browse: the first records are read in it
};

enum TGetMode : uint8_t { gmCurrent, gmNext, gmPrior };
enum TGetResult : uint8_t { grOK, grBOF, grEOF, grError };
enum TBookmarkFlag : uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };

enum TFieldType : uint8_t {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftLargeint,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftDate,
  ftTime,
  ftDateTime,
  ftBlob,
  ftMemo,
  ftGraphic,
};

enum TFieldKind : uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc };

enum TDataEvent : uint8_t {
  deFieldChange,
  deRecordChange,
  deDataSetChange,
  deDataSetScroll,
  deLayoutChange,
  deUpdateRecord,
  deUpdateState,
  deCheckBrowseMode,
  dePropertyChange,
  deFieldListChange,
};

enum TDataAction : uint8_t { daFail, daAbort, daRetry };
enum TBlobStreamMode : uint8_t { bmRead, bmWrite, bmReadWrite };

struct TResyncMode {
  bool exact = false;   // rmExact: the cursor's record must be found again
  bool center = false;  // rmCenter: the record goes to the middle of the buffers
};
inline constexpr TResyncMode rmNone{};
inline constexpr TResyncMode rmExactCenter{true, true};

struct TFilterOptions {
  bool caseInsensitive = false;   // foCaseInsensitive
  bool noPartialCompare = false;  // foNoPartialCompare
  friend bool operator==(const TFilterOptions&, const TFilterOptions&) = default;
};

struct TLocateOptions {
  bool caseInsensitive = false;  // loCaseInsensitive
  bool partialKey = false;       // loPartialKey
};

// Component states that change what a setter does (stored properties read from a form,
// the form designer, loading).
enum TComponentStateFlag : uint8_t { csReading = 1, csLoading = 2, csDesigning = 4, csDestroying = 8 };

}  // namespace db
