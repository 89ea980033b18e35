// One index order of an index file.
//
// `GSobjIndexTag` is the base of every index format's tag: a key expression, an optional FOR
// expression (only records for which it holds are in the tag), unique and order flags, an
// optional range, the page path (`GSobjIndexKey`, index_key.h) and the tag's current key. The
// base does the navigation, seeks, ranges, key insertion and the upkeep of the tag when a record
// is added or changed, on top of the path; a format supplies the stored key form, the header,
// the definition and bulk build of a new tag, and the reading and writing of pages. The table
// handler uses a tag as its master order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/index/index_key.h"

namespace engine {

class GSobjIndexFile;
class TgsExpHandler;
struct GSO_FieldDescriptor;

class GSobjIndexTag {
 public:
  GSobjIndexTag();
  // `header_address` -1: a new tag whose header page the format allocates.
  GSobjIndexTag(GSobjIndexFile* index_file, std::string_view name, int32_t header_address);
  GSobjIndexTag(const GSobjIndexTag&) = delete;
  GSobjIndexTag& operator=(const GSobjIndexTag&) = delete;
  // Frees the page path without writing: a format releases it (`CacheRelease`) in its own
  // destructor, where its PageStore and HeaderWrite can still be reached.
  virtual ~GSobjIndexTag();

  // Format operations, in this order; the base does what the comment says.
  // Turns `value` into the stored key form; nothing in the base.
  virtual void KeyConvert(TgsVariant& value, bool trim);
  // Stores both texts and flags and compiles both expressions; false in the base.
  virtual bool TagDefine(std::string_view name, std::string_view key_text, std::string_view for_text, bool ascending,
                         bool unique);
  // Inserts a key (its record number in its tag field); false for a duplicate in a unique tag.
  virtual bool KeyAdd(const GSobjIndexKeyData& key);
  // Removes the entry the path stands on. The base removes it from the path's leaf; a format
  // whose pages must never run empty does its own and leaves a new path at the root.
  virtual void KeyDelete();
  // The root address; a format reads it from its header.
  virtual int32_t RootRead();
  // Fills `node` with the page's entries and sets its level code; false in the base.
  virtual bool PageLoad(int32_t page_address, GSobjIndexKey* node);
  // Writes `node` to its page, splitting it when it is too full; false in the base.
  virtual bool PageStore(GSobjIndexKey* node);
  virtual bool HeaderRead();
  virtual bool HeaderWrite();
  virtual void KeyExprCompile();
  virtual void ForExprCompile();
  // The key of the table's current record into `key`; false without a key expression.
  virtual bool KeyEvaluate(TgsVariant& key, bool& flag);
  // True only when a FOR expression gives a true logical value.
  virtual bool ForEvaluate();
  // The table's field when the key expression is that field's name and nothing more, so that
  // a bulk build may make its keys straight from the records' bytes; null for any other key.
  const GSO_FieldDescriptor* PlainKeyField() const;
  // The text key such a field of type C gives in the record image `record`: its bytes up to
  // the first zero byte, less the trailing blanks, as KeyEvaluate and a trimming KeyConvert give.
  static std::string_view PlainFieldText(const GSO_FieldDescriptor& field, const char* record);

