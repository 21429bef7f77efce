#include "connection_limits.h"

#include <malloc.h>
#include <poll.h>

namespace wsrelay {
namespace {

void CloseOverBound(Endpoint::connection_type& connection) {
  connection.returnMemoryWhenGone();
  // The close frame goes after the replies already queued: the client is given time to read
  // them, instead of the close handshake's usual few seconds.
  connection.set_close_handshake_timeout(kUnsentOutputCloseWaitMs);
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

ConnectionBase::~ConnectionBase() {
  slots_.release();
  if (returnMemory_) malloc_trim(0);
}

void ChargeInputTo(const ConnectionPtr& connection, std::shared_ptr<InputBudget> budget) {
  // The library makes the connection's message manager; any message of it leads there.
  const auto manager = connection->get_message(websocketpp::frame::opcode::text, 0)->manager();
  std::weak_ptr<Endpoint::connection_type> weak = connection;
  manager->attach(InputOwner{std::move(budget),
                             [weak] {
                               const ConnectionPtr c = weak.lock();
                               return c && c->get_state() == websocketpp::session::state::open;
                             },
                             [weak] {
                               const ConnectionPtr c = weak.lock();
                               if (!c) return;
                               c->returnMemoryWhenGone();
                               websocketpp::lib::error_code ignored;
                               c->close(websocketpp::close::status::try_again_later,
                                        kInputBudgetReason, ignored);
                             }});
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
