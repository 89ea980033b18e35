#include "engine/index/index_key.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "engine/files/disk_file.h"
#include "engine/files/engine_exceptions.h"
#include "engine/index/index_file.h"
#include "engine/index/index_tag.h"
#include "engine/table/text_utils.h"
#include "platform/rtl/format.h"

namespace engine {

namespace {

constexpr int32_t kAfterEqualKeys = 2147483647;
// Entries kept decoded off the path, for each tag: enough for every leaf of a tag of a million
// keys.
constexpr int64_t kParkedEntries = int64_t{1} << 21;

// A node's search copy (GSobjIndexKey::SearchCopy): this header, a slot an entry, then the
// first bytes of the keys one after another.
struct CopyHeader {
  int32_t count;
  int32_t size;  // of the whole block
  // Entries [0, ordered) each follow the one before in the tag's order (equal keys by record
  // where the file orders them so), compared through `table`: a search may halve over them.
  int32_t ordered;
  const TCollationTable* table;
};
struct CopySlot {
  int32_t tag;
  int32_t record_number;
  uint16_t offset;  // of the key's bytes from the start of the block
  uint8_t stored;   // key bytes held
  uint8_t flags;
};
constexpr uint8_t kCopyText = 1;   // a text key, else binary
constexpr uint8_t kCopyEmpty = 2;  // an empty key
constexpr uint8_t kCopyCut = 4;    // longer than the bytes held
// Enough for the keys of most tags whole; a longer key is compared in full where its first
// bytes do not decide.
constexpr int32_t kCopyKeyBytes = 64;
// Below this many entries a page is searched one entry after another.
constexpr int32_t kHalvingEntries = 5;

const CopyHeader& CopyHead(const uint8_t* copy) { return *reinterpret_cast<const CopyHeader*>(copy); }
const CopySlot* CopySlots(const uint8_t* copy) { return reinterpret_cast<const CopySlot*>(copy + sizeof(CopyHeader)); }

// The sought key's fields a search reads at every compare, taken once a page.
struct Sought {
  explicit Sought(const TgsVariant& key)
      : key(key), data(key.Data()), size(key.Size()), empty(key.IsEmpty()), text(key.Type() == TgsVariantType::Text) {}
  const TgsVariant& key;
  const uint8_t* data;
  int32_t size;
  bool empty;
  bool text;
};

// `key.Compare(entry, ...)` for a text or binary key, read from the entry's slot.
[[gnu::always_inline]] inline int32_t CompareWithCopy(const Sought& key, const uint8_t* copy, const CopySlot& slot,
                                                      const GSobjIndexKey& node, int32_t at, int32_t prefix_result,
                                                      const TCollationTable* table) {
  const bool entry_empty = (slot.flags & kCopyEmpty) != 0;
  if (key.empty) return entry_empty ? 0 : -1;
  if (entry_empty) return 1;
  const bool text = key.text || (slot.flags & kCopyText) != 0;
  int32_t matched = 0;
  const int32_t result =
      TgsVariant::CompareBytes(key.data, key.size, copy + slot.offset, slot.stored, text, matched, prefix_result, table);
  // Bytes held of a longer key decide only where one of them differs.
  if ((slot.flags & kCopyCut) == 0 || matched <= std::min<int32_t>(key.size, slot.stored)) [[likely]]
    return result;
  return key.key.Compare(node.Items(at), matched, prefix_result, table);
}

int32_t Order(int32_t a, int32_t b) { return (a > b) - (a < b); }

std::string FileNameOf(const GSobjIndexTag* tag) {
  const GSobjIndexFile* file = tag != nullptr ? tag->IndexFile() : nullptr;
  const GSO_DiskFile* disk = file != nullptr ? file->DiskFile() : nullptr;
  return disk != nullptr ? disk->FileName() : std::string();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// GSobjIndexKeyData

void GSobjIndexKeyData::Assign(const GSobjIndexKeyData& other) {
  if (&other == this) return;
  TgsVariant::Assign(&other);
  record_number = other.record_number;
  tag = other.tag;
}

GSobjIndexKeyData* GSobjIndexKeyData::Clone() const {
  auto* copy = new GSobjIndexKeyData();
  copy->Assign(*this);
  return copy;
}

// ---------------------------------------------------------------------------------------------
// GSobjIndexKey: the node

GSobjIndexKey::GSobjIndexKey(GSobjIndexTag* tag, GSobjIndexKey* parent, int32_t page_address)
    : parent_(parent), tag_(tag) {
  if (parent_ != nullptr) parent_->child_ = this;
  if (page_address > 0) {
    this->page_address = page_address;
    try {
      ReadPage();
    } catch (...) {
      if (parent_ != nullptr) parent_->child_ = nullptr;  // no node stays behind half made
      throw;
    }
  }
}

GSobjIndexKey::~GSobjIndexKey() {
  Changed();
  delete child_;
  FreeKept();
  GiveCurrentValue();
  FreeAll();  // here, while FreeItem is still this class's
  if (parent_ != nullptr && parent_->child_ == this) parent_->child_ = nullptr;
  if (tag_ != nullptr && tag_->path_root_ == this) tag_->path_root_ = nullptr;
}

// The tag's keeping, here beside the node's so that a descent and a release inline it.

int64_t GSobjIndexTag::KeepingWrites() const {
  const GSO_DiskFile* disk = index_file_ != nullptr ? index_file_->DiskFile() : nullptr;
  return disk == nullptr || disk->Shared() ? -1 : disk->WriteCount();
}

inline bool GSobjIndexTag::Park(GSobjIndexKey* node) {
  const int64_t writes = KeepingWrites();
  if (writes < 0) return false;
  if (writes != parked_writes_) {
    DropParked();
    parked_writes_ = writes;
  }
  if (parked_entries_ + node->Count() > kParkedEntries) return false;
  if (node->parent_ != nullptr) {
    node->parent_->Keep(node, writes);
  } else {
    for (const auto& [address, root] : parked_)
      if (address == node->page_address) return false;
    parked_.emplace_back(node->page_address, node);
  }
  parked_entries_ += node->Count();
  return true;
}

inline GSobjIndexKey* GSobjIndexTag::Unpark(GSobjIndexKey* parent, int32_t page_address) {
  const int64_t writes = KeepingWrites();
  GSobjIndexKey* node = nullptr;
  if (parent != nullptr) {
    node = parent->TakeKept(page_address, writes);
  } else if (!parked_.empty()) {
    if (writes != parked_writes_) {
      DropParked();
      return nullptr;
    }
    for (std::size_t i = 0; i < parked_.size() && node == nullptr; ++i) {
      if (parked_[i].first != page_address) continue;
      node = parked_[i].second;
      parked_[i] = parked_.back();
      parked_.pop_back();
    }
  }
  if (node != nullptr) parked_entries_ -= node->Count();
  return node;
}

GSobjIndexKey* GSobjIndexKey::Take(GSobjIndexTag* tag, GSobjIndexKey* parent, int32_t page_address) {
  GSobjIndexKey* kept = tag != nullptr ? tag->Unpark(parent, page_address) : nullptr;
  if (kept == nullptr) return new GSobjIndexKey(tag, parent, page_address);
  kept->parent_ = parent;
  if (parent != nullptr) parent->child_ = kept;
  return kept;
}

void GSobjIndexKey::Release(GSobjIndexKey* node) {
  if (node->child_ != nullptr) Release(node->child_);
  const bool written = node->dirty;
  if (node->dirty) node->WritePage();
  if (node->made_parent && node->parent_ != nullptr) {
    GSobjIndexKey* made = node->parent_;
    made->child_ = nullptr;
    node->parent_ = nullptr;
    Release(made);
  }
  // A page read and left as it was stays decoded for the next visit.
  if (!written && !node->split && !node->made_parent && node->page_address > 0 && node->tag_ != nullptr &&
      node->tag_->Park(node)) {
    if (node->parent_ != nullptr && node->parent_->child_ == node) node->parent_->child_ = nullptr;
    if (node->tag_->path_root_ == node) node->tag_->path_root_ = nullptr;
    node->parent_ = nullptr;
    node->position = -1;
    node->fresh_ = true;
    node->at_first = node->at_last = false;
    return;
  }
  delete node;
}

inline void GSobjIndexKey::Keep(GSobjIndexKey* child, int64_t writes) {
  if (writes != kept_writes_) {
    FreeKept();
    kept_writes_ = writes;
  }
  kept_.emplace_back(child->page_address, child);
}

inline GSobjIndexKey* GSobjIndexKey::TakeKept(int32_t page_address, int64_t writes) {
  if (kept_.empty()) return nullptr;
  if (writes != kept_writes_) {
    FreeKept();
    return nullptr;
  }
  for (std::size_t i = 0; i < kept_.size(); ++i) {
    if (kept_[i].first != page_address) continue;
    GSobjIndexKey* child = kept_[i].second;
    kept_[i] = kept_.back();
    kept_.pop_back();
    return child;
  }
  return nullptr;
}

const GSobjIndexKey* GSobjIndexKey::KeptChild(int32_t page_address) const {
  for (const auto& [address, child] : kept_)
    if (address == page_address) return child;
  return nullptr;
}

void GSobjIndexKey::PrefetchEntries() const {
  __builtin_prefetch(records_.data());
  if (Count() > 0) __builtin_prefetch(&*begin());
}

void GSobjIndexKey::FreeKept() {
  if (kept_.empty()) return;
  Changed();
  // Taken out first: a kept node's destructor frees what it keeps in turn.
  std::vector<std::pair<int32_t, GSobjIndexKey*>> kept;
  kept.swap(kept_);
  for (auto& [address, child] : kept) {
    if (tag_ != nullptr) tag_->parked_entries_ -= child->Count();
    delete child;
  }
}

void GSobjIndexKey::ReadPage() {
  Changed();
  FreeKept();
  GiveCurrentValue();
  search_copy_.reset();
  FreeAll();
  records_.clear();
  position = -1;
  fresh_ = true;
  if (tag_ != nullptr) tag_->PageLoad(page_address, this);
  dirty = false;
  records_.reserve(static_cast<std::size_t>(Count()));
  for (const GSobjIndexKeyData* entry : *this) records_.push_back(entry->tag);
}

void GSobjIndexKey::FreeItem(GSobjIndexKeyData* item) {
  GiveCurrentValue();
  delete item;
}

void GSobjIndexKey::Changed() const {
  if (tag_ != nullptr) ++tag_->path_changes_;
}

void GSobjIndexKey::GiveCurrentValue() const {
  if (tag_ != nullptr && tag_->pending_node_ == this) tag_->FillCurrentKey();
}

void GSobjIndexKey::WritePage() {
  Changed();
  if (page_address == 0 && tag_ != nullptr && tag_->IndexFile() != nullptr)
    page_address = tag_->IndexFile()->PageAllocate();
  if (tag_ != nullptr) tag_->PageStore(this);
  dirty = false;
}

int32_t GSobjIndexKey::Depth() const {
  int32_t depth = 1;
  for (const GSobjIndexKey* up = parent_; up != nullptr; up = up->parent_) ++depth;
  return depth;
}

bool GSobjIndexKey::LoadChild(int32_t page_address) {
  if (IsLeaf()) return false;
  if (child_ != nullptr && (child_->page_address != page_address || child_->split)) {
    Release(child_);
    // Writing the child may have split it, which put a separator into this page (so it is
    // dirty); a damaged page may name one child twice, and the position then stays where the
    // move put it.
    if (dirty && (position < 0 || position >= Count() || RecordAt(position) != page_address)) {
      const int32_t at = ChildIndexOf(page_address);
      if (at >= 0) position = at;
    }
  }
  if (child_ == nullptr && tag_ != nullptr && !kept_.empty()) {
    // A kept child was loaded below this same node before (a kept node goes back under the
    // node that kept it), so the checks of its place in the path held then and hold now.
    if (GSobjIndexKey* kept = tag_->Unpark(this, page_address)) {
      kept->parent_ = this;
      child_ = kept;
      return true;
    }
  }
  if (child_ == nullptr) {
    for (const GSobjIndexKey* up = this; up != nullptr; up = up->parent_) {
      if (up->page_address == page_address)
        throw EDavevadError(rtl::Format("Index page %d of %s leads back into its own path", page_address, FileNameOf(tag_)));
    }
    if (Depth() >= kMaxDepth)
      throw EDavevadError(rtl::Format("Index tree of %s is deeper than %d levels", FileNameOf(tag_), kMaxDepth));
    Take(tag_, this, page_address);
  }
  return child_ != nullptr;
}

bool GSobjIndexKey::EnterChild(bool forward) {
  if (!LoadChild(RecordAt(position))) return false;
  GSobjIndexKey* child = child_;
  if (child->fresh_) {
    child->fresh_ = false;
    if (forward) child->position = child->IsLeaf() ? -1 : 0;
    else child->position = child->IsLeaf() ? child->Count() : child->Count() - 1;
  }
  return true;
}

GSobjIndexKey* GSobjIndexKey::Leaf() {
  GSobjIndexKey* node = this;
  while (node->child_ != nullptr) node = node->child_;
  return node;
}

bool GSobjIndexKey::RecordsInBranches() const {
  return tag_ != nullptr && tag_->IndexFile() != nullptr && tag_->IndexFile()->RecordsInBranches();
}

GSobjIndexKeyData* GSobjIndexKey::SeparatorFor(const GSobjIndexKeyData& entry) const {
  GSobjIndexKeyData* separator = entry.Clone();
  separator->record_number = entry.EntryRecord(IsLeaf());
  separator->tag = page_address;
  return separator;
}

int32_t GSobjIndexKey::ChildIndexOf(int32_t page_address) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (RecordAt(i) == page_address) return i;
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Search

inline const uint8_t* GSobjIndexKey::HeldCopy() const {
  if (search_copy_ == nullptr || dirty || split || tag_ == nullptr) return nullptr;
  // Told by the node alone, so that the copy's lines can all be asked for at once.
  if (search_copy_writes_ != tag_->KeepingWrites() || search_copy_count_ != Count() || search_copy_level_ != level_code)
    return nullptr;
  return search_copy_.get();
}

const uint8_t* GSobjIndexKey::SearchCopy() {
  if (const uint8_t* held = HeldCopy()) return held;
  search_copy_.reset();
  if (dirty || split || tag_ == nullptr) return nullptr;
  const int64_t writes = tag_->KeepingWrites();
  if (writes < 0) return nullptr;
  const int32_t count = Count();
  std::size_t size = sizeof(CopyHeader) + sizeof(CopySlot) * static_cast<std::size_t>(count);
  bool all_text = true;
  for (const GSobjIndexKeyData* entry : *this) {
    if (entry->Type() != TgsVariantType::Text && entry->Type() != TgsVariantType::Binary) return nullptr;
    all_text = all_text && entry->Type() == TgsVariantType::Text;
    if (!entry->IsEmpty()) size += static_cast<std::size_t>(std::min(entry->Size(), kCopyKeyBytes));
  }
  if (size > UINT16_MAX) return nullptr;
  // The order is checked as a search compares: text through the collation, which a binary key
  // meets only against a text entry; so halving over binary entries needs no collation.
  const bool leaf = IsLeaf();
  const bool by_record = RecordsInBranches();
  const bool descending = tag_->descending_compare;
  const TCollationTable* table = all_text ? CollationTable : nullptr;
  int32_t ordered = count > 0 ? 1 : 0;
  if (CollationTable == nullptr || all_text) {
    while (ordered < count) {
      const GSobjIndexKeyData* a = Items(ordered - 1);
      const GSobjIndexKeyData* b = Items(ordered);
      int32_t matched = 0;
      int32_t c = TgsVariant::CompareBytes(a->Data(), a->IsEmpty() ? 0 : a->Size(), b->Data(), b->IsEmpty() ? 0 : b->Size(),
                                           all_text, matched, -1, table);
      if (descending) c = -c;
      const int32_t ra = a->EntryRecord(leaf), rb = b->EntryRecord(leaf);
      if (c > 0 || (c == 0 && by_record && (descending ? ra < rb : ra > rb))) break;
      ++ordered;
    }
  }
  search_copy_ = std::make_unique_for_overwrite<uint8_t[]>(size);
  uint8_t* copy = search_copy_.get();
  *reinterpret_cast<CopyHeader*>(copy) = CopyHeader{count, static_cast<int32_t>(size), ordered, CollationTable};
  auto* slot = reinterpret_cast<CopySlot*>(copy + sizeof(CopyHeader));
  std::size_t at = sizeof(CopyHeader) + sizeof(CopySlot) * static_cast<std::size_t>(count);
  for (const GSobjIndexKeyData* entry : *this) {
    const int32_t stored = entry->IsEmpty() ? 0 : std::min(entry->Size(), kCopyKeyBytes);
    uint8_t flags = entry->Type() == TgsVariantType::Text ? kCopyText : 0;
    if (entry->IsEmpty()) flags |= kCopyEmpty;
    else if (stored < entry->Size()) flags |= kCopyCut;
    *slot++ = CopySlot{entry->tag, entry->record_number, static_cast<uint16_t>(at), static_cast<uint8_t>(stored), flags};
    if (stored > 0) std::memcpy(copy + at, entry->Data(), static_cast<std::size_t>(stored));
    at += static_cast<std::size_t>(stored);
  }
  search_copy_writes_ = writes;
  search_copy_count_ = count;
  search_copy_size_ = static_cast<int32_t>(size);
  search_copy_level_ = level_code;
  return copy;
}

int32_t GSobjIndexKey::SearchKey(int32_t record_number, const TgsVariant& key, int32_t prefix_result) {
  position = 0;
  fresh_ = false;
  if (Count() == 0) return 1;
  const bool packable = key.Type() == TgsVariantType::Text || key.Type() == TgsVariantType::Binary;
  const uint8_t* copy = nullptr;
  if (packable) {
    copy = HeldCopy();  // most searches meet a copy that holds
    if (copy == nullptr) copy = SearchCopy();
  }
  const CopySlot* slots = copy != nullptr ? CopySlots(copy) : nullptr;
  // The copy, or else the entries and their keys, and the kept children lie apart on the heap:
  // asked for at once, their cache misses overlap instead of coming one compare or one level
  // after another.
  if (copy != nullptr) {
    const int32_t size = search_copy_size_;
    for (int32_t at = 0; at < size; at += 64) __builtin_prefetch(copy + at);
    __builtin_prefetch(copy + size - 1);
  } else {
    for (const GSobjIndexKeyData* entry : *this) __builtin_prefetch(entry);
  }
  if (!kept_.empty()) __builtin_prefetch(kept_.data());
  if (copy == nullptr)
    for (const GSobjIndexKeyData* entry : *this) __builtin_prefetch(entry->Data());
  for (const auto& [address, child] : kept_) __builtin_prefetch(child);
  const bool leaf = IsLeaf();
  const bool by_record = RecordsInBranches();
  const bool descending = tag_ != nullptr && tag_->descending_compare;
  // The entry's page address (branch) or record (leaf), and its record number as EntryRecord
  // gives it: from the copy when there is one.
  const auto tag_at = [&](int32_t i) { return slots != nullptr ? slots[i].tag : RecordAt(i); };
  const auto record_at = [&](int32_t i) {
    if (slots == nullptr) return leaf ? RecordAt(i) : Items(i)->record_number;
    return leaf ? slots[i].tag : slots[i].record_number;
  };
  const Sought sought(key);
  const TCollationTable* const table = CollationTable;
  // The key against entry i, equal keys ordered by the record sought.
  const auto outcome = [&](int32_t i) __attribute__((always_inline)) {
    int32_t result;
    if (slots != nullptr) [[likely]] {
      result = CompareWithCopy(sought, copy, slots[i], *this, i, prefix_result, table);
    } else {
      int32_t matched = 0;
      result = key.Compare(Items(i), matched, prefix_result, table);
    }
    if (descending) result = -result;
    if (result == 0 && record_number == kAfterEqualKeys) result = 1;
    // A descending tag is the exact reverse of an ascending one: equal keys by falling record.
    if (result == 0 && record_number != -1 && by_record)
      result = descending ? -Order(record_number, record_at(i)) : Order(record_number, record_at(i));
    return result;
  };
  // Over entries in order, those the key lies above come first: halving finds where they end,
  // which is where the walk below would first stop. A prefix seek for one record's own entry
  // may meet keys it equals that are not ordered by record (and a prefix that counts as above
  // would find its equal keys between longer ones), so those keep the walk.
  const int32_t searched = leaf ? Count() : Count() - 1;
  int32_t known_at = -1;  // where the halving stopped, and its outcome there
  int32_t known = 0;
  if (copy != nullptr && searched >= kHalvingEntries && CopyHead(copy).ordered >= searched &&
      CopyHead(copy).table == CollationTable &&
      (prefix_result == -1 ||
       (prefix_result == 0 && (record_number == -1 || record_number == kAfterEqualKeys || !by_record)))) {
    int32_t low = 0, high = searched;
    while (low < high) {
      const int32_t middle = low + (high - low) / 2;
      const int32_t result = outcome(middle);
      if (result > 0) {
        low = middle + 1;
      } else {
        high = middle;
        known_at = middle;
        known = result;
      }
    }
    position = low;
  }
  // Writing a changed child that LoadChild lets go may split it into this page: the walk then
  // goes on over the entries themselves.
  const auto descend = [&] {
    const int32_t found = LoadChild(tag_at(position)) ? child_->SearchKey(record_number, key, prefix_result) : 1;
    if (slots != nullptr && (dirty || Count() != search_copy_count_)) slots = nullptr;
    return found;
  };
  int32_t result = 1;
  while (result > 0 && position < Count()) {
    const bool last = position == Count() - 1;
    if (!leaf && last) {
      // The last entry of a branch leads on whatever its key (a bounding key in some formats).
      result = descend();
    } else {
      result = position == known_at ? known : outcome(position);
      if (result <= 0 || last) {
        if (!leaf) {
          result = descend();
        } else if (const int32_t entry_record = tag_at(position);
                   result == 0 && record_number != -1 && record_number != entry_record) {
          result = by_record ? (descending ? -Order(record_number, entry_record) : Order(record_number, entry_record)) : 1;
        }
      }
    }
    if (result > 0) ++position;
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// Changes

void GSobjIndexKey::InsertAtCurrent(const GSobjIndexKeyData& entry, bool advance) {
  Changed();
  GSobjIndexKey* node = Leaf();
  std::unique_ptr<GSobjIndexKeyData> copy(entry.Clone());
  node->fresh_ = false;
  if (advance) ++node->position;
  if (node->position < 0) node->position = 0;
  if (node->position > node->Count()) node->position = node->Count();
  if (node->parent_ != nullptr && node->position == node->Count()) {
    const std::unique_ptr<GSobjIndexKeyData> separator(node->SeparatorFor(*copy));
    node->UpdateParentSeparator(*separator);
  }
  node->records_.clear();
  node->GiveCurrentValue();
  node->Insert(node->position, copy.release());
  node->dirty = true;
}

void GSobjIndexKey::UpdateParentSeparator(const GSobjIndexKeyData& separator) {
  Changed();
  GSobjIndexKey* parent = parent_;
  if (parent == nullptr) return;
  const int32_t at = parent->ChildIndexOf(page_address);
  if (at < 0) {
    // No entry names this page: the separator goes after the parent's last entry.
    GSobjIndexKey* child = parent->child_;
    const int32_t saved = parent->position;
    parent->child_ = nullptr;
    parent->position = parent->Count() - 1;
    parent->InsertAtCurrent(separator, true);
    parent->child_ = child;
    parent->position = saved;
    return;
  }
  // The entry is replaced where it stands, so that a parent of one entry keeps its place above.
  GSobjIndexKeyData* entry = parent->Items(at);
  entry->CopyValue(&separator);
  entry->record_number = separator.record_number;
  parent->dirty = true;
  if (at == parent->Count() - 1 && parent->parent_ != nullptr) {
    const std::unique_ptr<GSobjIndexKeyData> above(parent->SeparatorFor(*entry));
    parent->UpdateParentSeparator(*above);
  }
}

void GSobjIndexKey::DeleteCurrent() {
  Changed();
  GSobjIndexKey* node = this;
  node->dirty = true;
  while (node->child_ != nullptr) {
    node = node->child_;
    node->dirty = true;
  }
  if (node->position >= 0 && node->position < node->Count()) {
    const bool was_last = node->position == node->Count() - 1;
    GSobjIndexKeyData* entry = node->Items(node->position);
    node->records_.clear();
    node->GiveCurrentValue();
    node->Delete(node->position);
    delete entry;
    if (node->position >= node->Count()) node->position = node->Count() - 1;
    if (was_last && node->parent_ != nullptr) {
      if (node->Count() > 0) {
        const std::unique_ptr<GSobjIndexKeyData> separator(node->SeparatorFor(*node->Items(node->Count() - 1)));
        node->UpdateParentSeparator(*separator);
      } else {
        node->UnlinkFromParent();
      }
    }
  }
  if (parent_ == nullptr && tag_ != nullptr && tag_->path_root_ == this) tag_->FreeDropped();
}

void GSobjIndexKey::UnlinkFromParent() {
  Changed();
  GSobjIndexKey* parent = parent_;
  if (parent == nullptr) return;
  const int32_t at = parent->ChildIndexOf(page_address);
  if (at < 0) return;
  if (parent->parent_ == nullptr && parent->Count() == 1 && tag_ != nullptr) {
    // The tree ran empty: the root becomes an empty leaf again, and the pages below leave the
    // path (they are written and freed when the outermost change ends).
    parent->GiveCurrentValue();
    parent->FreeAll();
    parent->records_.clear();
    parent->level_code = kLeafLevel;
    parent->position = -1;
    parent->dirty = true;
    parent->child_ = nullptr;
    parent_ = nullptr;
    tag_->dropped_.Add(this);
    return;
  }
  GSobjIndexKey* child = parent->child_;
  parent->child_ = nullptr;
  parent->position = at;
  parent->DeleteCurrent();
  parent->child_ = child;
}

void GSobjIndexKey::InsertSeparator(const GSobjIndexKeyData& entry) {
  Changed();
  if (parent_ == nullptr && tag_ != nullptr) tag_->RootSplit(this);
  GSobjIndexKey* parent = parent_;
  if (parent == nullptr) return;
  int32_t at = parent->ChildIndexOf(page_address);
  if (at < 0) at = parent->Count();
  parent->records_.clear();
  parent->GiveCurrentValue();
  parent->Insert(at, entry.Clone());
  parent->position = at + 1;
  parent->dirty = true;
  split = true;
}

// ---------------------------------------------------------------------------------------------
// Navigation

bool GSobjIndexKey::GoFirst() {
  fresh_ = false;
  if (IsLeaf()) {
    if (Count() == 0) {
      position = -1;
      return false;
    }
    position = 0;
    CopyToCurrent(0);
    return true;
  }
  // A child that holds nothing (another program may leave empty pages) is passed over.
  for (position = 0; position < Count(); ++position)
    if (LoadChild(Items(position)->tag) && child_->GoFirst()) return true;
  position = Count() > 0 ? Count() - 1 : 0;
  return false;
}

bool GSobjIndexKey::GoLast() {
  fresh_ = false;
  if (IsLeaf()) {
    if (Count() == 0) {
      position = -1;
      return false;
    }
    position = Count() - 1;
    CopyToCurrent(position);
    return true;
  }
  for (position = Count() - 1; position >= 0; --position)
    if (LoadChild(Items(position)->tag) && child_->GoLast()) return true;
  position = 0;
  return false;
}

bool GSobjIndexKey::GoNext() {
  fresh_ = false;
  if (IsLeaf()) {
    if (position < -1) position = -1;
    if (position + 1 >= Count()) {
      position = Count();
      return false;
    }
    ++position;
    CopyToCurrent(position);
    return true;
  }
  if (position < 0) position = 0;
  for (; position < Count(); ++position)
    if (EnterChild(true) && child_->GoNext()) return true;
  position = Count() > 0 ? Count() - 1 : 0;
  return false;
}

bool GSobjIndexKey::GoPrior() {
  fresh_ = false;
  if (IsLeaf()) {
    if (position > Count()) position = Count();
    if (position <= 0) {
      position = -1;
      return false;
    }
    --position;
    CopyToCurrent(position);
    return true;
  }
  if (position >= Count()) position = Count() - 1;
  for (; position >= 0; --position)
    if (EnterChild(false) && child_->GoPrior()) return true;
  position = 0;
  return false;
}

bool GSobjIndexKey::CurrentEntry() {
  if (position < 0 || position >= Count()) return false;
  // After a search the entries' own objects are mostly unread: the copy serves where it holds.
  const uint8_t* copy = HeldCopy();
  const CopySlot* slot = copy != nullptr ? CopySlots(copy) + position : nullptr;
  if (IsLeaf()) {
    if (slot == nullptr || (slot->flags & kCopyCut) != 0) {
      CopyToCurrent(position);
      return true;
    }
    // The value at once from the copy: the entry's own object would be one more miss.
    tag_->pending_node_ = nullptr;
    GSobjIndexKeyData& current = tag_->current_key_;
    if ((slot->flags & kCopyText) != 0)
      current.SetString(std::string_view(reinterpret_cast<const char*>(copy + slot->offset), slot->stored));
    else
      current.SetBinary(copy + slot->offset, slot->stored);
    current.tag = slot->tag;
    return true;
  }
  return LoadChild(slot != nullptr ? slot->tag : RecordAt(position)) && child_->CurrentEntry();
}

int32_t GSobjIndexKey::PositionFlags(GSobjIndexKeyData& key) {
  bool first = true;
  bool last = true;
  for (GSobjIndexKey* node = this; node != nullptr; node = node->child_) {
    first = first && node->position == 0;
    last = last && node->position == node->Count() - 1;
    node->at_first = first;
    node->at_last = last;
    if (node->IsLeaf()) {
      if (node->position >= 0 && node->position < node->Count()) {
        const GSobjIndexKeyData* entry = node->Items(node->position);
        key.CopyValue(entry);
        key.record_number = entry->tag;
        key.tag = entry->tag;
      }
      break;
    }
  }
  return (first ? 1 : 0) | (last ? 2 : 0);
}

}  // namespace engine