  // Moves by a movement code (-1 next, -2 prior, -3 first, -4 last, -5 the current key again)
  // and gives the record number reached, 0 when the move ran off the tag or its range.
  virtual int32_t KeyMove(int32_t code);
  // For a walk that reads ahead: record numbers of the next `count` entries from the tag's
  // position in the direction of `code` (-1 next, -2 prior), into `records`, giving how many.
  // The leaf the path stands in gives them, and the next leaf once the walk is near its end and
  // the node above keeps that leaf decoded. From the first position of a leaf not read into
  // before, all of them (the leaf's entries are then asked for from memory too); otherwise only
  // those that came into reach with the last step. 0 without a leaf.
  int32_t RecordsAhead(int32_t code, int32_t count, int32_t* records) const;
  // The count RecordsAhead has ready after each step of a walk.
  static constexpr int32_t kWalkAhead = 8;
  // What RecordsAhead gives for kWalkAhead, without a copy, when the step that reached the
  // current entry noted it; null otherwise. Valid until the tag's next call.
  const int32_t* RecordsNoted(int32_t code, int32_t& count) const {
    const bool forward = (code == -1) != reverse_traversal;
    if (ahead_of_ == 0 || ahead_of_ != current_key_.tag || forward != ahead_forward_) return nullptr;
    count = ahead_count_;
    return ahead_records_;
  }
  // Makes the tag stand on the table's current record when it does not already, and gives the
  // record number it then stands on.
  virtual int32_t KeySync(int32_t record_number);
  // True when a low or a high range key is set.
  virtual bool RangeActive() const;
  // Rebuilds the page path: mode 0 on the first key, 1 on the table's current record, 2 root
  // only.
  virtual void CacheReset(int32_t mode);
  // Frees the page path, writing dirty pages, and writes a dirty header.
  virtual void CacheRelease();
  // CacheRelease for a destructor: a write that fails there has been reported already and cannot
  // be raised again, as a raising destructor would end the program.
  void ReleaseOnClosing() noexcept;
  // The edge flags of the last move or seek: it ran off the start (top) or the end (bottom).
  virtual bool AtTop() const;
  virtual bool AtBottom() const;

  // The record number of the key found, 0 when none; the key's tag field is -1 for an ordinary
  // seek (the first equal key) or a record number to find that record's own entry.
  int32_t KeyFind(const GSobjIndexKeyData& key);
  // What KeyFind would give, on a path of its own: the tag's path and position stay.
  int32_t KeyLookup(const GSobjIndexKeyData& key);
  // Sets the range; true when it changed. Empty bounds mean no limit on that side.
  bool RangeSet(const TgsVariant* low, bool low_inclusive, const TgsVariant* high, bool high_flag, bool partial);
  // The record upkeep after the table wrote a record; gives whether this tag was processed.
  bool KeyUpdate(int32_t record_number, bool is_new);
  std::string KeyExprText() const;
  // The compiled key expression, null without one (its field list, its evaluation).
  TgsExpHandler* KeyExpression() const { return key_handler_.get(); }

  // Gives the splitting root `node` a new root above it that takes over its page address; the
  // node gets a new page. The header becomes dirty.
  void RootSplit(GSobjIndexKey* node);
  // Keeps a node of a page read and left unchanged, decoded, for the next visit to its page
  // (none on a shared file, which other programs change): by the node still above it, a root
  // by the tag. False when it is not kept. What was kept is dropped as soon as anything is
  // written to the file. Park and Unpark are inline in index_key.cpp, beside their only callers,
  // the node's release and descent.
  inline bool Park(GSobjIndexKey* node);
  // The node kept for `page_address` below `parent` (null: a root), taken out of the keeping;
  // null when none.
  inline GSobjIndexKey* Unpark(GSobjIndexKey* parent, int32_t page_address);
  // Frees every root kept, and with them the nodes they keep.
  void DropParked();
  // Frees the page path, writing its dirty pages bottom-up.
  void FreePath();
  // Frees the path and starts a new one at the root page.
  void NewPath();

  GSobjIndexFile* IndexFile() const { return index_file_; }
  GSobjIndexKey* PathRoot() const { return path_root_; }
  // The entry at the tag's position; its tag field holds the current record number.
  GSobjIndexKeyData& CurrentKey() {
    FillCurrentKey();
    return current_key_;
  }
  const GSobjIndexKeyData& CurrentKey() const {
    FillCurrentKey();
    return current_key_;
  }
  const std::string& Name() const { return name_; }
  const std::string& KeyText() const { return key_text_; }
  const std::string& ForText() const { return for_text_; }

