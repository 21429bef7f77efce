#include "connection_limits.h"

#include <malloc.h>
#include <poll.h>

namespace wsrelay {
namespace {

void CloseOverBound(Endpoint::connection_type& connection) {
  connection.returnMemoryWhenGone();
  websocketpp::lib::error_code ignored;
  connection.close(websocketpp::close::status::policy_violation, kUnsentOutputReason, ignored);
}

bool SocketTakesData(Endpoint::connection_type& connection) {
  pollfd entry{};
  entry.fd = connection.get_raw_socket().native_handle();
  entry.events = POLLOUT;
  return poll(&entry, 1, 0) == 1 && (entry.revents & POLLOUT) != 0;
}

}  // namespace

ConnectionMemory::~ConnectionMemory() {
  if (returnMemory_) malloc_trim(0);
}

bool SendWithinBound(Endpoint::connection_type& connection, const std::string& payload,
                     websocketpp::frame::opcode::value opcode) {
  if (connection.get_state() != websocketpp::session::state::open) return false;
  const std::size_t unsent = connection.get_buffered_amount();
  if (unsent > 0 && unsent + payload.size() > kMaxUnsentOutput) {
    CloseOverBound(connection);
    return false;
  }
  if (unsent + payload.size() >= kLargeConnection) connection.returnMemoryWhenGone();
  return !connection.send(payload, opcode);
}

bool ShouldAnswerPing(Endpoint::connection_type& connection) {
  if (connection.get_buffered_amount() > kMaxUnsentOutput) {
    CloseOverBound(connection);
    return false;
  }
  return SocketTakesData(connection);
}

}  // namespace wsrelay
