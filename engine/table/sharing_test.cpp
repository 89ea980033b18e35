// Tables and memo files shared with other programs: their lock bytes are the engine's too, a
// record rewrite never takes back another program's append, and a write that fails half-way
// leaves the files as they were.
//
// The other programs here are played by child processes that lock with classic POSIX locks,
// as the Harbour runtime does, and write the file formats by hand.

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/files/engine_error.h"
#include "engine/files/engine_exceptions.h"
#include "engine/table/dbf_field.h"
#include "engine/table/memo_file.h"
#include "testing/table_files.h"
#include "platform/os/child_process.h"
#include "platform/os/file.h"

namespace {

namespace fs = std::filesystem;
using engine::GSO_dBaseFld;
using engine::GSobjMemo;
using engine::TgsLokProtocol;
using engine::testing::FieldSpec;
using engine::testing::PutBE;
using engine::testing::PutLE;

// A plain descriptor of the file, locking as the other programs lock: classic POSIX locks.
class PosixPeer {
 public:
  // Opened for writing as well as reading, because a classic write lock is refused on a read-only
  // descriptor.
  explicit PosixPeer(const std::string& path) : fd_(::open(path.c_str(), O_RDWR)) {}
  // Closing any descriptor of a file drops all the classic locks the process has on that file, so
  // a lock lasts no longer than its peer.
  ~PosixPeer() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  bool Lock(off_t offset, off_t length, bool wait = false) { return Set(F_WRLCK, offset, length, wait); }
  bool Unlock(off_t offset, off_t length) { return Set(F_UNLCK, offset, length, false); }
  // Whether another open file holds a lock over any of the bytes; its range in `held`.
  bool Blocked(off_t offset, off_t length, struct flock* held = nullptr) {
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = offset;
    // A length of 0 means from the offset to the end of the file and beyond, so Blocked(0, 0) asks
    // about the whole file.
    lock.l_len = length;
    if (::fcntl(fd_, F_GETLK, &lock) != 0) return false;
    if (held != nullptr) *held = lock;
    // F_GETLK overwrites the request with a lock that stands in its way, or sets only l_type to
    // F_UNLCK when there is none.
    return lock.l_type != F_UNLCK;
  }
  // The result is shorter than `count` where the file ends early, and empty when the read fails.
  std::string Read(off_t offset, std::size_t count) {
    std::string bytes(count, '\0');
    const ssize_t got = ::pread(fd_, bytes.data(), count, offset);
    bytes.resize(got > 0 ? std::size_t(got) : 0);
    return bytes;
  }
  bool Write(off_t offset, const std::string& bytes) {
    return ::pwrite(fd_, bytes.data(), bytes.size(), offset) == ssize_t(bytes.size());
  }
  // This moves the descriptor's file position, which disturbs nothing here, as Read and Write pass
  // their own offsets.
  off_t Size() { return ::lseek(fd_, 0, SEEK_END); }

 private:
  // With `wait` the call sleeps until the range is free; without it, a range held by another
  // process makes it return false at once.
  bool Set(short type, off_t offset, off_t length, bool wait) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = offset;
    lock.l_len = length;
    return ::fcntl(fd_, wait ? F_SETLKW : F_SETLK, &lock) == 0;
  }
  int fd_;
};

constexpr auto LE = engine::testing::GetLE;
constexpr auto BE = engine::testing::GetBE;

class SharingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.empty());
    // The reports are kept outside the fixture, so those of an earlier test would otherwise be
    // counted in this one.
    engine::testing::Reports().clear();
  }
  // The error procedure outlives the test that installed it; null puts the default one back for
  // the next test.
  void TearDown() override { engine::SetEngineErrorProc(nullptr); }
  std::string Put(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    engine::testing::WriteFile(path, bytes);
    return path;
  }
  // Must stay declared before `dir_`, which is initialised from it: members are initialised in the
  // order of their declaration.
  engine::testing::TempDir temp_;
  const std::string dir_ = temp_.path();
};

// -------------------------------------------------------------------------------------------
// The memo lock