  std::string format_name;
  int16_t key_length = 0;
  int16_t format_values[4] = {};  // their meaning is the format's
  int32_t header_address = 0;
  int32_t root_address = 0;         // page address of the root page
  bool header_dirty = false;
  bool ascending = true;
  bool unique = false;
  bool for_present = false;
  char key_type = 'C';
  bool at_top = false;
  bool at_bottom = false;
  bool updated = false;
  bool descending_compare = false;  // keys stored in falling order: every compare is negated
  bool reverse_traversal = false;   // first and last, next and prior exchanged
  bool in_update = false;

 protected:
  void SetTexts(std::string_view key_text, std::string_view for_text);
  // -1 above the range, 0 inside, 1 or 2 below.
  int32_t RangeCompare();
  // Sets the edge flag of a move that left the range; nothing without a range or off the tag.
  void RangeCheck() {
    if (range_set_ && !at_top && !at_bottom) RangeCheckKeys();
  }
  void RangeCheckKeys();
  int32_t CompareKeys(const TgsVariant& a, const TgsVariant& b, int32_t prefix_result) const;
  int32_t KeyFindOnPath(const GSobjIndexKeyData& key);
  // The move of GoNext (GoPrior when not `forward`) from the root, giving the leaf the path then
  // stands in; null when the move ran off the tag.
  GSobjIndexKey* Step(bool forward);
  // A seek on a file that keeps its pages may start from the path as it stands when every page
  // on it is as read: the descent keeps the levels it shares with the last one, and lets go
  // (keeps decoded) those it leaves, instead of every level being let go and taken back.
  bool PathServesSeek();
  // KeyMove for every move but a walk's step that stays in the leaf it trusts.
  int32_t MoveOnPath(int32_t code);
  // The move of GoNext (GoPrior when not `forward`) for a path that stands on an entry of its
  // leaf and has a next one there, giving the leaf; null, with nothing moved, in every other
  // case.
  GSobjIndexKey* StepInLeaf(bool forward);
  // Notes the leaf below `node` as the one a walk's next step may trust, and gives it.
  GSobjIndexKey* TrustLeaf(GSobjIndexKey* node);
  // The leaf the path stands in, on an entry; null otherwise.
  const GSobjIndexKey* PathLeaf() const;
  // The leaf a walk reaches after `leaf`, when the nodes above keep it decoded; null otherwise.
  static const GSobjIndexKey* NextLeafKept(const GSobjIndexKey* leaf, bool forward);
  // NextLeafKept, looked for once while the path stays in `leaf` and nothing changes.
  const GSobjIndexKey* NextLeafNoted(const GSobjIndexKey* leaf, bool forward) const;
  // After a step that reached an entry of `leaf`: on a walk's last steps in a leaf, asks the
  // memory for the next leaf, so that the change of leaf does not wait for it, and notes the
  // records ahead for RecordsAhead.
  void ReadAhead(const GSobjIndexKey* leaf, bool forward);
  // ReadAhead for a step that stayed in a leaf of more entries than the walk asks ahead for,
  // and its part for the last steps in the leaf; both give the current record.
  int32_t NoteStepAhead(const GSobjIndexKey* leaf, bool forward);
  int32_t NoteNearLeafEnd(const GSobjIndexKey* leaf, bool forward, int32_t entries_ahead);
  // Asks the memory for the next leaf's node (`node`), or for what the node points to.
  static void PrefetchLeaf(const GSobjIndexKey* next, bool node);
  // The records of RecordsAhead from the path's leaf `leaf`.
  int32_t FillAhead(const GSobjIndexKey* leaf, bool forward, int32_t count, int32_t* records) const;

  // Gives the current key the value of the entry it stands on, when a move left that still owed.
  void FillCurrentKey() const {
    if (pending_node_ == nullptr) return;
    const GSobjIndexKey* node = std::exchange(pending_node_, nullptr);
    if (pending_index_ < node->Count()) current_key_.CopyValue(node->Items(pending_index_));
  }

