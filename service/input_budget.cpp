#include "input_budget.h"

namespace wsrelay {

std::optional<std::size_t> InputBudget::recharge(std::size_t charged, std::size_t bytes) {
  held_ -= charged;
  const std::size_t charge = bytes > small_ ? bytes : 0;
  if (charge > pool_ - held_) return std::nullopt;
  held_ += charge;
  return charge;
}

}  // namespace wsrelay
