// Output queued for clients that do not read it, across all connections of the service.
// Each connection's queue is bounded on its own; this bounds what many slow readers hold
// together: every connection may queue `small` bytes as its own, and beyond that all of them
// share one pool.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace wsrelay {

class OutputBudget {
 public:
  // What a connection has queued now; 0 once it is gone. Queues drain as the sockets take
  // the bytes, so the amounts are read afresh on every check instead of being kept here.
  using Queued = std::function<std::size_t()>;

  OutputBudget(std::size_t pool, std::size_t small) : pool_(pool), small_(small) {}
  OutputBudget(const OutputBudget&) = delete;
  OutputBudget& operator=(const OutputBudget&) = delete;

  std::size_t small() const { return small_; }
  // Whether the connection `key` may queue `wouldQueue` bytes in all; `queued` reads its
  // amount on later checks.
  bool admits(const void* key, std::size_t wouldQueue, const Queued& queued);
  // The pool's bytes that the queues drawing on it hold now.
  std::size_t held();

 private:
  struct Drawer {
    const void* key;
    Queued queued;
  };
  // Forgets the queues back under small (or gone) and counts what the others draw, leaving
  // out `key`'s own; true when `key` is among them.
  bool sweep(const void* key, std::size_t& others);

  const std::size_t pool_;
  const std::size_t small_;
  std::vector<Drawer> drawers_;
};

}  // namespace wsrelay
