#include "engine/index/index_tag.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "engine/expr/exp_handler.h"
#include "engine/expr/exp_tree.h"
#include "engine/expr/exp_value.h"
#include "engine/expr/table_field_var.h"
#include "engine/expr/table_link.h"
#include "engine/files/disk_file.h"
#include "engine/files/disk_file.h"
#include "engine/index/index_file.h"
#include "engine/table/dbf_field.h"
#include "engine/table/text_utils.h"
#include "platform/rtl/string_utils.h"

namespace engine {

namespace {

constexpr int32_t kAfterEqualKeys = 2147483647;

// Restores a flag when the work under it ends, also when it raises.
class FlagScope {
 public:
  FlagScope(bool& flag, bool value) : flag_(flag), saved_(flag) { flag_ = value; }
  ~FlagScope() { flag_ = saved_; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
  bool saved_;
};

bool SameBound(const GSobjIndexKeyData& present, const TgsVariant* given) {
  const bool given_empty = given == nullptr || given->IsEmpty();
  if (present.IsEmpty() || given_empty) return present.IsEmpty() && given_empty;
  if (present.Type() != given->Type()) return false;
  int32_t matched = 0;
  return present.Compare(given, matched, -1, nullptr) == 0;
}

}  // namespace

GSobjIndexTag::GSobjIndexTag() = default;

GSobjIndexTag::GSobjIndexTag(GSobjIndexFile* index_file, std::string_view name, int32_t header_address)
    : header_address(header_address), index_file_(index_file), name_(name) {}

GSobjIndexTag::~GSobjIndexTag() {
  dropped_.FreeAll();
  delete path_root_;
  DropParked();
}

// --- Format operations: the base behaviour --------------------------------------------------

void GSobjIndexTag::KeyConvert(TgsVariant&, bool) {}

void GSobjIndexTag::SetTexts(std::string_view key_text, std::string_view for_text) {
  key_text_ = std::string(key_text);
  for_text_ = std::string(for_text);
  for_present = !for_text_.empty();
}

bool GSobjIndexTag::TagDefine(std::string_view, std::string_view key_text, std::string_view for_text, bool ascend,
                              bool uniq) {
  SetTexts(key_text, for_text);
  ascending = ascend;
  unique = uniq;
  KeyExprCompile();
  ForExprCompile();
  return false;
}

int32_t GSobjIndexTag::RootRead() { return root_address; }

bool GSobjIndexTag::PageLoad(int32_t, GSobjIndexKey*) { return false; }

bool GSobjIndexTag::PageStore(GSobjIndexKey*) { return false; }

bool GSobjIndexTag::HeaderRead() {
  header_dirty = false;
  return false;
}

bool GSobjIndexTag::HeaderWrite() {
  header_dirty = false;
  return false;
}

void GSobjIndexTag::KeyExprCompile() {
  key_handler_.reset();
  GSO_dBaseFld* table = index_file_ != nullptr ? index_file_->Table() : nullptr;
  if (table != nullptr && table->ExpressionLink() != nullptr && !key_text_.empty())
    key_handler_ = std::make_unique<TgsExpHandler>(table->ExpressionLink(), key_text_, false);
}

void GSobjIndexTag::ForExprCompile() {
  for_handler_.reset();
  GSO_dBaseFld* table = index_file_ != nullptr ? index_file_->Table() : nullptr;
  if (table != nullptr && table->ExpressionLink() != nullptr && !for_text_.empty())
    for_handler_ = std::make_unique<TgsExpHandler>(table->ExpressionLink(), for_text_, false);
}

bool GSobjIndexTag::KeyEvaluate(TgsVariant& key, bool& flag) {
  flag = true;
  if (!key_handler_) return false;
  key_handler_->EvaluateKey(key);
  return true;
}

bool GSobjIndexTag::ForEvaluate() {
  if (for_handler_ == nullptr) return false;
  const bool holds = for_handler_->EvaluatesTrue();  // the result type is known once evaluated
  return holds && for_handler_->ResultType() == kExpBoolean;
}

const GSO_FieldDescriptor* GSobjIndexTag::PlainKeyField() const {
  GSO_dBaseFld* table = index_file_ != nullptr ? index_file_->Table() : nullptr;
  if (table == nullptr || !key_handler_ || key_handler_->Root() == nullptr) return nullptr;
  const TgsExpBaseObject* root = key_handler_->Root();
  if (root->Kind() != kNodeFieldVar) return nullptr;
  const auto* field = dynamic_cast<const TgslDBFFieldVars*>(static_cast<const TgsExpFieldvar*>(root)->Variable());
  // The name must be this table's field, not one reached through another table's link.
  const int32_t number = table->FieldNumber(rtl::Trim(key_text_));
  if (field == nullptr || number <= 0 || field->FieldNumber() != number) return nullptr;
  return table->FieldAt(number);
}

namespace {

// The first `size` bytes of `text` less their trailing blanks.
std::size_t WithoutTrailingBlanks(const char* text, std::size_t size) {
  constexpr uint64_t kBlanks = 0x2020202020202020;
  uint64_t tail;
  while (size >= 8 && (std::memcpy(&tail, text + size - 8, 8), tail == kBlanks)) size -= 8;
  while (size > 0 && text[size - 1] == ' ') --size;
  return size;
}

}  // namespace

std::string_view GSobjIndexTag::PlainFieldText(const GSO_FieldDescriptor& field, const char* record) {
  const char* text = record + field.offset;
  const std::size_t length = static_cast<std::size_t>(field.length);
#if defined(__SSE2__)
  // One pass over 16 bytes at a time, with no branch on where the text ends: the text stops at
  // its first zero byte, less the blanks before it.
  if (length >= 16) {
    const __m128i blanks = _mm_set1_epi8(' ');
    const __m128i zeros = _mm_setzero_si128();
    std::size_t size = 0;
    // `fresh`: the bits of the 16 bytes at `at` not looked at before.
    const auto look = [&](std::size_t at, uint32_t fresh) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
      const uint32_t zero = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zeros))) & fresh;
      uint32_t kept = ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, blanks))) & fresh;
      if (zero != 0) kept &= (zero & (0u - zero)) - 1;
      if (kept != 0) size = at + 32 - static_cast<std::size_t>(__builtin_clz(kept));
      return zero != 0;
    };
    std::size_t at = 0;
    for (; at + 16 <= length; at += 16)
      if (look(at, 0xFFFF)) return std::string_view(text, size);
    if (at < length) look(length - 16, (0xFFFFu << (at - (length - 16))) & 0xFFFF);
    return std::string_view(text, size);
  }