std::string MemoText(char who, int i) {
  std::string text = std::string(1, who) + std::to_string(i) + ":";
  // Lengths run from 40 (i = 0) to 739 (i = 227), so memos take differing numbers of blocks. The
  // padding is the writer's own letter, which makes a byte from the other side show up in the
  // comparison.
  text.resize(std::size_t(40 + (i * 37) % 700), who);
  return text;
}

// Another program's memo write as Harbour makes it: byte 0 of the memo file locked (waiting
// for it), the new text at the header's next free block, the header moved on.
int32_t PeerMemoWrite(PosixPeer& peer, bool fpt, const std::string& text) {
  // The lock has to come before the header is read: two writers that read the same next free block
  // would put their texts in the same place.
  if (!peer.Lock(0, 1, true)) return -1;
  const std::string header = peer.Read(0, 8);
  const uint32_t block_size = fpt ? (uint32_t(uint8_t(header[6])) << 8 | uint8_t(header[7])) : 512;
  const uint32_t next = fpt ? BE(header, 0) : LE(header, 0);
  std::string block;
  if (fpt) {
    // An FPT memo starts with eight bytes, the type (1 for text) and the text's length, both
    // big-endian. A DBT memo has no such header and is ended by two 0x1A bytes instead.
    block = std::string(8, '\0');
    PutBE(block, 0, 1);
    PutBE(block, 4, uint32_t(text.size()));
    block += text;
  } else {
    block = text + "\x1A\x1A";
  }
  // Rounded up to whole blocks: a text of 739 bytes is 747 with the FPT header, so 12 blocks of
  // 64, or 741 with the DBT end bytes, so 2 blocks of 512.
  const uint32_t blocks = uint32_t((block.size() + block_size - 1) / block_size);
  block.resize(std::size_t(blocks) * block_size, '\0');
  std::string moved(4, '\0');
  fpt ? PutBE(moved, 0, next + blocks) : PutLE(moved, 0, next + blocks);
  // The text goes first and the header moves only if that succeeded, so a failed write leaves the
  // next free block where it was. Just four header bytes are written; the rest stay untouched.
  const bool written = peer.Write(off_t(next) * block_size, block) && peer.Write(0, moved);
  peer.Unlock(0, 1);
  return written ? int32_t(next) : -1;
}

// Unlike PeerMemoWrite this does not look up the block size, so an FPT file read here must have
// blocks of 64 bytes. The eight header bytes are skipped and no lock is taken.
std::string PeerMemoRead(PosixPeer& peer, bool fpt, int32_t block, std::size_t length) {
  const uint32_t block_size = fpt ? 64 : 512;
  return peer.Read(off_t(block) * block_size + (fpt ? 8 : 0), length);
}

