#include "log_fold.h"

namespace wsrelay {

std::string LogFold::KindOf(const std::string& text) {
  // The library's connection lines: "WebSocket Connection <address>:<port> …" and the like.
  static const std::string kConnection = "Connection ";
  const std::size_t at = text.find(kConnection);
  if (at == std::string::npos) return text;
  const std::size_t start = at + kConnection.size();
  const std::size_t end = text.find(' ', start);
  const std::size_t colon = text.rfind(':', end == std::string::npos ? text.size() : end);
  if (colon == std::string::npos || colon < start) return text;
  const std::size_t portEnd = end == std::string::npos ? text.size() : end;
  return text.substr(0, colon + 1) + "*" + text.substr(portEnd);
}

bool LogFold::admit(std::uint32_t channel, const std::string& text) {
  auto key = std::make_pair(channel, KindOf(text));
  auto it = seen_.find(key);
  if (it == seen_.end()) {
    if (seen_.size() >= kTexts) {
      ++overflow_[channel];
      return false;
    }
    it = seen_.emplace(std::move(key), Seen()).first;
  }
  Seen& seen = it->second;
  seen.recent = true;
  if (seen.written < kFirstFew) {
    ++seen.written;
    return true;
  }
  ++seen.heldBack;
  return false;
}

std::vector<LogFold::Count> LogFold::flush() {
  std::vector<Count> counts;
  for (auto it = seen_.begin(); it != seen_.end();) {
    Seen& seen = it->second;
    if (!seen.recent) {
      it = seen_.erase(it);
      continue;
    }
    if (seen.heldBack > 0)
      counts.push_back({it->first.first, it->first.second + " (and " +
                                             std::to_string(seen.heldBack) + " more like it)"});
    seen.heldBack = 0;
    seen.recent = false;
    ++it;
  }
  for (const auto& [channel, lines] : overflow_)
    counts.push_back({channel, std::to_string(lines) + " lines of further kinds held back (over " +
                                   std::to_string(kTexts) + " kinds repeat)"});
  overflow_.clear();
  return counts;
}

}  // namespace wsrelay
