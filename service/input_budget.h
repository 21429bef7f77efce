// Memory held by messages that are still arriving, across all connections of the service.
// Each connection's message is bounded on its own; this bounds what many connections hold
// together, so that many clients each sending one large message slowly cannot exhaust the
// machine.
#pragma once

#include <cstddef>
#include <optional>

namespace wsrelay {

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

 private:
  const std::size_t pool_;
  const std::size_t small_;
  std::size_t held_ = 0;
};

}  // namespace wsrelay
