// Exclusive use of WsRelay's fixed port 7321 across the suites of every worktree on this
// machine: flock on /tmp/zel-lock-port7321 for the object's lifetime (CTest's RESOURCE_LOCK
// covers one suite only). Blocks until the lock is free.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace testsupport {

class PortLock {
 public:
  PortLock() : fd_(OpenLockFile("/tmp/zel-lock-port7321")) {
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
  // Read-only, since flock needs no more: the file another user's run made (root's, mode
  // 0644) serves every user. O_CREAT only when it is missing: in the sticky /tmp, opening
  // another user's file with O_CREAT is refused where fs.protected_regular is on.
  static int OpenLockFile(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      fd = open(path, O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0 && errno == EEXIST) fd = open(path, O_RDONLY | O_CLOEXEC);
    }
    return fd;
  }

  int fd_;
};

}  // namespace testsupport
