// The key sorter of the bulk index builds.
//
// A bulk build hands `TgsSort` the key of every record with its record number, then takes the
// keys back one by one in index order and fills its pages from the bottom up. Everything stays
// in memory; no file is ever written. Keys are held in their sortable form, a byte string whose
// plain byte order is the order of the values: text without its trailing blanks, a double as its
// 8 bytes turned so that they rise with the number (-0.0 just below +0.0), a Julian day as its
// 4 bytes most significant first (unsigned order), binary bytes as they are. Keys are ordered by
// that form (a proper prefix first), then by record number; a descending sorter gives the
// exact reverse. A unique sorter delivers only the first key in that order of each group of
// equal keys. Each key comes back with the type and bytes it went in with, texts less their
// trailing blanks.
//
// Keys gather in a memory load; a full load is sorted and written out as a run of
// front-compressed keys into 16384-byte pages (`TgsPageCollection`), and the runs are merged
// through a heap when the keys are read back. A load of many keys is sorted on up to four
// threads. Memory is the keys' own bytes plus a few bytes for each key, and one load's working
// space, which is kept for the next sorter when a sorter ends.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/files/collection.h"
#include "engine/table/text_utils.h"
#include "engine/table/variant.h"

namespace engine {

class TgsSort;

// One sorted run. Each key is one record in the pages: its type code, the length of the sorted
// key (sortable form and the 4 record-number bytes, most significant first), n, and the last n
// bytes of the sorted key; the others are those of the previous key of the run. A 0 type code
// ends a page's records.
class TgsPageCollection {
 public:
  static constexpr int32_t kPageBytes = 16384;

  explicit TgsPageCollection(TgsSort* owner);
  TgsPageCollection(const TgsPageCollection&) = delete;
  TgsPageCollection& operator=(const TgsPageCollection&) = delete;
  ~TgsPageCollection();

  // Appends a sorted key of `length` bytes (at most 255) with its type code.
  void WriteKey(uint8_t type_code, const uint8_t* key, int32_t length);
  // Goes back to the first key and reads it; false for an empty run.
  bool Rewind();
  // Reads the next key into the current key; false (and the run exhausted) at its end.
  bool ReadNextKey();

  bool Exhausted() const { return position_ < 0; }
  const uint8_t* Key() const { return key_; }
  int32_t KeyLength() const { return key_length_; }
  uint8_t TypeCode() const { return type_code_; }
  TgsSort* Owner() const { return owner_; }
  int32_t PageCount() const { return static_cast<int32_t>(pages_.size()); }

 private:
  TgsSort* owner_;
  std::vector<std::unique_ptr<uint8_t[]>> pages_;
  uint8_t key_[256] = {};       // the current key; its leading bytes are shared with the next
  int32_t key_length_ = 0;
  uint8_t type_code_ = 0;
  int32_t position_ = -1;       // read position in the current page, -1 exhausted
  int32_t page_ = 0;            // the page read
  int32_t write_position_ = 0;  // in the last page
};

class TgsSort {
 public:
  static constexpr int32_t kMaxKeyLength = 240;
  static constexpr int32_t kDefaultLoadBytes = 64 << 20;

  // Raises EDavevadError 65238 for a key length above 240.
  TgsSort(int32_t key_length, bool unique, bool ascending, const TCollationTable* collation);
  TgsSort(const TgsSort&) = delete;
  TgsSort& operator=(const TgsSort&) = delete;
  virtual ~TgsSort();

  // Takes a key of type text, double, Julian day or binary with its record number. Raises
  // EDavevadError 65239 once retrieval has begun, 65238 for a key larger than the key length,
  // 65237 for any other type, in that order; the sorter stays as it was. The key is not
  // changed.
  void AddKey(const TgsVariant& key, int32_t record_number);
  // AddKey for a key given as the type and the `size` bytes a TgsVariant of it would hold.
  void AddKey(TgsVariantType type, const uint8_t* bytes, int32_t size, int32_t record_number);
  // The next key in order into `key` (its buffer is reused) with its record number; false when
  // every key has been delivered. A first call with no key at all answers false and leaves the
  // sorter open for keys.
  bool GetNextKey(TgsVariant& key, int32_t& record_number);
  // GetNextKey without the copy: the type and bytes `key` would get, valid until the next call.
  bool GetNextKey(TgsVariantType& type, std::string_view& bytes, int32_t& record_number);

  int32_t KeyCount() const { return key_count_; }
  int32_t RunCount() const { return runs_.Count(); }
  // Sets how many bytes of keys one memory load holds before it is written out as a run
  // (at least one key). For tests and tuning; only before the first key.
  void SetLoadBytes(int32_t bytes) {
    if (!load_) load_limit_ = bytes < 1 ? 1 : bytes;
  }

  // Three-way order of two sorted keys (sortable form, then the 4 record-number bytes) as
  // this sorter delivers them: ascending, or reversed when descending.
  int32_t CompareSorted(const uint8_t* a, int32_t a_length, uint8_t a_type, const uint8_t* b,
                        int32_t b_length, uint8_t b_type) const;

 private:
  struct Entry {
    uint64_t word;    // 8 bytes of the form at the sort depth, most significant first
    uint32_t offset;  // of the key's record in the load
    int32_t record_number;
  };
  class Load;
  // A key delivered: its type code and sortable form, valid until the next.
  struct Delivered {
    uint8_t code;
    const uint8_t* form;
    int32_t length;
    int32_t record_number;
  };

  void WriteRun();
  bool StartRetrieval();
  bool Next(Delivered& out);
  bool NextFromLoad(Delivered& out);
  bool NextFromRuns(Delivered& out);
  bool TakeUnique(uint8_t type_code, const uint8_t* form, int32_t length);
  void HeapDown(std::size_t at);

  bool unique_;
  bool ascending_;
  int32_t key_count_ = 0;
  int32_t key_length_;
  const TCollationTable* collation_;
  int32_t load_limit_ = kDefaultLoadBytes;
  bool input_open_ = true;
  bool retrieving_ = false;
  std::unique_ptr<Load> load_;
  TgsCollection<TgsPageCollection> runs_;
  std::vector<int32_t> heap_;                // runs not exhausted, best on top
  std::size_t load_next_ = 0;                // next entry of a load read directly
  std::vector<uint8_t> last_form_;           // a unique sorter's last key delivered
  uint8_t last_type_ = 0;
  bool has_last_ = false;
  uint8_t delivered_form_[256] = {};        // the form of a key taken from a run
  TgsVariant restored_;                      // a number or day delivered without a key
};

}  // namespace engine
