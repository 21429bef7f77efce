#include "connection_limits.h"

#include <linux/sockios.h>
#include <malloc.h>
#include <poll.h>
#include <sys/ioctl.h>

namespace wsrelay {
namespace {

void CloseOverBound(
    Endpoint::connection_type& connection,
    websocketpp::close::status::value code = websocketpp::close::status::policy_violation,
    const char* reason = kUnsentOutputReason) {
  connection.returnMemoryWhenGone();
  // The close frame goes after the replies already queued: the client is given time to read
  // them, instead of the close handshake's usual few seconds.
  connection.set_close_handshake_timeout(kUnsentOutputCloseWaitMs);
  websocketpp::lib::error_code ignored;
  connection.close(code, reason, ignored);
}

// Replies the socket holds and its peer has not taken yet: memory of the machine's, held
// for this connection as much as what the connection still queues.
std::size_t InSocket(Endpoint::connection_type& connection) {
  int bytes = 0;
  if (ioctl(connection.get_raw_socket().native_handle(), SIOCOUTQ, &bytes) != 0 || bytes < 0)
    return 0;
  return static_cast<std::size_t>(bytes);
}

// Every reply from when it is queued until its peer has taken its last byte.
std::size_t Unsent(Endpoint::connection_type& connection) {
  return connection.unsentOutput() + InSocket(connection);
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
  connection->countOutputWith(manager->outputTally());
  std::weak_ptr<Endpoint::connection_type> weak = connection;
  manager->attach(InputOwner{std::move(budget),
                             [weak] {
                               const ConnectionPtr c = weak.lock();
                               return c && c->get_state() == websocketpp::session::state::open;
                             },
                             [weak](websocketpp::close::status::value code, const char* why) {
                               const ConnectionPtr c = weak.lock();
                               if (!c) return;
                               c->returnMemoryWhenGone();
                               websocketpp::lib::error_code ignored;
                               c->close(code, why, ignored);
                             }});
}

bool SendWithinBound(Endpoint::connection_type& connection, const std::string& payload,
                     websocketpp::frame::opcode::value opcode) {
  if (connection.get_state() != websocketpp::session::state::open) return false;
  const std::size_t unsent = Unsent(connection);
  const std::size_t wouldQueue = unsent + payload.size();
  // One reply over the bound is still sent when nothing else waits.
  if (unsent > 0 && wouldQueue > kMaxUnsentOutput) {
    CloseOverBound(connection);
    return false;
  }
  // The first reply of a connection draws on the pool too: a connection's own bound alone
  // would let every connection that never reads hold one large reply each.
  OutputBudget* budget = connection.outputBudget();
  if (budget && wouldQueue > budget->small()) {
    std::weak_ptr<Endpoint::connection_type> weak = connection.get_shared();
    const auto queued = [weak]() -> std::size_t {
      const ConnectionPtr c = weak.lock();
      return c ? Unsent(*c) : 0;
    };
    if (!budget->admits(&connection, wouldQueue, queued)) {
      CloseOverBound(connection, websocketpp::close::status::try_again_later, kOutputBudgetReason);
      return false;
    }
  }
  if (unsent + payload.size() >= kLargeConnection) connection.returnMemoryWhenGone();
  return !connection.send(payload, opcode);
}

bool ShouldAnswerPing(Endpoint::connection_type& connection) {
  if (Unsent(connection) > kMaxUnsentOutput) {
    CloseOverBound(connection);
    return false;
  }
  return SocketTakesData(connection);
}

}  // namespace wsrelay