#endif
  // The blanks go first: a zero byte can only stand before them, and the search for it is then
  // over the text alone.
  std::size_t size = WithoutTrailingBlanks(text, length);
  const void* zero = size > 0 ? std::memchr(text, 0, size) : nullptr;
  if (zero != nullptr) size = WithoutTrailingBlanks(text, static_cast<std::size_t>(static_cast<const char*>(zero) - text));
  return std::string_view(text, size);
}

std::string GSobjIndexTag::KeyExprText() const { return key_handler_ ? key_handler_->ExpressionText() : std::string(); }

// --- The path ------------------------------------------------------------------------------

void GSobjIndexTag::FreePath() {
  walk_leaf_ = nullptr;
  FreeDropped();
  // A root freed may have made a new root above it; that one is freed with it.
  while (path_root_ != nullptr) GSobjIndexKey::Release(path_root_);
}

void GSobjIndexTag::FreeDropped() {
  while (dropped_.Count() > 0) {
    GSobjIndexKey* node = dropped_[dropped_.Count() - 1];
    dropped_.Delete(dropped_.Count() - 1);
    GSobjIndexKey::Release(node);
  }
}

void GSobjIndexTag::NewPath() {
  FreePath();
  path_root_ = GSobjIndexKey::Take(this, nullptr, root_address);
}

void GSobjIndexTag::DropParked() {
  for (auto& [address, node] : parked_) {
    parked_entries_ -= node->Count();
    delete node;
  }
  parked_.clear();
}

void GSobjIndexTag::RootSplit(GSobjIndexKey* node) {
  ++path_changes_;
  auto root = std::make_unique<GSobjIndexKey>(this, nullptr, 0);
  root->page_address = node->page_address;
  root->level_code = 1;
  const bool leaf = node->IsLeaf();
  node->level_code = 0;
  node->page_address = index_file_ != nullptr ? index_file_->PageAllocate() : -1;
  GSobjIndexKeyData* separator;
  if (node->Count() > 0) {
    const GSobjIndexKeyData* last = node->Items(node->Count() - 1);
    separator = last->Clone();
    separator->record_number = last->EntryRecord(leaf);
  } else {
    separator = new GSobjIndexKeyData();
  }
  separator->tag = node->page_address;
  root->Add(separator);
  root->position = 0;
  root->dirty = true;
  root->fresh_ = false;
  root->child_ = node;
  node->parent_ = root.get();
  node->made_parent = true;
  path_root_ = root.release();
  header_dirty = true;
}

void GSobjIndexTag::CacheRelease() {
  FreePath();
  if (header_dirty) HeaderWrite();
  current_key_.tag = 0;
}

void GSobjIndexTag::ReleaseOnClosing() noexcept {
  try {
    CacheRelease();
  } catch (const std::exception&) {
    // What is left of the path goes with the tag, unwritten.
  }
}

