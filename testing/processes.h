// Second programs for the sharing tests: a body run in a child process, the lock another open
// file description sees, and a helper process that holds a lock until it is told to go.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

namespace engine::testing {

// Runs `body` in a child process, whose exit code is 0 when it returned, 1 when it raised.
inline pid_t RunInChild(const std::function<void()>& body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  int code = 0;
  try {
    body();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "child %d: %s\n", getpid(), e.what());
    code = 1;
  } catch (...) {
    code = 2;
  }
  _exit(code);
}

// The child's exit code, 128 + the signal that ended it, or -1.
inline int WaitChild(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The lock that keeps a write lock on the bytes out (l_type F_UNLCK when none), seen from an
// open file description of its own; l_type -1 when the file cannot be asked.
inline struct flock LockSeen(const std::string& path, off_t offset, off_t length) {
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = length;
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 || fcntl(fd, F_OFD_GETLK, &lock) != 0) lock.l_type = -1;
  if (fd >= 0) close(fd);
  return lock;
}

inline bool BytesFree(const std::string& path, off_t offset, off_t length) {
  return LockSeen(path, offset, length).l_type == F_UNLCK;
}

// In a helper: a write lock of its own on bytes of `path`, held until the process ends.
inline void HoldBytes(const std::string& path, off_t offset, off_t length) {
  const int fd = open(path.c_str(), O_RDWR);
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = length;
  if (fd < 0 || fcntl(fd, F_OFD_SETLK, &lock) != 0) throw std::runtime_error("lock of " + path);
}

// A helper process that runs `take` (which takes a lock), says so, and ends when told.
class LockHelper {
 public:
  explicit LockHelper(const std::function<void()>& take) {
    if (pipe(ready_) != 0 || pipe(release_) != 0) throw std::runtime_error("pipe");
    pid_ = RunInChild([&] {
      close(ready_[0]);
      close(release_[1]);
      take();
      char c = 'x';
      if (write(ready_[1], &c, 1) != 1 || read(release_[0], &c, 1) != 1) throw std::runtime_error("pipe");
    });
    close(std::exchange(ready_[1], -1));
    close(std::exchange(release_[0], -1));
    char c = 0;
    if (read(ready_[0], &c, 1) != 1) throw std::runtime_error("the helper took no lock");
  }
  LockHelper(const LockHelper&) = delete;
  LockHelper& operator=(const LockHelper&) = delete;
  // Tells the helper to go; its exit code.
  int Release() {
    const char c = 'x';
    if (write(release_[1], &c, 1) != 1) return -1;
    return WaitChild(std::exchange(pid_, -1));
  }
  ~LockHelper() {
    if (pid_ > 0) Release();
    for (int fd : {ready_[0], ready_[1], release_[0], release_[1]})
      if (fd >= 0) close(fd);
  }

 private:
  int ready_[2] = {-1, -1};
  int release_[2] = {-1, -1};
  pid_t pid_ = -1;
};

}  // namespace engine::testing
