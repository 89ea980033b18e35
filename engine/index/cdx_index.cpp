/*
 * Reads, updates and builds the tags of a compound index file, where a directory tag maps tag
 * names to header addresses. GSobjCDXFile hands out pages, keeps the directory and change counter,
 * and adds, drops and rebuilds tags. GSobjCDXTag turns values into stored key bytes and packs tree
 * nodes into leaf and branch pages, splitting a node that outgrew its page. A bulk build goes
 * another way: TagBuild reads the table in blocks and feeds GSobjSortCDX, which drains the sorted
 * keys into pages from the leaves upward. The header is written after that, once the root address
 * is known.
 */
#include "engine/index/cdx_index.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/files/disk_file.h"
#include "engine/files/engine_exceptions.h"
#include "engine/files/ror_ivuv.h"
#include "engine/table/dbf_field.h"
#include "engine/table/text_utils.h"
#include "platform/rtl/checked_math.h"
#include "platform/rtl/format.h"

namespace engine {

namespace {

constexpr int32_t kLeafArea = 488;  // entry bytes of a compact leaf, from offset 24
// Size of a file with an empty directory: its header in bytes 0 to 1023, then one empty root page.
constexpr int32_t kNewFileSize = 1536;
constexpr int32_t kReadPiece = 64 * 1024;  // records read at once by a bulk build
// Equals the key length TagDefine gives the directory, whose keys are the tag names.
constexpr int32_t kMaxNameLength = 10;

// Puts the value together byte by byte, so neither the host's byte order nor the alignment of the
// address matters. The format mixes orders: page links and masks are little-endian, while the
// record numbers and child addresses in branches and the change counter are big-endian.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24; }
uint32_t Get32BE(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]}; }
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put32BE(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * (3 - i)));
}

// Stops after `room` bytes when no zero turns up, so a header without an ending zero is not read
// past its buffer.
std::string ZeroEnded(const uint8_t* p, std::size_t room) {
  std::size_t n = 0;
  while (n < room && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

std::string Upper(std::string_view text) { return SysUpperCase(text); }

bool SameNoCase(std::string_view a, std::string_view b) { return Upper(a) == Upper(b); }

int32_t CommonPrefix(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  // Sorted keys share long beginnings: eight bytes at a time, the first differing byte found
  // from the lowest set bit of the difference.
  for (; i + 8 <= n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) {
      const uint64_t d = x ^ y;
      // A lowest differing bit of 19 means byte 2. On a big-endian host the first byte in memory
      // is the integer's highest, so the zeros are counted from the top there.
      const int bits = std::endian::native == std::endian::little ? std::countr_zero(d) : std::countl_zero(d);
      return static_cast<int32_t>(i + static_cast<std::size_t>(bits / 8));
    }
  }
  while (i < n && a[i] == b[i]) ++i;
  return static_cast<int32_t>(i);
}

// The primary weight of each byte under GENERAL.
constexpr uint8_t kW1[256] = {
    0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x11, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
    0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
    0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20,
    0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26,
    0x27, 0x60, 0x61, 0x62, 0x64, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6F, 0x70, 0x72,
    0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x28, 0x29, 0x2A, 0x2B, 0x2C,
    0x2D, 0x60, 0x61, 0x62, 0x64, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6F, 0x70, 0x72,
    0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x2E, 0x2F, 0x30, 0x31, 0x10,
    0x10, 0x10, 0x18, 0x32, 0x13, 0x33, 0x34, 0x35, 0x36, 0x37, 0x76, 0x18, 0x00, 0x10, 0x10, 0x10,
    0x10, 0x18, 0x18, 0x13, 0x13, 0x38, 0x1E, 0x1E, 0x39, 0x3A, 0x76, 0x18, 0x00, 0x10, 0x10, 0x7D,
    0x20, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x13, 0x45, 0x1E, 0x46, 0x47,
    0x48, 0x49, 0x58, 0x59, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x57, 0x4F, 0x13, 0x50, 0x51, 0x52, 0x53,
    0x60, 0x60, 0x60, 0x60, 0x60, 0x60, 0x06, 0x62, 0x66, 0x66, 0x66, 0x66, 0x6A, 0x6A, 0x6A, 0x6A,
    0x65, 0x70, 0x72, 0x72, 0x72, 0x72, 0x72, 0x54, 0x81, 0x78, 0x78, 0x78, 0x78, 0x7D, 0x12, 0x0C,
    0x60, 0x60, 0x60, 0x60, 0x60, 0x60, 0x06, 0x62, 0x66, 0x66, 0x66, 0x66, 0x6A, 0x6A, 0x6A, 0x6A,
    0x65, 0x70, 0x72, 0x72, 0x72, 0x72, 0x72, 0x55, 0x81, 0x78, 0x78, 0x78, 0x78, 0x7D, 0x12, 0x7D,
};

// The secondary code of each byte: 0 none, 0x80 a ligature, else stored OR 0xF0.
constexpr uint8_t kW2[256] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0x00, 0x20, 0x00, 0x20, 0x00, 0x20, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x20, 0x20,
    0x00, 0x00, 0x00, 0x20, 0x00, 0x20, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x20, 0x00, 0x20, 0x00, 0x20, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x20, 0x20,
    0x00, 0x00, 0x00, 0x20, 0x00, 0x20, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x28, 0x00, 0x80, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x28, 0x00, 0x80, 0x00, 0x00, 0x24,
    0x21, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0x22, 0x21, 0x23, 0x25, 0x24, 0x26, 0x80, 0x27, 0x22, 0x21, 0x23, 0x24, 0x22, 0x21, 0x23, 0x24,
    0x00, 0x25, 0x22, 0x21, 0x23, 0x25, 0x24, 0x00, 0x00, 0x22, 0x21, 0x23, 0x24, 0x21, 0x80, 0x80,
    0x22, 0x21, 0x23, 0x25, 0x24, 0x26, 0x80, 0x27, 0x22, 0x21, 0x23, 0x24, 0x22, 0x21, 0x23, 0x24,
    0x00, 0x25, 0x22, 0x21, 0x23, 0x25, 0x24, 0x00, 0x00, 0x22, 0x21, 0x23, 0x24, 0x21, 0x80, 0x24,
};

// Four ligatures of 6 bytes: a mark, then two primary weights each with its secondary code.
constexpr uint8_t kX[24] = {0x00, 0x02, 0x72, 0x20, 0x66, 0x20, 0x00, 0x02, 0x60, 0x20, 0x66, 0x20,
                            0x00, 0x02, 0x76, 0x20, 0x76, 0x20, 0x00, 0x02, 0x77, 0x00, 0x69, 0x00};

}  // namespace

namespace {

// CdxNumberKey into `key` (8 bytes of room); gives its length.
int32_t NumberKeyInto(double value, uint8_t* key) {
  // Makes plain byte comparison order the keys as numbers. Setting the sign bit lifts positive
  // values above negative ones, and turning every bit of a negative value reverses the order among
  // them. 1.0 is 0x3FF0000000000000 and becomes BF F0 with six zero bytes, so 2 bytes are kept;
  // 0.0 becomes 80 and keeps 1.
  uint64_t bits = std::bit_cast<uint64_t>(value);
  bits = (bits >> 63) != 0 ? ~bits : bits | (uint64_t{1} << 63);
  const uint64_t big_endian = __builtin_bswap64(bits);
  std::memcpy(key, &big_endian, 8);
  // Trailing zero bytes only, whatever the sign: other writers keep a negative value's 0xFF
  // bytes, and a shorter form would sort -2.0 before -2.5. The sign bit is set or turned, so
  // bits is never 0.
  return 8 - std::min(__builtin_ctzll(bits) / 8, 7);
}

}  // namespace

std::string CdxNumberKey(double value) {
  uint8_t key[8];
  return std::string(reinterpret_cast<const char*>(key), static_cast<std::size_t>(NumberKeyInto(value, key)));
}

// Puts the primary weights of the whole text first and the secondary codes behind them, so a
// secondary code counts only between texts whose primary weights agree. Codes of 0xF0 at the end
// are dropped: a secondary part of F1 F0 F0 is stored as F1, and one of F0 alone vanishes.
std::string CdxGeneralKey(std::string_view text) {
  std::string primary, secondary;
  primary.reserve(text.size() + 2);
  for (unsigned char c : text) {
    const uint8_t p = kW1[c];
    const uint8_t s = kW2[c];
    // A primary weight of 0, 6, 12 or 18 serves as an offset into kX, where one input byte turns
    // into two weights. For 6, the weights come from kX[8] and kX[10] and their secondary codes
    // from kX[9] and kX[11].
    const bool ligature = (p == 0 || p == 6 || p == 12 || p == 18) && kX[p + 1] != 0;
    if (ligature) {
      primary.push_back(static_cast<char>(kX[p + 2]));
      primary.push_back(static_cast<char>(kX[p + 4]));
    } else {
      primary.push_back(static_cast<char>(p));
    }
    if (s == 0x80) {
      if (ligature && kX[p + 3] != 0) secondary.push_back(static_cast<char>(kX[p + 3] | 0xF0));
      if (ligature && kX[p + 5] != 0) secondary.push_back(static_cast<char>(kX[p + 5] | 0xF0));
    } else if (s != 0) {
      secondary.push_back(static_cast<char>(s | 0xF0));
    }
  }
  while (!secondary.empty() && static_cast<uint8_t>(secondary.back()) == 0xF0) secondary.pop_back();
  return primary + secondary;
}

