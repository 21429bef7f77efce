#include "log_fold.h"

namespace wsrelay {

bool LogFold::admit(std::uint32_t channel, const std::string& text) {
  auto it = seen_.find({channel, text});
  if (it == seen_.end()) {
    if (seen_.size() >= kTexts) return true;
    it = seen_.emplace(std::make_pair(channel, text), Seen()).first;
  }
  if (it->second.written < kFirstFew) {
    ++it->second.written;
    return true;
  }
  ++it->second.heldBack;
  return false;
}

std::vector<LogFold::Count> LogFold::flush() {
  std::vector<Count> counts;
  for (const auto& [key, seen] : seen_) {
    if (seen.heldBack > 0)
      counts.push_back(
          {key.first, key.second + " (and " + std::to_string(seen.heldBack) + " more like it)"});
  }
  seen_.clear();
  return counts;
}

}  // namespace wsrelay
