// Repeated log lines: a client that keeps doing the same wrong thing (frames after its close,
// pings while it does not read) must cost the log a few lines, not one per frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace wsrelay {

class LogFold {
 public:
  // Lines of one text on one channel written before the rest are only counted.
  static constexpr int kFirstFew = 3;
  // Texts followed at once; a line of a further text is written as it comes.
  static constexpr std::size_t kTexts = 64;

  struct Count {
    std::uint32_t channel;
    std::string line;  // "<text> (and N more like it)"
  };

  // Whether a line of this text is to be written now; one that is not is counted.
  bool admit(std::uint32_t channel, const std::string& text);
  // The counts of the lines held back since the last flush; then every text starts again
  // with its first few lines.
  std::vector<Count> flush();

 private:
  struct Seen {
    int written = 0;
    std::size_t heldBack = 0;
  };
  std::map<std::pair<std::uint32_t, std::string>, Seen> seen_;
};

}  // namespace wsrelay