// Splits a leaf entry's bits between two counts, each able to hold the key length, and the record
// number. Key length 10 needs 4 bits a count, which leaves 16 of the first 24 for record numbers
// up to 65535. With 100000 records an entry grows to 4 bytes and 24 record bits. Growth stops at
// max_bits even if the number is larger.
CdxLeafLayout CdxLeafLayout::For(int32_t key_length, uint32_t largest_record, int32_t max_bits) {
  CdxLeafLayout l;
  const int32_t b = std::bit_width(static_cast<uint32_t>(std::max(key_length, 1)));
  l.duplicate_bits = l.trailing_bits = static_cast<uint8_t>(b);
  l.duplicate_mask = l.trailing_mask = static_cast<uint8_t>((1u << b) - 1);
  l.record_bits = static_cast<uint8_t>(24 - 2 * b);
  l.record_mask = (1u << l.record_bits) - 1;
  l.entry_bytes = 3;
  while (largest_record > l.record_mask && l.record_bits < max_bits) {
    ++l.entry_bytes;
    l.record_bits = static_cast<uint8_t>(std::min<int32_t>(l.record_bits + 8, max_bits));
    // Shifting a 32-bit value by 32 is undefined, so the full width has a case of its own.
    l.record_mask = l.record_bits >= 32 ? 0xFFFFFFFFu : (1u << l.record_bits) - 1;
  }
  return l;
}

namespace {

// Fills bytes 12 to 23 of a leaf, which LeafDecode reads back and checks against each other.
// `free` counts the bytes between the entries, which grow upward, and the key tails, which grow
// downward.
void PutLayout(uint8_t* page, const CdxLeafLayout& l, int32_t free) {
  Put16(page + 12, static_cast<uint32_t>(free));
  Put32(page + 14, l.record_mask);
  page[18] = l.duplicate_mask;
  page[19] = l.trailing_mask;
  page[20] = l.record_bits;
  page[21] = l.duplicate_bits;
  page[22] = l.trailing_bits;
  page[23] = l.entry_bytes;
}

// Appends one entry to a compact leaf whose key count, free bytes and tail position are given;
// `fold` stores the trailing secondary weights of a GENERAL key in their low four bits. The
// entry's bytes must be zero. Gives how many leading bytes the key shares with `previous`.
int32_t LeafAppend(uint8_t* page, const CdxLeafLayout& l, int32_t key_length, int32_t& count, int32_t& free,
                   int32_t& position, std::string_view key, std::string_view previous, uint32_t record, bool fold) {
  const int32_t size = static_cast<int32_t>(key.size());
  const int32_t trailing = key_length - size;
  // The first key of a page is stored whole, so a page can be decoded without its neighbour;
  // LeafDecode refuses a first entry with a duplicate count.
  const int32_t duplicate = count == 0 ? 0 : CommonPrefix(key, previous);
  const int32_t tail = size - duplicate;
  // Room is not checked here. LeafStore measures its entries beforehand, and AddToLevel marks a
  // page full while another entry of full key length would still fit.
  free -= tail + l.entry_bytes;
  uint8_t* entry = page + 24 + count * l.entry_bytes;
  // The counts fill the entry's last two bytes from the top; the record number its low bits,
  // sharing a byte with the counts.
  const uint64_t counts = static_cast<uint64_t>(static_cast<uint32_t>(trailing) << (16 - l.trailing_bits) |
                                                static_cast<uint32_t>(duplicate)
                                                    << (16 - l.trailing_bits - l.duplicate_bits))
                          << (8 * (l.entry_bytes - 2));
  const uint64_t value = (counts & ~uint64_t{l.record_mask}) | (record & l.record_mask);
  for (int i = 0; i < l.entry_bytes; ++i) entry[i] = static_cast<uint8_t>(value >> (8 * i));
  // Only the bytes that differ from the previous key are stored, below the tail written before, so
  // the first key's tail ends at the page's last byte.
  position -= tail;
  uint8_t* at = page + 24 + position;
  if (tail > 0) std::memcpy(at, key.data() + duplicate, static_cast<std::size_t>(tail));
  // The loop stops at the first byte below 0xF0 and stays inside this key's own tail. F1 is stored
  // as 01, and LeafDecode puts the high bits back.
  if (fold)
    for (int32_t i = tail - 1; i >= 0 && at[i] >= 0xF0; --i) at[i] &= 0x0F;
  ++count;
  Put16(page + 2, static_cast<uint32_t>(count));
  return duplicate;
}

void BranchPut(uint8_t* page, int32_t key_length, int32_t index, std::string_view key, uint8_t pad, int32_t record,
               int32_t child, bool fold) {
  // Branch entries all have one size: the padded key, then the record number and the child's page
  // address. With key length 10 an entry takes 18 bytes, and entry 2 starts at 12 + 2 * 18 = 48.
  uint8_t* entry = page + 12 + index * (key_length + 8);
  std::memset(entry, pad, static_cast<std::size_t>(key_length));
  const std::size_t n = std::min<std::size_t>(key.size(), static_cast<std::size_t>(key_length));
  if (n > 0) std::memcpy(entry, key.data(), n);
  if (fold)
    for (std::size_t i = n; i > 0 && entry[i - 1] >= 0xF0; --i) entry[i - 1] &= 0x0F;
  Put32BE(entry + key_length, static_cast<uint32_t>(record));
  Put32BE(entry + key_length + 4, static_cast<uint32_t>(child));
}

// Whether an expression names a field of a binary type whose stored keys this engine cannot make
// as other writers make them (integer, currency, time stamp, double and the like).
bool NamesBinaryField(GSO_dBaseFld* table, std::string_view text) {
  if (table == nullptr) return false;
  const std::string upper = Upper(text);
  std::size_t i = 0;
  while (i < upper.size()) {
    const auto word = [&](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; };
    // A digit cannot begin a name, so digits are stepped over singly until a letter or underscore
    // starts a word.
    if (!word(upper[i]) || (upper[i] >= '0' && upper[i] <= '9')) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < upper.size() && word(upper[end])) ++end;
    const int32_t number = table->FieldNumber(std::string_view(upper).substr(i, end - i));
    const GSO_FieldDescriptor* field = number > 0 ? table->FieldAt(number) : nullptr;
    // The text is scanned, not parsed, so a field name inside a quoted string counts too. That
    // errs toward treating a tag as one that cannot be kept in step.
    if (field != nullptr && std::string_view("ITBY@+O").find(field->type) != std::string_view::npos) return true;
    i = end;
  }
  return false;
}

}  // namespace

// =============================================================================================
// GSobjCDXTag

GSobjCDXTag::GSobjCDXTag(GSobjCDXFile* file, std::string_view name, int32_t header_address)
    : GSobjIndexTag(file, Upper(name), header_address), cdx_file_(file) {
  format_name = "CDX";
  if (header_address < 0) {
    // A negative address asks for a new tag. The header needs two pages in a row, and since
    // allocation counts upward the second call's result is not needed. Both flags make HeaderWrite
    // store a whole header later. For an existing tag a header that cannot be read is reported
    // through the file's header_error, not by an exception.
    this->header_address = file->PageAllocate();
    file->PageAllocate();
    header_dirty = true;
    whole_header = true;
  } else if (!HeaderRead()) {
    file->header_error = true;
  }
  // Replaces the byte HeaderRead took over; `unique` and `for_present` already keep its meaningful
  // bits. The file sets 0xE0 on its directory tag afterwards.
  options = 0x60;
}

GSobjCDXTag::~GSobjCDXTag() { ReleaseOnClosing(); }

// Keeps the values derived from the key length in step with it. A branch entry adds 8 bytes to the
// key and the entries share 500 bytes of a page, so length 10 gives 18 bytes an entry and 27
// entries.
void GSobjCDXTag::SetKeyLength(int32_t length) {
  key_length = static_cast<int16_t>(length);
  format_values[1] = static_cast<int16_t>(length + 8);
  format_values[2] = static_cast<int16_t>(500 / (length + 8));
}