void GSobjIndexTag::CacheReset(int32_t mode) {
  CacheRelease();
  path_root_ = GSobjIndexKey::Take(this, nullptr, root_address);
  if (mode == 2) return;
  if (mode == 1) {
    GSO_dBaseFld* table = index_file_ != nullptr ? index_file_->Table() : nullptr;
    if (!key_text_.empty() && table != nullptr && table->RecordNumber() >= 1 &&
        table->RecordNumber() <= table->RecordCount() && path_root_->Count() > 0) {
      GSobjIndexKeyData key;
      bool flag = false;
      if (KeyEvaluate(key, flag)) {
        KeyConvert(key, true);
        if (path_root_->SearchKey(table->RecordNumber(), key, -1) == 0) {
          path_root_->CurrentEntry();
          if (KeyMove(-5) == 0) KeyMove(-3);
          return;
        }
      }
    }
  }
  KeyMove(-3);
}

// --- Moves and ranges ----------------------------------------------------------------------

int32_t GSobjIndexTag::CompareKeys(const TgsVariant& a, const TgsVariant& b, int32_t prefix_result) const {
  int32_t matched = 0;
  const int32_t c = a.Compare(&b, matched, prefix_result, CollationTable);
  return descending_compare ? -c : c;
}

bool GSobjIndexTag::RangeActive() const { return !range_low_.IsEmpty() || !range_high_.IsEmpty(); }

bool GSobjIndexTag::AtTop() const { return at_top; }

bool GSobjIndexTag::AtBottom() const { return at_bottom; }

void GSobjIndexTag::RangeCheckKeys() {
  FillCurrentKey();
  if (!range_high_.IsEmpty() && CompareKeys(range_high_, current_key_, high_prefix_result_) < 0) {
    at_bottom = true;
    return;
  }
  if (!range_low_.IsEmpty() && CompareKeys(range_low_, current_key_, 0) > 0) at_top = true;
}

int32_t GSobjIndexTag::RangeCompare() {
  if (!RangeActive()) return 0;
  if (at_top) return -1;
  if (at_bottom) return 1;
  FillCurrentKey();
  if (!range_high_.IsEmpty()) {
    const int32_t c = CompareKeys(range_high_, current_key_, high_prefix_result_);
    if (c < 0) return -1;
    if (c == 0 && !high_flag_) return 0;
  }
  if (!range_low_.IsEmpty()) {
    const int32_t c = CompareKeys(range_low_, current_key_, 0);
    if (c == 0) return low_inclusive_ ? 0 : 1;
    if (c > 0) return 2;
  }
  return 0;
}

GSobjIndexKey* GSobjIndexTag::StepInLeaf(bool forward) {
  // Most steps stay in their leaf: the descent from the root would only confirm every level.
  // A level the last step checked is taken as it was when it is the same node at the same
  // position and no page has changed since.
  bool as_checked = checked_changes_ == path_changes_;
  checked_changes_ = ~uint64_t{0};  // until this check has passed
  GSobjIndexKey* node = path_root_;
  int32_t depth = 0;
  for (; node->child_ != nullptr; node = node->child_, ++depth) {
    if (depth >= GSobjIndexKey::kMaxDepth) return nullptr;
    CheckedLevel& level = checked_[depth];
    const GSobjIndexKey* child = node->child_;
    if (as_checked && level.node == node && level.child == child && level.position == node->position) continue;
    as_checked = false;
    const auto at = static_cast<std::size_t>(node->position);  // a negative one is past any end
    if (node->fresh_ || node->split || child->split || at >= static_cast<std::size_t>(node->Count()) ||
        node->RecordAt(node->position) != child->page_address)
      return nullptr;
    level = {node, child, node->position};
  }
  checked_changes_ = path_changes_;
  if (!node->IsLeaf() || node->fresh_ || node->position < 0 || node->position >= node->Count()) return nullptr;
  const int32_t next = forward ? node->position + 1 : node->position - 1;
  if (next < 0 || next >= node->Count()) return nullptr;
  return (forward ? node->GoNext() : node->GoPrior()) ? node : nullptr;
}

namespace {

// A walk asks for the next leaf's node this many steps before it leaves its leaf, for what the
// node points to two steps later, and reads the records beyond the leaf from then on.
constexpr int32_t kLeafAhead = 6;

// Where a walk stands in its leaf: the entries behind it and ahead of it in the walk's direction,
// the step on which it asks for the next leaf (`first` entries ahead), and the one from which it
// reads records of that leaf (`across` entries ahead).
struct LeafReach {
  int32_t behind;
  int32_t ahead;
  int32_t first;
  int32_t across;
};

LeafReach ReachIn(const GSobjIndexKey* leaf, bool forward) {
  const int32_t behind = forward ? leaf->position : leaf->Count() - 1 - leaf->position;
  const int32_t first = std::min(kLeafAhead, leaf->Count() - 1);
  return {behind, leaf->Count() - 1 - behind, first, first >= 3 ? first - 3 : first};
}

}  // namespace

