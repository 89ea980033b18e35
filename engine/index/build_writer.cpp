/*
 * Turns a stream of page writes into large stretches that a second thread puts in the file. Write
 * gathers pages in gathering_, Hand swaps that piece with writing_, and Run passes it to
 * PageWrite. While full_ is set, writing_ belongs to the thread; mutex_ guards full_, stop_ and
 * error_, while gathering_ is touched by the calling side alone. A write that fails on the thread
 * is raised by a later Hand or Flush, so a build has to end with Flush to get its last piece
 * written and to learn of a failure.
 */
#include "engine/index/build_writer.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

#include "engine/index/index_file.h"
#include "platform/rtl/checked_math.h"

namespace engine {

BuildPageWriter::BuildPageWriter(GSobjIndexFile* file) : file_(file) {}

BuildPageWriter::~BuildPageWriter() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    // Set under the mutex, so that the thread cannot miss it between testing its condition and
    // going to sleep, which would leave join waiting for good.
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

bool BuildPageWriter::Piece::Lay(int32_t address, const char* bytes, int32_t count) {
  if (base < 0) base = address;
  const int64_t from = int64_t{address} - base;
  const int64_t to = from + count;
  if (from < 0 || to > static_cast<int64_t>(kPieceBytes)) return false;
  if (window.size() < kPieceBytes) window.resize(kPieceBytes);
  std::memcpy(window.data() + from, bytes, static_cast<std::size_t>(count));
  // Mostly the page after the last; else merged into the stretches it meets.
  if (covered.empty() || from > covered.back().to) {
    covered.push_back({from, to});
  } else if (from >= covered.back().from) {
    covered.back().to = std::max(covered.back().to, to);
  } else {
    // Finds the first stretch that ends at or after `from`, so one that merely touches is merged
    // too: with 0-1024 and 4096-5120 covered, bytes for 1024-4096 leave the single stretch 0-5120.
    auto at = std::lower_bound(covered.begin(), covered.end(), from,
                               [](const Stretch& s, int64_t x) { return s.to < x; });
    auto last = at;
    Stretch merged{from, to};
    while (last != covered.end() && last->from <= merged.to) {
      merged.from = std::min(merged.from, last->from);
      merged.to = std::max(merged.to, last->to);
      ++last;
    }
    at = covered.erase(at, last);
    covered.insert(at, merged);
  }
  return true;
}

void BuildPageWriter::Write(int32_t address, const void* bytes, int32_t count) {
  const char* data = static_cast<const char*>(bytes);
  if (gathering_.Lay(address, data, count)) return;
  if (address < gathering_.base) {
    gathering_.loose_pages.push_back({address, gathering_.loose.size(), gathering_.loose.size() + static_cast<std::size_t>(count)});
    gathering_.loose.append(data, static_cast<std::size_t>(count));
    if (gathering_.loose.size() < kPieceBytes) return;
  }
  Hand();
  if (!gathering_.Lay(address, data, count)) {
    // Larger than a window: on its own.
    gathering_.loose_pages.push_back({address, 0, static_cast<std::size_t>(count)});
    gathering_.loose.assign(data, static_cast<std::size_t>(count));
    Hand();
  }
}

void BuildPageWriter::WritePiece(const Piece& piece) {
  for (const Piece::Stretch& s : piece.covered)
    file_->PageWrite(rtl::CheckedAdd(static_cast<int32_t>(piece.base), static_cast<int32_t>(s.from)),
                     piece.window.data() + s.from, static_cast<int32_t>(s.to - s.from));
  for (const Piece::Loose& page : piece.loose_pages)
    file_->PageWrite(page.address, piece.loose.data() + page.from, static_cast<int32_t>(page.to - page.from));
}

void BuildPageWriter::Flush() {
  if (!thread_.joinable()) {
    // Nothing went to the thread yet: a small build writes its one piece itself.
    WritePiece(gathering_);
    gathering_.Clear();
    return;
  }
  Hand();
  std::unique_lock<std::mutex> hold(mutex_);
  WaitIdle(hold);
}

void BuildPageWriter::WaitIdle(std::unique_lock<std::mutex>& hold) {
  changed_.wait(hold, [this] { return !full_; });
  // The exchange empties error_, so one failure is raised once and not again by the next wait.
  if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

void BuildPageWriter::Hand() {
  if (gathering_.Empty()) return;
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      // No thread to be had: this piece is written here.
      WritePiece(gathering_);
      gathering_.Clear();
      return;
    }
  }
  {
    std::unique_lock<std::mutex> hold(mutex_);
    WaitIdle(hold);
    // The thread is idle here, as WaitIdle saw full_ clear under this lock. Swapping trades the
    // two buffers, so no page bytes are copied and both windows are used again.
    std::swap(writing_, gathering_);
    full_ = true;
  }
  changed_.notify_all();
  gathering_.Clear();
}

void BuildPageWriter::Run() {
  std::unique_lock<std::mutex> hold(mutex_);
  for (;;) {
    changed_.wait(hold, [this] { return full_ || stop_; });
    // Tests full_ rather than stop_, so a piece handed over before the stop is still written.
    if (!full_) return;
    // The mutex is free during the write; full_ stays set until it ends, which keeps Hand from
    // swapping writing_ away.
    hold.unlock();
    std::exception_ptr error;
    try {
      WritePiece(writing_);
    } catch (...) {
      error = std::current_exception();
    }
    hold.lock();
    if (error && !error_) error_ = error;
    full_ = false;
    changed_.notify_all();
  }
}

}  // namespace engine
