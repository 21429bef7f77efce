// Exclusive use of WsRelay's fixed port 7321 across the suites of every worktree on this
// machine: flock on /tmp/zel-lock-port7321 for the object's lifetime (CTest's RESOURCE_LOCK
// covers one suite only). Blocks until the lock is free.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace testsupport {

class PortLock {
 public:
  PortLock() : fd_(open("/tmp/zel-lock-port7321", O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
    if (fd_ >= 0 && flock(fd_, LOCK_EX) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~PortLock() {
    if (fd_ >= 0) close(fd_);
  }
  PortLock(const PortLock&) = delete;
  PortLock& operator=(const PortLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_;
};

}  // namespace testsupport
