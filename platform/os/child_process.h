// A child process for tests of sharing between processes.
//
// Runs a function in a forked child, with a one-byte channel each way so that parent and child
// can take turns (the child holds a lock, the parent tries it, the child lets go...). The
// child's result is its exit status; an exception that leaves the function gives status 2.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <functional>

namespace os {

class ChildProcess {
 public:
  explicit ChildProcess(const std::function<int(ChildProcess&)>& body) {
    if (pipe(up_) != 0 || pipe(down_) != 0) return;
    pid_ = fork();
    if (pid_ != 0) return;
    in_child_ = true;
    int status = 2;
    try {
      status = body(*this);
    } catch (const std::exception&) {
      status = 2;
    }
    _exit(status);
  }
  ~ChildProcess() {
    Wait();
    for (int fd : {up_[0], up_[1], down_[0], down_[1]})
      if (fd >= 0) close(fd);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }

  // Sends one byte to the other side.
  bool Send(char byte = 'y') { return write(in_child_ ? up_[1] : down_[1], &byte, 1) == 1; }
  // Waits for one byte from the other side; 0 when the other side is gone.
  char Receive() {
    char byte = 0;
    return read(in_child_ ? down_[0] : up_[0], &byte, 1) == 1 ? byte : 0;
  }

  // In the parent: waits for the child to end; its exit status, -1 when it did not start.
  int Wait() {
    if (pid_ <= 0 || in_child_) return -1;
    if (!waited_) {
      int status = 0;
      waited_ = waitpid(pid_, &status, 0) == pid_;
      status_ = waited_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return status_;
  }

 private:
  int up_[2] = {-1, -1};    // child to parent
  int down_[2] = {-1, -1};  // parent to child
  pid_t pid_ = -1;
  bool in_child_ = false;
  bool waited_ = false;
  int status_ = -1;
};

}  // namespace os
