// Repeated log lines: a client that keeps doing the same wrong thing (frames after its close,
// pings while it does not read), or a page that reconnects in a loop, must cost the log a few
// lines a minute, not one per frame or per connection.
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
  // Lines of one kind on one channel written before the rest are only counted.
  static constexpr int kFirstFew = 3;
  // Kinds followed at once; lines of further kinds are only counted, all together.
  static constexpr std::size_t kTexts = 64;

  struct Count {
    std::uint32_t channel;
    std::string line;  // "<text> (and N more like it)"
  };

  // Whether a line of this text is to be written now; one that is not is counted. Lines
  // fold across connections: those that differ only in the client's port number are one kind.
  bool admit(std::uint32_t channel, const std::string& text);
  // The counts of the lines held back since the last flush (called once a minute). A kind
  // that had no line since the last flush is forgotten: its next line is written again.
  std::vector<Count> flush();

  // The text with the port of the connection's address masked ("… Connection 127.0.0.1:*").
  static std::string KindOf(const std::string& text);

 private:
  struct Seen {
    int written = 0;
    std::size_t heldBack = 0;
    bool recent = true;  // a line came since the last flush
  };
  std::map<std::pair<std::uint32_t, std::string>, Seen> seen_;
  std::map<std::uint32_t, std::size_t> overflow_;  // lines of kinds past kTexts
};

}  // namespace wsrelay
