// Open connections, in all and by page origin, against the service's bounds.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace wsrelay {

class ConnectionSlots : public std::enable_shared_from_this<ConnectionSlots> {
 public:
  // One connection's slots: given back when it is destroyed.
  class Hold {
   public:
    Hold() = default;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold() { release(); }
    void release();

   private:
    friend class ConnectionSlots;
    std::shared_ptr<ConnectionSlots> slots_;
    bool total_ = false;
    std::optional<std::map<std::string, std::size_t>::iterator> origin_;
  };

  ConnectionSlots(std::size_t total, std::size_t perOrigin)
      : total_(total), perOrigin_(perOrigin) {}
  bool full() const { return open_ >= total_; }
  std::size_t open() const { return open_; }
  // A slot in the total for hold; false when every one is taken.
  bool take(Hold& hold);
  // A slot of the origin's share for hold; false when the origin holds its share already.
  bool takeForOrigin(Hold& hold, const std::string& origin);

 private:
  const std::size_t total_;
  const std::size_t perOrigin_;
  std::size_t open_ = 0;
  std::map<std::string, std::size_t> byOrigin_;
};

}  // namespace wsrelay
