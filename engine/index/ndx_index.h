// The NDX index format: one tag of one table, a B-tree of 512-byte blocks whose block 0 is the
// header.
//
// Leaf entries carry record numbers, branch entries child block numbers; a branch with n
// counted keys holds n + 1 pointers, the last one's key unused. Every branch key is the last
// key below it, so the blocks map straight onto the page path's nodes (the last entry of a
// branch gets a bounding key). Text keys are blank-padded, number and date keys IEEE doubles
// (a date as its Julian day, an empty one as 1e100). Numbers are little-endian; block n lies at
// byte n * 512.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/index/index_file.h"
#include "engine/index/index_tag.h"
#include "engine/sort/key_sort.h"

namespace engine {

class GSobjNDXFile;

inline constexpr int32_t kNdxBlockSize = 512;
// The longest text key a block holds one entry of.
inline constexpr int32_t kNdxMaxKeyLength = 496;

class GSobjNDXTag : public GSobjIndexTag {
 public:
  GSobjNDXTag(GSobjNDXFile* file, std::string_view name, int32_t header_address);
  ~GSobjNDXTag() override;

  void KeyConvert(TgsVariant& value, bool trim) override;
  bool TagDefine(std::string_view name, std::string_view key_text, std::string_view for_text, bool ascending,
                 bool unique) override;
  int32_t RootRead() override;
  bool PageLoad(int32_t page_address, GSobjIndexKey* node) override;
  bool PageStore(GSobjIndexKey* node) override;
  bool HeaderRead() override;
  bool HeaderWrite() override;
  // On a shared file the root is read afresh first: no counter tells when another program
  // changed the file.
  void CacheReset(int32_t mode) override;

  int32_t EntrySize() const { return format_values[1]; }
  int32_t MaxKeys() const { return format_values[2]; }
  // Key length, entry size and keys per block for a key of `length` bytes (12 for numbers).
  void SetKeyLength(int32_t length);

 private:
  friend class GSobjSortNdx;
  [[noreturn]] void BadBlock(int32_t block, const char* what) const;
  void TagBuild();
  void WriteEmptyRoot();
  // The stored bytes of a key: text padded with blanks, numbers and dates as their double.
  void StoredForm(const TgsVariant& key, uint8_t* area) const;

  GSobjNDXFile* ndx_file_;
  bool dates_as_digits_ = false;  // date keys stored as "YYYYMMDD" text (numeric flag 0)
};

class GSobjNDXFile : public GSobjIndexFile {
 public:
  // Opens `file_name` (".NDX" when it has none) or, with `create`, creates it without a tag
  // for a following TagAdd. Without a disk file the object has no tag and IsOpen is false.
  GSobjNDXFile(GSO_dBaseFld* table, std::string_view file_name, bool read_write, bool shared, bool create,
               bool overwrite);
  ~GSobjNDXFile() override;

  bool TagAdd(std::string_view name, std::string_view key_text, std::string_view for_text, bool ascending,
              bool unique) override;
  int32_t PageAllocate() override;  // block numbers
  int32_t FreePageReset() override;
  // The frame's upkeep; then the header (its next free block) is written, and on a shared
  // file every pending page.
  bool RecordKeysUpdate(int32_t record_number, bool is_new) override;
  int32_t NextFreeBlock();
  bool PageRead(int32_t block, void* buffer, int32_t count) override;
  bool PageWrite(int32_t block, const void* buffer, int32_t count) override;
  void Reindex() override;
  // Empties the file: the header and an empty root leaf in block 1.
  void IndexEmpty();

  GSobjNDXTag* Tag() const { return tags_.Count() > 0 ? static_cast<GSobjNDXTag*>(tags_[0]) : nullptr; }
};

// The bulk builder: drains the sorted keys into blocks from the leaves up, one block a level in
// memory.
class GSobjSortNdx : public TgsSort {
 public:
  GSobjSortNdx(GSobjNDXTag* tag, bool unique, const TCollationTable* collation);
  ~GSobjSortNdx() override;

  void DrainKeys();
  // Places one entry on a level (0 the leaves, whose value is a record number; above, a child
  // block number), sending the last key of each full block up.
  void AddToLevel(int32_t level, int32_t value, const uint8_t* key);
  // Writes the partly filled blocks and sets the tag's root (not from the destructor: a write
  // error cannot leave it).
  void Finish();

 private:
  using Block = std::array<uint8_t, kNdxBlockSize>;
  GSobjNDXTag* tag_;
  TgsVariant key_{256};
  std::array<std::unique_ptr<Block>, 32> levels_;
};

}  // namespace engine