// Does not return: it throws, so the checks that call it need no exit of their own.
void GSobjCDXTag::BadPage(int32_t page_address, const char* what) const {
  const GSO_DiskFile* disk = cdx_file_->DiskFile();
  throw EDavevadError(rtl::Format("Index file %s, tag %s: page at %d %s",
                                  disk != nullptr ? disk->FileName() : std::string(), name_, page_address, what));
}

// Turns an evaluated value into the bytes that are compared and stored. A character key ends up as
// text, a logical value as T or F, a number or date as CdxNumberKey bytes. Binary values pass
// through a numeric key unchanged, but a GENERAL text must be converted once only, since a second
// pass would weigh the weights.
void GSobjCDXTag::KeyConvert(TgsVariant& value, bool trim) {
  if (key_type == 'C') {
    if (value.Type() == TgsVariantType::Boolean) value.SetString(value.AsBoolean() ? "T" : "F");
    else if (value.Type() != TgsVariantType::Text && value.Type() != TgsVariantType::Binary) value.SetString(value.AsString());
    if (trim) value.TrimRight();
    // Trimming has to come first, because a blank that has become a weight is no longer recognized
    // as a blank.
    if (!value.IsEmpty() && General()) value.SetString(CdxGeneralKey(value.View()));
    return;
  }
  double x = 0;
  switch (value.Type()) {
    case TgsVariantType::Date: x = value.AsDate(); break;
    case TgsVariantType::Double: x = value.AsFloat(); break;
    case TgsVariantType::Binary: return;  // already in stored form
    default: x = value.AsFloat(); break;
  }
  const std::string form = CdxNumberKey(x);
  value.SetBinary(form.data(), static_cast<int32_t>(form.size()));
}

bool GSobjCDXTag::KeyAdd(const GSobjIndexKeyData& key) {
  // The frame converts the key itself; the stored form is made here only to refuse a key that
  // does not fit before anything changes.
  GSobjIndexKeyData stored;
  stored.Assign(key);
  KeyConvert(stored, true);
  if (stored.Size() > key_length)
    throw EDavevadError(rtl::Format("Index file %s, tag %s: a key of %d bytes is longer than the tag's %d",
                                    cdx_file_->FileName(), name_, stored.Size(), key_length));
  // Starts again from the key as it came in, not from `stored`, so that it is converted once. Leaf
  // entries keep their record number in `tag`, and record_number is made to agree with it.
  GSobjIndexKeyData entry;
  entry.Assign(key);
  entry.record_number = entry.tag;
  return GSobjIndexTag::KeyAdd(entry);
}

// Reads only the first four header bytes, where the root address stands.
int32_t GSobjCDXTag::RootRead() {
  uint8_t h[4];
  if (!cdx_file_->PageRead(header_address, h, 4)) BadPage(header_address, "is cut short");
  return static_cast<int32_t>(Get32(h));
}

// Prepares the tag for a new walk. On a shared file the cached pages are dropped and the root
// address is read again; on an unshared one the address in memory stays in force.
void GSobjCDXTag::CacheReset(int32_t mode) {
  const GSO_DiskFile* disk = cdx_file_->DiskFile();
  if (disk != nullptr && disk->Shared()) {
    // Another program may have split the root into a new page since.
    CacheRelease();
    const int32_t root = RootRead();
    // The root must be a multiple of the page size and its page must lie wholly inside the file.
    // The page size is taken from the file size and not added to the root, so a root near the top
    // of the range cannot overflow.
    if (root <= 0 || root % kCdxPageSize != 0 || root > cdx_file_->FileSize() - kCdxPageSize)
      BadPage(header_address, "names a root off the page grid or past the end");
    root_address = root;
  }
  GSobjIndexTag::CacheReset(mode);
}

// Fills the tag from its stored header. It gives false for a root off the page grid or outside the
// file, for a key length of 0 or above the maximum, and for an empty key text unless the options
// have bit 0x80. Trouble with the expressions is no failure: it clears kept_, and the tag can
// still be walked.
bool GSobjCDXTag::HeaderRead() {
  uint8_t h[kCdxHeaderSize];
  if (!cdx_file_->PageRead(header_address, h, kCdxHeaderSize)) return false;
  const uint32_t root = Get32(h);
  const int64_t size = cdx_file_->FileSize();
  if (root == 0 || root % kCdxPageSize != 0 || static_cast<int64_t>(root) + kCdxPageSize > size) return false;
  const uint16_t length = Get16(h + 12);
  if (length == 0 || length > kCdxMaxKeyLength) return false;
  root_address = static_cast<int32_t>(root);
  SetKeyLength(length);
  const uint8_t read_options = h[14];
  options = read_options;
  // Of the option bytes written here, the directory's 0xE0 has this bit and the other tags' 0x60
  // does not. The directory's header also carries the file's change counter.
  if ((read_options & 0x80) != 0) cdx_file_->change_counter = Get32BE(h + 8);
  unique = (read_options & 0x01) != 0;
  const bool with_for = (read_options & 0x08) != 0;
  // A descending tag has its pages laid out just like an ascending one and is walked from the
  // other end, so the comparison itself stays ascending.
  ascending = Get16(h + 502) == 0;
  reverse_traversal = !ascending;
  descending_compare = false;
  const std::string collation_name = Upper(ZeroEnded(h + 494, 8));
  // HeaderWrite names no collation but GENERAL, so a tag created with 1 reads back as 0.
  collation = collation_name == "GENERAL" ? 2 : collation_name == "MACHINE" ? 1 : 0;
  const std::string key_text = ZeroEnded(h + 512, 512);
  if (key_text.empty() && read_options < 0x80) return false;
  // The FOR text follows the key text and its zero byte: a key text of 4 characters puts it at 512
  // + 4 + 1 = 517. If no place is left in the header, the text stays empty.
  const std::size_t for_at = 512 + key_text.size() + 1;
  std::string for_text = with_for && for_at < kCdxHeaderSize ? ZeroEnded(h + for_at, kCdxHeaderSize - for_at) : "";
  SetTexts(key_text, for_text);
  for_present = with_for;
  if (!key_text.empty()) {
    // A key of a field type the engine does not read (integer, time stamp, double, currency):
    // the tag is walked as stored but not kept in step.
    try {
      KeyExprCompile();
      if (for_present) ForExprCompile();
      TgsVariant value;
      bool flag = false;
      if (KeyEvaluate(value, flag)) {
        switch (value.Type()) {
          case TgsVariantType::Text:
          case TgsVariantType::Boolean: key_type = 'C'; break;
          case TgsVariantType::Double: key_type = 'N'; break;
          case TgsVariantType::Date: key_type = 'D'; break;
          default: kept_ = false; break;
        }
      } else if (cdx_file_->Table() != nullptr) {
        // Without a table the expression cannot be tried, which says nothing about the key, so
        // kept_ is cleared only when there is one.
        kept_ = false;
      }
    } catch (const rtl::Exception&) {
      kept_ = false;
    }
    if (NamesBinaryField(cdx_file_->Table(), key_text) || NamesBinaryField(cdx_file_->Table(), for_text)) kept_ = false;
    // An 8-byte key of such a tag is taken as binary unless the header marks it GENERAL. As a
    // character key it would lose trailing bytes of 0x20 in LeafDecode, and here those are data.
    if (!kept_ && key_type == 'C' && h[15] != 2 && length == 8) key_type = 'N';
  }
  header_dirty = false;
  whole_header = false;
  return true;
}

// Does nothing unless the header is dirty. It then writes either the whole header or just the root
// address in its first four bytes, the directory adding the change counter in both cases.
bool GSobjCDXTag::HeaderWrite() {
  if (!header_dirty) return true;
  if (whole_header) {
    if (unique) options |= 0x01;
    if (for_present) options |= 0x08;
    uint8_t h[kCdxHeaderSize] = {};
    Put32(h, static_cast<uint32_t>(root_address));
    if (IsDirectory()) Put32BE(h + 8, cdx_file_->change_counter);
    Put16(h + 12, static_cast<uint32_t>(key_length));
    h[14] = options;
    h[15] = 1;
    if (!IsDirectory() && collation == 2) {
      std::memcpy(h + 494, "GENERAL", 7);
      h[15] = 2;
    }
    if (!ascending) Put16(h + 502, 1);
    std::size_t at = 512;
    if (!key_text_.empty()) {
      // The stored lengths include the ending zero, so 4 characters give 5 and an empty text gives
      // 1. The zero itself comes from the cleared buffer.
      Put16(h + 504, static_cast<uint32_t>(key_text_.size() + 1));
      Put16(h + 510, static_cast<uint32_t>(key_text_.size() + 1));
      std::memcpy(h + at, key_text_.data(), key_text_.size());
      at += key_text_.size() + 1;
    } else {
      Put16(h + 504, 1);
      Put16(h + 510, 1);
      at += 1;
    }
    if (for_present && !for_text_.empty()) {
      Put16(h + 506, static_cast<uint32_t>(for_text_.size() + 1));
      std::memcpy(h + at, for_text_.data(), for_text_.size());
    } else {
      Put16(h + 506, 1);
    }
    cdx_file_->PageWrite(header_address, h, kCdxHeaderSize);
    // Takes the unique and FOR bits out again. They live in `unique` and `for_present` and are put
    // back at the next whole write.
    options = IsDirectory() ? 0xE0 : 0x60;
  } else {
    uint8_t root[4];
    Put32(root, static_cast<uint32_t>(root_address));
    cdx_file_->PageWrite(header_address, root, 4);
    if (IsDirectory()) cdx_file_->WriteCounter();
  }
  header_dirty = false;
  return true;
}

