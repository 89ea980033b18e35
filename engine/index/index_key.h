// Index entries and the page path.
//
// A tag holds one path of pages of its B-tree, from the root down to one leaf: a chain of
// `GSobjIndexKey` nodes, one a level, each holding the entries of its page as
// `GSobjIndexKeyData`. Searching, stepping, inserting and deleting work on that path. A page
// is read when the path reaches it (the tag's `PageLoad`) and written when it leaves the path
// (`PageStore`), and a page that has grown too big is split by its format as it is written:
// the format calls `InsertSeparator` for each page it splits off, and a root that splits
// gets a new root above it that keeps the root's page address (`GSobjIndexTag::RootSplit`).
//
// Entries of a page are in the tag's key order; a branch entry's key is a copy of the last key
// of its child and its tag field is the child's page address (a format may load a bounding key
// into a branch's last entry instead: a search always descends through the last entry). Files
// whose branches keep record numbers order equal keys by record number.
//
// Pages other programs left empty never end a walk or a search early: every move passes over
// them. A loader that names a page already on the path, or a descent deeper than 32 levels,
// stops with `EDavevadError`. A step or a search inside pages the path already holds
// allocates nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/files/collection.h"
#include "engine/table/variant.h"

namespace engine {

class GSobjIndexTag;

// One entry of a page, or a key being searched or added.
class GSobjIndexKeyData : public TgsVariant {
 public:
  explicit GSobjIndexKeyData(uint16_t capacity = 0) : TgsVariant(capacity) {}

  using TgsVariant::Assign;
  // Copies value, record number and tag.
  void Assign(const GSobjIndexKeyData& other);
  // A new copy; the caller owns it.
  GSobjIndexKeyData* Clone() const;
  // The record number the entry stands for: the tag of a leaf entry, the record number of a
  // branch entry.
  int32_t EntryRecord(bool leaf) const { return leaf ? tag : record_number; }

  int32_t record_number = 0;  // branch entries of files with record numbers in branches
  int32_t tag = 0;            // branch: the child's page address; leaf and search key: the record
};

// One page on the path.
class GSobjIndexKey : public TgsCollection<GSobjIndexKeyData> {
 public:
  static constexpr int32_t kMaxDepth = 32;
  static constexpr uint8_t kLeafLevel = 3;  // level codes below are branches

  // A page address above 0 is read at once.
  GSobjIndexKey(GSobjIndexTag* tag, GSobjIndexKey* parent, int32_t page_address);
  // The node of `page_address` below `parent` (null: the root): one the tag kept from an
  // earlier visit, else a node read now.
  static GSobjIndexKey* Take(GSobjIndexTag* tag, GSobjIndexKey* parent, int32_t page_address);
  // Frees the node, the nodes below it and the children it keeps, without writing anything (see
  // `Release`).
  ~GSobjIndexKey() override;

  // Frees `node` as the path lets a page go: its child first, so that the path is written
  // bottom-up; then the page, written when dirty; then a parent the node made by splitting;
  // and the node leaves its parent. A write that fails leaves the node on the path.
  static void Release(GSobjIndexKey* node);

  // Frees every entry and loads the page through the tag's PageLoad; clean afterwards.
  void ReadPage();
  // Writes the page through the tag's PageStore, taking a page address first when it has none.
  void WritePage();
  // Branch nodes only: makes the node of `page_address` this node's child, freeing (and so
  // writing) another child first. True when a child exists.
  bool LoadChild(int32_t page_address);

  // From this node down: 0 found (the path stands on the entry), -1 not found and the path on
  // the first entry above the key, 1 above every entry. Record number -1 stops at the first
  // equal key, 2147483647 after the last; another one looks for that record's own entry.
  int32_t SearchKey(int32_t record_number, const TgsVariant& key, int32_t prefix_result);

  // Inserts a copy of `entry` at the leaf's current position (one on with `advance`); a new
  // highest key of its page updates the separators above it first.
  void InsertAtCurrent(const GSobjIndexKeyData& entry, bool advance);
  // Removes the leaf's current entry; a page's new last key goes up as its separator, an emptied
  // page leaves its parent.
  void DeleteCurrent();
  // For a format's PageStore: puts `entry` (the last key of a page split off from this one, its
  // tag that page's address) into the parent before this page's own entry.
  void InsertSeparator(const GSobjIndexKeyData& entry);
  // Makes `separator` the parent's entry for this page, and so on upwards where it is the last.
  void UpdateParentSeparator(const GSobjIndexKeyData& separator);
  // Removes the parent's entry for this page.
  void UnlinkFromParent();
  // The position of this node's entry that points to `page_address`, -1 when none.
  int32_t ChildIndexOf(int32_t page_address) const;

