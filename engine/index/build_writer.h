// The page writer of the bulk index builds.
//
// A build hands its pages over as it finishes them, nearly in the order of their places in the
// file: a page of an upper level goes out some time after the pages allocated after it.
// `BuildPageWriter` lays them into a 1 MiB window of the file, and each full window goes out on
// a thread of its own while the next fills, one write for each stretch of it that pages cover,
// so that the system's copying of the file's pages runs beside the build. Pages before the
// window go out beside it; nothing is written where no page was given.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace engine {

class GSobjIndexFile;

class BuildPageWriter {
 public:
  static constexpr std::size_t kPieceBytes = 1 << 20;

  explicit BuildPageWriter(GSobjIndexFile* file);
  BuildPageWriter(const BuildPageWriter&) = delete;
  BuildPageWriter& operator=(const BuildPageWriter&) = delete;
  // Waits for the piece being written; what was not flushed is not written (a build that
  // raised leaves its file unfinished either way).
  ~BuildPageWriter();

  // Takes `count` bytes for the file at `address`. Raises the error of an earlier piece.
  void Write(int32_t address, const void* bytes, int32_t count);
  // Writes everything taken and waits until it is written; raises the first write error.
  void Flush();

 private:
  // Gives the gathered piece to the thread, once it is done with the one before.
  void Hand();
  void WaitIdle(std::unique_lock<std::mutex>& hold);
  void Run();

  // A window of the file: the bytes at `base` and on, and the stretches of them pages cover
  // (in order, apart); pages before the window, each with its place.
  struct Piece {
    struct Stretch {
      int64_t from, to;  // from the window's start
    };
    struct Loose {
      int32_t address;
      std::size_t from, to;  // in `loose`
    };
    std::string window;
    int64_t base = -1;
    std::vector<Stretch> covered;
    std::string loose;
    std::vector<Loose> loose_pages;
    bool Empty() const { return covered.empty() && loose_pages.empty(); }
    void Clear() {
      base = -1;
      covered.clear();
      loose.clear();
      loose_pages.clear();
    }
    // Lays `count` bytes at `address` into the window; false when they do not fall in it.
    bool Lay(int32_t address, const char* bytes, int32_t count);
  };
  void WritePiece(const Piece& piece);

  GSobjIndexFile* file_;
  Piece gathering_;
  Piece writing_;  // the thread's piece, while full_
  bool full_ = false;
  bool stop_ = false;
  std::exception_ptr error_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;  // started with the first piece handed over
};

}  // namespace engine
