#include "input_budget.h"

#include <vector>

namespace wsrelay {

std::optional<std::size_t> InputBudget::recharge(std::size_t charged, std::size_t bytes) {
  held_ -= charged;
  const std::size_t charge = bytes > small_ ? bytes : 0;
  if (charge > pool_ - held_) return std::nullopt;
  held_ += charge;
  return charge;
}

void InputBudget::watch(const void* key, std::function<void()> expire) {
  watched_.emplace(key, Watched{0, std::move(expire)});
}

void InputBudget::sweep() {
  std::vector<const void*> due;
  for (auto& [key, entry] : watched_) {
    if (++entry.sweeps > kSweepsAllowed) due.push_back(key);
  }
  // An expiry may end other messages, which then leave the table themselves.
  for (const void* key : due) {
    const auto it = watched_.find(key);
    if (it == watched_.end()) continue;
    const std::function<void()> expire = std::move(it->second.expire);
    watched_.erase(it);
    expire();
  }
}

}  // namespace wsrelay
