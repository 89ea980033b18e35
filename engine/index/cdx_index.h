// The compound index format: any number of tags of one table in one file of 512-byte pages.
//
// The file's first tag, the directory, is an ordinary tag whose keys are the tag names and whose
// record numbers are the byte addresses of the tags' 1024-byte headers. Every tag is a B-tree of
// branch pages (key, record number and child page, the numbers most significant byte first) and
// compact leaf pages, whose entries pack the record number and two counts into a few bytes and
// keep of each key only the bytes it does not share with the key before it, without its trailing
// blanks (zero bytes for numbers and dates). The pages of one level are linked left and right.
// Every page is allocated at the end of the file; nothing is freed or reused.
//
// Character keys compare as bytes, or under the collation "GENERAL" as weight strings that ignore
// letter case and rank accents after their letters. Numbers and dates (as Julian day numbers) are
// 8-byte sortable doubles without their trailing zero bytes. Descending tags are stored rising
// and walked backwards.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/index/build_writer.h"
#include "engine/index/index_file.h"
#include "engine/index/index_tag.h"
#include "engine/sort/key_sort.h"

namespace engine {

class GSobjCDXFile;

inline constexpr int32_t kCdxPageSize = 512;
inline constexpr int32_t kCdxHeaderSize = 1024;
inline constexpr int32_t kCdxMaxKeyLength = 240;

// The sortable form of a double: most significant byte first, the sign bit set for a positive
// value and every bit turned over for a negative one, then trailing zero bytes dropped.
std::string CdxNumberKey(double value);
// The weight string of `text` under the collation "GENERAL" (trailing blanks already removed).
std::string CdxGeneralKey(std::string_view text);

// How the entries of one compact leaf are packed.
struct CdxLeafLayout {
  uint32_t record_mask = 0;
  uint8_t duplicate_mask = 0, trailing_mask = 0;
  uint8_t record_bits = 0, duplicate_bits = 0, trailing_bits = 0;
  uint8_t entry_bytes = 3;
  // The widths for a key length whose record numbers reach `largest_record`, with at most
  // `max_bits` record bits. Page stores and builds both go up to 32: with 31, an entry of 5 bytes
  // and 8 count bits keeps a spare bit under the counts, where readers that take the counts
  // from just above the record bits misread every entry (a directory past 16 MB, for one).
  static CdxLeafLayout For(int32_t key_length, uint32_t largest_record, int32_t max_bits);
};

class GSobjCDXTag : public GSobjIndexTag {
 public:
  // `header_address` -1: a new tag, which takes two pages at the end of the file.
  GSobjCDXTag(GSobjCDXFile* file, std::string_view name, int32_t header_address);
  ~GSobjCDXTag() override;

  void KeyConvert(TgsVariant& value, bool trim) override;
  bool TagDefine(std::string_view name, std::string_view key_text, std::string_view for_text, bool ascending,
                 bool unique) override;
  bool KeyAdd(const GSobjIndexKeyData& key) override;
  int32_t RootRead() override;
  // On a shared file the new path starts at the root the header names now.
  void CacheReset(int32_t mode) override;
  bool PageLoad(int32_t page_address, GSobjIndexKey* node) override;
  bool PageStore(GSobjIndexKey* node) override;
  bool HeaderRead() override;
  bool HeaderWrite() override;

  void LeafDecode(const uint8_t* page, GSobjIndexKey* node, int32_t page_address);
  void BranchDecode(const uint8_t* page, GSobjIndexKey* node, int32_t page_address);
  void LeafStore(uint8_t* page, GSobjIndexKey* node);
  void BranchStore(uint8_t* page, GSobjIndexKey* node);
  // Builds the whole tag from every record of the table.
  void TagBuild();
  // Takes one record into the builder when its FOR holds.
  void BuildAddRecord(class GSobjSortCDX& sort, int32_t record_number, TgsVariant& value);
  // Takes one record's key into the builder; raises for a key longer than the tag's.
  void BuildAddKey(class GSobjSortCDX& sort, int32_t record_number, TgsVariantType type, std::string_view key);
  // The key of `field` (the tag's PlainKeyField) in the record image `record`, as KeyEvaluate
  // and KeyConvert make it, when it can be made from the bytes alone: a text of a tag without
  // the general collation, or a number in the common form its field holds. A number's key goes
  // into `room` (8 bytes). False for any other value, which is left to them.
  bool FieldKey(const GSO_FieldDescriptor& field, const char* record, uint8_t* room, TgsVariantType& type,
                std::string_view& key) const;
  void WriteEmptyRoot();