  GSobjIndexFile* index_file_ = nullptr;
  GSobjIndexKey* path_root_ = nullptr;
  // Its tag field is set by every move; its value only when asked for (a walk seldom needs it),
  // from entry `pending_index_` of `pending_node_`, a leaf of the path or a kept one. A node
  // gives the value over before that entry is freed or moves within it.
  mutable GSobjIndexKeyData current_key_;
  mutable const GSobjIndexKey* pending_node_ = nullptr;
  mutable int32_t pending_index_ = 0;
  std::string name_;
  std::string key_text_;
  std::string for_text_;
  // A seek's key in its stored form; its buffer serves every seek.
  GSobjIndexKeyData seek_key_;
  GSobjIndexKeyData range_low_;
  GSobjIndexKeyData range_high_;
  int32_t high_prefix_result_ = -1;
  bool range_set_ = false;  // a low or a high bound is set
  bool low_inclusive_ = true;
  bool high_flag_ = true;
  std::unique_ptr<TgsExpHandler> key_handler_;
  std::unique_ptr<TgsExpHandler> for_handler_;

 private:
  friend class GSobjIndexKey;
  void FreeDropped();

  TgsCollection<GSobjIndexKey> dropped_;  // pages cut off the path when the tree ran empty
  // The disk file's write count when pages may be kept now; -1 when none may (no file, or a
  // shared one).
  int64_t KeepingWrites() const;

  // Roots off the path by address: a tag has one root, and a seek takes it and gives it back.
  std::vector<std::pair<int32_t, GSobjIndexKey*>> parked_;
  int64_t parked_entries_ = 0;  // entries of every node kept, below the roots and on the path
  int64_t parked_writes_ = -1;  // the disk file's write count the kept roots belong to
  // The last read ahead reached into the next leaf: that leaf's first records are asked for.
  mutable bool read_across_ = false;
  // The levels above the leaf as the last step inside a leaf checked them, and the count of
  // page changes then (a node freed or a kept child let go counts as one).
  struct CheckedLevel {
    const GSobjIndexKey* node = nullptr;
    const GSobjIndexKey* child = nullptr;
    int32_t position = -1;
  };
  CheckedLevel checked_[GSobjIndexKey::kMaxDepth];
  uint64_t checked_changes_ = ~uint64_t{0};
  uint64_t path_changes_ = 0;
  // The leaf and position a move left the path on, with every level above it standing on the
  // way down to it, and the count of page changes then. While the count stands and the leaf is
  // still at that position, the levels above are as the move left them: any other move of a
  // level loads the child of its new position, which takes the leaf off the path (a node let go
  // is kept at position -1, or freed, which counts), and a move that runs off leaves the leaf
  // past its entries.
  GSobjIndexKey* walk_leaf_ = nullptr;
  int32_t walk_position_ = -1;
  uint64_t walk_changes_ = 0;
  // NextLeafNoted's answer for `next_leaf_of_`, while the count of changes stays.
  mutable const GSobjIndexKey* next_leaf_of_ = nullptr;
  mutable const GSobjIndexKey* next_leaf_ = nullptr;
  mutable bool next_leaf_forward_ = true;
  mutable uint64_t next_leaf_changes_ = 0;
  // The records ahead of record `ahead_of_` (0: none noted) in the direction `ahead_forward_`,
  // noted by the step that reached it.
  int32_t ahead_records_[kWalkAhead] = {};
  int32_t ahead_count_ = 0;
  int32_t ahead_of_ = 0;
  bool ahead_forward_ = true;
};

inline void GSobjIndexKey::CopyToCurrent(int32_t i) {
  tag_->current_key_.tag = RecordAt(i);
  tag_->pending_node_ = this;
  tag_->pending_index_ = i;
}

}  // namespace engine