// Two processes write 300 memos each into one memo file at the same time, and each reads its own
// back only after its last write. A block given to both sides would hold the wrong text for one of
// them.
TEST_F(SharingTest, MemoWritersOfTheOtherProgramsAndTheEngineNeverShareBlocks) {
  const int kEach = 300;
  const struct {
    uint8_t version;
    TgsLokProtocol protocol;
  } cases[] = {{0x83, TgsLokProtocol::ClipLock}, {0xF5, TgsLokProtocol::FoxLock}, {0x83, TgsLokProtocol::DB4Lock}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.version) << " protocol " << int(c.protocol));
    const bool fpt = c.version == 0xF5;
    const std::string table = dir_ + "/m.dbf";
    const std::string path = Put(fpt ? "m.fpt" : "m.dbt", engine::testing::EmptyMemoFor(c.version));
    // The value the function returns is what Wait() gives the parent, so each failure has its own
    // number: 10 for a file that did not open, 11 or 12 for a memo that was not written or came
    // back changed.
    os::ChildProcess peer_side([&](os::ChildProcess& self) {
      PosixPeer peer(path);
      if (!peer.Open()) return 10;
      self.Send();
      self.Receive();
      std::vector<int32_t> blocks;
      for (int i = 0; i < kEach; ++i) blocks.push_back(PeerMemoWrite(peer, fpt, MemoText('P', i)));
      for (int i = 0; i < kEach; ++i) {
        const std::string text = MemoText('P', i);
        if (blocks[i] < 0 || PeerMemoRead(peer, fpt, blocks[i], text.size()) != text) return 11;
      }
      return 0;
    });
    os::ChildProcess engine_side([&](os::ChildProcess& self) {
      std::unique_ptr<GSobjMemo> memo = fpt ? std::make_unique<engine::GSobjFXMemo20>(nullptr, table, "", true, true, c.version)
                                            : std::make_unique<GSobjMemo>(nullptr, table, "", true, true, c.version);
      memo->SetLockProtocol(c.protocol);
      self.Send();
      self.Receive();
      std::vector<int32_t> blocks;
      for (int i = 0; i < kEach; ++i) {
        const std::string text = MemoText('E', i);
        int32_t block = 0;
        int32_t length = int32_t(text.size());
        blocks.push_back(memo->WriteMemo(text.data(), block, length));
      }
      for (int i = 0; i < kEach; ++i) {
        const std::string text = MemoText('E', i);
        // One byte more than the text, so that a memo that comes back too long differs from the
        // text instead of being cut to fit.
        std::string back(text.size() + 1, '\0');
        int32_t room = int32_t(back.size());
        memo->ReadMemo(back.data(), blocks[i], room);
        back.resize(std::size_t(room));
        if (blocks[i] <= 0 || back != text) return 12;
      }
      return 0;
    });
    // Both sides must have reported before either is released, otherwise one could finish its
    // writes before the other starts and nothing would be contested.
    ASSERT_EQ(peer_side.Receive(), 'y');
    ASSERT_EQ(engine_side.Receive(), 'y');
    peer_side.Send();
    engine_side.Send();
    EXPECT_EQ(peer_side.Wait(), 0) << "the other program's memos are intact";
    EXPECT_EQ(engine_side.Wait(), 0) << "the engine's memos are intact";
  }
}

// For each protocol the memo lock must show as two separate ranges, byte 0 and the protocol's own
// region, each with exactly the expected start and length.
TEST_F(SharingTest, MemoLockHoldsByteZeroBesideTheRegionOfEachConvention) {
  const std::string table = dir_ + "/m.dbf";
  const std::string path = Put("m.dbt", engine::testing::EmptyDbt3());
  const struct {
    TgsLokProtocol protocol;
    off_t offset, length;
  } cases[] = {{TgsLokProtocol::Default, 0x7FFFFFFD, 1},
               {TgsLokProtocol::FoxLock, 0x7FFFFFFD, 1},
               {TgsLokProtocol::DB4Lock, 0xEFFFFFFE, 2},
               {TgsLokProtocol::ClipLock, 1000000000, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.protocol));
    GSobjMemo memo(nullptr, table, "", true, true, 0x83);
    memo.SetLockProtocol(c.protocol);
    ASSERT_TRUE(memo.LockMemo());
    // Asked from a child process, since classic locks never conflict with requests from the
    // process that owns them.
    os::ChildProcess probe([&](os::ChildProcess&) {
      PosixPeer peer(path);
      struct flock held = {};
      if (!peer.Blocked(0, 1, &held) || held.l_start != 0 || held.l_len != 1) return 10;
      if (!peer.Blocked(c.offset, c.length, &held) || held.l_start != c.offset || held.l_len != c.length) return 11;
      if (peer.Lock(0, 1)) return 13;
      return 0;
    });
    EXPECT_EQ(probe.Wait(), 0);
    EXPECT_TRUE(memo.Unlock());
    os::ChildProcess free_again([&](os::ChildProcess&) {
      PosixPeer peer(path);
      // Offset 0 with length 0 covers the whole file, so a lock left behind anywhere is found, not
      // just one in the two known regions.
      return peer.Blocked(0, 0) ? 1 : 0;
    });
    EXPECT_EQ(free_again.Wait(), 0) << "both regions go with the unlock";
  }
}

