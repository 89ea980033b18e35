// The MDX index format: up to 47 tags of one table in one file of 512-byte blocks.
//
// The first 2048 bytes are the file header and its tag table, one 32-byte entry a tag, kept in
// tag-name order. Each tag has a 1024-byte header page and a B+-tree of 1024-byte pages (two
// blocks each): all keys live in the leaves, and every branch entry carries the last key below
// its child; a branch with n counted keys has n + 1 pointers. Text keys are blank-padded,
// numbers the 12-byte decimal key of mdx_bcd.h, dates their Julian day as a double (an empty
// one 1e100). Descending tags are stored falling. Each page links back to the page its tag
// allocated before it; the tag header keeps the first and last of them. Pages are numbered by
// block and never reused until a rebuild.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/index/index_file.h"
#include "engine/index/index_tag.h"
#include "engine/sort/key_sort.h"

namespace engine {

class GSobjMDXFile;

inline constexpr int32_t kMdxBlockSize = 512;
inline constexpr int32_t kMdxPageSize = 1024;
inline constexpr int32_t kMdxHeaderSize = 2048;
inline constexpr int32_t kMdxMaxTags = 47;
inline constexpr int32_t kMdxMaxNameLength = 12;
inline constexpr int32_t kMdxMaxKeyText = 220;
inline constexpr int32_t kMdxMaxForText = 261;

class GSobjMDXTag : public GSobjIndexTag {
 public:
  // `header_block` -1: a new tag, whose header page is allocated at once; otherwise the header
  // is read.
  GSobjMDXTag(GSobjMDXFile* file, std::string_view name, int32_t header_block);
  ~GSobjMDXTag() override;

  void KeyConvert(TgsVariant& value, bool trim) override;
  bool TagDefine(std::string_view name, std::string_view key_text, std::string_view for_text, bool ascending,
                 bool unique) override;
  int32_t RootRead() override;
  bool PageLoad(int32_t page_block, GSobjIndexKey* node) override;
  bool PageStore(GSobjIndexKey* node) override;
  bool HeaderRead() override;
  bool HeaderWrite() override;
  // On a shared file the root and the page links are read afresh first: no counter tells
  // when another program changed them.
  void CacheReset(int32_t mode) override;

  int32_t EntrySize() const { return format_values[1]; }
  int32_t MaxKeys() const { return format_values[2]; }
  // Key length, entry size and keys per page for a key of `length` bytes.
  void SetKeyLength(int32_t length);
  // Builds the tag from every record of the table; an empty root when no key results.
  void TagBuild();
  // A new empty leaf as the root, the tag's first and last page.
  void WriteEmptyRoot();
  // Takes a page for the tag: the page links back to the tag's last page, which it becomes.
  // Gives the block; `link` the link to store in it.
  int32_t AllocatePage(int32_t& link);

  int32_t page_size;
  int32_t first_block = 0;
  int32_t last_block = 0;

 private:
  friend class GSobjSortMDX;
  [[noreturn]] void BadPage(int32_t block, const char* what) const;
  // The stored bytes of a key: text padded with blanks, a date's double, a number's BCD key.
  void StoredForm(const TgsVariant& key, uint8_t* area) const;

  GSobjMDXFile* mdx_file_;
};

class GSobjMDXFile : public GSobjIndexFile {
 public:
  // Opens `file_name` (".MDX" when it has none) and reads its tag table, or with `create`
  // (and `overwrite`, or no file there yet) makes a new file without tags. Without a disk
  // file IsOpen is false. A damaged header raises EDavevadError naming the file.
  GSobjMDXFile(GSO_dBaseFld* table, std::string_view file_name, bool read_write, bool shared, bool create,
               bool overwrite);
  // Writes the pending pages, then, when a tag was added or deleted (unshared), the header's
  // date, tag count and next free block; when only pages were taken, the next free block. A
  // shared file's tag table was written with each change, under the lock.
  ~GSobjMDXFile() override;