// Inline in the walk's step, which it follows on most records; gives the current record.
__attribute__((always_inline)) inline int32_t GSobjIndexTag::NoteStepAhead(const GSobjIndexKey* leaf, bool forward) {
  // What the reckoning of ReadAhead gives a step in a leaf of more entries than kLeafAhead
  // (ReachIn's `first` is kLeafAhead and its `across` kLeafAhead - 3), which either stayed in it
  // or entered it from a walk that read across into it.
  const int32_t count = leaf->Count();
  const int32_t position = leaf->position;
  const int32_t entries_ahead = forward ? count - 1 - position : position;
  ahead_of_ = current_key_.tag;
  ahead_forward_ = forward;
  read_across_ = false;
  ahead_count_ = 0;
  if (entries_ahead >= kWalkAhead) {
    ahead_records_[ahead_count_++] = leaf->RecordAt(forward ? position + kWalkAhead : position - kWalkAhead);
    return current_key_.tag;
  }
  return NoteNearLeafEnd(leaf, forward, entries_ahead);
}

int32_t GSobjIndexTag::NoteNearLeafEnd(const GSobjIndexKey* leaf, bool forward, int32_t entries_ahead) {
  if (entries_ahead > kLeafAhead - 3) {
    if (entries_ahead == kLeafAhead || entries_ahead == kLeafAhead - 2) {
      if (const GSobjIndexKey* next = NextLeafNoted(leaf, forward); next != nullptr)
        PrefetchLeaf(next, entries_ahead == kLeafAhead);
    }
    return current_key_.tag;
  }
  // Into the next leaf: the first read across gives every step that reaches into it, each step
  // after it one.
  const GSobjIndexKey* next = NextLeafNoted(leaf, forward);
  if (next == nullptr) return current_key_.tag;
  read_across_ = true;
  const int32_t next_count = next->Count();
  const int32_t last = std::min(kWalkAhead - 1 - entries_ahead, next_count - 1);
  const int32_t from = entries_ahead == kLeafAhead - 3 ? 0 : kWalkAhead - 1 - entries_ahead;
  int32_t n = 0;
  int32_t* out = ahead_records_;
  if (next->ListValid()) {
    const int32_t* list = next->records_.data();
    for (int32_t beyond = from; beyond <= last; ++beyond) out[n++] = list[forward ? beyond : next_count - 1 - beyond];
  } else {
    for (int32_t beyond = from; beyond <= last; ++beyond) out[n++] = next->RecordAt(forward ? beyond : next_count - 1 - beyond);
  }
  ahead_count_ = n;
  return current_key_.tag;
}

GSobjIndexKey* GSobjIndexTag::TrustLeaf(GSobjIndexKey* node) {
  while (node != nullptr && node->child_ != nullptr) node = node->child_;
  if (node == nullptr || !node->IsLeaf() || node->position < 0 || node->position >= node->Count()) {
    walk_leaf_ = nullptr;
    return nullptr;
  }
  walk_leaf_ = node;
  walk_position_ = node->position;
  walk_changes_ = path_changes_;
  return node;
}

GSobjIndexKey* GSobjIndexTag::Step(bool forward) {
  GSobjIndexKey* leaf = walk_leaf_;
  walk_leaf_ = nullptr;  // until this step has moved
  if (leaf != nullptr && walk_changes_ == path_changes_ && leaf->position == walk_position_) {
    // The path as the last move left it: every level above the leaf needs no check.
    const int32_t next = forward ? walk_position_ + 1 : walk_position_ - 1;
    if (static_cast<uint32_t>(next) < static_cast<uint32_t>(leaf->Count())) {
      leaf->position = next;
      leaf->CopyToCurrent(next);
      walk_leaf_ = leaf;
      walk_position_ = next;
      return leaf;
    }
    // Off the leaf's end: the move from the root would pass every level above the lowest one
    // with an entry beyond and change nothing there, so it starts at that level.
    // The levels below it would only run off their ends first, and their pages are let go.
    for (GSobjIndexKey* up = leaf->parent_; up != nullptr; up = up->parent_) {
      if (forward ? up->position + 1 >= up->Count() : up->position <= 0) continue;
      up->position += forward ? 1 : -1;
      if (forward ? up->GoNext() : up->GoPrior()) return TrustLeaf(up);
      break;  // only empty pages beyond it: the move from the root passes over them
    }
  } else if (GSobjIndexKey* in_leaf = StepInLeaf(forward)) {
    return TrustLeaf(in_leaf);
  }
  return (forward ? path_root_->GoNext() : path_root_->GoPrior()) ? TrustLeaf(path_root_) : nullptr;
}