  // Moves from this node down; on success the leaf entry reached is the tag's current key.
  bool GoFirst();
  bool GoLast();
  bool GoNext();
  bool GoPrior();
  bool CurrentEntry();
  // CurrentEntry right after SearchKey gave 0 or -1 from this node: the search left every level's
  // child on the entry its position names, so only the leaf is read.
  bool SearchedEntry() { return Leaf()->CurrentEntry(); }
  // Copies the current leaf entry into `key` (value and record number); bit 0 set when it is
  // the tag's first key, bit 1 when it is its last.
  int32_t PositionFlags(GSobjIndexKeyData& key);

  bool IsLeaf() const { return level_code >= kLeafLevel; }
  GSobjIndexKey* Parent() const { return parent_; }
  GSobjIndexKey* Child() const { return child_; }
  GSobjIndexTag* Tag() const { return tag_; }

  int32_t page_address = 0;  // 0: not placed yet
  int32_t left_page = -1;    // formats whose pages are linked side by side
  int32_t right_page = -1;
  uint8_t level_code = kLeafLevel;  // set by the loader; 1 for a root made by a split
  int32_t position = -1;
  bool dirty = false;
  bool made_parent = false;  // this node made the root above it by a split
  bool split = false;        // split while written: read again before use
  bool at_first = false;
  bool at_last = false;

 private:
  friend class GSobjIndexTag;

  GSobjIndexKey* Leaf();
  int32_t Depth() const;
  // The tag field of entry `i` (a leaf's record number, a branch's child page), from the page's
  // own list while the page is as read.
  int32_t RecordAt(int32_t i) const { return ListValid() ? records_[static_cast<std::size_t>(i)] : Items(i)->tag; }
  bool ListValid() const { return records_.size() == static_cast<std::size_t>(Count()) && !dirty; }
  // The child kept for `page_address`, left in the keeping; null when none. For reading ahead
  // only: it may belong to a write count gone by.
  const GSobjIndexKey* KeptChild(int32_t page_address) const;
  // Asks the memory for the page's list of tag fields and its entries' addresses.
  void PrefetchEntries() const;
  // An entry leaves the page: the tag's current key takes its value first when it still owes it.
  void FreeItem(GSobjIndexKeyData* item) override;
  // The tag's current key takes its value now when it is owed by this node, whose entries are
  // about to change.
  void GiveCurrentValue() const;
  // Counts a change to the page's entries, flags or address, or the node or a kept child freed,
  // in the tag (every function that makes one calls it first), so that a walk knows the levels
  // it checked and the next leaf it found are as they were.
  void Changed() const;
  // Loads the child for the entry at `position`; a child made here starts before its first
  // entry (`forward`) or past its last.
  bool EnterChild(bool forward);
  // Makes leaf entry `i` the tag's current key; its value is copied only when someone asks for it.
  void CopyToCurrent(int32_t i);  // inline, in index_tag.h
  GSobjIndexKeyData* SeparatorFor(const GSobjIndexKeyData& entry) const;
  bool RecordsInBranches() const;

  // Keeps `child`, a page read and left unchanged, for the next visit from this node, while the
  // disk file's write count stays `writes`.
  inline void Keep(GSobjIndexKey* child, int64_t writes);
  // The child kept for `page_address`, taken out of the keeping; null when none or when the
  // file has been written since it was kept.
  inline GSobjIndexKey* TakeKept(int32_t page_address, int64_t writes);
  // Frees every child kept.
  void FreeKept();
  // The packed copy of the entries for a search, made now when the node has none that still
  // holds; null on a file whose pages are not kept, and while the node is changed.
  const uint8_t* SearchCopy();
  // The copy when it still holds, else null.
  inline const uint8_t* HeldCopy() const;

  GSobjIndexKey* parent_ = nullptr;
  GSobjIndexKey* child_ = nullptr;
  GSobjIndexTag* tag_;
  bool fresh_ = true;  // no move has positioned it yet
  // Children off the path kept decoded by their page address: a step to the next page or a
  // descent from a kept node finds them without a look-up in the tag.
  std::vector<std::pair<int32_t, GSobjIndexKey*>> kept_;
  int64_t kept_writes_ = -1;  // the write count the kept children belong to
  // The entries' tag fields in order, made as the page is read and dropped by any change to its
  // entries: a walk reads them without touching the entries, which lie apart on the heap.
  std::vector<int32_t> records_;
  // The entries' keys (their first bytes), record numbers and child pages packed in one block,
  // so that a search reads a few adjacent lines instead of two heap blocks an entry; it holds
  // while the node is clean and the file's write count is the one it was made at.
  std::unique_ptr<uint8_t[]> search_copy_;
  int64_t search_copy_writes_ = -1;
  int32_t search_copy_count_ = 0;  // entries, bytes and level code the copy was made for
  int32_t search_copy_size_ = 0;
  uint8_t search_copy_level_ = 0;
};

}  // namespace engine
