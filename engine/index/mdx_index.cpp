/*
 * Keeps several B-tree tags in one file behind a common header and tag table, and translates
 * between pages on disk and the key nodes of the base index classes. GSobjMDXFile owns the tags,
 * hands out blocks at the end of the file and maintains the table; GSobjMDXTag loads, stores and
 * splits pages; GSobjSortMDX fills a tag bottom-up from sorted keys. The pages of a tag are
 * chained backwards through last_block as AllocatePage hands them out. On a shared file a tag
 * change takes the lock, rereads the table, and must have its pages, header and table written
 * before the lock goes.
 */
#include "engine/index/mdx_index.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/files/disk_file.h"
#include "engine/files/engine_exceptions.h"
#include "engine/files/messages.h"
#include "engine/files/ror_ivuv.h"
#include "engine/index/mdx_bcd.h"
#include "engine/index/record_walk.h"
#include "engine/table/dbf_field.h"
#include "engine/table/text_utils.h"
#include "platform/rtl/ansi_compare.h"
#include "platform/rtl/checked_math.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format.h"
#include "platform/rtl/string_utils.h"

namespace engine {

namespace {

constexpr int32_t kTagHeaderSize = 1024;
// Slot 0 here is the table's head, so tag j, counted from 1, lies at 512 + 32 * j; the first is at
// 544.
constexpr int32_t kTagTable = 512;
constexpr int32_t kTagEntrySize = 32;
constexpr int32_t kKeyTextAt = 24;
constexpr int32_t kForTextAt = 762;
// Stands for a blank date. It is larger than any day number, so blanks sort behind real dates in
// ascending order.
constexpr double kEmptyDate = 1e100;
constexpr double kNumberBound = 1.7e308;
constexpr double kDescendingNumberBound = 1.7e-308;
// The largest number the stored form holds (exponent byte 255).
constexpr double kLargestStoredNumber = 9.99999999999999e202;

// Numbers lie in the file lowest byte first; putting them together byte by byte works at odd
// addresses and on any host.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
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

// Copied rather than cast, because a key inside a page need not be aligned for a double.
double ReadDouble(const uint8_t* p) {
  double x = 0;
  std::memcpy(&x, p, sizeof x);
  return x;
}

// Text that fills its whole field has no zero byte, so the scan also stops at `room`.
std::string ZeroEnded(const uint8_t* p, std::size_t room) {
  std::size_t n = 0;
  while (n < room && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

void PutDate(uint8_t* p) {
  uint16_t year = 0, month = 0, day = 0;
  rtl::DecodeDate(rtl::Date(), year, month, day);
  p[0] = static_cast<uint8_t>(year % 100);
  p[1] = static_cast<uint8_t>(month);
  p[2] = static_cast<uint8_t>(day);
}

// A file's name without folder and extension.
std::string Stem(std::string_view path) {
  std::string name(ExtractFileName(path));
  name.resize(name.size() - ExtractFileExt(name).size());
  return name;
}

}  // namespace

// =============================================================================================
// GSobjMDXTag

GSobjMDXTag::GSobjMDXTag(GSobjMDXFile* file, std::string_view name, int32_t header_block)
    : GSobjIndexTag(file, name, header_block), page_size(file->PageSize()), mdx_file_(file) {
  format_name = "MDX";
  format_values[0] = 10;
  // A negative block asks for a new tag: its header page is reserved at once, and TagDefine
  // supplies the contents later. Otherwise the header on disk supplies them.
  if (header_address < 0) {
    header_address = file->PageAllocate();
    header_dirty = true;
  } else {
    HeaderRead();
  }
}

// A virtual call from the base destructor would no longer reach this class's overrides, so the
// release is started while the object is still a GSobjMDXTag.
GSobjMDXTag::~GSobjMDXTag() { ReleaseOnClosing(); }

// An entry is a 4-byte pointer and the key, rounded up to a multiple of 4. One entry's room is
// held back for a branch's uncounted last child, or for the zero word that marks a leaf. A 12-byte
// key gives 16-byte entries, and a 1024-byte page then holds 1016 / 16 - 1 = 62 keys.
void GSobjMDXTag::SetKeyLength(int32_t length) {
  key_length = static_cast<int16_t>(length);
  format_values[1] = static_cast<int16_t>((length + 4 + 3) / 4 * 4);
  format_values[2] = static_cast<int16_t>((page_size - 8) / format_values[1] - 1);
}

// Does not return, since Damaged throws; the callers go on without a further check.
void GSobjMDXTag::BadPage(int32_t block, const char* what) const {
  mdx_file_->Damaged(rtl::Format("tag %s, block %d %s", Name(), block, what));
}

void GSobjMDXTag::KeyConvert(TgsVariant& value, bool trim) {
  switch (key_type) {
    case 'C':
      if (value.Type() == TgsVariantType::Boolean) value.SetString(value.AsBoolean() ? "T" : "F");
      // PageLoad strips trailing blanks from stored text, so a search key must lose them too in
      // order to compare equal.
      if (trim) value.TrimRight();
      return;
    case 'N':
      // Through the stored form and back, so that a search key and a stored key of one number
      // are one double.
      if (value.Type() == TgsVariantType::Double) {
        // For example 0.1 + 0.2 becomes the same double as 0.3, because the stored form keeps 15
        // digits.
        uint8_t bcd[kMdxBcdSize];
        MdxNumberToBcd(bcd, value.AsFloat());
        value.SetFloat(MdxBcdToNumber(bcd));
      }
      return;
    case 'D':
      if (value.Type() == TgsVariantType::Date) {
        const int32_t day = value.AsDate();
        // A day number of zero or less means a blank date. The branch below does the same for a
        // date given as a plain number, so both meet the same stored key.
        value.SetFloat(day <= 0 ? kEmptyDate : static_cast<double>(day));
      } else if (value.Type() == TgsVariantType::Double && value.AsFloat() <= 0) {
        value.SetFloat(kEmptyDate);
      }
      return;
    default: return;
  }
}

// Writes `key` as it lies in a page; `area` must have room for key_length bytes. Text is cut or
// padded with blanks to that length, and an empty key becomes all blanks.
void GSobjMDXTag::StoredForm(const TgsVariant& key, uint8_t* area) const {
  if (key_type == 'C') {
    std::memset(area, ' ', static_cast<std::size_t>(key_length));
    if (!key.IsEmpty())
      std::memcpy(area, key.Data(), static_cast<std::size_t>(std::min<int32_t>(key.Size(), key_length)));
    return;
  }
  // In a number or date tag, a value that is not a double is stored as 0.
  const double x = key.Type() == TgsVariantType::Double ? key.AsFloat() : 0;
  // A branch's rightmost child has the bound, above what the stored form holds: it is stored as
  // the largest number the form has.
  if (key_type == 'N') MdxNumberToBcd(area, x >= kNumberBound ? kLargestStoredNumber : x);
  else std::memcpy(area, &x, sizeof x);
}

// Reads the root block from disk and not from root_address, which may be behind what another
// program has written.
int32_t GSobjMDXTag::RootRead() {
  uint8_t h[4];
  if (!mdx_file_->PageRead(header_address, h, 4)) BadPage(header_address, "is cut short");
  return Get32(h);
}

bool GSobjMDXTag::HeaderRead() {
  uint8_t h[kTagHeaderSize];
  // Blocks below the header area belong to the file header and tag table, so a tag header cannot
  // lie there.
  if (header_address < mdx_file_->HeaderAreaSize() / kMdxBlockSize ||
      !mdx_file_->PageRead(header_address, h, kTagHeaderSize))
    BadPage(header_address, "is not a tag header inside the file");
  const uint16_t length = Get16(h + 12);
  const uint16_t max_keys = Get16(h + 14);
  const uint16_t entry_size = Get16(h + 18);
  // The three sizes are kept as int16_t, so larger values are refused before the casts below.
  if (length >= 32768 || max_keys >= 32768 || entry_size >= 32768) rtl::RaiseRangeError();
  // A type byte other than N or D is read as text.
  key_type = h[9] == 'N' || h[9] == 'D' ? static_cast<char>(h[9]) : 'C';
  // PageLoad and PageStore compute offsets from these sizes without checking again, so a full page
  // plus the reserved entry must fit: 62 keys of 16 bytes take 8 + 63 * 16 = 1016 of 1024 bytes.
  const int32_t least = key_type == 'N' ? kMdxBcdSize : key_type == 'D' ? 8 : 1;
  if (length < least || entry_size < length + 4 || max_keys < 1 || 8 + (max_keys + 1) * entry_size > page_size)
    BadPage(header_address, "holds a key size its pages cannot have");
  key_length = static_cast<int16_t>(length);
  format_values[1] = static_cast<int16_t>(entry_size);
  format_values[2] = static_cast<int16_t>(max_keys);
  root_address = Get32(h);
  first_block = Get32(h + 248);
  last_block = Get32(h + 252);
  const bool descending = (h[8] & 0x08) != 0;
  ascending = !descending;
  descending_compare = descending;
  unique = h[23] != 0;
  const bool with_for = h[245] != 0;
  SetTexts(ZeroEnded(h + kKeyTextAt, kMdxMaxKeyText + 1),
           with_for ? ZeroEnded(h + kForTextAt, kMdxMaxForText + 1) : std::string());
  for_present = with_for;
  KeyExprCompile();
  if (for_present) ForExprCompile();
  // Cleared last, so that merely opening a tag does not lead to its header being written.
  header_dirty = false;
  return true;
}

bool GSobjMDXTag::HeaderWrite() {
  if (header_dirty) {
    // Starts from zeros, so that texts end in a zero byte and fields not set below are written as
    // 0.
    uint8_t h[kTagHeaderSize] = {};
    Put32(h, root_address);
    // Uniqueness is written twice, as bit 0x40 here and in byte 23; HeaderRead goes by byte 23.
    // Bit 0x08 marks a descending tag.
    h[8] = static_cast<uint8_t>(0x10 | (unique ? 0x40 : 0) | (ascending ? 0 : 0x08));
    h[9] = static_cast<uint8_t>(key_type);
    Put16(h + 12, key_length);
    Put16(h + 14, MaxKeys());
    Put16(h + 18, EntrySize());
    h[23] = unique ? 0x40 : 0;
    std::memcpy(h + kKeyTextAt, key_text_.data(), std::min<std::size_t>(key_text_.size(), kMdxMaxKeyText));
    h[245] = for_present ? 1 : 0;
    h[246] = 1;
    Put32(h + 248, first_block);
    Put32(h + 252, last_block);
    if (for_present)
      std::memcpy(h + kForTextAt, for_text_.data(), std::min<std::size_t>(for_text_.size(), kMdxMaxForText));
    mdx_file_->PageWrite(header_address, h, kTagHeaderSize);
  }
  header_dirty = false;
  return true;
}

void GSobjMDXTag::CacheReset(int32_t mode) {
  const GSO_DiskFile* disk = mdx_file_->DiskFile();
  // Another program may have split the root or added pages, so the root and both chain ends are
  // taken from disk again. The release comes first, since it may still write a header with the
  // values held here.
  if (disk != nullptr && disk->Shared()) {
    CacheRelease();
    uint8_t h[kTagHeaderSize];
    if (!mdx_file_->PageRead(header_address, h, kTagHeaderSize)) BadPage(header_address, "is cut short");
    root_address = Get32(h);
    first_block = Get32(h + 248);
    last_block = Get32(h + 252);
  }
  GSobjIndexTag::CacheReset(mode);
}

// Reserves a page and appends it to the tag's chain. `link` receives the page before it, 0 for the
// first, and the caller must store it at byte 4 of the new page. If the chain ends at block 8 and
// block 10 is reserved, link is 8 and last_block becomes 10.
int32_t GSobjMDXTag::AllocatePage(int32_t& link) {
  link = last_block;
  const int32_t block = mdx_file_->PageAllocate();
  if (first_block == 0) first_block = block;
  last_block = block;
  header_dirty = true;
  return block;
}

bool GSobjMDXTag::PageLoad(int32_t block, GSobjIndexKey* node) {
  std::vector<uint8_t> page(static_cast<std::size_t>(page_size));
  if (block < mdx_file_->HeaderAreaSize() / kMdxBlockSize || !mdx_file_->PageRead(block, page.data(), page_size))
    BadPage(block, "lies outside the file's pages");
  // The bound keeps the entry offsets below, and the word read behind the last key, inside the
  // page.
  const int32_t count = Get32(page.data());
  const int32_t entry_size = EntrySize();
  if (count < 0 || count > MaxKeys()) BadPage(block, "counts more keys than a page holds");
  node->left_page = Get32(page.data() + 4);
  // The word behind the counted entries tells the kinds apart: a branch has one more child pointer
  // there, a leaf has zero. A branch counting 3 keys therefore yields 4 entries.
  const bool leaf = Get32(page.data() + 8 + count * entry_size) == 0;
  node->level_code = leaf ? GSobjIndexKey::kLeafLevel : 2;
  const int32_t entries = leaf ? count : count + 1;
  for (int32_t i = 0; i < entries; ++i) {
    const uint8_t* entry = page.data() + 8 + i * entry_size;
    auto data = std::make_unique<GSobjIndexKeyData>();
    if (!leaf && i == entries - 1) {
      // The rightmost child's key is of no meaning: a bound the search always descends past.
      if (key_type == 'C') data->SetString(ascending ? std::string(1, '\xff') : std::string());
      else data->SetFloat(ascending ? kNumberBound : kDescendingNumberBound);
    } else if (key_type == 'C') {
      // Drops the blanks StoredForm padded with; a key of blanks alone becomes the empty string.
      int32_t n = key_length;
      while (n > 0 && entry[4 + n - 1] == ' ') --n;
      data->SetString(std::string_view(reinterpret_cast<const char*>(entry + 4), static_cast<std::size_t>(n)));
    } else if (key_type == 'N') {
      data->SetFloat(MdxBcdToNumber(entry + 4));
    } else {
      data->SetFloat(ReadDouble(entry + 4));
    }
    data->record_number = 0;
    // The pointer is a record number in a leaf and a child's block in a branch.
    data->tag = Get32(entry);
    if (!leaf && data->tag < mdx_file_->HeaderAreaSize() / kMdxBlockSize) BadPage(block, "names no child page");
    node->Add(data.release());
  }
  return true;
}

// Writes a node, splitting it when it has more entries than a page takes. The lower entries go to
// new blocks and the last part stays in the node's own block, so the parent's pointer to it
// remains right and gains just a separator for each new block.
bool GSobjMDXTag::PageStore(GSobjIndexKey* node) {
  const uint8_t level = node->level_code;
  const bool leaf = level >= GSobjIndexKey::kLeafLevel;
  const int32_t max_keys = MaxKeys();
  const int32_t entry_size = EntrySize();
  const int32_t n = node->Count();
  std::vector<uint8_t> page(static_cast<std::size_t>(page_size));
  int32_t placed = 0;
  // The page must be cleared between uses: PageLoad knows a leaf by the zero word behind its last
  // key, and leftovers of a fuller page would look like a child pointer.
  const auto start = [&] {
    std::fill(page.begin(), page.end(), uint8_t{0});
    placed = 0;
  };
  const auto place = [&](int32_t i) {
    const GSobjIndexKeyData* e = node->Items(i);
    uint8_t* entry = page.data() + 8 + placed * entry_size;
    Put32(entry, e->tag);
    // A branch's rightmost child keeps zero key bytes: its key, often the bound, has no meaning.
    if (leaf || i < n - 1) StoredForm(*e, entry + 4);
    ++placed;
  };
  // A branch counts keys, not children: 4 entries placed are written as 3.
  const auto count = [&] { Put32(page.data(), leaf ? placed : std::max(placed - 1, 0)); };
  start();
  int32_t from = 0;
  // The first page split off takes half; a node that gathered many entries puts no more than
  // the maximum into any page.
  int32_t take = std::min(n - n / 2, max_keys);
  // With a maximum of 62, a node of 63 entries sends 32 to a new block and keeps 31. One of 200
  // sends off 62 three times and keeps 14.
  while (n - from > max_keys) {
    for (int32_t i = from; i < from + take; ++i) place(i);
    count();
    int32_t link = 0;
    const int32_t block = AllocatePage(link);
    Put32(page.data() + 4, link);
    // The parent finds the new page by the largest key in it, which is the last one placed. A copy
    // is used because its pointer must name the new block while the original entry keeps its own.
    std::unique_ptr<GSobjIndexKeyData> separator(node->Items(from + take - 1)->Clone());
    separator->record_number = 0;
    separator->tag = block;
    // InsertSeparator may give this node another block, and comparing the address before and after
    // is how that is noticed.
    const int32_t own = node->page_address;
    node->InsertSeparator(*separator);
    if (node->page_address != own && node->Parent() != nullptr) {
      // The root split: a new root took over its block (and link), and this page moved to a
      // block of its own, which joins the tag's chain like every other new page.
      node->Parent()->left_page = node->left_page;
      node->left_page = last_block;
      last_block = node->page_address;
    }
    // A level of 1 becomes 2, the code PageLoad gives a branch.
    node->level_code = level == 1 ? 2 : level;
    mdx_file_->PageWrite(block, page.data(), page_size);
    start();
    from += take;
    take = max_keys;
  }
  for (int32_t i = from; i < n; ++i) place(i);
  count();
  // A negative left_page means no page before this one, which the file writes as 0.
  Put32(page.data() + 4, std::max(node->left_page, 0));
  node->level_code = level == 1 ? 2 : level;
  // The address is read after the loop, since a root split there may have moved the node.
  mdx_file_->PageWrite(node->page_address, page.data(), page_size);
  return true;
}

// A page of zeros reads back as a leaf without keys. It is both the first and the last page of the
// tag's chain.
void GSobjMDXTag::WriteEmptyRoot() {
  root_address = mdx_file_->PageAllocate();
  std::vector<uint8_t> page(static_cast<std::size_t>(page_size));
  mdx_file_->PageWrite(root_address, page.data(), page_size);
  first_block = last_block = root_address;
  header_dirty = true;
  HeaderWrite();
}

bool GSobjMDXTag::TagDefine(std::string_view name, std::string_view key_text, std::string_view for_text, bool ascend,
                            bool uniq) {
  GSobjIndexTag::TagDefine(name, key_text, for_text, ascend, uniq);
  // Type and length of the key are learned by evaluating the expression once. If that fails, the
  // method returns before it writes a page.
  descending_compare = !ascending;
  TgsVariant value;
  bool flag = false;
  if (!KeyEvaluate(value, flag)) return false;
  switch (value.Type()) {
    case TgsVariantType::Text:
    case TgsVariantType::Boolean: {
      // KeyConvert turns a boolean into "T" or "F", hence one byte.
      const int32_t length = value.Type() == TgsVariantType::Boolean ? 1 : value.Size();
      // Refused before anything is written: the sorter holds no longer key.
      if (length + 1 > TgsSort::kMaxKeyLength) throw EDavevadError(std::string(LoadMessage(gsSortKeyTooLong)));
      // HeaderRead accepts no key shorter than one byte, so a tag with an empty key could not be
      // opened again.
      if (length == 0) mdx_file_->Damaged(rtl::Format("tag %s has an empty key", Name()));
      key_type = 'C';
      SetKeyLength(length);
      break;
    }
    case TgsVariantType::Double:
      key_type = 'N';
      SetKeyLength(kMdxBcdSize);
      break;
    case TgsVariantType::Date:
      key_type = 'D';
      SetKeyLength(8);
      break;
    default: break;
  }
  // Puts the whole header page into the file, also where pages are larger than the 1024 bytes
  // HeaderWrite fills, before TagBuild writes pages behind it.
  std::vector<uint8_t> zeros(static_cast<std::size_t>(page_size));
  mdx_file_->PageWrite(header_address, zeros.data(), page_size);
  first_block = last_block = 0;
  TagBuild();
  return true;
}

// Builds the tag's pages from the table: keys go through the sorter in record order, come back
// sorted and are packed into pages from the leaves up. key_type, key_length and the entry sizes
// must be set before, as the sorter and the pages are laid out by them.
void GSobjMDXTag::TagBuild() {
  GSO_dBaseFld* table = mdx_file_->Table();
  bool any = false;
  if (table != nullptr && table->RecordCount() > 0) {
    const int32_t count = table->RecordCount();
    GSobjSortMDX sort(this, unique, ascending, CollationTable);
    TgsVariant value(256);
    table->StatusUpdate(-1, 1, count);
    LendEveryRecord(table, [&](int32_t record) {
      if (for_present && !ForEvaluate()) return;
      bool flag = false;
      KeyEvaluate(value, flag);
      // The same conversion as for search keys, so that a search meets the form that was stored.
      KeyConvert(value, true);
      sort.AddKey(value, record);
    });
    table->StatusUpdate(0, 0, 0);
    table->StatusUpdate(-1, 2, count);
    any = sort.KeyCount() > 0;
    sort.DrainKeys();
    sort.Finish();
    table->StatusUpdate(0, 0, 0);
  }
  // An empty table, or a FOR condition that no record meets, still needs a root page for searches
  // to start from.
  if (!any) WriteEmptyRoot();
  // HeaderWrite does nothing without this mark, and WriteEmptyRoot has just cleared it.
  header_dirty = true;
  HeaderWrite();
}

// =============================================================================================
// GSobjSortMDX

namespace {

// Numbers and dates are sorted as 8-byte doubles, even though a stored number takes twelve bytes;
// DrainKeys converts them after the sort.
int32_t SorterKeyLength(const GSobjMDXTag* tag) {
  if (tag->key_type == 'C') return tag->key_length + 1;
  if (tag->key_type == 'N' || tag->key_type == 'D') return 8 + 1;
  return 239 + 1;
}

}  // namespace

GSobjSortMDX::GSobjSortMDX(GSobjMDXTag* tag, bool unique, bool ascending, const TCollationTable* collation)
    : TgsSort(SorterKeyLength(tag), unique, ascending, collation), tag_(tag) {}

GSobjSortMDX::~GSobjSortMDX() = default;

void GSobjSortMDX::DrainKeys() {
  GSO_dBaseFld* table = tag_->IndexFile()->Table();
  int32_t record = 0;
  int32_t delivered = 0;
  std::vector<uint8_t> stored(static_cast<std::size_t>(tag_->key_length));
  while (GetNextKey(key_, record)) {
    ++delivered;
    if (table != nullptr) table->StatusUpdate(2, delivered, 0);
    // Converted after sorting, because the packed bytes of a number would not compare in numeric
    // order: the sign stands behind the exponent.
    tag_->StoredForm(key_, stored.data());
    AddToLevel(0, record, stored.data());
  }
}

// Adds an entry to the page being filled on `level`, where 0 is the leaves. A full page is written
// first, and its last key and block go one level up, which may fill and write the page there in
// turn. A tree with more levels than levels_ has slots ends in a range error.
void GSobjSortMDX::AddToLevel(int32_t level, int32_t pointer, const uint8_t* key) {
  if (level < 0 || level >= static_cast<int32_t>(levels_.size())) rtl::RaiseRangeError();
  const int32_t entry_size = tag_->EntrySize();
  const auto length = static_cast<std::size_t>(tag_->key_length);
  auto& slot = levels_[static_cast<std::size_t>(level)];
  if (!slot) slot = std::make_unique<std::vector<uint8_t>>(static_cast<std::size_t>(tag_->page_size));
  std::vector<uint8_t>& page = *slot;
  int32_t count = Get32(page.data());
  if (count >= tag_->MaxKeys()) {
    // The last child of a branch carries no counted key: 62 children in memory are written as 61
    // keys. Leaves keep their count.
    if (level > 0) Put32(page.data(), count - 1);
    int32_t link = 0;
    const int32_t block = tag_->AllocatePage(link);
    Put32(page.data() + 4, link);
    tag_->IndexFile()->PageWrite(block, page.data(), tag_->page_size);
    const uint8_t* last = page.data() + 8 + (count - 1) * entry_size + 4;
    // Copied out before the page is cleared, since `last` points into it.
    const std::vector<uint8_t> up(last, last + length);
    std::fill(page.begin(), page.end(), uint8_t{0});
    AddToLevel(level + 1, block, up.data());
    count = 0;
  }
  uint8_t* entry = page.data() + 8 + count * entry_size;
  Put32(entry, pointer);
  std::memcpy(entry + 4, key, length);
  Put32(page.data(), count + 1);
}

// Writes the partly filled pages from the leaves up, each handing its last key to the level above,
// until a page with nothing above it becomes the root. With 62 keys a page, 100 keys leave 62
// written by AddToLevel and 38 written here; level 1 then has two children and is written as the
// root with a count of 1.
void GSobjSortMDX::Finish() {
  const int32_t entry_size = tag_->EntrySize();
  const auto length = static_cast<std::size_t>(tag_->key_length);
  for (std::size_t level = 0; level + 1 < levels_.size(); ++level) {
    if (!levels_[level]) continue;
    std::vector<uint8_t>& page = *levels_[level];
    int32_t link = 0;
    const int32_t block = tag_->AllocatePage(link);
    // Must be asked before AddToLevel below, which may create the page above.
    const bool top = !levels_[level + 1];
    if (top) tag_->root_address = block;
    const int32_t count = Get32(page.data());
    if (level > 0) Put32(page.data(), count - 1);
    Put32(page.data() + 4, link);
    tag_->IndexFile()->PageWrite(block, page.data(), tag_->page_size);
    if (!top) {
      const uint8_t* last = page.data() + 8 + std::max(count - 1, 0) * entry_size + 4;
      const std::vector<uint8_t> up(last, last + length);
      AddToLevel(static_cast<int32_t>(level) + 1, block, up.data());
    }
    levels_[level].reset();
  }
}

// =============================================================================================
// GSobjMDXFile

GSobjMDXFile::GSobjMDXFile(GSO_dBaseFld* table, std::string_view file_name, bool read_write, bool shared, bool create,
                           bool overwrite)
    : GSobjIndexFile(table) {
  disk_file_ = DiskFileOpen(file_name, ".MDX", read_write, shared, create, overwrite);
  // Without a disk file the object stays unopened; TagAdd, TagDelete and Reindex test for this and
  // do nothing.
  if (!disk_file_) return;
  // A file made over an old one starts as new, as does an empty file opened to be created.
  if (create && (overwrite || disk_file_->FileSize() == 0)) NewHeader();
  else ReadHeader();
  ProductionCheck();
  open_ = true;
}

GSobjMDXFile::~GSobjMDXFile() {
  // Taken before FreeTags empties the list, since the closing header records it.
  const int32_t count = tags_.Count();
  FreeTags();  // their pending pages first, so that the next free block is the last one
  // A shared file's tag count and table were written under the lock with each tag change, from
  // the file as it then was: rewriting them from this list would drop another program's tags.
  const bool shared = disk_file_ && disk_file_->Shared();
  if ((changed && !shared) || allocated_) {
    // An exception leaving a destructor would end the program.
    try {
      if (changed && !shared) WriteClosingHeader(count);
      else WriteNextFree();
    } catch (const rtl::Exception&) {
      // A header that cannot be written on closing leaves the one written with the tag table.
    }
  }
}

// Throws, so code after a call may rely on the checked condition. The message falls back on
// file_name_ while no disk file is open.
void GSobjMDXFile::Damaged(const std::string& what) const {
  throw EDavevadError(
      rtl::Format("Index file %s: %s", disk_file_ ? disk_file_->FileName() : file_name_, what));
}

// A partly filled last block counts as a whole one, so that a new page does not start inside
// written bytes. With 512-byte blocks, 2049 bytes count as 5.
int32_t GSobjMDXFile::FileBlocks() const {
  const int32_t size = disk_file_ ? disk_file_->FileSize() : 0;
  return size < 0 ? 0 : (size + kMdxBlockSize - 1) / kMdxBlockSize;
}

std::vector<uint8_t> GSobjMDXFile::ReadHeaderArea() {
  std::vector<uint8_t> area(static_cast<std::size_t>(header_area_size_));
  if (!PageRead(0, area.data(), header_area_size_)) Damaged("the file header is cut short");
  return area;
}

void GSobjMDXFile::WriteHeaderArea(const std::vector<uint8_t>& area) {
  PageWrite(0, area.data(), static_cast<int32_t>(area.size()));
}

void GSobjMDXFile::NewHeader() {
  if (disk_file_->FileSize() > 0) disk_file_->Truncate(0);
  page_size_ = kMdxPageSize;
  header_area_size_ = kMdxHeaderSize;
  blocks_per_page_ = 2;
  // The first page is allocated directly behind the header area.
  next_free_page_ = kMdxHeaderSize / kMdxBlockSize;
  std::vector<uint8_t> h(kMdxHeaderSize);
  h[0] = 2;
  PutDate(h.data() + 1);
  if (table_ != nullptr) {
    // At most eight characters; the cleared area around them supplies the closing zero.
    const std::string name = Stem(table_->FileName()).substr(0, 8);
    std::memcpy(h.data() + 4, name.data(), name.size());
  }
  Put16(h.data() + 20, blocks_per_page_);
  Put16(h.data() + 22, page_size_);
  h[24] = 1;
  h[25] = 48;
  Put16(h.data() + 26, kTagEntrySize);
  Put16(h.data() + 28, 0);
  Put32(h.data() + 32, next_free_page_);
  PutDate(h.data() + 44);
  WriteHeaderArea(h);
}

void GSobjMDXFile::ReadTagEntries(const std::vector<uint8_t>& h, std::vector<std::pair<std::string, int32_t>>& out) const {
  const int32_t count = Get16(h.data() + 28);
  // Checked before the loop, as the count from the file decides how far into the header area it
  // reads.
  if (count > kMdxMaxTags) Damaged(rtl::Format("the tag table counts %d tags, more than it holds", count));
  for (int32_t j = 1; j <= count; ++j) {
    const uint8_t* entry = h.data() + kTagTable + j * kTagEntrySize;
    // Names are compared in upper case throughout, so they are brought to it on the way in.
    std::string name = SysUpperCase(ZeroEnded(entry + 4, kMdxMaxNameLength + 1));
    const int32_t header = Get32(entry);
    if (header < header_area_size_ / kMdxBlockSize)
      Damaged(rtl::Format("tag %s has its header at block %d, inside the file header", name, header));
    out.emplace_back(std::move(name), header);
  }
}

// Brings the tag list in line with the table on disk; on a shared file it must run under the lock.
// New tags stay in `fresh` until their headers have been read, so an exception there frees them
// and leaves tags_ as it was. An exclusive file has no other writer and needs none of this.
void GSobjMDXFile::TagTableReread() {
  if (!disk_file_ || !disk_file_->Shared()) return;
  for (GSobjIndexTag* t : tags_) t->CacheRelease();
  std::vector<std::pair<std::string, int32_t>> entries;
  ReadTagEntries(ReadHeaderArea(), entries);
  // A tag still at the same header keeps its object; the others come from the file.
  std::vector<std::unique_ptr<GSobjIndexTag>> fresh(entries.size());
  std::vector<GSobjIndexTag*> list(entries.size(), nullptr);
  for (std::size_t j = 0; j < entries.size(); ++j) {
    for (GSobjIndexTag* t : tags_)
      if (t->header_address == entries[j].second && SysUpperCase(t->Name()) == entries[j].first) list[j] = t;
    if (list[j] == nullptr) {
      fresh[j] = std::make_unique<GSobjMDXTag>(this, entries[j].first, entries[j].second);
      list[j] = fresh[j].get();
    }
  }
  // Runs backwards because Delete moves the later tags down.
  for (int32_t i = tags_.Count() - 1; i >= 0; --i) {
    GSobjIndexTag* t = tags_[i];
    if (std::find(list.begin(), list.end(), t) != list.end()) continue;
    // Another program deleted or replaced it: nothing of it may reach the file now.
    t->header_dirty = false;
    tags_.Delete(i);
    delete t;
  }
  while (tags_.Count() > 0) tags_.Delete(tags_.Count() - 1);
  // The list was emptied without freeing its tags and is filled again in the table's order;
  // release hands the new ones over to it.
  for (std::size_t j = 0; j < list.size(); ++j) {
    tags_.Add(list[j]);
    fresh[j].release();
  }
  // Others may have lengthened the file, so the next PageAllocate works out the free block from
  // its size.
  next_free_page_ = -1;
}

void GSobjMDXFile::ReadHeader() {
  // The size of the header area is known only from the first block, so that block is read by
  // itself and the area afterwards.
  uint8_t first[kMdxBlockSize];
  if (!PageRead(0, first, kMdxBlockSize)) Damaged("the file header is cut short");
  const int32_t blocks = Get16(first + 20);
  const int32_t page = Get16(first + 22);
  // The tag table needs 2048 bytes; a page is whole blocks, at most 32 KB.
  if (blocks < 2 || blocks > 64 || page != blocks * kMdxBlockSize || blocks * page < kMdxHeaderSize)
    Damaged(rtl::Format("the file header gives pages of %d bytes in %d blocks", page, blocks));
  // Set before the tags are made: their constructor copies the page size and checks addresses
  // against the header area.
  blocks_per_page_ = blocks;
  page_size_ = page;
  header_area_size_ = blocks * page;
  const std::vector<uint8_t> h = ReadHeaderArea();
  // The free block is taken from the file's size, not from the number stored at byte 32.
  FreePageReset();
  std::vector<std::pair<std::string, int32_t>> entries;
  ReadTagEntries(h, entries);
  for (const auto& [name, header] : entries) tags_.Add(new GSobjMDXTag(this, name, header));
}

// An index named like its table is marked as the table's production index. For T.MDX beside T.DBF,
// the index's stem with the table's extension gives T.DBF, which matches, and the table header is
// written at once.
void GSobjMDXFile::ProductionCheck() {
  if (table_ == nullptr || table_->ProductionIndex) return;
  const std::string own(ExtractFileName(table_->FileName()));
  const std::string mine = SysUpperCase(Stem(file_name_) + std::string(ExtractFileExt(own)));
  if (SysUpperCase(own) != mine) return;
  table_->ProductionIndex = true;
  table_->SetHeaderDirty(true);
  table_->WriteHeader();
}

void GSobjMDXFile::WriteTagTable() {
  std::vector<uint8_t> h = ReadHeaderArea();
  const int32_t count = tags_.Count();
  Put16(h.data() + 28, count);
  // Entries past the count are cleared too, and the head says whether any tag is left.
  h[kTagTable + 17] = 0;
  std::fill(h.begin() + kTagTable + kTagEntrySize, h.begin() + kTagTable + (kMdxMaxTags + 1) * kTagEntrySize,
            uint8_t{0});
  for (int32_t j = 1; j <= count; ++j) {
    const GSobjIndexTag* tag = tags_[j - 1];
    uint8_t* entry = h.data() + kTagTable + j * kTagEntrySize;
    // Byte 17 of a slot names the next one: with three tags, slots 0, 1 and 2 hold 1, 2 and 3,
    // while slot 3 keeps 0 as the end.
    entry[17 - kTagEntrySize] = static_cast<uint8_t>(j);
    Put32(entry, tag->header_address);
    std::memcpy(entry + 4, tag->Name().data(), std::min<std::size_t>(tag->Name().size(), kMdxMaxNameLength));
    entry[19] = 2;
    entry[20] = static_cast<uint8_t>(tag->key_type);
  }
  if (disk_file_->Shared()) {
    // Under the lock: the next program allocates by it.
    Put32(h.data() + 32, next_free_page_ < 0 ? FileBlocks() : next_free_page_);
    allocated_ = false;
  }
  WriteHeaderArea(h);
}

// The count is passed in because the destructor calls this after the tag list has been emptied.
void GSobjMDXFile::WriteClosingHeader(int32_t tag_count) {
  std::vector<uint8_t> h = ReadHeaderArea();
  PutDate(h.data() + 1);
  Put16(h.data() + 28, tag_count);
  Put32(h.data() + 32, next_free_page_ < 0 ? FileBlocks() : next_free_page_);
  WriteHeaderArea(h);
}

// Touches the first block alone, so the tag table behind it stays as another program may have
// written it.
void GSobjMDXFile::WriteNextFree() {
  uint8_t first[kMdxBlockSize];
  if (!PageRead(0, first, kMdxBlockSize)) Damaged("the file header is cut short");
  Put32(first + 32, next_free_page_ < 0 ? FileBlocks() : next_free_page_);
  PageWrite(0, first, kMdxBlockSize);
  allocated_ = false;
}

bool GSobjMDXFile::RecordKeysUpdate(int32_t record_number, bool is_new) {
  const bool result = GSobjIndexFile::RecordKeysUpdate(record_number, is_new);
  if (disk_file_ && disk_file_->Shared()) {
    // Under the index lock everything reaches the file: another program reads it once the
    // lock is released.
    for (GSobjIndexTag* tag : tags_) tag->CacheRelease();
    // Follows the releases, as storing pages may split them and allocate more blocks.
    if (allocated_) WriteNextFree();
  }
  return result;
}

// Holds the file lock for the length of a tag change and starts it from the table as it now is on
// disk. On an exclusive file it does nothing.
GSobjMDXFile::TagTableLock::TagTableLock(GSobjMDXFile* file) : file_(file) {
  if (!file_->disk_file_->Shared()) return;
  file_->GSobjIndexFile::FileLock();
  // The destructor does not run for an object whose constructor threw, so the lock must be given
  // back here.
  try {
    file_->TagTableReread();
  } catch (...) {
    file_->disk_file_->Unlock();
    throw;
  }
}

GSobjMDXFile::TagTableLock::~TagTableLock() {
  if (file_->disk_file_ && file_->disk_file_->Shared()) file_->disk_file_->Unlock();
}

// Takes the tag off the list and destroys it. Its blocks stay in the file until Reindex cuts them
// off.
void GSobjMDXFile::RemoveTag(GSobjIndexTag* tag) {
  for (int32_t i = 0; i < tags_.Count(); ++i)
    if (tags_[i] == tag) {
      tags_.Delete(i);
      break;
    }
  delete tag;
}

bool GSobjMDXFile::TagAdd(std::string_view name, std::string_view key_text, std::string_view for_text, bool ascending,
                          bool unique) {
  if (!disk_file_) return false;
  const std::string upper = SysUpperCase(rtl::Trim(name));
  if (upper.empty() || upper.size() > static_cast<std::size_t>(kMdxMaxNameLength))
    Damaged(rtl::Format("tag name \"%s\" is not 1 to %d characters", upper, kMdxMaxNameLength));
  if (key_text.size() > static_cast<std::size_t>(kMdxMaxKeyText))
    Damaged(rtl::Format("key expression of tag %s is longer than %d bytes", upper, kMdxMaxKeyText));
  if (for_text.size() > static_cast<std::size_t>(kMdxMaxForText))
    Damaged(rtl::Format("FOR expression of tag %s is longer than %d bytes", upper, kMdxMaxForText));
  // Held until the method returns or throws. Tags are looked up only after this, because the
  // reread may replace the objects in tags_.
  TagTableLock unlock(this);
  GSobjIndexTag* old = nullptr;
  for (GSobjIndexTag* t : tags_)
    if (SysUpperCase(t->Name()) == upper) old = t;
  if (old == nullptr && tags_.Count() >= kMdxMaxTags)
    Damaged(rtl::Format("holds %d tags already, no room for tag %s", kMdxMaxTags, upper));
  next_free_page_ = -1;
  // Block -1 makes the constructor reserve a header page. The new tag is built completely beside
  // an old one of the same name, which goes once the definition has succeeded.
  auto tag = std::make_unique<GSobjMDXTag>(this, upper, -1);
  // A definition that fails leaves the tag list and the tag table as they were.
  bool defined = false;
  try {
    defined = tag->TagDefine(upper, key_text, for_text, ascending, unique);
  } catch (...) {
    // Otherwise destroying the abandoned tag could still write its header.
    tag->header_dirty = false;
    throw;
  }
  if (!defined) {
    tag->header_dirty = false;
    return false;
  }
  if (old != nullptr) RemoveTag(old);
  // The list is kept in name order without regard to case: DATE goes to position 1 between CITY
  // and NAME.
  int32_t at = 0;
  while (at < tags_.Count() &&
         rtl::CompareStringA(rtl::NORM_IGNORECASE, tags_[at]->Name(), upper) != rtl::CSTR_GREATER_THAN)
    ++at;
  GSobjIndexTag* added = tag.release();
  tags_.Insert(at, added);
  if (disk_file_->Shared()) added->CacheRelease();  // its header too, before the lock goes
  WriteTagTable();
  // Makes the destructor of an exclusive file write the closing header.
  changed = true;
  return true;
}

bool GSobjMDXFile::TagDelete(std::string_view name) {
  if (!disk_file_) return false;
  const std::string upper = SysUpperCase(rtl::Trim(name));
  TagTableLock unlock(this);
  GSobjIndexTag* found = nullptr;
  for (GSobjIndexTag* t : tags_)
    if (SysUpperCase(t->Name()) == upper) found = t;
  if (found == nullptr) return false;
  RemoveTag(found);
  WriteTagTable();
  changed = true;
  // With no tags left, Reindex cuts the file down to its header area.
  if (tags_.Count() == 0) Reindex();
  return true;
}

// Rebuilds the file from its header area on: the tags get new header blocks and new pages, while
// their key types and lengths are kept. This also drops blocks left by deleted or replaced tags.
void GSobjMDXFile::Reindex() {
  if (!disk_file_) return;
  disk_file_->LockWholeFile();
  try {
    // Before the truncation, so that old pages still waiting to be written do not land among the
    // new ones.
    for (GSobjIndexTag* t : tags_) t->CacheRelease();
    disk_file_->Truncate(header_area_size_);
    next_free_page_ = header_area_size_ / kMdxBlockSize;
    for (GSobjIndexTag* t : tags_) {
      auto* tag = static_cast<GSobjMDXTag*>(t);
      tag->header_address = PageAllocate();
      tag->first_block = tag->last_block = 0;
      tag->header_dirty = true;
      // Puts the header block into the file before TagBuild writes pages behind it; TagBuild
      // writes it again with the final root.
      tag->HeaderWrite();
      tag->TagBuild();
    }
    // Comes last, when the new header addresses are known.
    WriteTagTable();
  } catch (...) {
    disk_file_->Unlock();
    throw;
  }
  disk_file_->Unlock();
}

bool GSobjMDXFile::Rename(std::string_view new_name) {
  if (!GSobjIndexFile::Rename(new_name)) return false;
  std::vector<uint8_t> h = ReadHeaderArea();
  // Clears nine bytes, eight for the name and one for its closing zero, so nothing of a longer old
  // name remains.
  std::fill(h.begin() + 4, h.begin() + 13, uint8_t{0});
  const std::string name = SysUpperCaseAscii(Stem(new_name).substr(0, 8));
  std::memcpy(h.data() + 4, name.data(), name.size());
  WriteHeaderArea(h);
  return true;
}

int32_t GSobjMDXFile::FreePageReset() {
  next_free_page_ = FileBlocks();
  return next_free_page_;
}

// Reserves one page's blocks and returns the first. Nothing is written, so the file grows when the
// page is stored. With 2 blocks a page and 4 as the next free block, it returns 4 and leaves 6.
int32_t GSobjMDXFile::PageAllocate() {
  if (next_free_page_ < 0) FreePageReset();
  const int32_t block = next_free_page_;
  next_free_page_ = rtl::CheckedAdd(next_free_page_, blocks_per_page_);
  allocated_ = true;
  return block;
}

bool GSobjMDXFile::PageRead(int32_t block, void* buffer, int32_t count) {
  // A negative block counts as a failed read, which the callers here report as damage; PageWrite
  // raises instead, as a lost write must not go unnoticed.
  if (block < 0) return false;
  return GSobjIndexFile::PageRead(rtl::CheckedMul(block, kMdxBlockSize), buffer, count);
}

bool GSobjMDXFile::PageWrite(int32_t block, const void* buffer, int32_t count) {
  if (block < 0) rtl::RaiseRangeError();
  return GSobjIndexFile::PageWrite(rtl::CheckedMul(block, kMdxBlockSize), buffer, count);
}

}  // namespace engine