// Settles key type and length from one trial evaluation of the expression, reserves the header's
// place in the file and builds the tag. It gives false, before anything is written, when the key
// cannot be evaluated or its type has no stored form here.
bool GSobjCDXTag::TagDefine(std::string_view name, std::string_view key_text, std::string_view for_text, bool ascend,
                            bool uniq) {
  // Both texts and their two ending zeros share 512 bytes of the header, which leaves 510 for the
  // texts.
  if (key_text.size() + for_text.size() + 2 > 512)
    throw EDavevadError("Index expressions longer than 510 bytes: " + std::string(name));
  GSobjIndexTag::TagDefine(name, key_text, for_text, ascend, uniq);
  reverse_traversal = !ascending;
  descending_compare = false;
  // The directory is defined with an empty key text; its keys are tag names, not values computed
  // from a record.
  if (key_text.empty()) {
    key_type = 'C';
    SetKeyLength(10);
  } else {
    TgsVariant value;
    bool flag = false;
    if (!KeyEvaluate(value, flag)) return false;
    switch (value.Type()) {
      case TgsVariantType::Text: {
        key_type = 'C';
        // Under GENERAL the length is doubled to leave room for secondary codes behind the
        // weights: 20 characters give a key length of 40.
        const int32_t length = collation == 2 ? 2 * value.Size() : value.Size();
        if (length < 1 || length > kCdxMaxKeyLength)
          throw EDavevadError(rtl::Format("Index key of tag %s is %d bytes long: 1 to 240 fit a page", name_, length));
        SetKeyLength(length);
        break;
      }
      case TgsVariantType::Boolean:
        key_type = 'C';
        SetKeyLength(1);
        break;
      case TgsVariantType::Double: key_type = 'N'; SetKeyLength(8); break;
      case TgsVariantType::Date: key_type = 'D'; SetKeyLength(8); break;
      default: return false;
    }
  }
  whole_header = true;
  // Zeros hold the header's place, so the file already covers it when a later allocation is
  // measured from the file size. TagBuild writes the true header over them once the root is known.
  uint8_t zeros[kCdxHeaderSize] = {};
  cdx_file_->PageWrite(header_address, zeros, kCdxHeaderSize);
  TagBuild();
  return true;
}

// Gives the largest number an entry of this leaf may have to hold, from which LeafStore picks the
// record bits. Directory entries hold header addresses and not record numbers, so there the file
// size takes the place of the record count.
uint32_t GSobjCDXTag::LargestRecord(const GSobjIndexKey* node) const {
  // Another program may have appended records past this process's count.
  uint32_t largest = 0;
  if (IsDirectory()) largest = static_cast<uint32_t>(std::max(cdx_file_->FileSize(), 0));
  else if (cdx_file_->Table() != nullptr) largest = static_cast<uint32_t>(std::max(cdx_file_->Table()->RecordCount(), 0));
  for (const GSobjIndexKeyData* e : *node) largest = std::max(largest, static_cast<uint32_t>(e->tag));
  return largest;
}

// Loads a page into `node`. The page type is 0 for a branch, 1 for a root branch, 2 for a leaf and
// 3 for a leaf that is also the root. Damage is raised by BadPage, so a normal return is true.
bool GSobjCDXTag::PageLoad(int32_t page_address, GSobjIndexKey* node) {
  uint8_t page[kCdxPageSize];
  if (page_address <= 0 || page_address % kCdxPageSize != 0) BadPage(page_address, "is off the page grid");
  if (!cdx_file_->PageRead(page_address, page, kCdxPageSize)) BadPage(page_address, "lies beyond the end of the file");
  const uint16_t attributes = Get16(page);
  if (attributes > 3) BadPage(page_address, "has no page type");
  const int32_t count = Get16(page + 2);
  if (count > 16) node->SetCapacity(count + 1);
  const bool leaf = attributes >= 2;
  node->level_code = leaf ? GSobjIndexKey::kLeafLevel : 2;
  node->left_page = static_cast<int32_t>(Get32(page + 4));
  node->right_page = static_cast<int32_t>(Get32(page + 8));
  // An empty page, such as the root of an empty tag, has no entries to decode, and its layout
  // fields are not checked.
  if (count == 0) return true;
  if (leaf) LeafDecode(page, node, page_address);
  else BranchDecode(page, node, page_address);
  return true;
}

// Rebuilds each key on top of the one before it, which is still in `buffer`. The duplicate count
// says how many leading bytes stay, the tail from the page goes behind them, and the trailing
// count is filled with the pad byte. With key length 10, SMITH followed by SMYTHE has duplicate 2,
// trailing 4 and the tail YTHE.
void GSobjCDXTag::LeafDecode(const uint8_t* page, GSobjIndexKey* node, int32_t page_address) {
  const int32_t count = Get16(page + 2);
  CdxLeafLayout l;
  l.record_mask = Get32(page + 14);
  l.duplicate_mask = page[18];
  l.trailing_mask = page[19];
  l.record_bits = page[20];
  l.duplicate_bits = page[21];
  l.trailing_bits = page[22];
  l.entry_bytes = page[23];
  const auto mask_of = [](int32_t bits) { return bits >= 32 ? 0xFFFFFFFFull : (1ull << bits) - 1; };
  // Checked before any shift or mask uses these values. The two counts may take 16 bits at most
  // because they are read from the entry's last two bytes, and masks and widths must describe the
  // same layout.
  if (l.entry_bytes < 3 || l.entry_bytes > 8 || l.record_bits == 0 || l.record_bits > 32 ||
      l.duplicate_bits + l.trailing_bits > 16 || l.record_bits + l.duplicate_bits + l.trailing_bits > 8 * l.entry_bytes ||
      l.record_mask != mask_of(l.record_bits) || l.duplicate_mask != mask_of(l.duplicate_bits) ||
      l.trailing_mask != mask_of(l.trailing_bits))
    BadPage(page_address, "has leaf masks and bit widths that disagree");
  if (count * l.entry_bytes > kLeafArea) BadPage(page_address, "counts more keys than a page holds");
  const int32_t length = key_length;
  const uint8_t pad = PadByte();
  const bool general = General();
  uint8_t buffer[256];
  std::memset(buffer, pad, sizeof buffer);
  int32_t position = kLeafArea;
  int32_t tails = 0;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* entry = page + 24 + i * l.entry_bytes;
    uint32_t record = 0;
    // The record number lies in the first four bytes at most, lowest byte first. The mask then
    // removes count bits that share its last byte.
    for (int32_t b = std::min<int32_t>(4, l.entry_bytes) - 1; b >= 0; --b) record = record << 8 | entry[b];
    record &= l.record_mask;
    const uint32_t word = Get16(entry + l.entry_bytes - 2);
    const int32_t trailing = static_cast<int32_t>((word >> (16 - l.trailing_bits)) & l.trailing_mask);
    const int32_t duplicate = static_cast<int32_t>((word >> (16 - l.trailing_bits - l.duplicate_bits)) & l.duplicate_mask);
    // Keeps the copies below inside the key's length. The first entry may not claim duplicate
    // bytes, as there is no earlier key on the page to take them from.
    if (duplicate > length || trailing > length || duplicate + trailing > length || (i == 0 && duplicate != 0))
      BadPage(page_address, "has a key count above the key length");
    const int32_t tail = length - duplicate - trailing;
    position -= tail;
    tails += tail;
    if (position < count * l.entry_bytes) BadPage(page_address, "has keys that overlap their entries");
    std::memcpy(buffer + duplicate, page + 24 + position, static_cast<std::size_t>(tail));
    std::memset(buffer + length - trailing, pad, static_cast<std::size_t>(trailing));
    int32_t size = length - trailing;
    if (key_type == 'C') {
      // Restores the high bits that LeafAppend folded away. The restored bytes stay in `buffer`,
      // so a next key that shares them gets them in the unfolded form its duplicate count was
      // taken from.
      if (general)
        for (int32_t k = size - 1; k >= 1 && buffer[k] < 0x10; --k) buffer[k] |= 0xF0;
      while (size > 0 && buffer[size - 1] == ' ') --size;
    }
    auto* e = new GSobjIndexKeyData();
    if (key_type == 'C') e->SetString(std::string_view(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(size)));
    else e->SetBinary(buffer, size);
    e->record_number = e->tag = static_cast<int32_t>(record);
    node->Add(e);
  }
  // Entries, tails and free bytes must fill the area exactly: 20 entries of 3 bytes with 100 tail
  // bytes leave 488 - 60 - 100 = 328 free.
  if (Get16(page + 12) != kLeafArea - count * l.entry_bytes - tails) BadPage(page_address, "has free bytes that do not add up");
}