  // Adds a tag, replacing one of the same name, at its place in name order; the name is upper
  // case. A 48th tag, a name over 12 characters and expressions too long for the header are
  // refused with EDavevadError before anything is written.
  bool TagAdd(std::string_view name, std::string_view key_text, std::string_view for_text, bool ascending,
              bool unique) override;
  // Removes the last tag of the name; the file is rebuilt to its header when none is left.
  bool TagDelete(std::string_view name) override;
  int32_t PageAllocate() override;  // block numbers, two a page
  int32_t FreePageReset() override;
  bool PageRead(int32_t block, void* buffer, int32_t count) override;
  bool PageWrite(int32_t block, const void* buffer, int32_t count) override;
  // The frame's upkeep; on a shared file every pending page and the header's next free block
  // are written before the index lock is released.
  bool RecordKeysUpdate(int32_t record_number, bool is_new) override;
  // Rebuilds every tag into the file cut back to its header.
  void Reindex() override;
  // Renames the file and stores the new name's first 8 characters as the table name.
  bool Rename(std::string_view new_name) override;

  GSobjMDXTag* Tag(std::string_view name) const { return static_cast<GSobjMDXTag*>(TagByName(name)); }
  GSobjMDXTag* TagAt(int32_t position) const { return static_cast<GSobjMDXTag*>(TagByIndex(position)); }
  int32_t PageSize() const { return page_size_; }
  int32_t HeaderAreaSize() const { return header_area_size_; }
  int32_t BlocksPerPage() const { return blocks_per_page_; }
  int32_t FileBlocks() const;
  [[noreturn]] void Damaged(const std::string& what) const;

  bool changed = false;

 private:
  // The index lock of a shared file held for a tag change, taken with the tag table and
  // header afresh from the file; released on every exit. Nothing on an unshared file.
  class TagTableLock {
   public:
    explicit TagTableLock(GSobjMDXFile* file);
    ~TagTableLock();
    TagTableLock(const TagTableLock&) = delete;
    TagTableLock& operator=(const TagTableLock&) = delete;

   private:
    GSobjMDXFile* file_;
  };

  void ReadHeader();
  void ReadTagEntries(const std::vector<uint8_t>& h, std::vector<std::pair<std::string, int32_t>>& out) const;
  // On a shared file: the tag list as the file's table has it now (tags another program
  // added, deleted or replaced), keeping the objects of the tags still there.
  void TagTableReread();
  void NewHeader();
  void ProductionCheck();
  std::vector<uint8_t> ReadHeaderArea();
  void WriteHeaderArea(const std::vector<uint8_t>& area);
  // The tag table from the tag list, written at once; the file is marked changed.
  void WriteTagTable();
  void RemoveTag(GSobjIndexTag* tag);
  void WriteClosingHeader(int32_t tag_count);
  // Field 32 alone: other programs allocate by it.
  void WriteNextFree();

  int32_t page_size_ = kMdxPageSize;
  int32_t header_area_size_ = kMdxHeaderSize;
  int32_t blocks_per_page_ = 2;
  bool allocated_ = false;  // pages taken since the next free block was last written
};

// The bulk builder: the sorted keys fill one page a level from the leaves up; every leaf is
// filled completely and every page written once.
class GSobjSortMDX : public TgsSort {
 public:
  GSobjSortMDX(GSobjMDXTag* tag, bool unique, bool ascending, const TCollationTable* collation);
  ~GSobjSortMDX() override;

  void DrainKeys();
  // Places one entry on a level (0 the leaves, whose pointer is a record number; above, a
  // child block), sending the last key of each full page up.
  void AddToLevel(int32_t level, int32_t pointer, const uint8_t* key);
  // Writes the partly filled pages and sets the tag's root (not from the destructor: a write
  // error cannot leave it).
  void Finish();

 private:
  GSobjMDXTag* tag_;
  TgsVariant key_{256};
  std::array<std::unique_ptr<std::vector<uint8_t>>, 32> levels_;
};

}  // namespace engine