int32_t GSobjIndexTag::KeyMove(int32_t code) {
  // Most steps of a walk: inside the leaf the last move left, nothing changed since, no range.
  if (GSobjIndexKey* leaf = walk_leaf_; (code == -1 || code == -2) && leaf != nullptr &&
                                        walk_changes_ == path_changes_ && leaf->position == walk_position_ && !range_set_) {
    const bool forward = (code == -1) != reverse_traversal;
    const int32_t count = leaf->Count();
    const int32_t next = forward ? walk_position_ + 1 : walk_position_ - 1;
    if (count > kLeafAhead && static_cast<uint32_t>(next) < static_cast<uint32_t>(count)) {
      at_top = at_bottom = false;
      leaf->position = next;
      walk_position_ = next;
      leaf->CopyToCurrent(next);
      return NoteStepAhead(leaf, forward);
    }
  }
  return MoveOnPath(code);
}

int32_t GSobjIndexTag::MoveOnPath(int32_t code) {
  current_key_.tag = 0;
  ahead_of_ = 0;
  if (path_root_ == nullptr) return 0;
  if (reverse_traversal) {
    if (code == -1) code = -2;
    else if (code == -2) code = -1;
    else if (code == -3) code = -4;
    else if (code == -4) code = -3;
  }
  at_top = at_bottom = false;
  switch (code) {
    case -1:
      if (const GSobjIndexKey* leaf = Step(true)) ReadAhead(leaf, true);
      else at_bottom = true;
      RangeCheck();
      // From a key before the range (a record written out of it), the next one in it is its first.
      if (at_top && !in_update) return KeyMove(reverse_traversal ? -4 : -3);
      break;
    case -2:
      if (const GSobjIndexKey* leaf = Step(false)) ReadAhead(leaf, false);
      else at_top = true;
      RangeCheck();
      // From a key past the range, the prior one in it is its last.
      if (at_bottom && !in_update) return KeyMove(reverse_traversal ? -3 : -4);
      break;
    case -3:
      walk_leaf_ = nullptr;
      CacheReset(2);
      if (!range_low_.IsEmpty() && !in_update) {
        if (path_root_->SearchKey(-1, range_low_, 0) == 1) at_bottom = true;
        else path_root_->CurrentEntry();
      } else if (!path_root_->GoFirst()) {
        at_top = true;
      }
      RangeCheck();
      if (at_bottom) at_top = true;
      at_bottom = at_top;
      break;
    case -4:
      walk_leaf_ = nullptr;
      CacheReset(2);
      if (!range_high_.IsEmpty() && !in_update) {
        const int32_t found = path_root_->SearchKey(kAfterEqualKeys, range_high_, high_prefix_result_);
        if (found == -1 && !path_root_->GoPrior()) at_top = true;
        if (found == 1 && !path_root_->GoLast()) at_bottom = true;
      } else if (!path_root_->GoLast()) {
        at_bottom = true;
      }
      RangeCheck();
      if (at_top) at_bottom = true;
      at_top = at_bottom;
      break;
    case -5:
      walk_leaf_ = nullptr;
      if (!path_root_->CurrentEntry()) {
        at_bottom = true;
        at_top = at_bottom;
      }
      RangeCheck();
      break;
    default: return 0;
  }
  // Each of these moves went down from the root, loading the child of every position it took.
  if (code <= -3) TrustLeaf(path_root_);
  if (at_top || at_bottom) current_key_.tag = 0;
  if (reverse_traversal) std::swap(at_top, at_bottom);
  return current_key_.tag;
}


void GSobjIndexTag::PrefetchLeaf(const GSobjIndexKey* next, bool node) {
  if (node) {
    __builtin_prefetch(next);
    __builtin_prefetch(reinterpret_cast<const char*>(next) + 64);
    __builtin_prefetch(reinterpret_cast<const char*>(next) + 128);
  } else {
    next->PrefetchEntries();
  }
}

const GSobjIndexKey* GSobjIndexTag::PathLeaf() const {
  const GSobjIndexKey* leaf = path_root_;
  while (leaf != nullptr && leaf->child_ != nullptr) leaf = leaf->child_;
  if (leaf == nullptr || !leaf->IsLeaf() || leaf->position < 0 || leaf->position >= leaf->Count()) return nullptr;
  return leaf;
}