TEST_F(SharingTest, MemoWriteWaitsWhileAnotherProgramHoldsByteZero) {
  const std::string table = dir_ + "/m.dbf";
  const std::string path = Put("m.dbt", engine::testing::EmptyDbt3());
  os::ChildProcess holder([&](os::ChildProcess& self) {
    PosixPeer peer(path);
    if (!peer.Lock(0, 1)) return 10;
    self.Send();
    usleep(400 * 1000);
    // While it waits, the engine holds neither of its regions for long.
    const bool region_free = !peer.Blocked(0x7FFFFFFD, 1) || (usleep(60 * 1000), !peer.Blocked(0x7FFFFFFD, 1));
    peer.Unlock(0, 1);
    return region_free ? 0 : 11;
  });
  // The write may start only once the holder has its lock; without this wait it could get through
  // before byte 0 is taken.
  ASSERT_EQ(holder.Receive(), 'y');
  GSobjMemo memo(nullptr, table, "", true, true, 0x83);
  const auto start = std::chrono::steady_clock::now();
  int32_t block = 0;
  int32_t length = 4;
  // Block 0 is the header of the empty memo file, so the first memo lands in block 1.
  EXPECT_EQ(memo.WriteMemo("text", block, length), 1);
  // The holder keeps the byte for at least 400 ms, but part of that may have passed before `start`
  // was taken, hence the lower bound of 300.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_EQ(holder.Wait(), 0);
}

// -------------------------------------------------------------------------------------------
// The append lock and record locks

std::string LockTableBytes(uint8_t flags = 0) {
  // A record is 8 bytes: the deletion flag, 1 for WHO and 6 for SEQ. Tests that build records by
  // hand depend on this layout.
  return engine::testing::TableBytes(0x03, {{"WHO", 'C', 1}, {"SEQ", 'N', 6}}, {}, flags);
}

TEST_F(SharingTest, AppendsOfTheOtherProgramsAndTheEngineLoseNothing) {
  const int kEach = 1500;
  const std::string path = Put("t.dbf", LockTableBytes());
  // The 32-byte table header, two field descriptors of 32 bytes and the terminator byte: 97.
  const int header_length = 32 + 64 + 1;
  const int record_length = 8;
  os::ChildProcess peer_side([&](os::ChildProcess& self) {
    PosixPeer peer(path);
    self.Send();
    self.Receive();
    for (int i = 0; i < kEach; ++i) {
      // The peer takes the byte that the engine's append lock uses under FoxLock, set below; with
      // different bytes the two sides would not exclude each other.
      if (!peer.Lock(0x40000000, 1, true)) return 10;
      const off_t size = peer.Size();
      // The count comes from the file size, and the division drops the end-of-file byte: after one
      // append the file has 97 + 8 + 1 = 106 bytes, and 9 / 8 = 1.
      const off_t count = (size - header_length) / record_length;
      char record[10];
      std::snprintf(record, sizeof record, " P%6d", i);
      std::string bytes(record, 8);
      // Each append overwrites the previous end-of-file byte with its record's first byte, so a
      // new one has to follow the record.
      bytes += '\x1A';
      std::string header(4, '\0');
      PutLE(header, 0, uint32_t(count + 1));
      if (!peer.Write(header_length + count * record_length, bytes) || !peer.Write(4, header)) return 11;
      peer.Unlock(0x40000000, 1);
    }
    return 0;
  });
  os::ChildProcess engine_side([&](os::ChildProcess& self) {
    engine::GSO_dBaseDBF table(path, "", true, true);
    table.SetLockProtocol(TgsLokProtocol::FoxLock);
    self.Send();
    self.Receive();
    for (int i = 0; i < kEach; ++i) {
      // LockAppend returns false while the peer has the lock, so it is tried until it succeeds.
      // Append then runs entirely under the lock, which is given up only by Unlock.
      while (!table.LockAppend()) {
      }
      char record[10];
      std::snprintf(record, sizeof record, " E%6d", i);
      std::memcpy(table.CurrentRecord(), record, 8);
      table.Append();
      table.Unlock();
    }
    return 0;
  });
  ASSERT_EQ(peer_side.Receive(), 'y');
  ASSERT_EQ(engine_side.Receive(), 'y');
  peer_side.Send();
  engine_side.Send();
  EXPECT_EQ(peer_side.Wait(), 0);
  EXPECT_EQ(engine_side.Wait(), 0);

  const std::string after = engine::testing::ReadFile(path);
  // 97 + 3000 * 8 + 1 = 24098 bytes. The size alone would not show a record written over another,
  // so the contents are compared as well.
  ASSERT_EQ(after.size(), std::size_t(header_length + 2 * kEach * record_length + 1));
  std::set<std::string> seen;
  for (int r = 0; r < 2 * kEach; ++r)
    seen.insert(after.substr(std::size_t(header_length + r * record_length), std::size_t(record_length)));
  // Writer letter and number make each record unique, so 3000 different ones mean that none was
  // lost or written twice.
  EXPECT_EQ(seen.size(), std::size_t(2 * kEach)) << "no record was written over another";
}

