// Memory held by messages that are still arriving, across all connections of the service.
// Each connection's message is bounded on its own; this bounds what many connections hold
// together, so that many clients each sending one large message slowly cannot exhaust the
// machine.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>

namespace wsrelay {

inline constexpr const char* kInputBudgetReason =
    "unfinished messages of all clients over their bound";
inline constexpr const char* kUnfinishedMessageReason = "message not finished in time";

class InputBudget {
 public:
  // Messages of at most smallMessage bytes are each connection's own and are not counted;
  // larger ones share pool bytes.
  InputBudget(std::size_t pool, std::size_t smallMessage) : pool_(pool), small_(smallMessage) {}
  InputBudget(const InputBudget&) = delete;
  InputBudget& operator=(const InputBudget&) = delete;

  // A message that was charged `charged` bytes now holds `bytes`: the new charge, or nothing
  // (and the old charge released) when the pool cannot take it.
  std::optional<std::size_t> recharge(std::size_t charged, std::size_t bytes);
  void release(std::size_t charged) { held_ -= charged; }
  std::size_t held() const { return held_; }

  // A message that draws on the pool must arrive whole within a bounded time, so that one that
  // stalls gives its share back: it is watched from its first charge, and sweep() calls
  // `expire` for it once it has been watched through more than kSweepsAllowed sweeps (with a
  // sweep every bound/kSweepsAllowed, between the bound and a quarter more after its start).
  static constexpr int kSweepsAllowed = 4;
  void watch(const void* key, std::function<void()> expire);
  void unwatch(const void* key) { watched_.erase(key); }
  std::size_t watched() const { return watched_.size(); }
  void sweep();

 private:
  struct Watched {
    int sweeps = 0;
    std::function<void()> expire;
  };
  const std::size_t pool_;
  const std::size_t small_;
  std::size_t held_ = 0;
  std::map<const void*, Watched> watched_;
};

}  // namespace wsrelay