// Out of line: looked for once a leaf, it would only widen the steps that note.
__attribute__((noinline)) const GSobjIndexKey* GSobjIndexTag::NextLeafKept(const GSobjIndexKey* leaf, bool forward) {
  // Up to the first level with an entry beyond, then down its first (last) children.
  const GSobjIndexKey* up = leaf->parent_;
  int32_t below = 0;
  while (up != nullptr && up->position >= 0 && (forward ? up->position + 1 >= up->Count() : up->position == 0)) {
    up = up->parent_;
    ++below;
  }
  if (up == nullptr || up->position < 0 || up->position >= up->Count()) return nullptr;
  const GSobjIndexKey* node = up->KeptChild(up->RecordAt(forward ? up->position + 1 : up->position - 1));
  for (; node != nullptr && below > 0; --below) {
    if (node->IsLeaf() || node->Count() == 0) return nullptr;
    node = node->KeptChild(node->RecordAt(forward ? 0 : node->Count() - 1));
  }
  return node != nullptr && node->IsLeaf() ? node : nullptr;
}

const GSobjIndexKey* GSobjIndexTag::NextLeafNoted(const GSobjIndexKey* leaf, bool forward) const {
  // Looked for once a leaf: nothing it depends on changes without a change counted or the
  // path leaving the leaf.
  if (next_leaf_of_ != leaf || next_leaf_forward_ != forward || next_leaf_changes_ != path_changes_) {
    next_leaf_ = NextLeafKept(leaf, forward);
    next_leaf_of_ = leaf;
    next_leaf_forward_ = forward;
    next_leaf_changes_ = path_changes_;
  }
  return next_leaf_;
}

void GSobjIndexTag::ReadAhead(const GSobjIndexKey* leaf, bool forward) {
  if (leaf == nullptr) return;
  if (const int32_t count = leaf->Count();
      count > kLeafAhead && (read_across_ || leaf->position != (forward ? 0 : count - 1))) {
    NoteStepAhead(leaf, forward);
    return;
  }
  const auto [behind, ahead, first, across] = ReachIn(leaf, forward);
  if (ahead == first || ahead == first - 2) {
    if (const GSobjIndexKey* next = NextLeafNoted(leaf, forward); next != nullptr) PrefetchLeaf(next, ahead == first);
  }
  ahead_of_ = current_key_.tag;
  ahead_forward_ = forward;
  if (behind > 0 && (ahead > across || ahead >= kWalkAhead)) {
    // Most steps: one record comes into reach, inside the leaf, as FillAhead would give it.
    read_across_ = false;
    ahead_count_ = 0;
    if (kWalkAhead <= ahead)
      ahead_records_[ahead_count_++] = leaf->RecordAt(forward ? leaf->position + kWalkAhead : leaf->position - kWalkAhead);
    return;
  }
  if (behind > 0 && ahead < across) {
    // A leaf's last steps after the first that read across: one record of the next leaf.
    const GSobjIndexKey* next = NextLeafNoted(leaf, forward);
    read_across_ = next != nullptr;
    ahead_count_ = 0;
    const int32_t beyond = kWalkAhead - ahead - 1;
    if (next != nullptr && beyond < next->Count())
      ahead_records_[ahead_count_++] = next->RecordAt(forward ? beyond : next->Count() - 1 - beyond);
    return;
  }
  ahead_count_ = FillAhead(leaf, forward, kWalkAhead, ahead_records_);
}

int32_t GSobjIndexTag::FillAhead(const GSobjIndexKey* leaf, bool forward, int32_t count, int32_t* records) const {
  const auto [behind, ahead, first, across] = ReachIn(leaf, forward);
  // Records beyond this leaf come from the next one once the walk has asked for its list.
  const GSobjIndexKey* next = ahead <= across && ahead < count ? NextLeafNoted(leaf, forward) : nullptr;
  // A leaf entered from a walk that already read across into it needs only its newest one.
  const bool read_into = behind == 0 && read_across_;
  read_across_ = next != nullptr;
  int32_t from = 1;
  if (behind > 0 || read_into) {
    // The first read across gives every step that reaches into the next leaf.
    from = next != nullptr && ahead == across ? std::min(ahead + 1, count) : count;
  } else if (!leaf->ListValid()) {
    // The leaf's entries and keys lie apart on the heap; asked for at once, their misses overlap
    // instead of coming one step after another.
    for (const GSobjIndexKeyData* entry : *leaf) __builtin_prefetch(entry);
    for (const GSobjIndexKeyData* entry : *leaf) __builtin_prefetch(entry->Data());
  }
  int32_t n = 0;
  for (int32_t step = from; step <= count; ++step) {
    if (step <= ahead) {
      records[n++] = leaf->RecordAt(forward ? leaf->position + step : leaf->position - step);
      continue;
    }
    const int32_t beyond = step - ahead - 1;
    if (next == nullptr || beyond >= next->Count()) break;
    records[n++] = next->RecordAt(forward ? beyond : next->Count() - 1 - beyond);
  }
  return n;
}