TEST_F(SharingTest, ClassicLocksOfTheOtherProgramsKeepTheEngineOut) {
  const std::string plain = Put("t.dbf", LockTableBytes());
  // A production index in the header, its index file not open here.
  const std::string marked =
      Put("p.dbf", engine::testing::TableBytes(0x03, {{"WHO", 'C', 1}, {"SEQ", 'N', 6}}, {" A     1", " B     2"}, 1));
  const struct {
    const char* what;
    std::string path;
    TgsLokProtocol protocol;
    bool append;  // else the lock of record 2
    off_t byte;   // the other program's
  } cases[] = {
      {"append under FoxLock", plain, TgsLokProtocol::FoxLock, true, 0x40000000},
      {"append under Default", plain, TgsLokProtocol::Default, true, 0x40000000},
      {"append under ClipLock", plain, TgsLokProtocol::ClipLock, true, 1000000000},
      {"record of a table marked indexed", marked, TgsLokProtocol::FoxLock, false, 0x7FFFFFFE - 2},
  };
  // In the indexed table the locked byte is counted down from 0x7FFFFFFE by the record number, so
  // record 2 is at 0x7FFFFFFC. The holder keeps its byte until the engine has tried and failed,
  // then looks for anything the engine left locked.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    os::ChildProcess holder([&](os::ChildProcess& self) {
      PosixPeer peer(c.path);
      if (!peer.Lock(c.byte, 1)) return 10;
      self.Send();
      self.Receive();
      return peer.Blocked(0, 0) ? 11 : 0;  // the engine keeps nothing half taken
    });
    ASSERT_EQ(holder.Receive(), 'y');
    engine::GSO_dBaseDBF table(c.path, "", true, true);
    table.SetLockProtocol(c.protocol);
    // LockRecord takes no record number, so record 2 has to be made the current one first.
    if (!c.append) table.GetRec(2);
    EXPECT_FALSE(c.append ? table.LockAppend() : table.LockRecord());
    EXPECT_EQ(table.LastError(), 33);
    EXPECT_EQ(table.LockCount(), 0);
    // Sent only after the failed attempt, with the table still open: closing it first would drop a
    // leftover lock before the holder could see it.
    holder.Send();
    EXPECT_EQ(holder.Wait(), 0);
  }
}

// -------------------------------------------------------------------------------------------
// The header's record count