// Branch keys share no prefixes, so each entry is decoded by itself. The key's real size is found
// by dropping pad bytes from its end, and a child address that is zero, negative or off the page
// grid is refused.
void GSobjCDXTag::BranchDecode(const uint8_t* page, GSobjIndexKey* node, int32_t page_address) {
  const int32_t count = Get16(page + 2);
  if (count > MaxBranchEntries()) BadPage(page_address, "counts more keys than a page holds");
  const int32_t length = key_length;
  const uint8_t pad = PadByte();
  const bool general = General();
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* entry = page + 12 + i * (length + 8);
    uint8_t buffer[256];
    std::memcpy(buffer, entry, static_cast<std::size_t>(length));
    int32_t size = length;
    while (size > 0 && buffer[size - 1] == pad) --size;
    if (general)
      for (int32_t k = size - 1; k >= 1 && buffer[k] < 0x10; --k) buffer[k] |= 0xF0;
    const int32_t child = static_cast<int32_t>(Get32BE(entry + length + 4));
    if (child <= 0 || child % kCdxPageSize != 0) BadPage(page_address, "names a child off the page grid");
    auto* e = new GSobjIndexKeyData();
    if (key_type == 'C') e->SetString(std::string_view(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(size)));
    else e->SetBinary(buffer, size);
    e->record_number = static_cast<int32_t>(Get32BE(entry + length));
    // In a branch `tag` is the child page and record_number stands apart from it, whereas in a
    // leaf both hold the record number.
    e->tag = child;
    node->Add(e);
  }
}

// Changes just the four link bytes of the stored page, without loading it. An address of zero or
// below, such as the -1 at the end of a level, has no page to change.
void GSobjCDXTag::SetRight(int32_t page_address, int32_t right) {
  if (page_address <= 0) return;
  uint8_t link[4];
  Put32(link, static_cast<uint32_t>(right));
  cdx_file_->PageWrite(page_address + 8, link, 4);
}

void GSobjCDXTag::SetLeft(int32_t page_address, int32_t left) {
  if (page_address <= 0) return;
  uint8_t link[4];
  Put32(link, static_cast<uint32_t>(left));
  cdx_file_->PageWrite(page_address + 4, link, 4);
}

// Makes the two neighbours point at each other. The node's own links stay as they are, and
// PageStore clears them afterwards.
void GSobjCDXTag::Unchain(const GSobjIndexKey* node) {
  SetRight(node->left_page, node->right_page);
  SetLeft(node->right_page, node->left_page);
}

bool GSobjCDXTag::PageStore(GSobjIndexKey* node) {
  uint8_t page[kCdxPageSize] = {};
  const bool leaf = node->IsLeaf();
  // An empty root has to stay in the file, so it is left out here. It is known either as
  // path_root_ or as a leaf at the root address with no parent and no neighbours.
  if (node->Count() == 0 && node != path_root_ && !(leaf && node->Parent() == nullptr && node->left_page < 0 &&
                                                    node->right_page < 0 && node->page_address == root_address)) {
    // A page that left its parent leaves its level's chain too.
    Unchain(node);
    // With -1 on both sides, storing the same empty node again leaves the former neighbours alone.
    node->left_page = node->right_page = -1;
  }
  if (leaf) LeafStore(page, node);
  else BranchStore(page, node);
  return true;
}

// Packs the node's entries into its page. While they do not fit, leading entries move to new pages
// on the left and the node's own page keeps the last part. So the page still ends with the same
// largest key, and the parent needs new separators only for the pages added.
void GSobjCDXTag::LeafStore(uint8_t* page, GSobjIndexKey* node) {
  const CdxLeafLayout l = CdxLeafLayout::For(key_length, LargestRecord(node), 32);
  const bool fold = General();
  const int32_t n = node->Count();
  for (const GSobjIndexKeyData* e : *node)
    if (e->Size() > key_length) BadPage(node->page_address, "would hold a key longer than the key length");
  // An entry costs its layout bytes and the key bytes it does not share with the key before. The
  // first entry of a page is charged for its whole key, just as LeafAppend will store it.
  const auto size_of = [&](int32_t from, int32_t to) {
    int32_t total = 0;
    for (int32_t i = from; i < to; ++i) {
      const int32_t prefix = i == from ? 0 : CommonPrefix(node->Items(i)->View(), node->Items(i - 1)->View());
      total += node->Items(i)->Size() - prefix + l.entry_bytes;
    }
    return total;
  };
  const auto encode = [&](uint8_t* image, int32_t from, int32_t to) {
    std::memset(image + 24, 0, kLeafArea);
    Put16(image + 2, 0);
    int32_t count = 0, free = kLeafArea, position = kLeafArea;
    for (int32_t i = from; i < to; ++i)
      LeafAppend(image, l, key_length, count, free, position, node->Items(i)->View(),
                 i == from ? std::string_view() : node->Items(i - 1)->View(), static_cast<uint32_t>(node->Items(i)->tag), fold);
    PutLayout(image, l, free);
  };
  int32_t from = 0;
  while (size_of(from, n) > kLeafArea) {
    // The first entries whose encoded size stays below 250 bytes go to a new page on the left.
    int32_t take = 0, total = 0;
    for (int32_t i = from; i < n; ++i) {
      const int32_t prefix = i == from ? 0 : CommonPrefix(node->Items(i)->View(), node->Items(i - 1)->View());
      total += node->Items(i)->Size() - prefix + l.entry_bytes;
      // With entries of 13 bytes, 19 go to the new page, since a twentieth would bring the total
      // to 260. Asking for take > 0 makes each pass move at least one entry, without which the
      // outer loop could stand still.
      if (total >= 250 && take > 0) break;
      ++take;
    }
    uint8_t left[kCdxPageSize] = {};
    encode(left, from, from + take);
    const int32_t address = cdx_file_->PageAllocate();
    const GSobjIndexKeyData* last = node->Items(from + take - 1);
    // The parent finds a page by its largest key, so the last key moved becomes the separator,
    // with the new page as its child. It is a copy, because the node's own entry must keep its
    // record number in `tag`.
    std::unique_ptr<GSobjIndexKeyData> separator(last->Clone());
    separator->record_number = last->tag;
    separator->tag = address;
    node->InsertSeparator(*separator);
    node->level_code = GSobjIndexKey::kLeafLevel;
    Put16(left, 2);
    // Places the new page between the old left neighbour and this node. The neighbour is pointed
    // at it only after it has been written, so the chain does not name a page that has no content
    // yet.
    Put32(left + 4, static_cast<uint32_t>(node->left_page));
    Put32(left + 8, static_cast<uint32_t>(node->page_address));
    cdx_file_->PageWrite(address, left, kCdxPageSize);
    SetRight(node->left_page, address);
    node->left_page = address;
    from += take;
  }
  encode(page, from, n);
  // Asked after the splits, so that a parent InsertSeparator may have given the node is taken into
  // account.
  Put16(page, node->Parent() == nullptr ? 3 : 2);
  Put32(page + 4, static_cast<uint32_t>(node->left_page));
  Put32(page + 8, static_cast<uint32_t>(node->right_page));
  cdx_file_->PageWrite(node->page_address, page, kCdxPageSize);
}