int32_t GSobjIndexTag::RecordsAhead(int32_t code, int32_t count, int32_t* records) const {
  const bool forward = (code == -1) != reverse_traversal;
  int32_t noted = 0;
  if (const int32_t* ahead = RecordsNoted(code, noted); ahead != nullptr && count == kWalkAhead) {
    std::copy_n(ahead, noted, records);
    return noted;
  }
  const GSobjIndexKey* leaf = PathLeaf();
  return leaf != nullptr ? FillAhead(leaf, forward, count, records) : 0;
}

bool GSobjIndexTag::RangeSet(const TgsVariant* low, bool low_inclusive, const TgsVariant* high, bool high_flag,
                             bool partial) {
  const auto convert = [this](const TgsVariant* bound) {
    GSobjIndexKeyData key;
    if (bound == nullptr) return key;
    key.TgsVariant::Assign(bound);
    GSobjIndexKeyData trimmed;
    trimmed.TgsVariant::Assign(bound);
    trimmed.TrimRight();
    if (trimmed.IsEmpty()) return GSobjIndexKeyData();
    KeyConvert(key, true);
    return key;
  };
  GSobjIndexKeyData new_low = convert(low);
  GSobjIndexKeyData new_high = convert(high);
  const bool same_flags = (new_low.IsEmpty() && new_high.IsEmpty()) ||
                          (low_inclusive == low_inclusive_ && high_flag == high_flag_ &&
                           (partial ? 0 : -1) == high_prefix_result_);
  if (SameBound(range_low_, &new_low) && SameBound(range_high_, &new_high) && same_flags) return false;
  range_low_ = GSobjIndexKeyData();
  range_high_ = GSobjIndexKeyData();
  high_prefix_result_ = partial ? 0 : -1;
  low_inclusive_ = low_inclusive;
  high_flag_ = high_flag;
  if (!new_low.IsEmpty()) range_low_.Assign(new_low);
  if (!new_high.IsEmpty()) range_high_.Assign(new_high);
  range_set_ = !range_low_.IsEmpty() || !range_high_.IsEmpty();
  KeyMove(-3);
  return true;
}

// --- Seeks ---------------------------------------------------------------------------------

int32_t GSobjIndexTag::KeyFind(const GSobjIndexKeyData& key) {
  GSO_dBaseFld* table = index_file_ != nullptr ? index_file_->Table() : nullptr;
  if (table != nullptr) index_file_->exact_match = table->ExactMatch;
  current_key_.tag = 0;
  // The search starts at the root: the path needs no walk to the first key first.
  if (PathServesSeek()) walk_leaf_ = nullptr;  // a walk after the seek starts from what it finds, as after a reset
  else CacheReset(2);
  if (path_root_ == nullptr) return 0;
  return KeyFindOnPath(key);
}

bool GSobjIndexTag::PathServesSeek() {
  if (path_root_ == nullptr || header_dirty || dropped_.Count() > 0 || path_root_->page_address != root_address ||
      KeepingWrites() < 0)
    return false;
  for (const GSobjIndexKey* node = path_root_; node != nullptr; node = node->child_) {
    if (node->dirty || node->split || node->made_parent || node->page_address <= 0) return false;
  }
  return true;
}

int32_t GSobjIndexTag::KeyFindOnPath(const GSobjIndexKeyData& key) {
  GSobjIndexKeyData& search = seek_key_;
  search.CopyValue(&key);
  search.record_number = key.record_number;
  search.tag = key.tag;
  KeyConvert(search, true);
  at_top = at_bottom = false;
  const bool exact = (index_file_ == nullptr || index_file_->exact_match) || in_update;
  const int32_t found = path_root_->SearchKey(search.tag, search, exact ? -1 : 0);
  if (found == 0) {
    path_root_->SearchedEntry();
    if (RangeCompare() == 0) return current_key_.tag;
    at_bottom = true;
    return 0;
  }
  if (found < 0) {
    path_root_->SearchedEntry();
    if (RangeCompare() < 0) at_bottom = true;
    return 0;
  }
  at_bottom = true;
  return 0;
}