  int32_t BranchEntryLength() const { return format_values[1]; }
  int32_t MaxBranchEntries() const { return format_values[2]; }
  void SetKeyLength(int32_t length);
  bool IsDirectory() const { return (options & 0x80) != 0; }
  bool General() const { return collation == 2 && key_type == 'C' && !IsDirectory(); }
  // False for a tag whose key this engine cannot evaluate: it is walked but not kept in step.
  bool Kept() const { return kept_; }

  uint8_t options = 0x60;
  uint8_t collation = 0;  // 0 none, 1 MACHINE, 2 GENERAL
  // The header is written whole only when this engine made it; otherwise only the root address
  // (and in the directory the change counter), so that what others keep there stays.
  bool whole_header = false;

 private:
  friend class GSobjSortCDX;
  friend class GSobjCDXFile;
  [[noreturn]] void BadPage(int32_t page_address, const char* what) const;
  uint8_t PadByte() const { return key_type == 'C' ? ' ' : 0; }
  uint32_t LargestRecord(const GSobjIndexKey* node) const;
  // Joins the neighbours of a page that left its parent.
  void Unchain(const GSobjIndexKey* node);
  void SetRight(int32_t page_address, int32_t right);
  void SetLeft(int32_t page_address, int32_t left);

  GSobjCDXFile* cdx_file_;
  bool kept_ = true;
};

class GSobjCDXFile : public GSobjIndexFile {
 public:
  // Opens `file_name` (".CDX" when it has none) and reads its directory, or with `create` makes a
  // new file of an empty directory. IsOpen tells whether the file is usable.
  GSobjCDXFile(GSO_dBaseFld* table, std::string_view file_name, bool read_write, bool shared, bool create,
               bool overwrite);
  ~GSobjCDXFile() override;

  // Adds or replaces a tag and builds it. A tag whose definition fails leaves the file as it was.
  bool TagAdd(std::string_view name, std::string_view key_text, std::string_view for_text, bool ascending,
              bool unique) override;
  bool TagDelete(std::string_view name) override;
  void Reindex() override;
  int32_t PageAllocate() override;
  int32_t FreePageReset() override;
  // Under the index lock: on a shared file another program's writes are taken in first (see
  // ChangedByOther), then the keys, then the counter, one more, alone on disk.
  bool RecordKeysUpdate(int32_t record_number, bool is_new) override;
  // Whether the counter on disk moved since this file last saw it; when it did, every held page
  // path is released and the counter taken.
  bool ChangedByOther() override;
  // Refuses a record write while a tag that is not kept in step is open.
  bool FileLock() override;

  GSobjCDXTag* Directory() const { return directory_.get(); }
  GSobjCDXTag* Tag(std::string_view name) const { return static_cast<GSobjCDXTag*>(TagByName(name)); }
  GSobjCDXTag* TagAt(int32_t position) const { return static_cast<GSobjCDXTag*>(TagByIndex(position)); }
  // Writes the counter alone, bytes 8 to 11 of the directory's header.
  void WriteCounter();
  int32_t FileSize() const;

  uint32_t change_counter = 0;
  bool header_error = false;

 private:
  void ReadDirectory();
  void DirectoryAdd(const GSobjCDXTag* tag);
  void DirectoryRemove(const GSobjCDXTag* tag);
  void RemoveTag(GSobjCDXTag* tag);

  std::unique_ptr<GSobjCDXTag> directory_;
};

// The bulk builder: the sorted keys fill one page a level from the leaves up, each page written
// once. A full page is held until the next entry of its level comes, so that the last page of
// every level ends its chain.
class GSobjSortCDX : public TgsSort {
 public:
  GSobjSortCDX(GSobjCDXTag* tag, bool unique, const TCollationTable* collation);
  ~GSobjSortCDX() override;

  void DrainKeys();
  // Writes the pages still held and sets the tag's root.
  void Finish();

 private:
  struct Level {
    std::array<uint8_t, kCdxPageSize> page{};
    int32_t own = -1, left = -1;
    int32_t count = 0, free = 0, position = 0;
    bool full = false;
    // The level's last key; a leaf's next key rewrites only the bytes after those it shares.
    std::array<char, kCdxMaxKeyLength> last_key{};
    int32_t last_length = 0;
    int32_t last_record = 0;
    std::string_view LastKey() const { return {last_key.data(), static_cast<std::size_t>(last_length)}; }
  };
  void AddToLevel(int32_t level, int32_t child, int32_t record_number, std::string_view key);
  void FinishPage(int32_t level, bool last);
  void Write(int32_t address, const uint8_t* page);
  void Flush();

  GSobjCDXTag* tag_;
  CdxLeafLayout layout_;
  int32_t placed_ = 0;
  std::array<std::unique_ptr<Level>, 32> levels_;
  BuildPageWriter writer_;
};

}  // namespace engine