// Follows the same plan as LeafStore, but entries of one size let it split by count and not by
// measured bytes.
void GSobjCDXTag::BranchStore(uint8_t* page, GSobjIndexKey* node) {
  const int32_t maximum = MaxBranchEntries();
  const uint8_t pad = PadByte();
  const bool fold = General();
  const int32_t n = node->Count();
  const auto encode = [&](uint8_t* image, int32_t from, int32_t to) {
    std::memset(image + 12, pad, 500);
    for (int32_t i = from; i < to; ++i) {
      const GSobjIndexKeyData* e = node->Items(i);
      if (e->Size() > key_length) BadPage(node->page_address, "would hold a key longer than the key length");
      BranchPut(image, key_length, i - from, e->View(), pad, e->record_number, e->tag, fold);
    }
    Put16(image + 2, static_cast<uint32_t>(to - from));
  };
  int32_t from = 0;
  while (n - from > maximum) {
    const int32_t rest = n - from;
    // Takes the larger half: 28 entries against a maximum of 27 split into 14 and 14. The cap
    // matters when a node holds more than two pages' worth, and the loop then goes round again.
    const int32_t take = std::min(rest - rest / 2, maximum);
    uint8_t left[kCdxPageSize] = {};
    encode(left, from, from + take);
    const int32_t address = cdx_file_->PageAllocate();
    const GSobjIndexKeyData* last = node->Items(from + take - 1);
    std::unique_ptr<GSobjIndexKeyData> separator(last->Clone());
    // Only the child changes in the copy; a branch entry already has its record number in
    // record_number, which LeafStore has to set first.
    separator->tag = address;
    node->InsertSeparator(*separator);
    node->level_code = 2;
    Put16(left, 0);
    Put32(left + 4, static_cast<uint32_t>(node->left_page));
    Put32(left + 8, static_cast<uint32_t>(node->page_address));
    cdx_file_->PageWrite(address, left, kCdxPageSize);
    SetRight(node->left_page, address);
    node->left_page = address;
    from += take;
  }
  encode(page, from, n);
  node->level_code = 2;
  Put16(page, node->Parent() == nullptr ? 1 : 0);
  Put32(page + 4, static_cast<uint32_t>(node->left_page));
  Put32(page + 8, static_cast<uint32_t>(node->right_page));
  cdx_file_->PageWrite(node->page_address, page, kCdxPageSize);
}

// Gives a tag without keys a page of its own: type 3, root and leaf in one, with -1 for both
// neighbours and the whole area free. HeaderRead refuses a root address of 0, so an empty tag
// needs this page too. The new address is only in memory until HeaderWrite runs.
void GSobjCDXTag::WriteEmptyRoot() {
  root_address = cdx_file_->PageAllocate();
  uint8_t page[kCdxPageSize] = {};
  Put16(page, 3);
  Put32(page + 4, 0xFFFFFFFFu);
  Put32(page + 8, 0xFFFFFFFFu);
  PutLayout(page, CdxLeafLayout::For(key_length, 0, 32), kLeafArea);
  cdx_file_->PageWrite(root_address, page, kCdxPageSize);
}

// Adds one record by evaluating the expressions. TagBuild lends the record to the table first,
// since the FOR and key expressions are evaluated against it. A record the FOR turns down adds
// nothing.
void GSobjCDXTag::BuildAddRecord(GSobjSortCDX& sort, int32_t record_number, TgsVariant& value) {
  if (for_present && !for_text_.empty() && !ForEvaluate()) return;
  bool flag = false;
  KeyEvaluate(value, flag);
  KeyConvert(value, true);
  BuildAddKey(sort, record_number, value.Type(), value.View());
}

// Both ways of making a key end here. The length is checked again because TagDefine took the key
// length from a single trial value, and a record may give a longer one.
void GSobjCDXTag::BuildAddKey(GSobjSortCDX& sort, int32_t record_number, TgsVariantType type, std::string_view key) {
  const auto size = static_cast<int32_t>(key.size());
  if (size > key_length)
    throw EDavevadError(rtl::Format("Index file %s, tag %s: record %d gives a key of %d bytes, longer than the tag's %d",
                                    cdx_file_->FileName(), name_, record_number, size, key_length));
  sort.AddKey(type, reinterpret_cast<const uint8_t*>(key.data()), size, record_number);
}

// Makes the key straight from the field's bytes, without the expression. False sends the caller to
// the full evaluation: for a GENERAL key, a field type that does not match the key type, or digits
// ReadPlainFieldNumber does not accept. `key` is only a view; for a number it points into `room`,
// which the next number overwrites.
bool GSobjCDXTag::FieldKey(const GSO_FieldDescriptor& field, const char* record, uint8_t* room, TgsVariantType& type,
                           std::string_view& key) const {
  if (key_type == 'C') {
    if (field.type != 'C' || General()) return false;
    type = TgsVariantType::Text;
    key = PlainFieldText(field, record);
    return true;
  }
  double x = 0;
  if (key_type != 'N' || (field.type != 'N' && field.type != 'F') ||
      !ReadPlainFieldNumber(record + field.offset, static_cast<std::size_t>(field.length), x))
    return false;
  type = TgsVariantType::Binary;
  key = std::string_view(reinterpret_cast<const char*>(room), static_cast<std::size_t>(NumberKeyInto(x, room)));
  return true;
}

// Builds the tag's pages from nothing. The directory, and a file without a table, get an empty
// root. Otherwise the table's records are scanned, their keys sorted and the sorted run written
// out, and the header comes last because it names the root.
void GSobjCDXTag::TagBuild() {
  GSO_dBaseFld* table = cdx_file_->Table();
  if (IsDirectory() || table == nullptr) {
    WriteEmptyRoot();
    header_dirty = true;
    HeaderWrite();
    return;
  }
  const int32_t count = table->RecordCount();
  const int32_t stood = table->RecordNumber();
  TgsVariant value(256);
  {
    GSobjSortCDX sort(this, unique, CollationTable);
    // A FOR has to be evaluated against each record, so reading the key field directly is an
    // option only without one.
    const GSO_FieldDescriptor* plain = for_present && !for_text_.empty() ? nullptr : PlainKeyField();
    uint8_t room[8];
    // A number field often holds the same text as the record before (a category, a date): the
    // same bytes take the key made then, which stays in `room`.
    char seen[32];
    const std::size_t plain_length = plain != nullptr ? static_cast<std::size_t>(plain->length) : 0;
    const bool repeat = plain != nullptr && key_type == 'N' && plain_length <= sizeof(seen);
    bool seen_valid = false;
    TgsVariantType seen_type = TgsVariantType::None;
    std::string_view seen_key;
    table->StatusUpdate(-1, 1, count);
    // Every record in file order, the deleted ones too (only the FOR decides), read in large
    // blocks and lent to the table record by record; the table stands where it stood.
    const int32_t length = table->RecordLength();
    // With records of 100 bytes a block takes 655 of them. A record longer than the block size
    // still gets a block of one.
    const int32_t per_block = std::max<int32_t>(1, kReadPiece / std::max<int32_t>(length, 1));
    std::vector<char> block(static_cast<std::size_t>(per_block) * static_cast<std::size_t>(length));
    // Run at the normal end and from the catch, so an exception too ends the loan of a record
    // inside `block`, which is gone when this scope is left.
    const auto restore = [&] {
      table->EndLoan();
      table->LendRecord(stood, table->RecordView());
      table->EndLoan();
    };
    try {
      for (int32_t first = 1; first <= count; first += per_block) {
        const int32_t n = std::min(per_block, count - first + 1);
        const int32_t offset = rtl::CheckedAdd(table->HeaderLength(), rtl::CheckedMul(first - 1, length));
        const int32_t read = table->Read(offset, block.data(), n * length);
        // Counts complete records only, and none after a failed read. If fewer arrive than were
        // asked for, the scan ends after this block with the keys found so far.
        const int32_t whole = std::max(read, 0) / length;
        for (int32_t i = 0; i < whole; ++i) {
          char* record = block.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(length);
          // Done in the block itself and ahead of the comparison and both key paths below, so they
          // all look at the same converted bytes.
          if (table->Scrambled()) table->ScrambleTableData(table->ReadKey, record, record, length, 0);
          TgsVariantType type = TgsVariantType::None;
          std::string_view key;
          if (repeat && seen_valid && std::memcmp(record + plain->offset, seen, plain_length) == 0) {
            BuildAddKey(sort, first + i, seen_type, seen_key);
          } else if (plain != nullptr && FieldKey(*plain, record, room, type, key)) {
            BuildAddKey(sort, first + i, type, key);
            // A record that took the slow path leaves `seen` and `room` alone, because FieldKey
            // fills `room` only after the digits were read. The remembered key therefore stays
            // good for later records.
            if (repeat) {
              std::memcpy(seen, record + plain->offset, plain_length);
              seen_valid = true;
              seen_type = type;
              seen_key = key;
            }
          } else {
            table->LendRecord(first + i, record);
            BuildAddRecord(sort, first + i, value);
          }
          table->StatusUpdate(1, first + i, 0);
        }
        if (whole < n) break;
      }
    } catch (...) {
      restore();
      throw;
    }
    restore();
    table->StatusUpdate(0, 0, 0);
    table->StatusUpdate(-1, 2, count);
    // The sort creates pages only as keys arrive, so without keys there would be no root to name
    // in the header.
    if (sort.KeyCount() > 0) {
      sort.DrainKeys();
      sort.Finish();
    } else {
      WriteEmptyRoot();
    }
    table->StatusUpdate(0, 0, 0);
  }
  header_dirty = true;
  HeaderWrite();
}

// =============================================================================================
// GSobjSortCDX