TEST_F(SharingTest, RecordRewritesNeverTakeBackTheCountOfAnAppend) {
  // The table starts with one record, so the count must climb from 1 to 1501 without ever
  // dropping, while the other process rewrites record 1 up to 4500 times.
  const int kAppends = 1500;
  const std::string path =
      Put("t.dbf", engine::testing::TableBytes(0x03, {{"WHO", 'C', 1}, {"SEQ", 'N', 6}}, {" R     0"}));
  os::ChildProcess appender([&](os::ChildProcess& self) {
    engine::GSO_dBaseDBF table(path, "", true, true);
    self.Send();
    self.Receive();
    for (int i = 0; i < kAppends; ++i) {
      std::memcpy(table.CurrentRecord(), " A     1", 8);
      table.Append();
    }
    return 0;
  });
  os::ChildProcess rewriter([&](os::ChildProcess& self) {
    engine::GSO_dBaseDBF table(path, "", true, true);
    self.Send();
    self.Receive();
    for (int i = 0; i < 3 * kAppends; ++i) {
      table.GetRec(1);
      // A lock that is not granted just costs this round; the test needs many rewrites, not a
      // fixed number of them.
      if (!table.LockRecord()) continue;
      table.PutRec(1);
      table.Unlock();
    }
    return 0;
  });
  ASSERT_EQ(appender.Receive(), 'y');
  ASSERT_EQ(rewriter.Receive(), 'y');
  appender.Send();
  rewriter.Send();
  // The third program reads the header's count as the others run.
  PosixPeer reader(path);
  uint32_t last = 1;
  int backward = 0;
  // The limit on rounds ends the loop even if the appends stop short; the count checked after both
  // children have finished then shows the failure.
  for (int round = 0; round < 5000000 && last < uint32_t(kAppends + 1); ++round) {
    const uint32_t count = LE(reader.Read(4, 4), 0);
    if (count < last) ++backward;
    // The highest count seen is kept, so a lower one is noticed however many reads later it
    // appears.
    last = std::max(last, count);
  }
  EXPECT_EQ(appender.Wait(), 0);
  EXPECT_EQ(rewriter.Wait(), 0);
  EXPECT_EQ(backward, 0) << "the header's count went back";
  EXPECT_EQ(LE(reader.Read(4, 4), 0), uint32_t(kAppends + 1));
}

// The race above made certain: another program appends after the rewrite has read the count
// and before its header reaches the file.
class AppendBeforeHeaderWrite : public engine::GSO_dBaseDBF {
 public:
  using GSO_dBaseDBF::GSO_dBaseDBF;
  // Not owned. While it is set, the next write at offset 0 triggers one append through it; null
  // means that has happened or was never asked for.
  engine::GSO_dBaseDBF* other = nullptr;
  void Write(int32_t offset, const void* buffer, int32_t count) override {
    if (offset == 0 && other != nullptr) {
      // Cleared before the append, so it fires once and later header writes pass straight through.
      // The test also reads the null as proof that the header was written.
      engine::GSO_dBaseDBF* appender = std::exchange(other, nullptr);
      std::memcpy(appender->CurrentRecord(), " A     1", 8);
      appender->Append();
    }
    // The caller's buffer goes out unchanged, so whatever count it was prepared with is older than
    // the append just made.
    GSO_dBaseDBF::Write(offset, buffer, count);
  }
};

TEST_F(SharingTest, ARewriteWhoseHeaderFollowsAnAppendLeavesThatAppendCounted) {
  const std::string path =
      Put("t.dbf", engine::testing::TableBytes(0x03, {{"WHO", 'C', 1}, {"SEQ", 'N', 6}}, {" R     0"}));
  // All three rounds work on the same file, which gains a record in each, so the expected numbers
  // are taken from the appender and not fixed.
  for (TgsLokProtocol protocol : {TgsLokProtocol::Default, TgsLokProtocol::ClipLock, TgsLokProtocol::DB4Lock}) {
    SCOPED_TRACE(static_cast<int>(protocol));
    AppendBeforeHeaderWrite rewriter(path, "", true, true);
    engine::GSO_dBaseDBF appender(path, "", true, true);
    rewriter.SetLockProtocol(protocol);
    appender.SetLockProtocol(protocol);
    rewriter.GetRec(1);
    ASSERT_TRUE(rewriter.LockRecord());
    // Armed only after GetRec and LockRecord, so that the append falls inside PutRec.
    rewriter.other = &appender;
    rewriter.PutRec(1);
    rewriter.Unlock();
    ASSERT_EQ(rewriter.other, nullptr) << "the header was written";
    EXPECT_EQ(appender.LastError(), 0);
    const std::string after = engine::testing::ReadFile(path);
    const int32_t records = appender.RecordCount();
    // The header length is the 16-bit number at byte 8; the mask removes the two bytes after it
    // that are read along. Records are 8 bytes and one end-of-file byte follows them.
    EXPECT_EQ(after.size(), std::size_t((LE(after, 8) & 0xFFFF) + records * 8 + 1));
    EXPECT_EQ(LE(after, 4), uint32_t(records)) << "the appended record is still counted";
  }
}

