/*
 * Keeps an NTX index: a B-tree of fixed-size pages behind a header page, in which branch items are
 * records of their own, not copies of leaf keys. The tag turns values into sortable bytes, loads
 * pages into the in-memory path, splits and stores them, and deletes keys on the raw pages. A bulk
 * build instead sorts the keys and lays pages down from the leaves up. Page addresses come from
 * one counter in the file object. The root address and change counter live both in memory and in
 * the header, so a new root needs header_dirty and then HeaderWrite.
 */
#include "engine/index/ntx_index.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/files/disk_file.h"
#include "engine/files/engine_exceptions.h"
#include "engine/expr/table_link.h"
#include "engine/table/dbf_date.h"
#include "engine/table/dbf_field.h"
#include "engine/table/text_utils.h"
#include "platform/rtl/format.h"
#include "platform/rtl/checked_math.h"
#include "platform/rtl/number_text.h"

namespace engine {

namespace {

// Byte offsets in the header page. The key text's 256-byte field ends at 278, where the unique
// flag stands.
constexpr int32_t kHeaderKeyText = 22;
constexpr int32_t kHeaderForText = 282;
constexpr int32_t kMaxExpression = 255;  // other writers keep 256-byte fields
constexpr int32_t kReadPiece = 64 * 1024;  // records read at once by a bulk build

// Sign-extends, so a damaged item count of 0x8000 or more comes out negative and fails the
// callers' `count < 0` test. Offsets within a page are read with GetU16 instead.
int32_t Get16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }
uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
int32_t Get32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
}
void Put16(uint8_t* p, int32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

// Stops at the first zero byte or at the end of the field, so a text that fills its field without
// an end mark is still read within bounds.
std::string ZeroEnded(const uint8_t* p, std::size_t room) {
  std::size_t n = 0;
  while (n < room && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// The offset table of a page in its first arrangement.
void SetOffsets(uint8_t* page, int32_t max_items, int32_t item_size) {
  for (int32_t i = 1; i <= max_items + 1; ++i) Put16(page + 2 * i, 2 * (max_items + 2) + (i - 1) * item_size);
}

}  // namespace

// =============================================================================================
// GSobjNTXTag

GSobjNTXTag::GSobjNTXTag(GSobjNTXFile* file, std::string_view name, int32_t header_address)
    : GSobjIndexTag(file, name, header_address), ntx_file_(file) {
  format_name = "NTX";
  // A negative address asks for a new header page; any other value is the place of an existing
  // one.
  if (this->header_address < 0) this->header_address = file->PageAllocate();
}

// Called from this destructor because virtual calls still reach this class here; once the base
// destructor runs they no longer would.
GSobjNTXTag::~GSobjNTXTag() { ReleaseOnClosing(); }

// Derives the page layout from the key length. An item is the key plus 8 bytes, for the child page
// and the record number, and costs 2 more in the offset table. The maximum is made twice the half
// page, so it is even: length 10 gives 1020 / 20 = 51, half (51 - 1) / 2 = 25, maximum 50.
void GSobjNTXTag::SetKeyLength(int32_t length) {
  key_length = static_cast<int16_t>(length);
  format_values[1] = static_cast<int16_t>(length + 8);
  format_values[3] = static_cast<int16_t>(((1020 / (length + 10)) - 1) / 2);
  format_values[2] = static_cast<int16_t>(2 * format_values[3]);
}

// Always throws. The page checks rely on that: the code after a call goes on as if the tested
// condition were false.
void GSobjNTXTag::BadPage(int32_t page_address, const char* what) const {
  const GSO_DiskFile* disk = ntx_file_->DiskFile();
  throw EDavevadError(rtl::Format("Index file %s: page at %d %s", disk != nullptr ? disk->FileName() : std::string(),
                                  page_address, what));
}

// Brings a value into the byte form stored in the pages, so that comparing bytes gives the order
// of the values. A value whose type does not suit the key type is left as it is. Searches and
// builds must use the same form, or equal keys would not meet.
void GSobjNTXTag::KeyConvert(TgsVariant& value, bool trim) {
  switch (key_type) {
    case 'C':
      if (value.Type() == TgsVariantType::Boolean) value.SetString(value.AsBoolean() ? "T" : "F");
      if (trim) value.TrimRight();
      return;
    case 'N': {
      if (value.Type() != TgsVariantType::Double) return;
      const double x = value.AsFloat();
      std::string text = rtl::Str(std::fabs(x), key_length, decimals);
      for (char& c : text)
        if (c == ' ') c = '0';
      // Turning each digit c into 92 - c maps '0'..'9' to ','..'#', all below '0' and in reverse
      // order. With length 5 and no decimals, 12 gives "00012" and -12 gives ",,,+*", so negatives
      // sort before positives and the larger magnitude comes first. The decimal point keeps its
      // place and value.
      if (x < 0)
        for (char& c : text)
          if (c >= '0' && c <= '9') c = static_cast<char>(92 - c);
      value.SetBinary(text.data(), static_cast<int32_t>(text.size()));
      return;
    }
    case 'D': {
      if (value.Type() != TgsVariantType::Date && value.Type() != TgsVariantType::Double) return;
      const int32_t day = value.Type() == TgsVariantType::Date ? value.AsDate() : static_cast<int32_t>(value.AsFloat());
      // Day numbers of zero or less stand for an empty date and sort before the real ones as eight
      // zeros.
      const std::string digits = day <= 0 ? std::string("00000000") : DBFDate().JulianToDigits(day);
      value.SetBinary(digits.data(), static_cast<int32_t>(digits.size()));
      return;
    }
    default: return;
  }
}

void GSobjNTXTag::KeyExprCompile() {
  GSobjIndexTag::KeyExprCompile();
  GSO_dBaseFld* table = ntx_file_->Table();
  if (table != nullptr && table->ExpressionLink() != nullptr) table->ExpressionLink()->SetDefaultStrWidth(-1);
}

// Fetches the root address from disk without touching root_address or the change counter.
int32_t GSobjNTXTag::RootRead() {
  uint8_t header[kNtxPageSize];
  if (!ntx_file_->PageRead(header_address, header, kNtxPageSize)) BadPage(header_address, "is cut short");
  return Get32(header + 4);
}

// Takes the tag's state from its header page. The sizes are checked before any is stored, since
// the page routines compute offsets from them. The key type is not in the header: it is found by
// evaluating the key expression once, so the texts have to be set and compiled first.
bool GSobjNTXTag::HeaderRead() {
  uint8_t h[kNtxPageSize];
  if (!ntx_file_->PageRead(header_address, h, kNtxPageSize)) BadPage(header_address, "is cut short");
  const uint16_t item_size = GetU16(h + 12);
  const uint16_t length = GetU16(h + 14);
  const uint16_t max_items = GetU16(h + 18);
  const uint16_t half = GetU16(h + 20);
  // The fields are kept as signed 16-bit numbers, so a larger value would turn negative when
  // stored.
  if (item_size >= 32768 || max_items >= 32768 || half >= 32768) rtl::RaiseRangeError();
  // The last test asks that the offset table and all slots, the spare one included, fit into a
  // page. Item size 18 with 50 items needs 2 * 52 + 51 * 18 = 1022 bytes.
  if (length == 0 || length > 256 || item_size < length + 8 || max_items < 1 ||
      2 * (max_items + 2) + (max_items + 1) * item_size > kNtxPageSize)
    BadPage(header_address, "holds a key size the pages cannot have");
  root_address = Get32(h + 4);
  ntx_file_->change_counter = static_cast<int16_t>(Get16(h + 2));
  key_length = static_cast<int16_t>(length);
  format_values[1] = static_cast<int16_t>(item_size);
  format_values[2] = static_cast<int16_t>(max_items);
  format_values[3] = static_cast<int16_t>(half);
  decimals = GetU16(h + 16);
  unique = (h[278] & 1) != 0;
  // The flag stands at 279 in some writers' files and at 280 in others'.
  ascending = (h[279] & 1) == 0 && (h[280] & 1) == 0;
  descending_compare = !ascending;
  const bool with_for = (h[0] & 1) != 0;
  SetTexts(ZeroEnded(h + kHeaderKeyText, 256), with_for ? ZeroEnded(h + kHeaderForText, kNtxPageSize - kHeaderForText) : "");
  TgsVariant value;
  bool flag = false;
  try {
    KeyExprCompile();
    if (for_present) ForExprCompile();
    if (KeyEvaluate(value, flag)) {
      switch (value.Type()) {
        case TgsVariantType::Text:
        case TgsVariantType::Boolean: key_type = 'C'; break;
        case TgsVariantType::Double: key_type = 'N'; break;
        case TgsVariantType::Date: key_type = 'D'; break;
        default: break;
      }
    }
  } catch (const EDavevadExpression& e) {
    // A damaged header or a key of another program's functions: the file cannot be kept.
    const GSO_DiskFile* disk = ntx_file_->DiskFile();
    throw EDavevadError(rtl::Format("Index file %s: its expressions cannot be used: %s",
                                    disk != nullptr ? disk->FileName() : std::string(), e.Message()));
  }
  header_dirty = false;
  return true;
}

// Writes only when header_dirty is set, and clears it. With header_fields_only the page is read
// back and just the counter, the root and the free-page field are replaced, so the other bytes
// stay as they stand on disk. Otherwise the whole page is built anew from the tag's state.
bool GSobjNTXTag::HeaderWrite() {
  if (header_dirty && header_fields_only) {
    uint8_t h[kNtxPageSize];
    if (!ntx_file_->PageRead(header_address, h, kNtxPageSize)) BadPage(header_address, "is cut short");
    Put16(h + 2, ntx_file_->change_counter);
    Put32(h + 4, root_address);
    Put32(h + 8, 0);  // other writers' free-page list is never followed
    ntx_file_->PageWrite(header_address, h, kNtxPageSize);
  } else if (header_dirty) {
    uint8_t h[kNtxPageSize] = {};
    // Bit 0 says that a FOR text follows; HeaderRead tests that bit alone.
    Put16(h, for_present ? 7 : 6);
    Put16(h + 2, ntx_file_->change_counter);
    Put32(h + 4, root_address);
    Put16(h + 12, ItemSize());
    Put16(h + 14, key_length);
    Put16(h + 16, decimals);
    Put16(h + 18, MaxItems());
    Put16(h + 20, HalfPage());
    // At most 255 bytes are copied into the zeroed page, so the text keeps a zero byte after it
    // for ZeroEnded to stop at.
    std::memcpy(h + kHeaderKeyText, key_text_.data(), std::min<std::size_t>(key_text_.size(), kMaxExpression));
    h[278] = unique ? 1 : 0;
    // Both places are set, since HeaderRead takes either one as the sign of a descending index.
    h[279] = h[280] = ascending ? 0 : 1;
    if (for_present)
      std::memcpy(h + kHeaderForText, for_text_.data(), std::min<std::size_t>(for_text_.size(), kMaxExpression));
    ntx_file_->PageWrite(header_address, h, kNtxPageSize);
  }
  header_dirty = false;
  return true;
}

void GSobjNTXTag::CacheReset(int32_t mode) {
  const GSO_DiskFile* disk = ntx_file_->DiskFile();
  if (disk != nullptr && disk->Shared()) {
    // The path goes before the root address is read again: its nodes were reached from the old
    // root and must not be used together with a new one.
    CacheRelease();
    int16_t counter = 0;
    if (!ntx_file_->HeaderFieldsRead(counter, root_address)) BadPage(header_address, "is cut short");
    ntx_file_->change_counter = counter;
  }
  GSobjIndexTag::CacheReset(mode);
}

// Deletes the held path directly, without storing its nodes. Use it only when the path holds no
// changes, because they would be lost.
void GSobjNTXTag::CacheDrop() {
  delete path_root_;
  path_root_ = nullptr;
  current_key_.tag = 0;
}

// Tells whether the page has no separator to its right at any level above. For the root the loop
// does not run and the answer is true. PageLoad and PageStore both use it to decide whether a leaf
// carries an extra last entry, so they must agree on it.
bool GSobjNTXTag::OnRightmostPath(const GSobjIndexKey* node) const {
  // By the parents' entries for the pages, not their positions: a page is written after its
  // parent has moved on to another child.
  for (const GSobjIndexKey* n = node; n->Parent() != nullptr; n = n->Parent()) {
    const GSobjIndexKey* up = n->Parent();
    if (up->ChildIndexOf(n->page_address) != up->Count() - 1) return false;
  }
  return true;
}

// Fills a node from a page. Other code walks a node as a plain list in which the last entry bounds
// the page, while an NTX page keeps that separator only in its parent. So the counted items are
// read and then a copy of the parent's entry is added where the page has one.
bool GSobjNTXTag::PageLoad(int32_t page_address, GSobjIndexKey* node) {
  uint8_t page[kNtxPageSize];
  if (page_address % kNtxPageSize != 0) BadPage(page_address, "is not on a page boundary");
  if (page_address < 0 || !ntx_file_->PageRead(page_address, page, kNtxPageSize)) BadPage(page_address, "lies beyond the end of the file");
  const int32_t count = Get16(page);
  const int32_t max_items = MaxItems();
  const int32_t item_size = ItemSize();
  if (count < 0 || count > max_items) BadPage(page_address, "counts more items than a page holds");
  const auto slot = [&](int32_t i) {  // item i from 1
    const int32_t offset = GetU16(page + 2 * i);
    if (offset + item_size > kNtxPageSize) BadPage(page_address, "has an item outside the page");
    return page + offset;
  };
  // A leaf item has child page 0. Slot 1 is read even when the count is 0, since a branch without
  // counted items still keeps its last child pointer there.
  const bool leaf = Get32(slot(1)) == 0;
  node->level_code = leaf ? GSobjIndexKey::kLeafLevel : 2;
  for (int32_t i = 1; i <= count; ++i) {
    const uint8_t* item = slot(i);
    // Keys are padded with blanks on disk and held without them in memory; PageStore puts the
    // blanks back.
    int32_t n = key_length;
    while (n > 0 && item[8 + n - 1] == ' ') --n;
    auto* entry = new GSobjIndexKeyData();
    if (key_type == 'C') entry->SetString(std::string_view(reinterpret_cast<const char*>(item + 8), static_cast<std::size_t>(n)));
    else entry->SetBinary(item + 8, n);
    entry->record_number = Get32(item + 4);
    // The tag means different things by level: the record in a leaf, the child page in a branch.
    // The branch item's own record stays in record_number.
    entry->tag = leaf ? entry->record_number : Get32(item);
    node->Add(entry);
  }
  GSobjIndexKey* parent = node->Parent();
  // The page after the last item, read before anything is made: a bad offset raises.
  const int32_t right = leaf ? 0 : Get32(slot(count + 1));
  // A root branch has no parent to copy from, so its last pointer gets a key of one 0xFF byte as
  // its upper bound. Branches further down the right edge inherit that bound through the copy made
  // below.
  if (!leaf && (parent == nullptr || count == 0)) {
    auto* bound = new GSobjIndexKeyData();
    bound->SetString(std::string(1, '\xff'));
    bound->tag = right;
    node->Add(bound);
  } else if (parent != nullptr && (!leaf || !OnRightmostPath(node))) {
    if (parent->position < 0 || parent->position >= parent->Count()) BadPage(page_address, "is reached from no entry");
    // In a leaf the copy is the separator's own record, reached as the leaf's last entry. In a
    // branch it bounds the last child instead, so its tag is that child's page. If leaf [1 2]
    // stands under separator 3, its node holds 1, 2, 3.
    GSobjIndexKeyData* copy = parent->Items(parent->position)->Clone();
    copy->tag = leaf ? copy->record_number : right;
    node->Add(copy);
  }
  return true;
}

// Writes a node to its page, splitting off pages on its left while it holds too many entries. The
// last entry of a branch, or of a leaf off the rightmost path, goes into its slot but is not
// counted, which undoes the entry added by PageLoad.
bool GSobjNTXTag::PageStore(GSobjIndexKey* node) {
  // Taken before the loop, because each separator inserted there changes the parent that this
  // answer is read from.
  const bool rightmost = OnRightmostPath(node);
  const uint8_t level = node->level_code;
  const bool leaf = level >= GSobjIndexKey::kLeafLevel;
  const int32_t max_items = MaxItems();
  const int32_t item_size = ItemSize();
  const int32_t n = node->Count();
  uint8_t page[kNtxPageSize];
  int32_t placed = 0;
  const auto start = [&] {
    std::memset(page, 0, sizeof page);
    SetOffsets(page, max_items, item_size);
    placed = 0;
  };
  const auto place = [&](const GSobjIndexKeyData* e) {
    uint8_t* item = page + GetU16(page + 2 * (placed + 1));
    // The mirror of PageLoad's reading of tag: a leaf writes child 0 and its tag as the record, a
    // branch writes its tag as the child and record_number as the record.
    Put32(item, leaf ? 0 : e->tag);
    Put32(item + 4, leaf ? e->tag : e->record_number);
    std::memset(item + 8, ' ', static_cast<std::size_t>(key_length));
    if (!e->IsEmpty()) std::memcpy(item + 8, e->Data(), static_cast<std::size_t>(std::min<int32_t>(e->Size(), key_length)));
    ++placed;
  };
  start();
  int32_t from = 0;
  // A node that carries its page's uncounted last item (a branch, a leaf off the rightmost
  // path) fits a page with one entry more than the maximum: splitting it at the maximum would
  // leave a page of nothing but that item. The first page split off takes half of the
  // entries, each further one the maximum; a node that gathered many entries on the path
  // never puts more than that into one page.
  const int32_t capacity = leaf && rightmost ? max_items : max_items + 1;
  int32_t take = std::min((n + 1) / 2, max_items);
  while (n - from > capacity) {
    for (int32_t i = from; i < from + take; ++i) place(node->Items(i));
    // The last entry placed becomes the separator in the parent. It stays in its slot uncounted,
    // which for a branch keeps its child pointer as the page's last one.
    Put16(page, placed - 1);
    // The left part gets the new page and the tail keeps the node's own address, so an entry that
    // already names this page still leads to the larger keys.
    const int32_t address = ntx_file_->PageAllocate();
    const GSobjIndexKeyData* last = node->Items(from + take - 1);
    std::unique_ptr<GSobjIndexKeyData> separator(last->Clone());
    separator->record_number = last->EntryRecord(leaf);
    separator->tag = address;
    node->InsertSeparator(*separator);
    node->level_code = level == 1 ? 2 : level;
    ntx_file_->PageWrite(address, page, kNtxPageSize);
    start();
    from += take;
    take = max_items;
  }
  for (int32_t i = from; i < n; ++i) place(node->Items(i));
  // A leaf on the right edge has no separator above it, so all of its entries count. The lower
  // bound of 0 covers an empty node.
  Put16(page, leaf && rightmost ? placed : std::max(placed - 1, 0));
  node->level_code = level == 1 ? 2 : level;
  ntx_file_->PageWrite(node->page_address, page, kNtxPageSize);
  return true;
}

// An empty page counts as a leaf only if its last pointer is 0 too; a branch may be left with no
// items and one child.
bool GSobjNTXTag::Items::Leaf() const { return right == 0 && (items.empty() || Get32(reinterpret_cast<const uint8_t*>(items[0].data())) == 0); }

// Position items.size() stands for the last pointer, which has no key of its own, so a page with n
// items has children 0 to n.
int32_t GSobjNTXTag::Items::Child(std::size_t i) const {
  return i < items.size() ? Get32(reinterpret_cast<const uint8_t*>(items[i].data())) : right;
}

void GSobjNTXTag::Items::SetChild(std::size_t i, int32_t page) {
  if (i < items.size()) Put32(reinterpret_cast<uint8_t*>(items[i].data()), page);
  else right = page;
}

// Reads a page as raw items, each a byte string of child page, record number and padded key, for
// KeyDelete to move about whole. Unlike PageLoad it adds no entry from the parent. Address 0 is
// refused because the header stands there.
GSobjNTXTag::Items GSobjNTXTag::ReadItems(int32_t address) const {
  uint8_t page[kNtxPageSize];
  if (address % kNtxPageSize != 0) BadPage(address, "is not on a page boundary");
  if (address <= 0 || !ntx_file_->PageRead(address, page, kNtxPageSize)) BadPage(address, "lies beyond the end of the file");
  const int32_t count = Get16(page);
  const int32_t item_size = ItemSize();
  if (count < 0 || count > MaxItems()) BadPage(address, "counts more items than a page holds");
  Items out;
  out.address = address;
  // One round more than the count: the slot after the last item supplies the last child pointer.
  for (int32_t i = 1; i <= count + 1; ++i) {
    const int32_t offset = GetU16(page + 2 * i);
    if (offset + item_size > kNtxPageSize) BadPage(address, "has an item outside the page");
    if (i <= count) out.items.emplace_back(reinterpret_cast<const char*>(page + offset), static_cast<std::size_t>(item_size));
    else out.right = Get32(page + offset);
  }
  return out;
}

// The caller must keep the item count within MaxItems(); the slot after the last item then still
// exists and takes the right pointer.
void GSobjNTXTag::WriteItems(const Items& items) {
  uint8_t page[kNtxPageSize] = {};
  SetOffsets(page, MaxItems(), ItemSize());
  const auto count = static_cast<int32_t>(items.items.size());
  Put16(page, count);
  for (int32_t i = 0; i < count; ++i)
    std::memcpy(page + GetU16(page + 2 * (i + 1)), items.items[static_cast<std::size_t>(i)].data(), static_cast<std::size_t>(ItemSize()));
  Put32(page + GetU16(page + 2 * (count + 1)), items.right);
  ntx_file_->PageWrite(items.address, page, kNtxPageSize);
}

// Deletes the current key on the raw pages and rebalances from the bottom up. This needs pages on
// disk that match the path, so with no path, a changed or unsaved node, or no position in the last
// node, the base method does the work. The path is freed before pages change, and a new one is
// begun at the end.
void GSobjNTXTag::KeyDelete() {
  // Where the path stands, from the root down: the pages and the positions in them.
  std::vector<std::pair<int32_t, int32_t>> at;
  bool clean = true;
  for (GSobjIndexKey* n = path_root_; n != nullptr; n = n->Child()) {
    at.emplace_back(n->page_address, n->position);
    clean = clean && !n->dirty && n->page_address > 0;
  }
  if (at.empty() || !clean || at.back().second < 0) {
    GSobjIndexTag::KeyDelete();
    return;
  }
  FreePath();
  std::vector<Items> chain;
  std::vector<std::size_t> pos;
  for (const auto& [address, position] : at) {
    chain.push_back(ReadItems(address));
    pos.push_back(static_cast<std::size_t>(position));
    // The pages are read afresh, so this confirms that each is still the child found at the
    // recorded position in the page above it.
    if (chain.size() > 1 && chain[chain.size() - 2].Child(pos[pos.size() - 2]) != address)
      BadPage(address, "is not the page its parent names");
  }
  // The leaf entry past the page's counted items is the separator above it: the item of the
  // nearest ancestor whose position is not its last pointer.
  std::size_t depth = chain.size() - 1;
  // With three counted items in a leaf, position 3 is the separator's copy, so the search climbs
  // to the parent. If the parent too stands on its last pointer, it climbs again.
  while (pos[depth] >= chain[depth].items.size()) {
    if (depth == 0) BadPage(at.back().first, "is reached from no entry");
    --depth;
  }
  const std::size_t index = pos[depth];
  const std::size_t item_size = static_cast<std::size_t>(ItemSize());
  const auto in_chain = [&](int32_t address) {
    for (const Items& page : chain)
      if (page.address == address) return true;
    return false;
  };
  // From here the chain runs down to the leaf that loses a key. Pages below the branch item are
  // added again by the descent that follows.
  chain.resize(depth + 1);
  pos.resize(depth + 1);
  if (!chain[depth].Leaf()) {
    // A branch item gives its place to the last key below it.
    for (int32_t child = chain[depth].Child(index);;) {
      if (in_chain(child) || chain.size() >= static_cast<std::size_t>(GSobjIndexKey::kMaxDepth))
        BadPage(child, "leads back into its own path");
      chain.push_back(ReadItems(child));
      pos.push_back(chain.back().items.size());
      if (chain.back().Leaf()) break;
      child = chain.back().right;
    }
    Items& leaf = chain.back();
    if (leaf.items.empty()) BadPage(leaf.address, "is empty below a branch item");
    // The first 4 bytes are the item's child page and stay; only the record number and key are
    // replaced.
    chain[depth].items[index].replace(4, item_size - 4, leaf.items.back(), 4, item_size - 4);
    leaf.items.pop_back();
  } else {
    chain[depth].items.erase(chain[depth].items.begin() + static_cast<std::ptrdiff_t>(index));
  }
  // Bottom-up: a page left without a counted item borrows from a sibling or merges with one.
  // `written` is the highest page written when it ends; the branch that took a key from below
  // may stand above it.
  std::size_t written = 0;
  for (std::size_t d = chain.size() - 1;; --d) {
    Items& page = chain[d];
    if (d == 0) {
      if (page.items.empty() && page.right != 0) {
        // The header must be written afterwards for this to last; RecordKeysUpdate does so once
        // the keys are done.
        root_address = page.right;  // the root's one child becomes the root
        header_dirty = true;
      } else {
        WriteItems(page);
      }
      break;
    }
    if (!page.items.empty()) {
      WriteItems(page);
      written = d;
      break;
    }
    // Each way of filling the page also changes the parent, which is either written here or dealt
    // with in the next round.
    written = d - 1;
    Items& parent = chain[d - 1];
    const std::size_t j = pos[d - 1];
    const auto sibling = [&](std::size_t i) {
      const int32_t address = parent.Child(i);
      if (in_chain(address)) BadPage(address, "leads back into its own path");
      Items s = ReadItems(address);
      if (s.Leaf() != page.Leaf()) BadPage(address, "stands on another level than its sibling");
      return s;
    };
    // The parent's item between two pages, brought down with the child that ends it.
    const auto separator = [&](std::size_t i, int32_t child) {
      // The separator arrives with the child pointer of the page it left, so its new child must be
      // the one that lies just before it in key order. Between leaves that pointer is 0.
      std::string item = parent.items[i];
      Put32(reinterpret_cast<uint8_t*>(item.data()), child);
      return item;
    };
    const auto raise = [&](std::size_t i, const std::string& item) { parent.items[i].replace(4, item_size - 4, item, 4, item_size - 4); };
    if (j > 0) {
      Items left = sibling(j - 1);
      // The left page can spare a key, so one turns through the parent. From leaves [1 2 3] and
      // [5] under separator 4, deleting 5 gives [1 2], separator 3 and [4]. For branches the moved
      // key's child becomes the left page's last pointer.
      if (left.items.size() >= 2) {
        page.items.insert(page.items.begin(), separator(j - 1, left.right));
        left.right = left.Child(left.items.size() - 1);
        raise(j - 1, left.items.back());
        left.items.pop_back();
        WriteItems(left);
        WriteItems(page);
        WriteItems(parent);
        break;
      }
      // Merging left happens only if the right sibling has no key to spare either; otherwise the
      // code falls through to borrow from the right. From [1] and [3] under separator 2, deleting
      // 3 gives the one page [1 2].
      if (j >= parent.items.size() || sibling(j + 1).items.size() < 2) {
        left.items.push_back(separator(j - 1, left.right));
        left.items.insert(left.items.end(), page.items.begin(), page.items.end());
        left.right = page.right;
        // The pointer after the separator is turned to the merged page first, because erasing item
        // j - 1 removes the only entry that named it.
        parent.SetChild(j, left.address);
        parent.items.erase(parent.items.begin() + static_cast<std::ptrdiff_t>(j - 1));
        WriteItems(left);
        // The parent has lost an item and is not yet written. The next round writes it, or fills
        // it if it is now empty.
        continue;
      }
    }
    if (j < parent.items.size()) {
      Items right = sibling(j + 1);
      if (right.items.size() >= 2) {
        page.items.push_back(separator(j, page.right));
        page.right = right.Child(0);
        raise(j, right.items.front());
        right.items.erase(right.items.begin());
        WriteItems(right);
      } else {
        // Reached with one key on the right only when the page is its parent's first child. The
        // right sibling's items then move into this page, so this address stays in use.
        page.items.push_back(separator(j, page.right));
        page.items.insert(page.items.end(), right.items.begin(), right.items.end());
        page.right = right.right;
        parent.SetChild(j + 1, page.address);
        parent.items.erase(parent.items.begin() + static_cast<std::ptrdiff_t>(j));
        WriteItems(page);
        continue;
      }
      WriteItems(page);
      WriteItems(parent);
      break;
    }
    WriteItems(page);  // an only child (another writer's empty parent): nothing to take from
  }
  // When the rebalancing stops lower down, the branch item replaced earlier is still only in
  // memory. With the item at depth 0 and a leaf at depth 2 that keeps some keys, written is 2 and
  // the root is written here.
  if (depth < written) WriteItems(chain[depth]);
  NewPath();
}

// An all-zero page reads back as an empty leaf: its count is 0, and its first offset of 0 leads to
// four zero bytes, taken as child page 0. PageStore lays out the offset table when the page first
// gets a key.
void GSobjNTXTag::WriteEmptyRoot() {
  root_address = ntx_file_->PageAllocate();
  uint8_t page[kNtxPageSize] = {};
  ntx_file_->PageWrite(root_address, page, kNtxPageSize);
  header_dirty = true;
  HeaderWrite();
}

// Sets up a new tag: key type, length and decimals come from one evaluation of the key expression,
// so a text key is as long as that value. Returns false if the expression gives no value, before
// anything is written here.
bool GSobjNTXTag::TagDefine(std::string_view name, std::string_view key_text, std::string_view for_text, bool ascend,
                            bool uniq) {
  if (key_text.size() > kMaxExpression || for_text.size() > kMaxExpression)
    throw EDavevadError("Index expression longer than 255 bytes: " + std::string(name));
  GSobjIndexTag::TagDefine(name, key_text, for_text, ascend, uniq);
  descending_compare = !ascending;
  TgsVariant value;
  bool flag = false;
  if (!KeyEvaluate(value, flag)) return false;
  GSO_dBaseFld* table = ntx_file_->Table();
  switch (value.Type()) {
    case TgsVariantType::Text:
    case TgsVariantType::Boolean:
      key_type = 'C';
      SetKeyLength(value.Type() == TgsVariantType::Boolean ? 1 : value.Size());
      decimals = 0;
      break;
    case TgsVariantType::Double: {
      key_type = 'N';
      // A key that is just a table field takes that field's width and decimals, which also lets
      // FieldKey build it straight from the record. Other numeric expressions get 18 places with 4
      // decimals.
      const int32_t number = table != nullptr ? table->FieldNumber(key_text_) : 0;
      const GSO_FieldDescriptor* field = number > 0 ? table->FieldAt(number) : nullptr;
      SetKeyLength(field != nullptr ? field->length : 18);
      decimals = field != nullptr ? field->decimals : 4;
      break;
    }
    case TgsVariantType::Date:
      key_type = 'D';
      SetKeyLength(8);
      decimals = 0;
      break;
    default: break;
  }
  // The header stays zero until the tree is complete. A build cut off halfway leaves a key length
  // of 0, which HeaderRead refuses.
  uint8_t zeros[kNtxPageSize] = {};
  ntx_file_->PageWrite(header_address, zeros, kNtxPageSize);
  if (table != nullptr && table->RecordCount() > 0) TagBuild();
  else WriteEmptyRoot();
  return true;
}

// Makes the key straight from the field's bytes in the record, sparing the expression. False means
// the text is not in the usual form and the caller has to evaluate. The result must equal
// KeyConvert's byte for byte. A numeric key is a view into room, which needs key_length bytes and
// is overwritten by the next such call.
bool GSobjNTXTag::FieldKey(const GSO_FieldDescriptor& field, const char* record, uint8_t* room, TgsVariantType& type,
                           std::string_view& key) const {
  if (key_type == 'C' && field.type == 'C') {
    type = TgsVariantType::Text;
    key = PlainFieldText(field, record);
    return true;
  }
  if (key_type != 'N' || (field.type != 'N' && field.type != 'F') || field.length != key_length ||
      field.decimals != decimals)
    return false;
  // The usual form: blanks, a sign, digits, and the point where the decimals want it. Its value
  // is read as the expression reads it (1 to 15 digits, so the fixed-point text of that value
  // has the same digits in the same places), and the key is the text with its blanks and sign
  // made zeros, the digits turned for a negative.
  const char* text = record + field.offset;
  const int32_t length = field.length;
  double x = 0;
  if (!ReadPlainFieldNumber(text, static_cast<std::size_t>(length), x)) return false;
  // For length 6 with 2 decimals the point belongs at index 3. "  1.50" passes and becomes
  // "001.50"; " -1.50" becomes ",,+.',". Without decimals the point index is the length, so no
  // point is accepted.
  const int32_t point = decimals > 0 ? length - decimals - 1 : length;
  int32_t i = 0;
  while (i < length && text[i] == ' ') ++i;
  if (i < length && text[i] == '-') ++i;
  if (i > point || i == length) return false;
  for (int32_t k = i; k < length; ++k) {
    if (k == point ? text[k] != '.' : static_cast<unsigned char>(text[k] - '0') >= 10) return false;
  }
  // Decided by the value, not the sign character: "-0.00" is not below zero and gives plain zeros,
  // just as in KeyConvert.
  const bool negative = x < 0;
  for (int32_t k = 0; k < length; ++k) {
    const char c = k < i ? '0' : text[k];
    room[k] = static_cast<uint8_t>(negative && c != '.' ? 92 - c : c);
  }
  type = TgsVariantType::Binary;
  key = std::string_view(reinterpret_cast<const char*>(room), static_cast<std::size_t>(length));
  return true;
}

// Builds the tree in bulk: collects the keys of the records, sorts them, then lets the sort object
// write the pages. The header comes last, when the root address is known. With no keys the sort
// writes no page and an empty root is made instead.
void GSobjNTXTag::TagBuild() {
  GSO_dBaseFld* table = ntx_file_->Table();
  const int32_t count = table->RecordCount();
  const int32_t stood = table->RecordNumber();
  TgsVariant value(256);
  bool any = false;
  {
    GSobjSortNTX sort(this, unique, ascending, CollationTable);
    const GSO_FieldDescriptor* plain = for_present ? nullptr : PlainKeyField();
    std::vector<uint8_t> room(static_cast<std::size_t>(std::max<int32_t>(key_length, 1)));
    table->StatusUpdate(-1, 1, count);
    // Every record in file order, the deleted ones too (only the FOR decides), read in large
    // blocks and lent to the table record by record.
    const int32_t length = table->RecordLength();
    const int32_t per_block = std::max<int32_t>(1, kReadPiece / std::max<int32_t>(length, 1));
    std::vector<char> block(static_cast<std::size_t>(per_block) * static_cast<std::size_t>(length));
    try {
      for (int32_t first = 1; first <= count; first += per_block) {
        const int32_t n = std::min(per_block, count - first + 1);
        // The checked arithmetic raises when a record's offset no longer fits 32 bits, instead of
        // wrapping to a wrong place in the file.
        const int32_t offset = rtl::CheckedAdd(table->HeaderLength(), rtl::CheckedMul(first - 1, length));
        const int32_t read = table->Read(offset, block.data(), n * length);
        // A record cut off at the end of the file is dropped, and the loop ends after this block.
        const int32_t whole = std::max(read, 0) / length;
        for (int32_t i = 0; i < whole; ++i) {
          char* record = block.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(length);
          // Done in place and before either way of making the key, as both read the record's plain
          // bytes.
          if (table->Scrambled()) table->ScrambleTableData(table->ReadKey, record, record, length, 0);
          TgsVariantType type = TgsVariantType::None;
          std::string_view key;
          if (plain != nullptr && FieldKey(*plain, record, room.data(), type, key)) {
            sort.AddKey(type, reinterpret_cast<const uint8_t*>(key.data()), static_cast<int32_t>(key.size()), first + i);
          } else {
            table->LendRecord(first + i, record);
            if (!for_present || ForEvaluate()) {
              bool flag = false;
              KeyEvaluate(value, flag);
              KeyConvert(value, true);
              sort.AddKey(value, first + i);
            }
          }
          table->StatusUpdate(1, first + i, 0);
        }
        if (whole < n) break;  // the file ends early
      }
    } catch (...) {
      // The block is about to go away, so the loan ends on this path as well, and the table goes
      // back to the record number it stood on.
      table->EndLoan();
      table->LendRecord(stood, table->RecordView());
      table->EndLoan();
      throw;
    }
    table->EndLoan();
    table->LendRecord(stood, table->RecordView());
    table->EndLoan();
    table->StatusUpdate(0, 0, 0);
    table->StatusUpdate(-1, 2, count);
    const int32_t n = sort.KeyCount();
    const int32_t m = MaxItems();
    const int32_t leaves = n / m + 1;
    // Spreads the keys evenly so that the last leaf is not nearly empty. 120 keys with a maximum
    // of 50 give 3 leaves and a fill of 40; the result does not exceed the maximum. It must be set
    // before DrainKeys, which fills pages by it.
    sort.leaf_fill = (n + leaves - 1) / leaves;
    any = n > 0;
    sort.DrainKeys();
    sort.Finish();
    table->StatusUpdate(0, 0, 0);
  }
  if (!any) WriteEmptyRoot();
  header_dirty = true;
  HeaderWrite();
}

// =============================================================================================
// GSobjSortNTX

GSobjSortNTX::GSobjSortNTX(GSobjNTXTag* tag, bool unique, bool ascending, const TCollationTable* collation)
    : TgsSort(tag->key_length + 1, unique, ascending, collation), tag_(tag), writer_(tag->IndexFile()) {
  GSO_dBaseFld* table = tag->IndexFile()->Table();
  // A first value only; TagBuild replaces it once the number of keys is known.
  leaf_fill = table != nullptr ? table->RecordCount() : 0;
}

void GSobjSortNTX::StartPage(Page& page) const {
  page.fill(0);
  SetOffsets(page.data(), tag_->MaxItems(), tag_->ItemSize());
}

int32_t GSobjSortNTX::Count(const Page& page) const { return Get16(page.data()); }

void GSobjSortNTX::WritePage(int32_t address, const Page& page) {
  writer_.Write(address, page.data(), static_cast<int32_t>(page.size()));
}

void GSobjSortNTX::Flush() { writer_.Flush(); }

// Takes the keys in sorted order and appends each to the leaf level. Every page above comes from
// separators that AddToLevel passes up.
void GSobjSortNTX::DrainKeys() {
  GSO_dBaseFld* table = tag_->IndexFile()->Table();
  int32_t record = 0;
  TgsVariantType type = TgsVariantType::None;
  std::string_view key;
  while (GetNextKey(type, key, record)) {
    ++delivered_;
    if (table != nullptr) table->StatusUpdate(2, delivered_, 0);
    const int32_t n = static_cast<int32_t>(std::min<std::size_t>(key.size(), static_cast<std::size_t>(tag_->key_length)));
    AddToLevel(0, record, 0, reinterpret_cast<const uint8_t*>(key.data()), n);
  }
}

// Appends an item to the open page of a level, closing that page first if it is full. Keys must
// arrive in index order, as nothing is compared here. A size outside 0 to the key length stands
// for the full length; shorter keys are padded with blanks.
void GSobjSortNTX::AddToLevel(int32_t level, int32_t record_number, int32_t child_page, const uint8_t* key,
                              int32_t size) {
  if (level < 0 || level >= static_cast<int32_t>(levels_.size())) rtl::RaiseRangeError();
  const int32_t length = tag_->key_length;
  if (size < 0 || size > length) size = length;
  auto& slot = levels_[static_cast<std::size_t>(level)];
  if (!slot) {
    slot = std::make_unique<Page>();
    StartPage(*slot);
  }
  Page& page = *slot;
  int32_t count = Count(page);
  // While finishing, the item from below is the page's uncounted last pointer: it goes into the
  // spare slot, so that no level is started anew with nothing in it.
  if (count >= leaf_fill && !finishing_) {
    const int32_t address = tag_->IndexFile()->PageAllocate();
    if (level == 0) {
      if (held_) WritePage(held_address_, *held_);
      else held_ = std::make_unique<Page>();
      // The full leaf is held as it stands; the page held before starts the next leaf.
      std::swap(held_, slot);
      held_address_ = address;
      StartPage(*slot);
      AddToLevel(1, record_number, address, key, size);
      return;
    }
    // A full branch gives its own last item to the level above, while that item's child stays as
    // the uncounted last pointer. With K1 K2 K3 full and K4 arriving, the page keeps K1 K2, K3
    // goes up with this page as its child, and K4 starts the next page.
    uint8_t* last = page.data() + GetU16(page.data() + 2 * count);
    std::vector<uint8_t> up_key(last + 8, last + 8 + length);
    const int32_t up_record = Get32(last + 4);
    Put16(page.data(), count - 1);
    Put32(last + 4, 0);
    WritePage(address, page);
    StartPage(page);
    AddToLevel(level + 1, up_record, address, up_key.data());
    count = 0;
  }
  uint8_t* item = page.data() + GetU16(page.data() + 2 * (count + 1));
  Put32(item, child_page);
  Put32(item + 4, record_number);
  if (size > 0) std::memcpy(item + 8, key, static_cast<std::size_t>(size));
  std::memset(item + 8 + size, ' ', static_cast<std::size_t>(length - size));
  Put16(page.data(), count + 1);
}

GSobjSortNTX::~GSobjSortNTX() = default;

// Closes the open pages from the leaves up. Each written page hands its address to the level above
// as the last pointer, and the highest level in use becomes the root. Without keys there is no
// leaf level, so nothing is written and the root address is left alone.
void GSobjSortNTX::Finish() {
  if (!levels_[0]) return;
  const int32_t length = tag_->key_length;
  const auto item_at = [](Page& page, int32_t i) { return page.data() + GetU16(page.data() + 2 * i); };
  // This happens when the last key found the leaf full: it is now a separator with an empty leaf
  // on its right.
  if (Count(*levels_[0]) == 0 && held_ && levels_[1]) {
    // The last key went up as a separator: the held leaf gives one back.
    Page& above = *levels_[1];
    uint8_t* separator = item_at(above, Count(above));
    const int32_t held_count = Count(*held_);
    std::vector<uint8_t> key(separator + 8, separator + 8 + length);
    const int32_t record = Get32(separator + 4);
    // The held leaf's last key takes the separator's place and the old separator starts the last
    // leaf. Keys A B C with a fill of 2 go from [A B], C, [] to [A], B, [C]. The child pointer
    // before the copied bytes still names the held leaf.
    if (held_count >= 2) {
      uint8_t* moved = item_at(*held_, held_count);
      std::memcpy(separator + 4, moved + 4, static_cast<std::size_t>(4 + length));
      Put16(held_->data(), held_count - 1);
      AddToLevel(0, record, 0, key.data());
    } else if (Count(above) == 1 && !levels_[2]) {
      // Two keys in all: the held leaf takes both and is the root.
      uint8_t* item = item_at(*held_, held_count + 1);
      Put32(item, 0);
      Put32(item + 4, record);
      std::memcpy(item + 8, key.data(), static_cast<std::size_t>(length));
      Put16(held_->data(), held_count + 1);
      levels_[0].reset();
      levels_[1].reset();
      tag_->root_address = held_address_;
      WritePage(held_address_, *held_);
      held_.reset();
      Flush();
      return;
    }
  }
  if (held_) WritePage(held_address_, *held_);
  held_.reset();
  finishing_ = true;
  for (std::size_t level = 0; level + 1 < levels_.size(); ++level) {
    if (!levels_[level]) continue;
    Page& page = *levels_[level];
    const int32_t address = tag_->IndexFile()->PageAllocate();
    const bool top = !levels_[level + 1];
    if (top) tag_->root_address = address;
    const int32_t count = Count(page);
    // An empty page has no last item; slot 1 is used so that the offset read is a valid one.
    uint8_t* last = item_at(page, std::max(count, 1));
    std::vector<uint8_t> up_key(last + 8, last + 8 + length);
    int32_t up_record = Get32(last + 4);
    // In a branch the last item came from the level below during finishing and is only a pointer:
    // its record is cleared and it is taken out of the count. Leaf items all count.
    if (level > 0) {
      up_record = 0;
      Put32(last + 4, 0);
      Put16(page.data(), count - 1);
    }
    WritePage(address, page);
    if (!top) AddToLevel(static_cast<int32_t>(level) + 1, up_record, address, up_key.data());
  }
  // Pages go through writer_, so they are flushed here, before TagBuild writes the header that
  // names their root.
  Flush();
}

// =============================================================================================
// GSobjNTXFile

GSobjNTXFile::GSobjNTXFile(GSO_dBaseFld* table, std::string_view file_name, bool read_write, bool shared, bool create,
                           bool overwrite)
    : GSobjIndexFile(table) {
  // Branch items are records too; equal keys stand in record order, as builds leave them.
  records_in_branches_ = true;
  disk_file_ = DiskFileOpen(file_name, ".NTX", read_write, shared, create, overwrite);
  if (!disk_file_) return;
  if (create) {
    next_free_page_ = 0;
    change_counter = 1;
  } else {
    std::string name(ExtractFileName(file_name_));
    name.resize(name.size() - ExtractFileExt(name).size());
    if (name.size() > 15) name.resize(15);
    auto* tag = new GSobjNTXTag(this, name, 0);
    tags_.Add(tag);
    tag->HeaderRead();
    // A negative value means not yet known; PageAllocate then works it out from the file size.
    next_free_page_ = -1;
  }
  open_ = true;
}

// The tags keep a pointer to this object, so they are freed while it is still whole.
GSobjNTXFile::~GSobjNTXFile() { FreeTags(); }

bool GSobjNTXFile::TagAdd(std::string_view name, std::string_view key_text, std::string_view for_text, bool ascending,
                          bool unique) {
  // Makes the tag's constructor receive page 0 for its header, which is where HeaderFieldsRead and
  // the opening of an existing file look for it.
  next_free_page_ = 0;
  auto* tag = new GSobjNTXTag(this, name, -1);
  tags_.Add(tag);
  return tag->TagDefine(name, key_text, for_text, ascending, unique);
}

// Rounds the file size up to a page boundary, so a file of two pages and one byte gives the
// address after three pages and no partial page is reused.
int32_t GSobjNTXFile::FreePageReset() {
  const int32_t size = disk_file_ ? disk_file_->FileSize() : 0;
  next_free_page_ = size < 0 ? 0 : (size + kNtxPageSize - 1) / kNtxPageSize * kNtxPageSize;
  return next_free_page_;
}

// Only moves the counter; the file grows when the page is written. The caller must write each page
// it takes before it can be read.
int32_t GSobjNTXFile::PageAllocate() {
  if (next_free_page_ < 0) FreePageReset();
  const int32_t page = next_free_page_;
  next_free_page_ = rtl::CheckedAdd(next_free_page_, kNtxPageSize);
  return page;
}

bool GSobjNTXFile::HeaderFieldsRead(int16_t& counter, int32_t& root) {
  uint8_t h[kNtxPageSize];
  if (!PageRead(0, h, kNtxPageSize)) return false;
  counter = static_cast<int16_t>(Get16(h + 2));
  root = Get32(h + 4);
  return true;
}

// Wraps the base update of one record's keys in the change counter. The header is written before
// the keys change, so that others see a new counter, and again afterwards, which writes only if
// the update set header_dirty again, as a new root does.
bool GSobjNTXFile::RecordKeysUpdate(int32_t record_number, bool is_new) {
  GSobjNTXTag* tag = Tag();
  if (tag == nullptr) return false;
  const bool shared = disk_file_ && disk_file_->Shared();
  if (shared) {
    // Under the index lock: another program's writes since the last look count, and a path
    // held from before them is dropped unwritten (it holds nothing changed here).
    int16_t counter = 0;
    int32_t root = 0;
    if (!HeaderFieldsRead(counter, root))
      throw EDavevadError(rtl::Format("Index file %s: the header is cut short", disk_file_->FileName()));
    if (counter != change_counter || root != tag->root_address) {
      tag->CacheDrop();
      tag->root_address = root;
    }
    change_counter = counter;
  }
  // Goes from 32767 back to 1, so the stored 16-bit counter does not turn negative.
  change_counter = static_cast<int16_t>(change_counter >= 32767 ? 1 : change_counter + 1);
  tag->header_dirty = true;
  // In a shared file only the counter, root and free-page fields are replaced. The flag is cleared
  // on both ways out, since a later full header write would otherwise keep the old texts and
  // sizes.
  tag->header_fields_only = shared;
  try {
    tag->HeaderWrite();
    const bool result = GSobjIndexFile::RecordKeysUpdate(record_number, is_new);
    tag->HeaderWrite();
    tag->header_fields_only = false;
    return result;
  } catch (...) {
    tag->header_fields_only = false;
    throw;
  }
}

// Compares the counter on disk with the one held and changes neither, so the answer stays true
// until the held counter is renewed. A file that is not shared, or a header that cannot be read,
// gives false.
bool GSobjNTXFile::ChangedByOther() {
  if (!disk_file_ || !disk_file_->Shared()) return false;
  int16_t counter = 0;
  int32_t root = 0;
  return HeaderFieldsRead(counter, root) && counter != change_counter;
}

// Cuts the file down to the header and one empty root page right behind it. The path is released
// first, as its nodes belong to pages that are about to vanish. The lock is given back on failure
// too.
void GSobjNTXFile::IndexEmpty() {
  GSobjNTXTag* tag = Tag();
  if (tag == nullptr || !disk_file_) return;
  disk_file_->LockWholeFile();
  try {
    tag->CacheRelease();
    disk_file_->Truncate(2 * kNtxPageSize);
    tag->root_address = kNtxPageSize;
    next_free_page_ = 2 * kNtxPageSize;
    change_counter = 1;
    tag->header_dirty = true;
    tag->HeaderWrite();
    uint8_t page[kNtxPageSize] = {};
    PageWrite(kNtxPageSize, page, kNtxPageSize);
  } catch (...) {
    disk_file_->Unlock();
    throw;
  }
  disk_file_->Unlock();
}

void GSobjNTXFile::Reindex() {
  GSobjNTXTag* tag = Tag();
  if (tag == nullptr) return;
  // Copies, because TagDefine sets the tag's own texts anew while these are passed to it as views.
  const std::string name = tag->Name(), key = tag->KeyText(), for_text = tag->ForText();
  const bool ascending = tag->ascending, unique = tag->unique;
  disk_file_->LockWholeFile();
  try {
    IndexEmpty();
    tag->TagDefine(name, key, for_text, ascending, unique);
  } catch (...) {
    disk_file_->Unlock();
    throw;
  }
  disk_file_->Unlock();
}

}  // namespace engine