GSobjSortCDX::GSobjSortCDX(GSobjCDXTag* tag, bool unique, const TCollationTable* collation)
    : TgsSort(tag->key_length + 1, unique, true, collation), tag_(tag), writer_(tag->IndexFile()) {
  GSO_dBaseFld* table = tag->IndexFile()->Table();
  const int32_t total = table != nullptr ? table->RecordCount() : 0;
  // Chosen once from the table's record count, so the leaves of a build share one layout.
  // LeafStore picks a layout anew each time it stores a node.
  layout_ = CdxLeafLayout::For(tag->key_length, static_cast<uint32_t>(std::max(total, 0)), 32);
}

GSobjSortCDX::~GSobjSortCDX() = default;

// Hands the sorted keys to the leaf level one at a time. The order is essential, since AddToLevel
// only appends and shortens each key against the one just before it.
void GSobjSortCDX::DrainKeys() {
  GSO_dBaseFld* table = tag_->IndexFile()->Table();
  int32_t record = 0;
  TgsVariantType type = TgsVariantType::None;
  std::string_view key;
  while (GetNextKey(type, key, record)) {
    ++placed_;
    if (table != nullptr) table->StatusUpdate(2, placed_, 0);
    AddToLevel(0, record, record, key);
  }
}

// Appends an entry to the open page of a level and opens the level on its first entry. Level 0
// holds the leaves, and each level above holds one entry for every page finished below it, so a
// single key can close pages on several levels in turn.
void GSobjSortCDX::AddToLevel(int32_t level, int32_t child, int32_t record_number, std::string_view key) {
  if (level < 0 || level >= static_cast<int32_t>(levels_.size()))
    throw EDavevadError("Index build deeper than 32 levels: " + tag_->Name());
  auto& slot = levels_[static_cast<std::size_t>(level)];
  if (!slot) {
    slot = std::make_unique<Level>();
    // The page's address is reserved before it has content; a later page takes the address its
    // left neighbour reserved for it.
    slot->own = tag_->IndexFile()->PageAllocate();
  }
  // A full page is closed only when a further entry arrives. So the open page has at least one
  // entry when Finish comes, and it can be closed there as the last of its level.
  if (slot->full) FinishPage(level, false);
  Level& at = *slot;
  const int32_t length = tag_->key_length;
  if (level == 0) {
    if (at.count == 0) {
      at.page.fill(0);
      at.free = kLeafArea;
      at.position = kLeafArea;
    }
    const int32_t shared = LeafAppend(at.page.data(), layout_, length, at.count, at.free, at.position, key,
                                      at.LastKey(), static_cast<uint32_t>(record_number), false);
    // With key length 10 and 3-byte entries a page counts as full below 2 * (3 + 10 + 8) = 42 free
    // bytes. Any further entry takes at most 13, so one always fits while the page is not full.
    at.full = at.free < 2 * (layout_.entry_bytes + length + 8);
    // last_key already holds the shared beginning, so only the bytes behind it are copied. For the
    // first key of a page nothing is shared and the whole key is copied.
    if (key.size() > static_cast<std::size_t>(shared))
      std::memcpy(at.last_key.data() + shared, key.data() + shared, key.size() - static_cast<std::size_t>(shared));
  } else {
    if (at.count == 0) at.page.fill(0);
    BranchPut(at.page.data(), length, at.count, key, tag_->PadByte(), record_number, child, false);
    ++at.count;
    Put16(at.page.data() + 2, static_cast<uint32_t>(at.count));
    at.full = at.count >= tag_->MaxBranchEntries();
    if (!key.empty()) std::memcpy(at.last_key.data(), key.data(), key.size());
  }
  // Set only now, because LeafAppend above still had to see the previous key at its previous
  // length.
  at.last_length = static_cast<int32_t>(key.size());
  at.last_record = record_number;
}

// Writes the open page of a level and passes its last key up as the separator. Finish sets `last`:
// the page then has no right neighbour, and if no level stands above it, it becomes the root.
void GSobjSortCDX::FinishPage(int32_t level, bool last) {
  Level& at = *levels_[static_cast<std::size_t>(level)];
  const bool root = last && !levels_[static_cast<std::size_t>(level) + 1];
  const int32_t own = at.own;
  // The right neighbour's address is reserved before this page is written, so each page goes out
  // once with its final links. If page 1536 reserves 2048, it is written with right link 2048, and
  // the next page has left link 1536.
  const int32_t next = last ? -1 : tag_->IndexFile()->PageAllocate();
  uint8_t* page = at.page.data();
  Put16(page, (level == 0 ? 2 : 0) + (root ? 1 : 0));
  Put32(page + 4, static_cast<uint32_t>(at.left));
  Put32(page + 8, static_cast<uint32_t>(next));
  if (level == 0) PutLayout(page, layout_, at.free);
  Write(own, page);
  at.left = own;
  at.own = next;
  at.count = 0;
  at.full = false;
  const std::string separator(at.LastKey());
  const int32_t record = at.last_record;
  if (root) tag_->root_address = own;
  else AddToLevel(level + 1, own, record, separator);
}

// Goes from the leaves upward, since closing the last page of one level adds an entry to the level
// above and may create it. The topmost level gives the root. The flush comes last, before TagBuild
// writes the header that names that root.
void GSobjSortCDX::Finish() {
  for (std::size_t level = 0; level + 1 < levels_.size(); ++level) {
    if (!levels_[level]) break;
    if (levels_[level]->count > 0) FinishPage(static_cast<int32_t>(level), true);
  }
  Flush();
}

void GSobjSortCDX::Write(int32_t address, const uint8_t* page) { writer_.Write(address, page, kCdxPageSize); }

void GSobjSortCDX::Flush() { writer_.Flush(); }

// =============================================================================================
// GSobjCDXFile

GSobjCDXFile::GSobjCDXFile(GSO_dBaseFld* table, std::string_view file_name, bool read_write, bool shared, bool create,
                           bool overwrite)
    : GSobjIndexFile(table) {
  disk_file_ = DiskFileOpen(file_name, ".CDX", read_write, shared, create, overwrite);
  if (!disk_file_) return;
  records_in_branches_ = true;
  std::string name(ExtractFileName(file_name_));
  name.resize(name.size() - ExtractFileExt(name).size());
  const int32_t size = FileSize();
  // open_ is set at the very end of the constructor, so this and the other early returns leave the
  // file marked as not open.
  if (!create && size <= kCdxPageSize) return;  // reported by the caller as not open, left as it is
  if (size > kCdxPageSize && !create) {
    directory_ = std::make_unique<GSobjCDXTag>(this, name, 0);
    if (header_error) return;
    directory_->options = 0xE0;
    FreePageReset();
    ReadDirectory();
  } else {
    disk_file_->Truncate(0);
    // Starting from 0, the directory's header takes pages 0 and 512 and its empty root lands at
    // 1024, the same places Reindex uses.
    next_free_page_ = 0;
    directory_ = std::make_unique<GSobjCDXTag>(this, name, -1);
    // The tag's constructor leaves 0x60 in the options, so they are set before TagDefine, which
    // writes the header.
    directory_->options = 0xE0;
    directory_->TagDefine(name, "", "", true, false);
  }
  if (header_error) return;
  // An index whose name matches its table's, ignoring case and extension, is recorded as the
  // table's own. The mark goes into the table's header at once, and only if the table may be
  // written.
  if (table != nullptr && !table->ProductionIndex) {
    std::string own = Upper(ExtractFileName(table->FileName()));
    own.resize(own.size() - ExtractFileExt(own).size());
    if (own == Upper(name) && table->ReadWrite()) {
      table->ProductionIndex = true;
      table->SetHeaderDirty(true);
      table->WriteHeader();
    }
  }
  open_ = true;
}

// Lets go of the tags first and the directory after them, both while disk_file_ still exists for
// anything they write on closing.
GSobjCDXFile::~GSobjCDXFile() {
  FreeTags();
  if (directory_) {
    directory_->ReleaseOnClosing();
    directory_.reset();
  }
}

int32_t GSobjCDXFile::FileSize() const { return disk_file_ ? disk_file_->FileSize() : 0; }

// Walks the directory and makes a tag object for each key, whose `tag` is the address of that
// tag's header. The walk ends when an address of 0 comes back. An address off the page grid, or a
// header the tag cannot read, sets header_error and ends it early.
void GSobjCDXFile::ReadDirectory() {
  directory_->CacheReset(0);
  for (int32_t header = directory_->CurrentKey().tag; header != 0 && !header_error; header = directory_->KeyMove(-1)) {
    const std::string tag_name = Upper(directory_->CurrentKey().View());
    if (header < 0 || header % kCdxPageSize != 0) {
      header_error = true;
      break;
    }
    tags_.Add(new GSobjCDXTag(this, tag_name, header));
  }
  directory_->CacheRelease();
}

