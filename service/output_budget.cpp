#include "output_budget.h"

namespace wsrelay {

bool OutputBudget::sweep(const void* key, std::size_t& others) {
  bool present = false;
  others = 0;
  std::vector<Drawer> kept;
  kept.reserve(drawers_.size());
  for (Drawer& drawer : drawers_) {
    const std::size_t queued = drawer.queued();
    if (queued <= small_) continue;
    if (drawer.key == key) {
      present = true;
    } else {
      others += queued - small_;
    }
    kept.push_back(std::move(drawer));
  }
  drawers_ = std::move(kept);
  return present;
}

bool OutputBudget::admits(const void* key, std::size_t wouldQueue, const Queued& queued) {
  if (wouldQueue <= small_) return true;
  std::size_t others = 0;
  const bool present = sweep(key, others);
  if (others > pool_ || wouldQueue - small_ > pool_ - others) return false;
  if (!present) drawers_.push_back(Drawer{key, queued});
  return true;
}

std::size_t OutputBudget::held() {
  std::size_t all = 0;
  sweep(nullptr, all);
  return all;
}

}  // namespace wsrelay
