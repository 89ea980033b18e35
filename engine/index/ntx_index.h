// The NTX index format: one tag of one table, a B-tree of 1024-byte pages behind a 1024-byte
// header.
//
// Every key of the tree is a record's key, the keys in branch pages too: a branch item holds a
// key, its record number and the page of the keys below it, and one further slot holds the
// page of the keys above its last key. `GSobjNTXTag` translates those pages to the page path's
// nodes (every node a list of entries whose last key bounds what lies below it): a branch gets
// a bounding last entry, and a leaf that is not on the rightmost path gets its parent's key as
// its last entry, where that key stands in key order. `GSobjNTXFile` holds the file, its one
// tag, page allocation and the change counter; `GSobjSortNTX` builds a tag in bulk.
//
// Numbers are little-endian; page addresses are byte offsets, multiples of 1024.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/index/build_writer.h"
#include "engine/index/index_file.h"
#include "engine/index/index_tag.h"
#include "engine/sort/key_sort.h"

namespace engine {

class GSobjNTXFile;

inline constexpr int32_t kNtxPageSize = 1024;

class GSobjNTXTag : public GSobjIndexTag {
 public:
  GSobjNTXTag(GSobjNTXFile* file, std::string_view name, int32_t header_address);
  ~GSobjNTXTag() override;

  void KeyConvert(TgsVariant& value, bool trim) override;
  bool TagDefine(std::string_view name, std::string_view key_text, std::string_view for_text, bool ascending,
                 bool unique) override;
  int32_t RootRead() override;
  bool PageLoad(int32_t page_address, GSobjIndexKey* node) override;
  bool PageStore(GSobjIndexKey* node) override;
  bool HeaderRead() override;
  bool HeaderWrite() override;
  void KeyExprCompile() override;
  // On a shared file the new path starts at the root the header names now.
  void CacheReset(int32_t mode) override;
  // Frees the page path without writing anything: its pages may be another program's now.
  void CacheDrop();
  // Removes the entry from the pages on disk as a B-tree does: a branch item gives its place to
  // the last key below it, and a page left without a counted item takes one from a sibling or
  // merges with it, so that only the root is ever written empty.
  void KeyDelete() override;

  int32_t ItemSize() const { return format_values[1]; }
  int32_t MaxItems() const { return format_values[2]; }
  int32_t HalfPage() const { return format_values[3]; }
  // Sets key length, item size, half page and maximum items for a key of `length` bytes.
  void SetKeyLength(int32_t length);

  // The key of `field` (the tag's PlainKeyField) in the record image `record`, as
  // KeyEvaluate and KeyConvert make it, when it can be made from the bytes alone: a text, or a
  // number in the usual form of its field. A number's key goes into `room` (the key length).
  // False for any other value, which is left to them.
  bool FieldKey(const GSO_FieldDescriptor& field, const char* record, uint8_t* room, TgsVariantType& type,
                std::string_view& key) const;
  int32_t decimals = 0;
  // Set while a record write runs on a shared file: HeaderWrite then changes only the change
  // counter and the root in the header on disk, leaving every other field as it stands there.
  bool header_fields_only = false;

 private:
  friend class GSobjSortNTX;
  // A page as its counted items (child, record and key, as stored) and the child after them.
  struct Items {
    int32_t address = 0;
    std::vector<std::string> items;
    int32_t right = 0;
    bool Leaf() const;
    int32_t Child(std::size_t i) const;
    void SetChild(std::size_t i, int32_t page);
  };
  Items ReadItems(int32_t address) const;
  void WriteItems(const Items& page);
  bool OnRightmostPath(const GSobjIndexKey* node) const;
  // Raises EDavevadError naming the file for a page that cannot be what it says.
  [[noreturn]] void BadPage(int32_t page_address, const char* what) const;
  void TagBuild();
  void WriteEmptyRoot();

  GSobjNTXFile* ntx_file_;
};

class GSobjNTXFile : public GSobjIndexFile {
 public:
  // Opens `file_name` (".NTX" when it has none) or, with `create`, creates it without a tag
  // for a following TagAdd. Without a disk file the object has no tag and IsOpen is false.
  GSobjNTXFile(GSO_dBaseFld* table, std::string_view file_name, bool read_write, bool shared, bool create,
               bool overwrite);
  ~GSobjNTXFile() override;

  bool TagAdd(std::string_view name, std::string_view key_text, std::string_view for_text, bool ascending,
              bool unique) override;
  int32_t PageAllocate() override;
  int32_t FreePageReset() override;
  void Reindex() override;
  bool RecordKeysUpdate(int32_t record_number, bool is_new) override;
  bool ChangedByOther() override;
  // Reads the change counter and the root from the header on disk; false when the header is
  // cut short.
  bool HeaderFieldsRead(int16_t& counter, int32_t& root);
  // Empties the file: header, an empty root at 1024, change counter 1.
  void IndexEmpty();

  GSobjNTXTag* Tag() const { return tags_.Count() > 0 ? static_cast<GSobjNTXTag*>(tags_[0]) : nullptr; }
  int16_t change_counter = 1;
};

// The bulk builder: drains the sorted keys into pages from the leaves up, one page a level in
// memory, and writes the pages in large pieces.
class GSobjSortNTX : public TgsSort {
 public:
  GSobjSortNTX(GSobjNTXTag* tag, bool unique, bool ascending, const TCollationTable* collation);
  ~GSobjSortNTX() override;

  // Writes the partly filled level pages and sets the tag's root. A last leaf left without a
  // key takes one from the leaf before it, which is held back for that, so that no page but
  // the root is ever written empty.
  void Finish();

  // Takes every key into the pages.
  void DrainKeys();
  // Places one item on a level, sending items up as pages fill. The key is `size` bytes (the
  // key length when negative), padded with blanks to the key length.
  void AddToLevel(int32_t level, int32_t record_number, int32_t child_page, const uint8_t* key, int32_t size = -1);

  int32_t leaf_fill = 0;  // keys a leaf page takes

 private:
  using Page = std::array<uint8_t, kNtxPageSize>;
  void StartPage(Page& page) const;
  void WritePage(int32_t address, const Page& page);
  void Flush();
  int32_t Count(const Page& page) const;

  GSobjNTXTag* tag_;
  BuildPageWriter writer_;
  int32_t delivered_ = 0;
  std::array<std::unique_ptr<Page>, 32> levels_;
  std::unique_ptr<Page> held_;  // the last full leaf, not yet written
  int32_t held_address_ = -1;
  bool finishing_ = false;
};

}  // namespace engine