// Stores the tag's name as a key with the header address where another tag would have a record
// number. The directory is reset before and released after, so no cached page of it outlives the
// change.
void GSobjCDXFile::DirectoryAdd(const GSobjCDXTag* tag) {
  GSobjIndexKeyData key;
  key.SetString(tag->Name());
  key.tag = key.record_number = tag->header_address;
  directory_->CacheReset(0);
  directory_->KeyAdd(key);
  if (directory_->PathRoot() != nullptr) directory_->PathRoot()->dirty = true;
  directory_->CacheRelease();
}

void GSobjCDXFile::DirectoryRemove(const GSobjCDXTag* tag) {
  GSobjIndexKeyData key;
  key.SetString(tag->Name());
  key.tag = tag->header_address;
  directory_->CacheReset(0);
  // Deletes only when the key found leads to this very header, so a key of the same name with
  // another address stays.
  if (directory_->KeyFind(key) == tag->header_address) directory_->PathRoot()->DeleteCurrent();
  directory_->CacheRelease();
}

// Takes the tag off the list and then destroys it, so the caller's pointer must not be used
// afterwards.
void GSobjCDXFile::RemoveTag(GSobjCDXTag* tag) {
  for (int32_t i = 0; i < tags_.Count(); ++i)
    if (tags_[i] == tag) {
      tags_.Delete(i);
      break;
    }
  delete tag;
}

// Adds a tag, replacing one of the same name. The new one is built completely first, and only then
// is the old one taken out of the directory and the list.
bool GSobjCDXFile::TagAdd(std::string_view name, std::string_view key_text, std::string_view for_text, bool ascending,
                          bool unique) {
  if (!directory_ || header_error) return false;
  const std::string upper = Upper(name);
  if (upper.empty() || upper.size() > kMaxNameLength)
    throw EDavevadError(rtl::Format("Index file %s: tag name \"%s\" is not 1 to 10 characters", file_name_, upper));
  // Calls the base class's lock on purpose, since this class's FileLock refuses a file that has a
  // tag it cannot keep in step, and adding a tag does not update the others.
  GSobjIndexFile::FileLock();
  struct Unlock {
    GSobjCDXFile* file;
    ~Unlock() {
      if (file->disk_file_ && file->disk_file_->Shared()) file->disk_file_->Unlock();
    }
  } unlock{this};
  GSobjCDXTag* old = nullptr;
  for (GSobjIndexTag* t : tags_)
    if (SameNoCase(t->Name(), upper)) old = static_cast<GSobjCDXTag*>(t);
  // Makes the next allocation measure the file again now that the lock is held, as another program
  // may have made it longer.
  next_free_page_ = -1;
  auto tag = std::make_unique<GSobjCDXTag>(this, upper, -1);
  tag->collation = 1;
  // A definition that fails leaves the old tag and the directory as they were.
  bool defined = false;
  try {
    defined = tag->TagDefine(upper, key_text, for_text, ascending, unique);
  } catch (...) {
    tag->header_dirty = false;  // nothing of it reaches the file
    throw;
  }
  if (!defined) {
    tag->header_dirty = false;
    return false;
  }
  // Only the directory entry and the object go. The old tag's pages are not handed out again, and
  // their space stays taken until Reindex cuts the file.
  if (old != nullptr) {
    DirectoryRemove(old);
    RemoveTag(old);
  }
  GSobjCDXTag* added = tag.release();
  tags_.Add(added);
  DirectoryAdd(added);
  return true;
}

// Drops the tag's directory entry and object; name case does not matter. When the last tag goes,
// Reindex cuts the file back to its 1536 bytes.
bool GSobjCDXFile::TagDelete(std::string_view name) {
  if (tags_.Count() == 0 || !directory_) return false;
  GSobjCDXTag* found = nullptr;
  for (GSobjIndexTag* t : tags_)
    if (SameNoCase(t->Name(), name)) found = static_cast<GSobjCDXTag*>(t);
  if (found == nullptr) return false;
  DirectoryRemove(found);
  RemoveTag(found);
  if (tags_.Count() == 0) Reindex();
  return true;
}

// Cuts the file down to an empty directory and rebuilds the tags in list order under a lock on the
// whole file. The lock is released on an exception as well.
void GSobjCDXFile::Reindex() {
  if (!disk_file_ || !directory_) return;
  disk_file_->LockWholeFile();
  try {
    // Cached pages must go before the file is cut, because their addresses mean nothing
    // afterwards.
    for (GSobjIndexTag* t : tags_) t->CacheRelease();
    directory_->FreePath();
    disk_file_->Truncate(kNewFileSize);
    next_free_page_ = kNewFileSize;
    // The directory's root goes right behind its 1024-byte header, and the first free page follows
    // at 1536.
    directory_->root_address = 1024;
    change_counter = 0;
    directory_->whole_header = true;
    directory_->header_dirty = true;
    directory_->HeaderWrite();
    uint8_t page[kCdxPageSize] = {};
    Put16(page, 3);
    Put32(page + 4, 0xFFFFFFFFu);
    Put32(page + 8, 0xFFFFFFFFu);
    PutLayout(page, CdxLeafLayout::For(directory_->key_length, 0, 32), kLeafArea);
    PageWrite(1024, page, kCdxPageSize);
    for (GSobjIndexTag* t : tags_) {
      auto* tag = static_cast<GSobjCDXTag*>(t);
      // Each tag gets a new header place, followed by its own pages: the first header lies at 1536
      // and that tag's first page at 2560. The directory was emptied above, so the name goes in
      // again with the new address.
      tag->header_address = PageAllocate();
      PageAllocate();
      tag->whole_header = true;
      tag->header_dirty = true;
      tag->TagBuild();
      DirectoryAdd(tag);
    }
  } catch (...) {
    disk_file_->Unlock();
    throw;
  }
  disk_file_->Unlock();
}

// Rounds the file's end up to the page grid, so a length of 1600 gives 2048. New pages thus start
// on the grid even behind an incomplete page.
int32_t GSobjCDXFile::FreePageReset() {
  const int32_t size = FileSize();
  next_free_page_ = size < 0 ? 0 : (size + kCdxPageSize - 1) / kCdxPageSize * kCdxPageSize;
  return next_free_page_;
}

// Hands out addresses by counting upward, and a negative next_free_page_ asks for the file to be
// measured first. Nothing is written here; the file grows when the page is stored, so measuring
// before that would give the same address twice.
int32_t GSobjCDXFile::PageAllocate() {
  if (next_free_page_ < 0) FreePageReset();
  const int32_t page = next_free_page_;
  next_free_page_ = rtl::CheckedAdd(next_free_page_, kCdxPageSize);
  return page;
}

// Writes into the directory's header at the start of the file, in the place and byte order that
// HeaderRead and ChangedByOther read.
void GSobjCDXFile::WriteCounter() {
  uint8_t counter[4];
  Put32BE(counter, change_counter);
  PageWrite(8, counter, 4);
}

// Refuses before any lock is taken if some tag has a key that cannot be made here, since a changed
// record would leave that tag behind the table.
bool GSobjCDXFile::FileLock() {
  for (GSobjIndexTag* t : tags_)
    if (!static_cast<GSobjCDXTag*>(t)->Kept())
      throw EDavevadError(rtl::Format("Index file %s: tag %s has a key this engine cannot keep in step", file_name_,
                                      t->Name()));
  return GSobjIndexFile::FileLock();
}

// Counts each update of a record's keys. On a shared file it looks for changes by others first,
// because raising an old counter could hide them, and stores the new count after the keys. On an
// unshared file the count goes out later with the directory's header.
bool GSobjCDXFile::RecordKeysUpdate(int32_t record_number, bool is_new) {
  if (!directory_) return false;
  const bool shared = disk_file_ && disk_file_->Shared();
  if (shared) ChangedByOther();
  ++change_counter;  // wraps: other programs only compare it
  const bool result = GSobjIndexFile::RecordKeysUpdate(record_number, is_new);
  if (shared) WriteCounter();
  else directory_->header_dirty = true;
  return result;
}

// Compares the counter in the file with the one held here. If they differ, the tags' cached pages
// may be out of date, so they are released, the file's counter is taken over and the next
// allocation measures the file again. An unshared file, or one whose header cannot be read, counts
// as unchanged.
bool GSobjCDXFile::ChangedByOther() {
  if (!disk_file_ || !disk_file_->Shared() || !directory_) return false;
  uint8_t h[12];
  if (!PageRead(0, h, 12)) return false;
  const uint32_t on_disk = Get32BE(h + 8);
  if (on_disk == change_counter) return false;
  for (GSobjIndexTag* t : tags_) t->CacheRelease();
  change_counter = on_disk;
  next_free_page_ = -1;
  return true;
}

}  // namespace engine