int32_t GSobjIndexTag::KeyLookup(const GSobjIndexKeyData& key) {
  GSobjIndexKey* held = std::exchange(path_root_, nullptr);
  GSobjIndexKeyData current;
  current.Assign(CurrentKey());
  const bool top = at_top, bottom = at_bottom;
  int32_t result = 0;
  try {
    result = KeyFind(key);
  } catch (...) {
    FreePath();
    path_root_ = held;
    throw;
  }
  FreePath();
  path_root_ = held;
  pending_node_ = nullptr;
  current_key_.Assign(current);
  at_top = top;
  at_bottom = bottom;
  return result;
}

int32_t GSobjIndexTag::KeySync(int32_t record_number) {
  if (current_key_.tag != record_number) CacheReset(1);
  return current_key_.tag;
}

// --- Changes -------------------------------------------------------------------------------

bool GSobjIndexTag::KeyAdd(const GSobjIndexKeyData& key) {
  if (!in_update) CacheReset(0);
  if (path_root_ == nullptr) return false;
  GSobjIndexKeyData entry;
  entry.Assign(key);
  KeyConvert(entry, true);
  at_top = at_bottom = false;
  const bool by_record = index_file_ != nullptr && index_file_->RecordsInBranches();
  int32_t search_record = by_record ? entry.tag : (descending_compare ? 0 : kAfterEqualKeys);
  if (unique) {
    if (path_root_->SearchKey(-1, entry, -1) == 0) return false;
    search_record = entry.tag;
  }
  const int32_t found = path_root_->SearchKey(search_record, entry, -1);
  if (found <= 0) {
    path_root_->InsertAtCurrent(entry, false);
    if (!in_update) CacheReset(0);
    path_root_->SearchKey(search_record, entry, -1);
    if (search_record == kAfterEqualKeys) path_root_->GoPrior();
    else path_root_->CurrentEntry();
    GSobjIndexKeyData here;
    const int32_t flags = path_root_->PositionFlags(here);
    at_top = (flags & 1) != 0;
    at_bottom = (flags & 2) != 0;
    if (reverse_traversal) std::swap(at_top, at_bottom);
  } else {
    const int32_t to_last = reverse_traversal ? -3 : -4;
    KeyMove(to_last);
    path_root_->InsertAtCurrent(entry, true);
    if (!in_update) CacheReset(0);
    KeyMove(to_last);
    if (reverse_traversal) at_top = true;
    else at_bottom = true;
  }
  return true;
}

void GSobjIndexTag::KeyDelete() {
  if (path_root_ != nullptr) path_root_->DeleteCurrent();
}

bool GSobjIndexTag::KeyUpdate(int32_t record_number, bool is_new) {
  FlagScope in(in_update, true);
  updated = false;
  GSO_dBaseFld* table = index_file_ != nullptr ? index_file_->Table() : nullptr;
  if (table == nullptr) return false;
  if (!for_present && !table->RecordChanged) return false;
  const bool had_path = path_root_ != nullptr;
  const bool new_for = for_present ? ForEvaluate() : true;
  GSobjIndexKeyData new_key;
  bool flag = false;
  KeyEvaluate(new_key, flag);
  new_key.record_number = new_key.tag = record_number;
  if (is_new) {
    if (new_for) {
      CacheReset(2);
      KeyAdd(new_key);
    }
  } else {
    GSobjIndexKeyData old_key;
    bool old_for = true;
    char* current = table->CurrentRecord();
    table->SetCurrentRecord(table->WritableOldRecord());
    try {
      KeyEvaluate(old_key, flag);
      if (for_present) old_for = ForEvaluate();
    } catch (...) {
      table->SetCurrentRecord(current);
      throw;
    }
    table->SetCurrentRecord(current);
    old_key.record_number = old_key.tag = record_number;
    KeyConvert(old_key, true);
    CacheReset(2);
    bool found = path_root_->SearchKey(record_number, old_key, -1) == 0;
    if (!found && old_for) {
      // The stored key was made by another rule (another writer's): the entry is the record's.
      for (bool ok = path_root_->GoFirst(); ok; ok = path_root_->GoNext()) {
        if (current_key_.tag == record_number) {
          found = true;
          break;
        }
      }
    }
    GSobjIndexKeyData converted;
    converted.Assign(new_key);
    KeyConvert(converted, true);
    int32_t matched = 0;
    const bool same = converted.Type() == old_key.Type() && converted.Compare(&old_key, matched, -1, CollationTable) == 0;
    if (!same || (for_present && !new_for)) {
      if (found) KeyDelete();
      if (new_for) KeyAdd(new_key);
    } else if (!found) {
      KeyAdd(new_key);
    }
  }
  updated = true;
  // On a shared file every changed page is on disk before the index lock is released; a
  // master tag finds its place again through KeySync.
  const GSO_DiskFile* disk = index_file_->DiskFile();
  if (!had_path || (disk != nullptr && disk->Shared())) CacheRelease();
  return updated;
}

}  // namespace engine
