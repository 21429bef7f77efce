// The state that every handle of one mutex in this process shares.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/kernel_object.h"
#include "lock_file.h"

namespace winlayer::sync {

// One recursive mutex owned by a thread. A named one also holds, across processes,
//  - a shared flock on "<stem>.mutex" while any handle of it is open here (the mutex exists
//    while some process holds that lock), and
//  - an exclusive flock on "<stem>.owner" while a thread here owns it. Byte 0 of that file
//    is '1' while owned, so the next owner can tell that an owner ended without releasing.
class MutexState : public std::enable_shared_from_this<MutexState> {
 public:
  MutexState() = default;  // unnamed
  MutexState(std::string key, UniqueFd existence, UniqueFd owner)
      : key_(std::move(key)), existence_(std::move(existence)), owner_(std::move(owner)) {}
  MutexState(const MutexState&) = delete;
  MutexState& operator=(const MutexState&) = delete;

  DWORD Wait(DWORD milliseconds);
  bool Release();  // false (ERROR_NOT_OWNER) when the calling thread does not own it
  // The owning thread is ending without releasing it: the next owner gets WAIT_ABANDONED.
  void AbandonByExitingThread();
  const std::string& key() const { return key_; }
  unsigned& handles() { return handles_; }

 private:
  bool named() const { return owner_.valid(); }

  const std::string key_;  // table key; empty when unnamed
  // Declared in this order so that ownership is dropped before existence.
  UniqueFd existence_;
  UniqueFd owner_;
  std::mutex mutex_;
  std::condition_variable released_;
  std::thread::id ownerThread_;
  unsigned recursion_ = 0;
  bool acquiring_ = false;  // a thread here is taking the owner file lock
  bool abandoned_ = false;  // its last owner here was a thread that ended owning it
  unsigned handles_ = 0;    // open handles; guarded by the table of named mutexes
};

class MutexHandle : public KernelObject {
 public:
  explicit MutexHandle(std::shared_ptr<MutexState> state) : state_(std::move(state)) {}
  ~MutexHandle() override;
  DWORD Wait(DWORD milliseconds) override { return state_->Wait(milliseconds); }
  MutexState& state() { return *state_; }

 private:
  std::shared_ptr<MutexState> state_;
};

}  // namespace winlayer::sync
