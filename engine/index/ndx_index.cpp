/*
 * Keeps one table index as a B-tree of 512-byte blocks, both for record-by-record upkeep and for
 * building from scratch. Opening reads block 0 into the tag; after that, loads turn blocks into
 * nodes for the base class to walk, and stores turn nodes back into blocks, splitting any that
 * outgrow one. A new tag claims the header block first, then either drains a sort into blocks from
 * the leaves up or writes an empty root. Block numbers come from one counter in the file object,
 * which the header repeats. Key type and entry size must be settled before any entry is placed,
 * since they fix its offsets and bytes.
 */
#include "engine/index/ndx_index.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/expr/table_link.h"
#include "engine/files/disk_file.h"
#include "engine/files/engine_exceptions.h"
#include "engine/index/record_walk.h"
#include "engine/table/dbf_date.h"
#include "engine/table/dbf_field.h"
#include "engine/table/text_utils.h"
#include "platform/rtl/checked_math.h"
#include "platform/rtl/format.h"

namespace engine {

namespace {

constexpr int32_t kHeaderKeyText = 24;
// 512 - 24 - 1 = 487 bytes, so at least one zero byte follows the text in the block and ends it
// for a reader.
constexpr int32_t kMaxExpression = kNdxBlockSize - kHeaderKeyText - 1;
// Far above any Julian day, so records without a date sort after the dated ones.
constexpr double kEmptyDate = 1e100;
// Stands in for the unused key of a branch's last pointer. It lies close to the largest double, so
// the last child takes whatever exceeds the counted keys.
constexpr double kNumberBound = 1.7e308;

// Sign-extends, so a key count with its top bit set comes out negative and PageLoad refuses it.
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

// Copied rather than cast, because keys in a block need not lie on an 8-byte boundary: the first
// one starts at byte 12.
double ReadDouble(const uint8_t* p) {
  double x = 0;
  std::memcpy(&x, p, sizeof x);
  return x;
}

}  // namespace

// =============================================================================================
// GSobjNDXTag

GSobjNDXTag::GSobjNDXTag(GSobjNDXFile* file, std::string_view name, int32_t header_address)
    : GSobjIndexTag(file, name, header_address), ndx_file_(file) {
  format_name = "NDX";
  format_values[0] = 1;
  // A negative address asks for a new header block. TagAdd constructs the tag before listing it in
  // the file, so PageAllocate cannot mark this header dirty and it is done here.
  if (this->header_address < 0) {
    this->header_address = file->PageAllocate();
    header_dirty = true;
  }
}

// Called here because virtual calls made from the base destructor would no longer reach this
// class's PageStore and HeaderWrite.
GSobjNDXTag::~GSobjNDXTag() { ReleaseOnClosing(); }

// An entry is two 4-byte numbers and the key, rounded up to a multiple of 4. A length of 10 gives
// 21 / 4 * 4 = 20 bytes and 504 / 20 = 25 keys. The 504 leaves 4 bytes for the key count and 4 for
// the extra pointer of a full branch.
void GSobjNDXTag::SetKeyLength(int32_t length) {
  key_length = static_cast<int16_t>(length);
  format_values[1] = static_cast<int16_t>((length + 8 + 3) / 4 * 4);
  format_values[2] = static_cast<int16_t>(504 / format_values[1]);
}

void GSobjNDXTag::BadBlock(int32_t block, const char* what) const {
  const GSO_DiskFile* disk = ndx_file_->DiskFile();
  throw EDavevadError(
      rtl::Format("Index file %s: block %d %s", disk != nullptr ? disk->FileName() : std::string(), block, what));
}

// Brings an evaluated value into the form the tag compares. TagBuild applies it to each key before
// sorting; StoredForm later turns the result into block bytes.
void GSobjNDXTag::KeyConvert(TgsVariant& value, bool trim) {
  switch (key_type) {
    case 'C':
      if (value.Type() == TgsVariantType::Boolean) value.SetString(value.AsBoolean() ? "T" : "F");
      if (trim) value.TrimRight();
      return;
    case 'D':
      if (dates_as_digits_) {
        // A binary value is taken as digits converted earlier and stays as it is, so converting
        // twice does no harm.
        if (value.Type() == TgsVariantType::Binary) return;
        if (value.Type() != TgsVariantType::Date && value.Type() != TgsVariantType::Double) return;
        const int32_t day =
            value.Type() == TgsVariantType::Date ? value.AsDate() : static_cast<int32_t>(value.AsFloat());
        // An empty date becomes eight blanks, which sort before digits. This is the opposite end
        // from the double form, where it becomes 1e100.
        const std::string digits = day <= 0 ? std::string(8, ' ') : DBFDate().JulianToDigits(day);
        value.SetBinary(digits.data(), 8);
        return;
      }
      [[fallthrough]];
    case 'N':
      // Keys are held as doubles, which compare as numbers with the stored bytes.
      if (value.Type() == TgsVariantType::Binary && value.Size() == 8) {
        value.SetFloat(ReadDouble(value.Data()));
      } else if (value.Type() == TgsVariantType::Date) {
        const int32_t day = value.AsDate();
        value.SetFloat(day <= 0 ? kEmptyDate : static_cast<double>(day));
      } else if (key_type == 'D' && value.Type() == TgsVariantType::Double && value.AsFloat() <= 0) {
        // Date keys may arrive as plain numbers; zero or less counts as empty here just as it does
        // for a date value.
        value.SetFloat(kEmptyDate);
      }
      return;
    default: return;
  }
}

// The area must have room for key_length bytes of text, or 8 bytes for other types. Text longer
// than the key is cut. For a number tag defined here key_length is 12, and the last four bytes are
// left to the caller, which zeroes them beforehand.
void GSobjNDXTag::StoredForm(const TgsVariant& key, uint8_t* area) const {
  if (key_type == 'C') {
    std::memset(area, ' ', static_cast<std::size_t>(key_length));
    if (!key.IsEmpty()) std::memcpy(area, key.Data(), static_cast<std::size_t>(std::min<int32_t>(key.Size(), key_length)));
    return;
  }
  if (dates_as_digits_) {
    std::memset(area, ' ', 8);
    if (!key.IsEmpty()) std::memcpy(area, key.Data(), static_cast<std::size_t>(std::min<int32_t>(key.Size(), 8)));
    return;
  }
  // An empty key in a number tag is stored as 0.
  double x = 0;
  if (key.Type() == TgsVariantType::Binary && key.Size() == 8) x = ReadDouble(key.Data());
  else if (!key.IsEmpty()) x = key.AsFloat();
  std::memcpy(area, &x, sizeof x);
}

void GSobjNDXTag::CacheReset(int32_t mode) {
  const GSO_DiskFile* disk = ndx_file_->DiskFile();
  if (disk != nullptr && disk->Shared()) {
    // Cached nodes go before the root is read again; otherwise a walk could mix blocks from before
    // and after another program's change.
    CacheRelease();
    root_address = RootRead();
    if (root_address <= 0) BadBlock(header_address, "names no root block");
  }
  GSobjIndexTag::CacheReset(mode);
}

// Fetches the root pointer alone. Key sizes, expression and key type stay as HeaderRead left them.
int32_t GSobjNDXTag::RootRead() {
  uint8_t header[kNdxBlockSize];
  if (!ndx_file_->PageRead(header_address, header, kNdxBlockSize)) BadBlock(header_address, "is cut short");
  return Get32(header);
}

// Takes the sizes and expression from block 0, checking the sizes before they are used for
// offsets. The header does not name the key type, so the expression is compiled and evaluated
// against the table, and the type of its result decides.
bool GSobjNDXTag::HeaderRead() {
  uint8_t h[kNdxBlockSize];
  if (!ndx_file_->PageRead(header_address, h, kNdxBlockSize)) BadBlock(header_address, "is cut short");
  const uint16_t length = GetU16(h + 12);
  const uint16_t max_keys = GetU16(h + 14);
  const uint16_t entry_size = GetU16(h + 18);
  // Such values would turn negative in the 16-bit fields they are kept in. They raise a range
  // error, not the BadBlock error of the checks below.
  if (length >= 32768 || max_keys >= 32768 || entry_size >= 32768) rtl::RaiseRangeError();
  // Other writers keep their own entry sizes (16 bytes for numbers, too): they are taken as
  // they stand as long as the blocks can hold them.
  if (length == 0 || length > kNdxMaxKeyLength || entry_size < length + 8 || max_keys < 1 ||
      4 + max_keys * entry_size > kNdxBlockSize)
    BadBlock(header_address, "holds a key size the blocks cannot have");
  root_address = Get32(h);
  // Block 0 is the header itself, so it cannot be the root either.
  if (root_address <= 0) BadBlock(header_address, "names no root block");
  key_length = static_cast<int16_t>(length);
  format_values[1] = static_cast<int16_t>(entry_size);
  format_values[2] = static_cast<int16_t>(max_keys);
  unique = (h[23] & 1) != 0;
  // The text ends at the first zero byte or, failing that, at the end of the block.
  std::size_t n = 0;
  while (kHeaderKeyText + n < kNdxBlockSize && h[kHeaderKeyText + n] != 0) ++n;
  SetTexts(std::string(reinterpret_cast<const char*>(h + kHeaderKeyText), n), "");
  KeyExprCompile();
  TgsVariant value;
  bool flag = false;
  if (KeyEvaluate(value, flag)) {
    switch (value.Type()) {
      case TgsVariantType::Text:
      case TgsVariantType::Boolean: key_type = 'C'; break;
      case TgsVariantType::Double: key_type = 'N'; break;
      case TgsVariantType::Date: key_type = 'D'; break;
      default: break;
    }
  }
  // Some writers keep date keys as their eight digits, saying so by a numeric flag of 0.
  dates_as_digits_ = key_type == 'D' && GetU16(h + 16) == 0;
  // Number and date keys are read as 8 bytes whatever the stated length; with a shorter one the
  // read could run into the next entry.
  if (key_type != 'C' && length < 8) BadBlock(header_address, "holds a key size the blocks cannot have");
  header_dirty = false;
  return true;
}

// Writes block 0 only when something in it changed. Root and next free block must be final by
// then, so builders call it after their last allocation.
bool GSobjNDXTag::HeaderWrite() {
  if (header_dirty) {
    uint8_t h[kNdxBlockSize] = {};
    Put32(h, root_address);
    Put32(h + 4, ndx_file_->NextFreeBlock());
    const bool number = key_type == 'N' || (key_type == 'D' && !dates_as_digits_);
    // Number keys are declared as 8 bytes although a tag defined here works with 12. The entry
    // size written below still says 20, so a later HeaderRead finds the same entry offsets.
    Put16(h + 12, number ? 8 : key_length);
    Put16(h + 14, MaxKeys());
    Put16(h + 16, number ? 1 : 0);
    Put16(h + 18, EntrySize());
    h[23] = unique ? 1 : 0;
    std::memcpy(h + kHeaderKeyText, key_text_.data(), std::min<std::size_t>(key_text_.size(), kMaxExpression));
    ndx_file_->PageWrite(header_address, h, kNdxBlockSize);
  }
  header_dirty = false;
  return true;
}

// Turns a block into node entries. A zero first pointer marks a leaf, so an all-zero block loads
// as an empty leaf. A branch counting 3 keys yields 4 entries, the last with a bounding key in
// place of its stored one.
bool GSobjNDXTag::PageLoad(int32_t block, GSobjIndexKey* node) {
  uint8_t page[kNdxBlockSize];
  if (block <= 0 || !ndx_file_->PageRead(block, page, kNdxBlockSize)) BadBlock(block, "lies beyond the end of the file");
  const int32_t count = Get16(page);
  const int32_t entry_size = EntrySize();
  const int32_t max_keys = MaxKeys();
  if (count < 0 || count > max_keys) BadBlock(block, "counts more keys than a block holds");
  const bool leaf = Get32(page + 4) == 0;
  node->level_code = leaf ? GSobjIndexKey::kLeafLevel : 2;
  const int32_t entries = leaf ? count : count + 1;
  // The uncounted pointer of a full branch may stand in the block's last bytes without its key.
  if (4 + (entries - 1) * entry_size + 4 > kNdxBlockSize) BadBlock(block, "has an entry outside the block");
  for (int32_t i = 0; i < entries; ++i) {
    const uint8_t* entry = page + 4 + i * entry_size;
    auto* data = new GSobjIndexKeyData();
    if (!leaf && i == entries - 1) {
      if (key_type == 'C') data->SetString(std::string(1, '\xff'));
      else data->SetFloat(kNumberBound);
    } else if (key_type == 'C') {
      int32_t n = key_length;
      while (n > 0 && entry[8 + n - 1] == ' ') --n;
      // A key that starts with a zero byte is read as empty text.
      if (entry[8] == 0) n = 0;
      data->SetString(std::string_view(reinterpret_cast<const char*>(entry + 8), static_cast<std::size_t>(n)));
    } else {
      data->SetBinary(entry + 8, 8);
    }
    data->record_number = 0;
    data->tag = leaf ? Get32(entry + 4) : Get32(entry);
    // The entry is not in the node yet, so it is deleted here before the error leaves.
    if (!leaf && data->tag <= 0) {
      delete data;
      BadBlock(block, "names no child block");
    }
    node->Add(data);
  }
  return true;
}

// Writes a node back, first splitting off blocks from its low end while more entries remain than
// one block takes. With room for 25, a node of 26 sends 13 to a new block and keeps 13; a node of
// 60 sends 25 and 25 and keeps 10. The node stays at its own address with the highest keys, so a
// pointer to it remains right.
bool GSobjNDXTag::PageStore(GSobjIndexKey* node) {
  const uint8_t level = node->level_code;
  const bool leaf = level >= GSobjIndexKey::kLeafLevel;
  const int32_t max_keys = MaxKeys();
  const int32_t entry_size = EntrySize();
  const int32_t n = node->Count();
  uint8_t page[kNdxBlockSize];
  int32_t placed = 0;
  const auto start = [&] {
    // Zeroing keeps old bytes out of the file and leaves a leaf's first pointer 0, which is how
    // PageLoad recognizes a leaf.
    std::memset(page, 0, sizeof page);
    placed = 0;
  };
  const auto place = [&](const GSobjIndexKeyData* e) {
    uint8_t* entry = page + 4 + placed * entry_size;
    if (leaf) Put32(entry + 4, e->tag);
    else Put32(entry, e->tag);
    StoredForm(*e, entry + 8);
    ++placed;
  };
  // A branch does not count its last pointer: 13 entries placed are written as a count of 12.
  const auto count = [&] { Put16(page, leaf ? placed : std::max(placed - 1, 0)); };
  start();
  int32_t from = 0;
  // The first block split off takes half; a node that gathered many entries on the path puts
  // no more than the maximum into any block.
  int32_t take = std::min(n - n / 2, max_keys);
  while (n - from > max_keys) {
    for (int32_t i = from; i < from + take; ++i) place(node->Items(i));
    count();
    const int32_t address = ndx_file_->PageAllocate();
    // The separator is the last key of the block split off and points to that block. It is a
    // clone, as the node's own entry must keep its tag.
    std::unique_ptr<GSobjIndexKeyData> separator(node->Items(from + take - 1)->Clone());
    separator->record_number = 0;
    separator->tag = address;
    node->InsertSeparator(*separator);
    node->level_code = level == 1 ? 2 : level;
    ndx_file_->PageWrite(address, page, kNdxBlockSize);
    start();
    from += take;
    take = max_keys;
  }
  for (int32_t i = from; i < n; ++i) place(node->Items(i));
  count();
  node->level_code = level == 1 ? 2 : level;
  ndx_file_->PageWrite(node->page_address, page, kNdxBlockSize);
  return true;
}

// A zeroed block is a valid empty leaf. In a new file it becomes block 1, and the header then
// names 2 as the next free block.
void GSobjNDXTag::WriteEmptyRoot() {
  root_address = ndx_file_->PageAllocate();
  uint8_t page[kNdxBlockSize] = {};
  ndx_file_->PageWrite(root_address, page, kNdxBlockSize);
  header_dirty = true;
  HeaderWrite();
}

bool GSobjNDXTag::TagDefine(std::string_view name, std::string_view key_text, std::string_view /*for_text*/,
                            bool /*ascending*/,
                            bool uniq) {
  // Refused rather than shortened: HeaderWrite would cut the text, and a cut expression would no
  // longer describe the keys.
  if (key_text.size() > static_cast<std::size_t>(kMaxExpression))
    throw EDavevadError("Index expression longer than " + std::to_string(kMaxExpression) + " bytes: " + std::string(name));
  GSobjIndexTag::TagDefine(name, key_text, "", true, uniq);
  dates_as_digits_ = false;  // a tag defined here keeps its dates as doubles
  ascending = true;
  descending_compare = false;
  TgsVariant value;
  bool flag = false;
  // One evaluation settles both key type and text length, and with them the entry size of the
  // whole file.
  if (!KeyEvaluate(value, flag)) return false;
  switch (value.Type()) {
    case TgsVariantType::Text:
    case TgsVariantType::Boolean: {
      const int32_t length = value.Type() == TgsVariantType::Boolean ? 1 : value.Size();
      if (length > kNdxMaxKeyLength || length == 0)
        throw EDavevadError(rtl::Format("Index key of %d bytes cannot be held in an index block: %s", length,
                                        std::string(name).c_str()));
      key_type = 'C';
      SetKeyLength(length);
      break;
    }
    case TgsVariantType::Double:
      key_type = 'N';
      // 12 gives entries of 20 bytes, 25 to a block, while the header gives the length as 8.
      SetKeyLength(12);
      break;
    case TgsVariantType::Date:
      key_type = 'D';
      SetKeyLength(8);
      break;
    default: break;
  }
  uint8_t zeros[kNdxBlockSize] = {};
  // Puts block 0 in place before the blocks that follow it. The real header has to wait until the
  // root is known.
  ndx_file_->PageWrite(header_address, zeros, kNdxBlockSize);
  GSO_dBaseFld* table = ndx_file_->Table();
  if (table != nullptr && table->RecordCount() > 0) TagBuild();
  else WriteEmptyRoot();
  return true;
}

// Sorts the keys of the table's records and packs them into blocks. The header is written last,
// when Finish has set the root and no more blocks will be allocated.
void GSobjNDXTag::TagBuild() {
  GSO_dBaseFld* table = ndx_file_->Table();
  const int32_t count = table->RecordCount();
  TgsVariant value(256);
  bool any = false;
  {
    GSobjSortNdx sort(this, unique, CollationTable);
    table->StatusUpdate(-1, 1, count);
    LendEveryRecord(table, [&](int32_t record) {
      bool flag = false;
      KeyEvaluate(value, flag);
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
  // Without keys Finish writes no block and sets no root, so an empty leaf has to serve.
  if (!any) WriteEmptyRoot();
  header_dirty = true;
  HeaderWrite();
}

// =============================================================================================
// GSobjSortNdx

GSobjSortNdx::GSobjSortNdx(GSobjNDXTag* tag, bool unique, const TCollationTable* collation)
    : TgsSort(tag->key_length + 1, unique, true, collation), tag_(tag) {}

GSobjSortNdx::~GSobjSortNdx() = default;

void GSobjSortNdx::DrainKeys() {
  GSO_dBaseFld* table = tag_->IndexFile()->Table();
  int32_t record = 0;
  int32_t placed = 0;
  // Starts zeroed, so the four bytes StoredForm leaves untouched in a 12-byte number key go out as
  // zeros.
  std::vector<uint8_t> stored(static_cast<std::size_t>(tag_->key_length));
  while (GetNextKey(key_, record)) {
    ++placed;
    if (table != nullptr) table->StatusUpdate(2, placed, 0);
    tag_->StoredForm(key_, stored.data());
    AddToLevel(0, record, stored.data());
  }
}

// A full block is written only when the next entry arrives. With 25 to a block, the 26th key sends
// the full leaf to disk, passes its last key and address one level up and opens a new leaf. The
// call upward can fill and write that level in turn.
void GSobjSortNdx::AddToLevel(int32_t level, int32_t value, const uint8_t* key) {
  if (level < 0 || level >= static_cast<int32_t>(levels_.size())) rtl::RaiseRangeError();
  const int32_t entry_size = tag_->EntrySize();
  const auto length = static_cast<std::size_t>(tag_->key_length);
  auto& slot = levels_[static_cast<std::size_t>(level)];
  if (!slot) {
    slot = std::make_unique<Block>();
    slot->fill(0);
  }
  Block& block = *slot;
  int32_t count = Get16(block.data());
  if (count >= tag_->MaxKeys()) {
    // The last pointer of a branch goes uncounted, while the local count keeps the full number to
    // find the key that goes up.
    if (level > 0) Put16(block.data(), count - 1);
    const int32_t address = tag_->IndexFile()->PageAllocate();
    tag_->IndexFile()->PageWrite(address, block.data(), kNdxBlockSize);
    // The key is copied out because the block is cleared before it is passed up.
    std::vector<uint8_t> up(block.data() + 4 + (count - 1) * entry_size + 8,
                            block.data() + 4 + (count - 1) * entry_size + 8 + length);
    block.fill(0);
    AddToLevel(level + 1, address, up.data());
    count = 0;
  }
  uint8_t* entry = block.data() + 4 + count * entry_size;
  if (level == 0) Put32(entry + 4, value);
  else Put32(entry, value);
  std::memcpy(entry + 8, key, length);
  Put16(block.data(), count + 1);
}

// Works upwards, since writing one level adds an entry to the next and may open yet another. For
// 100 keys at 25 a leaf, three leaves are already written; this writes the fourth as block 4 and
// the root as block 5.
void GSobjSortNdx::Finish() {
  const int32_t entry_size = tag_->EntrySize();
  const auto length = static_cast<std::size_t>(tag_->key_length);
  for (std::size_t level = 0; level + 1 < levels_.size(); ++level) {
    if (!levels_[level]) continue;
    Block& block = *levels_[level];
    const int32_t address = tag_->IndexFile()->PageAllocate();
    // A level with nothing above it holds the single topmost block, which is the root.
    const bool top = !levels_[level + 1];
    if (top) tag_->root_address = address;
    const int32_t count = Get16(block.data());
    if (level > 0) Put16(block.data(), count - 1);
    tag_->IndexFile()->PageWrite(address, block.data(), kNdxBlockSize);
    if (!top) {
      const uint8_t* last = block.data() + 4 + std::max(count - 1, 0) * entry_size + 8;
      std::vector<uint8_t> up(last, last + length);
      AddToLevel(static_cast<int32_t>(level) + 1, address, up.data());
    }
    levels_[level].reset();
  }
}

// =============================================================================================
// GSobjNDXFile

GSobjNDXFile::GSobjNDXFile(GSO_dBaseFld* table, std::string_view file_name, bool read_write, bool shared, bool create,
                           bool overwrite)
    : GSobjIndexFile(table) {
  disk_file_ = DiskFileOpen(file_name, ".NDX", read_write, shared, create, overwrite);
  if (!disk_file_) return;
  if (create) {
    // Block 0 must go to the header, the first block the new tag allocates.
    next_free_page_ = 0;
  } else {
    // The header holds no tag name, so the file name without its extension serves.
    std::string name(ExtractFileName(file_name_));
    name.resize(name.size() - ExtractFileExt(name).size());
    auto* tag = new GSobjNDXTag(this, name, 0);
    tags_.Add(tag);
    tag->HeaderRead();
    FreePageReset();
  }
  open_ = true;
}

// The tags go while this class's PageWrite is still in force. From the base destructor a virtual
// call would reach the base version, which takes byte offsets instead of block numbers.
GSobjNDXFile::~GSobjNDXFile() { FreeTags(); }

bool GSobjNDXFile::TagAdd(std::string_view name, std::string_view key_text, std::string_view for_text, bool ascending,
                          bool unique) {
  next_free_page_ = 0;
  auto* tag = new GSobjNDXTag(this, name, -1);
  tags_.Add(tag);
  return tag->TagDefine(name, key_text, for_text, ascending, unique);
}

// Goes by the file size, not by the header's number, and rounds a partial block up: 700 bytes give
// 2, so a new block does not overlap the cut one.
int32_t GSobjNDXFile::FreePageReset() {
  const int32_t size = disk_file_ ? disk_file_->FileSize() : 0;
  next_free_page_ = size < 0 ? 0 : (size + kNdxBlockSize - 1) / kNdxBlockSize;
  return next_free_page_;
}

int32_t GSobjNDXFile::NextFreeBlock() {
  if (next_free_page_ < 0) FreePageReset();
  return next_free_page_;
}

// Only the counter moves; the file grows when the block is written. A negative counter means
// unknown and is first worked out from the file size.
int32_t GSobjNDXFile::PageAllocate() {
  if (next_free_page_ < 0) FreePageReset();
  const int32_t block = next_free_page_;
  next_free_page_ = rtl::CheckedAdd(next_free_page_, 1);
  // The header's next free block follows: other programs read and allocate by it.
  if (GSobjNDXTag* tag = Tag()) tag->header_dirty = true;
  return block;
}

bool GSobjNDXFile::RecordKeysUpdate(int32_t record_number, bool is_new) {
  const bool result = GSobjIndexFile::RecordKeysUpdate(record_number, is_new);
  GSobjNDXTag* tag = Tag();
  if (tag == nullptr) return result;
  // Under the index lock everything reaches the file: another program reads it once the lock
  // is released.
  if (disk_file_ && disk_file_->Shared()) tag->CacheRelease();
  else if (tag->header_dirty) tag->HeaderWrite();
  return result;
}

// A negative block gives false, which the tag's readers report as a bad block. The multiplication
// is checked because block numbers come from the file and their byte offset can exceed 32 bits.
bool GSobjNDXFile::PageRead(int32_t block, void* buffer, int32_t count) {
  if (block < 0) return false;
  return GSobjIndexFile::PageRead(rtl::CheckedMul(block, kNdxBlockSize), buffer, count);
}

bool GSobjNDXFile::PageWrite(int32_t block, const void* buffer, int32_t count) {
  if (block < 0) rtl::RaiseRangeError();
  return GSobjIndexFile::PageWrite(rtl::CheckedMul(block, kNdxBlockSize), buffer, count);
}

void GSobjNDXFile::IndexEmpty() {
  GSobjNDXTag* tag = Tag();
  if (tag == nullptr || !disk_file_) return;
  disk_file_->LockWholeFile();
  try {
    // Must precede the truncation, so that no node of the old tree is left to be written into the
    // emptied file.
    tag->CacheRelease();
    disk_file_->Truncate(2 * kNdxBlockSize);
    tag->root_address = 1;
    next_free_page_ = 2;
    tag->header_dirty = true;
    tag->HeaderWrite();
    uint8_t page[kNdxBlockSize] = {};
    PageWrite(1, page, kNdxBlockSize);
  } catch (...) {
    disk_file_->Unlock();
    throw;
  }
  disk_file_->Unlock();
}

// Rebuilds from the table with the same name, expression and uniqueness. TagDefine resets the date
// form, so dates kept as digits come out as doubles.
void GSobjNDXFile::Reindex() {
  GSobjNDXTag* tag = Tag();
  if (tag == nullptr) return;
  // Copies, because TagDefine takes views and replaces the tag's own texts while using them.
  const std::string name = tag->Name(), key = tag->KeyText();
  const bool unique = tag->unique;
  disk_file_->LockWholeFile();
  try {
    IndexEmpty();
    next_free_page_ = 1;  // the build writes over the empty leaf
    tag->TagDefine(name, key, "", true, unique);
  } catch (...) {
    disk_file_->Unlock();
    throw;
  }
  disk_file_->Unlock();
}

}  // namespace engine
