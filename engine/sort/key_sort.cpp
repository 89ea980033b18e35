#include "engine/sort/key_sort.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/files/engine_exceptions.h"
#include "engine/files/messages.h"
#include "platform/os/reserved_memory.h"
#include "platform/rtl/checked_math.h"

namespace engine {

namespace {

constexpr uint8_t kBinaryCode = 0x10;
constexpr uint8_t kTextCode = 0x20;
constexpr uint8_t kDoubleCode = 0x30;
constexpr uint8_t kIntegerCode = 0x40;

// An entry whose form lies whole in its first word (7 bytes at most, no collation) keeps no
// record in the load: its offset is this bit and the key's type code.
constexpr uint32_t kInlineForm = 0x80000000u;

// How many entries ahead of the one delivered from a load its record is fetched.
constexpr std::size_t kLookAhead = 24;

// Below this many keys a range is put in order by insertion.
constexpr std::size_t kInsertionLimit = 24;

// A load of this many keys and more is sorted on up to kMostSortThreads threads.
constexpr std::size_t kThreadedSortKeys = 1 << 16;
constexpr std::size_t kMostSortThreads = 4;
// Parts of a threaded sort larger than this go to the threads' shared queue.
constexpr std::size_t kThreadJobKeys = 1 << 14;

[[noreturn]] void RaiseMessage(int32_t id) { throw EDavevadError(std::string(LoadMessage(id))); }

uint8_t TypeCodeOf(TgsVariantType type) {
  switch (type) {
    case TgsVariantType::Text: return kTextCode;
    case TgsVariantType::Double: return kDoubleCode;
    case TgsVariantType::Date: return kIntegerCode;
    case TgsVariantType::Binary: return kBinaryCode;
    default: return 0;
  }
}

// The size of a text less its trailing blanks.
int32_t TrimmedSize(const uint8_t* data, int32_t size) {
  constexpr uint64_t kBlanks = 0x2020202020202020;
  uint64_t tail;
  while (size >= 8 && (std::memcpy(&tail, data + size - 8, 8), tail == kBlanks)) size -= 8;
  while (size > 0 && data[size - 1] == ' ') --size;
  return size;
}

// The sortable form of a key's `size` bytes `data` into `form` (room for the key length);
// returns its length.
int32_t MakeForm(const uint8_t* data, int32_t size, uint8_t code, uint8_t* form) {
  switch (code) {
    case kTextCode: {
      size = TrimmedSize(data, size);
      if (size > 0) std::memcpy(form, data, static_cast<std::size_t>(size));
      return size;
    }
    case kDoubleCode: {
      uint8_t bytes[8] = {};
      if (size > 0) std::memcpy(bytes, data, static_cast<std::size_t>(std::min(size, 8)));
      const bool negative = (bytes[7] & 0x80) != 0;
      for (int i = 0; i < 8; ++i) form[i] = negative ? static_cast<uint8_t>(~bytes[7 - i]) : bytes[7 - i];
      if (!negative) form[0] |= 0x80;
      return 8;
    }
    case kIntegerCode: {
      uint8_t bytes[4] = {};
      if (size > 0) std::memcpy(bytes, data, static_cast<std::size_t>(std::min(size, 4)));
      for (int i = 0; i < 4; ++i) form[i] = bytes[3 - i];
      return 4;
    }
    default:
      if (size > 0) std::memcpy(form, data, static_cast<std::size_t>(size));
      return size;
  }
}

// The length of the sortable form MakeForm makes of a key's `size` bytes.
int32_t FormLength(const uint8_t* data, int32_t size, uint8_t code) {
  switch (code) {
    case kTextCode: return static_cast<int32_t>(TrimmedSize(data, size));
    case kDoubleCode: return 8;
    case kIntegerCode: return 4;
    default: return size;
  }
}

// Turns a sortable form back into the value it was made from.
void RestoreValue(uint8_t code, const uint8_t* form, int32_t length, TgsVariant& key) {
  switch (code) {
    case kTextCode: key.SetString(std::string_view(reinterpret_cast<const char*>(form), static_cast<std::size_t>(length))); return;
    case kDoubleCode: {
      uint8_t bytes[8] = {};
      const bool negative = length > 0 && form[0] < 0x80;
      for (int32_t i = 0; i < 8; ++i) {
        const uint8_t b = i < length ? form[i] : 0;
        bytes[7 - i] = negative ? static_cast<uint8_t>(~b) : b;
      }
      if (!negative) bytes[7] &= 0x7F;
      double value;
      std::memcpy(&value, bytes, 8);
      key.SetFloat(value);
      return;
    }
    case kIntegerCode: {
      uint8_t bytes[4] = {};
      for (int32_t i = 0; i < 4 && i < length; ++i) bytes[3 - i] = form[i];
      int32_t day;
      std::memcpy(&day, bytes, 4);
      key.SetDate(day);
      return;
    }
    default: key.SetBinary(length > 0 ? form : nullptr, length); return;
  }
}

// The first sort word of an unweighted form (see Load::Order): its first 7 bytes, most
// significant first, and how many of them are its own, or 8 when it goes on. `form` has room
// for 8 bytes.
uint64_t FirstWord(const uint8_t* form, int32_t length) {
  if (length <= 0) return 0;
  uint64_t w;
  std::memcpy(&w, form, 8);
  const int32_t take = std::min(length, 7);
  w = __builtin_bswap64(w) & (~uint64_t{0} << (64 - 8 * take));
  return w | static_cast<uint64_t>(length > 7 ? 8 : length);
}

// FirstWord of a text or binary form of at most 7 bytes, read straight from the key's bytes
// (`length` of them), without reading past them.
uint64_t ShortWord(const uint8_t* data, int32_t length) {
  uint64_t w = 0;  // the form's first byte lowest
  if (length >= 4) {
    uint32_t lo, hi;
    std::memcpy(&lo, data, 4);
    std::memcpy(&hi, data + length - 4, 4);
    w = lo | uint64_t{hi} << (8 * (length - 4));
  } else {
    for (int32_t i = 0; i < length; ++i) w |= uint64_t{data[i]} << (8 * i);
  }
  return __builtin_bswap64(w) | static_cast<uint64_t>(length);
}

int32_t ReadRecordNumber(const uint8_t* bytes) {
  return static_cast<int32_t>(uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3]);
}

void WriteRecordNumber(int32_t record_number, uint8_t* bytes) {
  const auto n = static_cast<uint32_t>(record_number);
  bytes[0] = static_cast<uint8_t>(n >> 24);
  bytes[1] = static_cast<uint8_t>(n >> 16);
  bytes[2] = static_cast<uint8_t>(n >> 8);
  bytes[3] = static_cast<uint8_t>(n);
}

// Three-way order of two sortable forms, a proper prefix first; text against text by the
// collation table's weights when one is given.
int32_t CompareForms(const uint8_t* a, int32_t a_length, uint8_t a_code, const uint8_t* b, int32_t b_length,
                     uint8_t b_code, const TCollationTable* table) {
  const int32_t common = std::min(a_length, b_length);
  if (table != nullptr && a_code == kTextCode && b_code == kTextCode) {
    for (int32_t i = 0; i < common; ++i) {
      const uint8_t x = (*table)[a[i]];
      const uint8_t y = (*table)[b[i]];
      if (x != y) return x < y ? -1 : 1;
    }
  } else if (common > 0) {
    const int c = std::memcmp(a, b, static_cast<std::size_t>(common));
    if (c != 0) return c < 0 ? -1 : 1;
  }
  return (a_length > b_length) - (a_length < b_length);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TgsPageCollection

TgsPageCollection::TgsPageCollection(TgsSort* owner) : owner_(owner) {}

TgsPageCollection::~TgsPageCollection() = default;

void TgsPageCollection::WriteKey(uint8_t type_code, const uint8_t* key, int32_t length) {
  if (length < 1 || length > 255) rtl::RaiseRangeError();
  int32_t shared = 0;
  if (!pages_.empty()) {
    const int32_t common = std::min(length, key_length_);
    while (shared < common && key[shared] == key_[shared]) ++shared;
  }
  const int32_t n = length - shared;
  if (pages_.empty() || write_position_ + length + 3 >= kPageBytes) {
    pages_.push_back(std::make_unique<uint8_t[]>(kPageBytes));
    write_position_ = 0;
  }
  uint8_t* at = pages_.back().get() + write_position_;
  at[0] = type_code;
  at[1] = static_cast<uint8_t>(length);
  at[2] = static_cast<uint8_t>(n);
  std::memcpy(at + 3, key + shared, static_cast<std::size_t>(n));
  write_position_ += 3 + n;
  pages_.back()[static_cast<std::size_t>(write_position_)] = 0;
  std::memcpy(key_ + shared, key + shared, static_cast<std::size_t>(n));
  key_length_ = length;
}

bool TgsPageCollection::Rewind() {
  page_ = 0;
  position_ = pages_.empty() ? -1 : 0;
  key_length_ = 0;
  return ReadNextKey();
}

bool TgsPageCollection::ReadNextKey() {
  if (position_ < 0) return false;
  const uint8_t* page = pages_[static_cast<std::size_t>(page_)].get();
  if (page[position_] == 0) {
    if (page_ + 1 >= PageCount() || pages_[static_cast<std::size_t>(page_) + 1][0] == 0) {
      position_ = -1;
      return false;
    }
    ++page_;
    position_ = 0;
    page = pages_[static_cast<std::size_t>(page_)].get();
  }
  const uint8_t* at = page + position_;
  const int32_t length = at[1];
  const int32_t n = at[2];
  if (n > length || position_ + 3 + n >= kPageBytes) rtl::RaiseRangeError();
  std::memcpy(key_ + (length - n), at + 3, static_cast<std::size_t>(n));
  key_length_ = length;
  type_code_ = at[0];
  position_ += 3 + n;
  return true;
}

// ---------------------------------------------------------------------------------------------
// The memory load: one record per key (type code, form length, form) one after the other, and
// one entry per key, in memory reserved for the load limit so that nothing moves as it fills.
// The load of a sorter that ended is kept for the next one: a fresh load pays the system's
// zeroing of every page on first touch, often more than the sort itself.

class TgsSort::Load {
 public:
  // The load kept when it was made for the same limit, else a new one.
  static std::unique_ptr<Load> Take(int32_t limit) {
    {
      const std::lock_guard<std::mutex> hold(SpareMutex());
      std::unique_ptr<Load>& spare = Spare();
      if (spare && spare->limit_ == limit) return std::move(spare);
    }
    return std::make_unique<Load>(limit);
  }

  // Keeps `load` for the next sorter (one is kept); the system may take its pages back
  // meanwhile whenever it needs them.
  static void Keep(std::unique_ptr<Load> load) {
    load->Clear();
    load->arena_.Discard();
    load->entries_.Discard();
    load->tmp_.Discard();
    const std::lock_guard<std::mutex> hold(SpareMutex());
    Spare() = std::move(load);
  }

  // Prepares for a load of at most `limit` bytes of records (one key always fits).
  explicit Load(int32_t limit) : limit_(limit) {
    const std::size_t bytes = static_cast<std::size_t>(limit) + 256;
    arena_.Reserve(bytes);
    arena_.Resize(bytes);
    max_entries_ = bytes / 2 + 1;
    entries_.Reserve(max_entries_ * sizeof(Entry));
    entries_.Resize(max_entries_ * sizeof(Entry));
  }

  // Room for the form of the next key's record: the key length and 8 bytes more are there.
  uint8_t* NextForm() const { return arena_.Data() + bytes_ + 2; }

  // Adds the key whose form NextForm holds. `word`: its first sort word when the load is
  // sorted without a collation table.
  void Add(uint8_t code, int32_t length, int32_t record_number, uint64_t word) {
    Note(word);
    uint8_t* at = arena_.Data() + bytes_;
    at[0] = code;
    at[1] = static_cast<uint8_t>(length);
    Entries()[count_++] = Entry{word, static_cast<uint32_t>(bytes_), record_number};
    bytes_ += static_cast<uint32_t>(length) + 2;
  }

  // Adds a key whose form is the first word's own (FirstWord, 7 bytes at most, no collation).
  // Its bytes are counted as a record's, so that loads end where they always did.
  void AddInline(uint8_t code, int32_t length, int32_t record_number, uint64_t word) {
    Note(word);
    Entries()[count_++] = Entry{word, kInlineForm | code, record_number};
    bytes_ += static_cast<uint32_t>(length) + 2;
  }

  const uint8_t* Record(uint32_t offset) const { return arena_.Data() + offset; }

  // Gathers the bits in which the first words differ, so that the sort passes over the bytes
  // every key shares without counting them.
  void Note(uint64_t word) {
    if (count_ == 0) first_word_ = word;
    differ_ |= word ^ first_word_;
  }

  // The type code, the length and the form of an entry's key; an inline form is spelt out
  // into `room` (8 bytes).
  const uint8_t* Form(const Entry& e, uint8_t& code, int32_t& length, uint8_t* room) const {
    if (e.offset & kInlineForm) {
      code = static_cast<uint8_t>(e.offset);
      length = static_cast<int32_t>(e.word & 0xFF);
      const uint64_t bytes = __builtin_bswap64(e.word);
      std::memcpy(room, &bytes, 8);
      return room;
    }
    const uint8_t* rec = Record(e.offset);
    code = rec[0];
    length = rec[1];
    return rec + 2;
  }

  void Clear() {
    count_ = 0;
    bytes_ = 0;
    differ_ = 0;
  }

  void Sort(const TCollationTable* table) {
    if (count_ < 2) return;
    if (tmp_.Reserved() == 0) {
      tmp_.Reserve(max_entries_ * sizeof(Entry));
      tmp_.Resize(max_entries_ * sizeof(Entry));
    }
    if (table != nullptr) SortAll<true>(table);
    else SortAll<false>(nullptr);
  }

  bool Empty() const { return count_ == 0; }
  int64_t Bytes() const { return bytes_; }
  std::size_t Count() const { return count_; }
  Entry* Entries() const { return reinterpret_cast<Entry*>(entries_.Data()); }

 private:
  // Keys are put in order 7 bytes at a time. An entry's word holds the 7 bytes of its form
  // from the sort depth, most significant first and zeros past the form's end, and below them
  // how many of the 7 are the form's own (0 to 7), or 8 when the form goes on. Words in
  // unsigned order are then in the forms' order, and two equal words below 8 mean two equal
  // forms, whose order is that of their record numbers.
  template <bool kWeighted>
  struct Order {
    static constexpr int32_t kStep = 7;
    const Load& load;
    const TCollationTable* table;

    uint8_t Weigh(uint8_t code, uint8_t b) const {
      if constexpr (kWeighted) return code == kTextCode ? (*table)[b] : b;
      return b;
    }

    uint64_t Word(const Entry& e, int32_t depth) const {
      const uint8_t* rec = load.Record(e.offset);
      const int32_t left = rec[1] - depth;
      if (left <= 0) return 0;
      const int32_t take = std::min(left, kStep);
      uint64_t w = 0;
      if constexpr (!kWeighted) {
        // Eight bytes at once: the load has room past its last record, and what does not
        // belong to the form is masked off.
        std::memcpy(&w, rec + 2 + depth, 8);
        w = __builtin_bswap64(w) & (~uint64_t{0} << (64 - 8 * take));
      } else {
        for (int32_t i = 0; i < take; ++i) w |= uint64_t{Weigh(rec[0], rec[2 + depth + i])} << (56 - 8 * i);
      }
      return w | static_cast<uint64_t>(left > kStep ? kStep + 1 : left);
    }

    static bool Ends(uint64_t word) { return (word & 0xFF) <= kStep; }

    static bool RecordLess(const Entry& x, const Entry& y) {
      return static_cast<uint32_t>(x.record_number) < static_cast<uint32_t>(y.record_number);
    }

    // x before y, given that their forms agree before `depth` and their words are at `depth`.
    bool Less(const Entry& x, const Entry& y, int32_t depth) const {
      if (x.word != y.word) return x.word < y.word;
      if (Ends(x.word)) return RecordLess(x, y);
      const uint8_t* a = load.Record(x.offset);
      const uint8_t* b = load.Record(y.offset);
      const int32_t common = std::min(a[1], b[1]);
      for (int32_t i = depth + kStep; i < common; ++i) {
        const uint8_t p = Weigh(a[0], a[2 + i]);
        const uint8_t q = Weigh(b[0], b[2 + i]);
        if (p != q) return p < q;
      }
      if (a[1] != b[1]) return a[1] < b[1];
      return RecordLess(x, y);
    }

    void Insertion(Entry* a, std::size_t n, int32_t depth) const {
      for (std::size_t i = 1; i < n; ++i) {
        const Entry e = a[i];
        std::size_t j = i;
        for (; j > 0 && Less(e, a[j - 1], depth); --j) a[j] = a[j - 1];
        a[j] = e;
      }
    }

    // A range left for a worker: its place, its size and where its sort goes on.
    struct Job {
      Entry* a;
      Entry* tmp;
      std::size_t n;
      int32_t depth;
      int byte;
      bool moved;
    };

    // The ranges of one sort waiting for its threads.
    struct Queue {
      std::mutex mutex;
      std::condition_variable ready;
      std::vector<Job> jobs;
      int busy = 0;  // threads at a job

      void Push(const Job& job) {
        {
          const std::lock_guard<std::mutex> hold(mutex);
          jobs.push_back(job);
        }
        ready.notify_one();
      }
      // The next job; false once none is left and none is under way.
      bool Pop(Job& job) {
        std::unique_lock<std::mutex> hold(mutex);
        ready.wait(hold, [this] { return !jobs.empty() || busy == 0; });
        if (jobs.empty()) return false;
        job = jobs.back();
        jobs.pop_back();
        ++busy;
        return true;
      }
      void Done() {
        {
          const std::lock_guard<std::mutex> hold(mutex);
          --busy;
        }
        ready.notify_all();
      }
    };

    // Puts the n entries at `a` in order; their forms agree before `depth`, their words are at
    // `depth` and agree in their first `byte` bytes. Most significant byte first, from `a` into
    // `tmp` and on from there; `moved` says the range's place is `tmp`, not `a`, so that a
    // range is copied back only once it is in order. With `queue`, the parts of more than
    // kThreadJobKeys keys go there for any thread to take.
    void Range(Entry* a, Entry* tmp, std::size_t n, int32_t depth, int byte = 0, bool moved = false,
               Queue* queue = nullptr) const {
      for (;;) {
        if (n < 2) break;
        if (n < kInsertionLimit) {
          Insertion(a, n, depth);
          break;
        }
        if (byte == 8) {
          // Equal words: equal forms, which the record numbers order (keys added in record
          // order already are), or forms that go on past the word.
          if (Ends(a[0].word)) {
            if (!std::is_sorted(a, a + n, RecordLess)) std::sort(a, a + n, RecordLess);
            break;
          }
          depth += kStep;
          for (std::size_t k = 0; k < n; ++k) {
            if (k + 16 < n) {
              const uint8_t* ahead = load.Record(a[k + 16].offset);
              __builtin_prefetch(ahead);
              __builtin_prefetch(ahead + 9 + depth);  // the word's last byte
            }
            a[k].word = Word(a[k], depth);
          }
          byte = 0;
          continue;
        }
        const int shift = 56 - 8 * byte;
        const uint64_t first = a[0].word;
        uint32_t counts[256] = {};
        uint64_t differ = 0;
        for (std::size_t i = 0; i < n; ++i) {
          ++counts[(a[i].word >> shift) & 0xFF];
          differ |= a[i].word ^ first;
        }
        if (counts[(first >> shift) & 0xFF] == n) {
          // Every byte the keys share is passed over at once.
          byte = differ == 0 ? 8 : __builtin_clzll(differ) / 8;
          continue;
        }
        uint32_t starts[256];
        uint32_t sum = 0;
        for (int v = 0; v < 256; ++v) {
          starts[v] = sum;
          sum += counts[v];
        }
        for (std::size_t i = 0; i < n; ++i) tmp[starts[(a[i].word >> shift) & 0xFF]++] = a[i];
        std::size_t from = 0;
        for (int v = 0; v < 256; ++v) {
          const std::size_t count = counts[v];
          if (queue != nullptr && count > kThreadJobKeys)
            queue->Push(Job{tmp + from, a + from, count, depth, byte + 1, !moved});
          else if (count > 1)
            Range(tmp + from, a + from, count, depth, byte + 1, !moved);
          else if (count == 1 && !moved)
            a[from] = tmp[from];
          from += count;
        }
        return;
      }
      if (moved) std::memcpy(static_cast<void*>(tmp), a, n * sizeof(Entry));
    }
  };

  template <bool kWeighted>
  void SortAll(const TCollationTable* table) {
    const Order<kWeighted> order{*this, table};
    Entry* entries = Entries();
    // Without a table the words came with the keys (FirstWord), and with them the bytes in
    // which they differ.
    int first_byte = 0;
    if constexpr (kWeighted)
      for (std::size_t i = 0; i < count_; ++i) entries[i].word = order.Word(entries[i], 0);
    else
      first_byte = differ_ == 0 ? 8 : __builtin_clzll(differ_) / 8;
    Entry* tmp = reinterpret_cast<Entry*>(tmp_.Data());
    const std::size_t workers = std::min<std::size_t>(kMostSortThreads, std::thread::hardware_concurrency());
    if (count_ < kThreadedSortKeys || workers < 2) {
      order.Range(entries, tmp, count_, 0, first_byte);
      return;
    }
    // The parts the first bytes split the load into no longer overlap: any of the threads
    // sorts each, and sends the large parts of its own part back for the others.
    using Queue = typename Order<kWeighted>::Queue;
    Queue queue;
    // The first split here, before any thread: on a busy machine a thread may wait long for a
    // core, and the whole sort with it if it held the first part.
    order.Range(entries, tmp, count_, 0, first_byte, false, &queue);
    if (queue.jobs.empty()) return;
    const auto work = [&] {
      typename Order<kWeighted>::Job job;
      while (queue.Pop(job)) {
        order.Range(job.a, job.tmp, job.n, job.depth, job.byte, job.moved, &queue);
        queue.Done();
      }
    };
    std::vector<std::thread> pool;
    pool.reserve(workers);  // before the first thread: only starting one may fail after it
    for (std::size_t k = 1; k < workers; ++k) {
      try {
        pool.emplace_back(work);
      } catch (const std::system_error&) {
        break;  // no more threads: those started and this one do the rest
      }
    }
    work();
    for (std::thread& t : pool) t.join();
  }

  static std::mutex& SpareMutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::unique_ptr<Load>& Spare() {
    static std::unique_ptr<Load> spare;
    return spare;
  }

  int32_t limit_;
  os::ReservedMemory arena_;
  os::ReservedMemory entries_;
  os::ReservedMemory tmp_;
  std::size_t max_entries_ = 0;
  std::size_t count_ = 0;
  int64_t bytes_ = 0;
  uint64_t first_word_ = 0;
  uint64_t differ_ = 0;
};

// ---------------------------------------------------------------------------------------------
// TgsSort

TgsSort::TgsSort(int32_t key_length, bool unique, bool ascending, const TCollationTable* collation)
    : unique_(unique), ascending_(ascending), key_length_(key_length), collation_(collation) {
  if (key_length > kMaxKeyLength) RaiseMessage(gsSortKeyTooLong);
}

TgsSort::~TgsSort() {
  if (load_) Load::Keep(std::move(load_));
}

void TgsSort::AddKey(const TgsVariant& key, int32_t record_number) {
  AddKey(key.Type(), key.IsEmpty() ? nullptr : key.Data(), key.Size(), record_number);
}

void TgsSort::AddKey(TgsVariantType type, const uint8_t* bytes, int32_t size, int32_t record_number) {
  if (!input_open_) RaiseMessage(gsSortKeysAfterRetrieval);
  if (size > key_length_) RaiseMessage(gsSortKeyTooLong);
  const uint8_t code = TypeCodeOf(type);
  if (code == 0) RaiseMessage(gsVariantCannotSort);
  const int32_t count = rtl::CheckedAdd(key_count_, int32_t{1});
  if (bytes == nullptr) size = 0;
  const int32_t length = FormLength(bytes, size, code);
  if (!load_) load_ = Load::Take(load_limit_);
  if (!load_->Empty() && load_->Bytes() + length + 2 > load_limit_) WriteRun();
  if (collation_ == nullptr && length <= 7) {
    uint64_t word;
    if (code == kTextCode || code == kBinaryCode) {
      word = ShortWord(bytes, length);
    } else {
      uint8_t form[16] = {};
      MakeForm(bytes, size, code, form);
      word = FirstWord(form, length);
    }
    load_->AddInline(code, length, record_number, word);
  } else {
    // Made in place; FirstWord reads 8 bytes, of which it keeps the form's own.
    uint8_t* form = load_->NextForm();
    MakeForm(bytes, code == kTextCode ? length : size, code, form);  // a text is trimmed already
    load_->Add(code, length, record_number, collation_ == nullptr ? FirstWord(form, length) : 0);
  }
  key_count_ = count;
}

int32_t TgsSort::CompareSorted(const uint8_t* a, int32_t a_length, uint8_t a_type, const uint8_t* b,
                               int32_t b_length, uint8_t b_type) const {
  int32_t c = CompareForms(a, a_length - 4, a_type, b, b_length - 4, b_type, collation_);
  if (c == 0) c = std::memcmp(a + a_length - 4, b + b_length - 4, 4);
  c = (c > 0) - (c < 0);
  return ascending_ ? c : -c;
}

void TgsSort::WriteRun() {
  if (load_->Empty()) return;
  load_->Sort(collation_);
  auto* run = new TgsPageCollection(this);
  runs_.Add(run);
  uint8_t sorted[kMaxKeyLength + 8];
  const Entry* entries = load_->Entries();
  const std::size_t n = load_->Count();
  uint8_t room[8];
  for (std::size_t i = 0; i < n; ++i) {
    const Entry& e = entries[ascending_ ? i : n - 1 - i];
    uint8_t code;
    int32_t length;
    const uint8_t* form = load_->Form(e, code, length, room);
    std::memcpy(sorted, form, static_cast<std::size_t>(length));
    WriteRecordNumber(e.record_number, sorted + length);
    run->WriteKey(code, sorted, length + 4);
  }
  load_->Clear();
}

bool TgsSort::StartRetrieval() {
  if (key_count_ == 0) return false;
  input_open_ = false;
  retrieving_ = true;
  if (runs_.Count() == 0) {
    load_->Sort(collation_);
    return true;
  }
  WriteRun();
  Load::Keep(std::move(load_));
  for (int32_t i = 0; i < runs_.Count(); ++i)
    if (runs_[i]->Rewind()) heap_.push_back(i);
  for (std::size_t i = heap_.size(); i-- > 0;) HeapDown(i);
  return true;
}

void TgsSort::HeapDown(std::size_t at) {
  const auto better = [this](int32_t x, int32_t y) {
    const TgsPageCollection* a = runs_[x];
    const TgsPageCollection* b = runs_[y];
    const int32_t c = CompareSorted(a->Key(), a->KeyLength(), a->TypeCode(), b->Key(), b->KeyLength(), b->TypeCode());
    return c < 0 || (c == 0 && x < y);
  };
  const std::size_t n = heap_.size();
  for (;;) {
    std::size_t best = at;
    const std::size_t left = 2 * at + 1;
    if (left < n && better(heap_[left], heap_[best])) best = left;
    if (left + 1 < n && better(heap_[left + 1], heap_[best])) best = left + 1;
    if (best == at) return;
    std::swap(heap_[at], heap_[best]);
    at = best;
  }
}

bool TgsSort::TakeUnique(uint8_t type_code, const uint8_t* form, int32_t length) {
  if (!unique_) return true;
  if (has_last_ && CompareForms(form, length, type_code, last_form_.data(), static_cast<int32_t>(last_form_.size()),
                                last_type_, collation_) == 0)
    return false;
  last_form_.assign(form, form + length);
  last_type_ = type_code;
  has_last_ = true;
  return true;
}

bool TgsSort::NextFromLoad(Delivered& out) {
  const Entry* entries = load_->Entries();
  const std::size_t n = load_->Count();
  while (load_next_ < n) {
    const Entry& e = entries[ascending_ ? load_next_ : n - 1 - load_next_];
    if (load_next_ + kLookAhead < n) {
      const Entry& later = entries[ascending_ ? load_next_ + kLookAhead : n - 1 - kLookAhead - load_next_];
      if (!(later.offset & kInlineForm)) {
        // A record may reach into a second cache line.
        __builtin_prefetch(load_->Record(later.offset));
        __builtin_prefetch(load_->Record(later.offset) + 64);
      }
    }
    ++load_next_;
    uint8_t code;
    int32_t length;
    const uint8_t* form = load_->Form(e, code, length, delivered_form_);
    if (unique_ && !TakeUnique(code, form, length)) continue;
    out = Delivered{code, form, length, e.record_number};
    return true;
  }
  return false;
}

bool TgsSort::NextFromRuns(Delivered& out) {
  while (!heap_.empty()) {
    TgsPageCollection* run = runs_[heap_[0]];
    const int32_t length = run->KeyLength() - 4;
    const bool take = TakeUnique(run->TypeCode(), run->Key(), length);
    if (take) {
      // The run's key buffer moves on below.
      std::memcpy(delivered_form_, run->Key(), static_cast<std::size_t>(length));
      out = Delivered{run->TypeCode(), delivered_form_, length, ReadRecordNumber(run->Key() + length)};
    }
    if (!run->ReadNextKey()) {
      heap_[0] = heap_.back();
      heap_.pop_back();
    }
    if (!heap_.empty()) HeapDown(0);
    if (take) return true;
  }
  return false;
}

bool TgsSort::Next(Delivered& out) {
  if (!retrieving_ && !StartRetrieval()) return false;
  return load_ ? NextFromLoad(out) : NextFromRuns(out);
}

bool TgsSort::GetNextKey(TgsVariant& key, int32_t& record_number) {
  Delivered d;
  if (!Next(d)) return false;
  RestoreValue(d.code, d.form, d.length, key);
  record_number = d.record_number;
  return true;
}

bool TgsSort::GetNextKey(TgsVariantType& type, std::string_view& bytes, int32_t& record_number) {
  Delivered d;
  if (!Next(d)) return false;
  record_number = d.record_number;
  if (d.code == kTextCode || d.code == kBinaryCode) {
    // These forms are the values' own bytes.
    type = d.code == kTextCode ? TgsVariantType::Text : TgsVariantType::Binary;
    bytes = std::string_view(reinterpret_cast<const char*>(d.form), static_cast<std::size_t>(d.length));
    return true;
  }
  RestoreValue(d.code, d.form, d.length, restored_);
  type = restored_.Type();
  bytes = restored_.View();
  return true;
}

}  // namespace engine