// -------------------------------------------------------------------------------------------
// Writes that fail half-way: a small file system filled up

// A tmpfs of a few hundred kilobytes mounted under the test's folder and filled up to its last
// page by `Fill`; `Mounted` is false where mounting is not allowed.
class FullFileSystem {
 public:
  FullFileSystem(const std::string& path, std::size_t bytes) : path_(path) {
    fs::create_directories(path);
    const std::string options = "size=" + std::to_string(bytes);
    // Mounting needs privileges the test may not have. A refusal is only remembered here, and the
    // tests ask Mounted() and skip.
    mounted_ = ::mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~FullFileSystem() {
    // MNT_DETACH takes the mount out of the folder tree even if a file on it is still open. The
    // object is local to a test, so this happens before the fixture's folder goes.
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }
  // Fills the file system until a write fails.
  void Fill() {
    const int fd = ::open((path_ + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
    const std::string page(4096, 'f');
    // A short write ends the loop just as a failed one does, and what it wrote stays, so the last
    // page is used up too.
    while (fd >= 0 && ::write(fd, page.data(), page.size()) == ssize_t(page.size())) {
    }
    if (fd >= 0) ::close(fd);
  }
  void Empty() { fs::remove(path_ + "/filler"); }

 private:
  std::string path_;
  bool mounted_ = false;
};

TEST_F(SharingTest, FailedAppendLeavesTheFileAsItWasAndKeepsItsError) {
  FullFileSystem disk(dir_ + "/small", 256 * 1024);
  if (!disk.Mounted()) GTEST_SKIP() << "mounting a small file system is not allowed here";
  // Records of 5000 bytes: each append needs a new page, and part of it fits the last one.
  const std::vector<FieldSpec> fields = {{"TEXT", 'C', 4999}};
  const std::string path = dir_ + "/small/t.dbf";
  for (bool raising : {false, true}) {
    SCOPED_TRACE(raising ? "default error procedure" : "error procedure that returns");
    // The file is 65 + 5000 + 1 = 5066 bytes, which takes two pages of 4096. The next record would
    // run from 5065 to 10065, past the 8192 bytes already allocated, so on a full disk its start
    // fits and its end does not.
    engine::testing::WriteFile(path, engine::testing::TableBytes(0x03, fields, {" first"}));
    engine::SetEngineErrorProc(raising ? nullptr : &engine::testing::RecordReport);
    engine::GSO_dBaseDBF table(path, "", true, true);
    disk.Fill();
    const std::string before = engine::testing::ReadFile(path);
    std::memset(table.CurrentRecord(), 'x', 5000);
    // The default procedure throws and RecordReport returns, so Append leaves by two different
    // ways; the file, the error code and the counts must come out the same in both.
    if (raising) {
      EXPECT_THROW(table.Append(), engine::EDavevadError);
    } else {
      table.Append();
    }
    // Putting the file back takes further file operations after the failure, and the code has to
    // outlast them.
    EXPECT_EQ(table.LastError(), 112) << "disk full";
    EXPECT_EQ(table.RecordCount(), 1);
    EXPECT_EQ(table.LockCount(), 0);
    const std::string after = engine::testing::ReadFile(path);
    EXPECT_EQ(after.size(), before.size());
    EXPECT_TRUE(after == before) << "the cut record is gone and the end-of-file byte is back";
    disk.Empty();
    std::memset(table.CurrentRecord(), 'y', 5000);
    // The same table object goes on working once there is room: its record count was not advanced
    // by the failed append, so the new record becomes number 2.
    table.Append();
    EXPECT_EQ(table.RecordCount(), 2);
    // Grows by exactly one record, because the end-of-file byte moves and is not added again.
    EXPECT_EQ(engine::testing::ReadFile(path).size(), before.size() + 5000);
  }
}

TEST_F(SharingTest, FailedMemoRewriteKeepsTheOldMemoAndItsBlocks) {
  FullFileSystem disk(dir_ + "/small", 256 * 1024);
  if (!disk.Mounted()) GTEST_SKIP() << "mounting a small file system is not allowed here";
  engine::SetEngineErrorProc(&engine::testing::RecordReport);
  for (uint8_t version : {0x8B, 0x83, 0xF5}) {
    SCOPED_TRACE(int(version));
    const std::string path = dir_ + "/small/t.dbf";
    const std::string memo_path = dir_ + (version == 0xF5 ? "/small/t.fpt" : "/small/t.dbt");
    const std::vector<FieldSpec> fields = {{"NAME", 'C', 4}, {"NOTES", 'M', 10}};
    engine::testing::WriteFile(path, engine::testing::TableBytes(version, fields, {" one", " two"}));
    engine::testing::WriteFile(memo_path, engine::testing::EmptyMemoFor(version));
    {
      // The inner block closes the table before its memo file is removed at the end of the round.
      GSO_dBaseFld table(path, "", true, true);
      auto write_memo = [&](int32_t record, const std::string& text) {
        table.GetRec(record);
        int32_t length = int32_t(text.size());
        // MemoWriteN returns the memo's block, or 0 on failure. PutRec follows in either case, so
        // a field wrongly changed by a failed write would reach the file and be found by the
        // checks below.
        const int32_t result = table.MemoWriteN(2, text.data(), length);
        table.PutRec(record);
        return result;
      };
      auto read_memo = [&](int32_t record) {
        table.GetRec(record);
        std::string text(std::size_t(table.MemoLengthN(2)) + 1, '\0');
        int32_t length = int32_t(text.size());
        table.MemoReadN(2, text.data(), length);
        text.resize(std::size_t(length));
        return text;
      };
      // A freed run on the list, so that the rewrite's new blocks could come from it or the end.
      ASSERT_GT(write_memo(1, std::string(600, 'a')), 0);
      ASSERT_GT(write_memo(2, "old text"), 0);
      ASSERT_GT(write_memo(1, "short"), 0);
      table.GetRec(2);
      // Read as a number, the memo field gives the block its memo starts at.
      const int32_t old_block = int32_t(table.GetNumberN(2));
      const std::string memo_before = engine::testing::ReadFile(memo_path);

      disk.Fill();
      engine::testing::Reports().clear();
      // 40000 bytes are far more than the filled disk can still take, so the write has to fail for
      // each of the three formats.
      EXPECT_EQ(write_memo(2, std::string(40000, 'n')), 0);
      ASSERT_FALSE(engine::testing::Reports().empty());
      // The first report must be the disk-full one, not an error that came up while undoing the
      // write.
      EXPECT_EQ(engine::testing::Reports()[0].code, 112);
      EXPECT_EQ(int32_t(table.GetNumberN(2)), old_block) << "the field stays on its memo";
      EXPECT_EQ(read_memo(2), "old text");
      // Only the part that existed before is compared, since the failed write may have left the
      // file longer.
      const std::string memo_after = engine::testing::ReadFile(memo_path).substr(0, memo_before.size());
      std::size_t differs = 0;
      while (differs < memo_after.size() && memo_after[differs] == memo_before[differs]) ++differs;
      // `differs` stops at the first changed byte, so a failure names its offset in the memo file.
      EXPECT_EQ(differs, memo_before.size()) << "the header, the free list and every memo are as they were";

      disk.Empty();
      engine::testing::Reports().clear();
      // With room again, a larger memo for record 1 needs new blocks. Had the failed rewrite put
      // record 2's blocks on the free list, they could be handed out here and "old text"
      // overwritten.
      const int32_t next = write_memo(1, std::string(3000, 'z'));
      EXPECT_GT(next, 0);
      EXPECT_NE(next, old_block) << "the old memo's blocks are not taken";
      EXPECT_EQ(read_memo(2), "old text");
      EXPECT_EQ(read_memo(1), std::string(3000, 'z'));
      // The list was cleared after the disk was emptied, so anything in it comes from the writes
      // and reads that should have succeeded.
      for (const auto& report : engine::testing::Reports())
        ADD_FAILURE() << "reported " << report.code << " with " << report.subcode;
    }
    fs::remove(memo_path);
  }
}

}  // namespace
