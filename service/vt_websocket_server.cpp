#include "vt_websocket_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>

#include "connection_limits.h"
#include "notification/connect_notification.h"
#include "peer_owner.h"

namespace wsrelay {
namespace {

using alevel = websocketpp::log::alevel;
using elevel = websocketpp::log::elevel;

// One line when a connection opens, is refused or fails, and when it ends: nothing per
// frame or message, so that a relay left running does not fill the disk.
constexpr websocketpp::log::level kAccessChannels = alevel::access_core;

// Pause between attempts while accepting fails.
constexpr long kAcceptRetryMs = 100;

// A peer that vanished without a close (a machine asleep, a cable pulled) is found out
// within about two minutes and its connection reaped.
void EnableKeepAlive(asio::ip::tcp::socket& socket) {
  asio::error_code ignored;
  socket.set_option(asio::socket_base::keep_alive(true), ignored);
  const int fd = socket.native_handle();
  const int idleSeconds = 60, intervalSeconds = 10, probes = 6;
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof intervalSeconds);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

SocketEnd EndOf(const asio::ip::tcp::endpoint& endpoint) {
  SocketEnd end;
  end.port = endpoint.port();
  if (endpoint.address().is_v4()) {
    const auto bytes = endpoint.address().to_v4().to_bytes();
    std::copy(bytes.begin(), bytes.end(), end.address.begin());
  } else {
    end.v6 = true;
    const auto bytes = endpoint.address().to_v6().to_bytes();
    std::copy(bytes.begin(), bytes.end(), end.address.begin());
  }
  return end;
}

// Why the program at the other end may not connect, or "". A library it has loaded runs
// with the relay's rights, so only the relay's own user gets in; a browser that user runs is
// that user. When the owner cannot be told, nobody gets in.
std::string WhyNotThisUser(ConnectionPtr& connection) {
  asio::error_code localError, remoteError;
  auto& socket = connection->get_raw_socket();
  const auto local = socket.local_endpoint(localError);
  const auto remote = socket.remote_endpoint(remoteError);
  if (localError || remoteError)
    return "whose peer's user cannot be told (" +
           (localError ? localError : remoteError).message() + ")";
  const PeerOwner owner = FindPeerOwner(EndOf(local), EndOf(remote));
  if (!owner.known) return "whose peer's user cannot be told (" + owner.why + ")";
  const uid_t relayUser = geteuid();
  if (owner.uid != relayUser)
    return "from uid " + std::to_string(owner.uid) + ": only the relay's own user (uid " +
           std::to_string(relayUser) + ") may connect";
  return "";
}

}  // namespace

VTWebSocketServer::VTWebSocketServer(std::string host, std::string service, OriginPolicy origins,
                                     ServiceLimits limits)
    : host(std::move(host)),
      service(std::move(service)),
      origins(std::move(origins)),
      slots(std::make_shared<ConnectionSlots>(limits.connections, limits.connectionsPerOrigin)),
      inputBudget(std::make_shared<InputBudget>(limits.unfinishedInput, limits.smallMessage)),
      unfinishedMessageMs(limits.unfinishedMessageMs),
      logFoldMs(limits.logFoldMs),
      outputBudget(std::make_shared<OutputBudget>(limits.unsentOutput, limits.smallOutput)) {}

VTWebSocketServer::~VTWebSocketServer() { pluginsManager.clear(); }

template <typename Body>
void VTWebSocketServer::guarded(const char* where, Body body) {
  try {
    body();
  } catch (const std::exception& e) {
    endpoint.get_elog().write(elevel::rerror, std::string(where) + " failed: " + e.what());
  } catch (...) {
    endpoint.get_elog().write(elevel::rerror, std::string(where) + " failed: unknown exception");
  }
}

void VTWebSocketServer::init() {
  using std::placeholders::_1;
  using std::placeholders::_2;
  pluginsManager.registerObservers();
  endpoint.init_asio();
  // Restarting must not wait for the last run's closed connections to leave TIME_WAIT; on
  // this system the option never lets a second listener share the port.
  endpoint.set_reuse_addr(true);
  endpoint.set_error_channels(elevel::all);
  // Request payloads carry PINs: the frame and message channels stay off.
  endpoint.clear_access_channels(alevel::all);
  endpoint.set_access_channels(kAccessChannels);
  endpoint.set_open_handler(std::bind(&VTWebSocketServer::onOpen, this, _1));
  endpoint.set_message_handler(std::bind(&VTWebSocketServer::onMessage, this, _1, _2));
  endpoint.set_close_handler(std::bind(&VTWebSocketServer::onClose, this, _1));
  endpoint.set_fail_handler(std::bind(&VTWebSocketServer::onFail, this, _1));
  endpoint.set_validate_handler(std::bind(&VTWebSocketServer::onValidate, this, _1));
  endpoint.set_ping_handler(std::bind(&VTWebSocketServer::onPing, this, _1, _2));
  endpoint.set_max_message_size(kMaxMessageSize);
  // An opening handshake has no body: one would only hold memory until the handshake ends.
  endpoint.set_max_http_body_size(0);
  endpoint.set_tcp_pre_bind_handler([this](std::shared_ptr<asio::ip::tcp::acceptor> a) {
    acceptor = std::move(a);
    return websocketpp::lib::error_code();
  });
}

bool VTWebSocketServer::open() {
  // The library writes a line of its own when listening fails; the one line written here
  // says the same with the address.
  endpoint.clear_error_channels(elevel::info);
  websocketpp::lib::error_code ec;
  endpoint.listen(host, service, ec);
  endpoint.set_error_channels(elevel::info);
  if (ec) {
    endpoint.get_elog().write(elevel::fatal,
                              "cannot listen on " + host + ":" + service + ": " + ec.message());
    return false;
  }
  try {
    acceptNext(endpoint.get_connection());
    sweepUnfinishedMessages();
    flushFoldedLogLinesLater();
    return true;
  } catch (const std::exception& e) {
    endpoint.get_elog().write(elevel::fatal,
                              "cannot accept on " + host + ":" + service + ": " + e.what());
    return false;
  }
}

void VTWebSocketServer::acceptNext(ConnectionPtr connection) {
  if (!acceptor || !acceptor->is_open()) return;
  if (slots->full()) {
    // New connections wait in the listen queue until an open one ends.
    if (!acceptHeld) {
      acceptHeld = true;
      endpoint.get_elog().write(elevel::rerror, "every connection slot is taken (" +
                                                    std::to_string(slots->open()) +
                                                    "); new connections wait until one ends");
    }
    endpoint.set_timer(kAcceptRetryMs, [this, connection](const websocketpp::lib::error_code& t) {
      if (!t) acceptNext(connection);
    });
    return;
  }
  acceptHeld = false;
  if (!connection) {
    // The endpoint could not make a connection object: try again later.
    endpoint.set_timer(kAcceptRetryMs, [this](const websocketpp::lib::error_code& t) {
      if (!t) acceptNext(endpoint.get_connection());
    });
    return;
  }
  acceptor->async_accept(
      connection->get_raw_socket(),
      [this, connection](const asio::error_code& ec) { onAccepted(connection, ec); });
}

void VTWebSocketServer::onAccepted(ConnectionPtr connection, const asio::error_code& ec) {
  if (ec == asio::error::operation_aborted) return;  // no longer listening
  if (ec) {
    // The pending connection waits in the listen queue; the same unopened connection
    // object is tried again later, so a failing episode allocates and logs nothing more.
    if (!acceptFailing) {
      acceptFailing = true;
      endpoint.get_elog().write(elevel::rerror, "cannot accept connections (" + ec.message() +
                                                    "); new connections wait until it can");
    }
    endpoint.set_timer(kAcceptRetryMs, [this, connection](const websocketpp::lib::error_code& t) {
      if (!t) acceptNext(connection);
    });
    return;
  }
  acceptFailing = false;
  guarded("accept", [&] {
    slots->take(connection->slots());
    ChargeInputTo(connection, inputBudget);
    connection->drawOutputFrom(outputBudget);
    EnableKeepAlive(connection->get_raw_socket());
    connection->start();
  });
  guarded("accept", [&] { acceptNext(endpoint.get_connection()); });
}

void VTWebSocketServer::sweepUnfinishedMessages() {
  const long period = std::max(1L, unfinishedMessageMs / InputBudget::kSweepsAllowed);
  endpoint.set_timer(period, [this](const websocketpp::lib::error_code& ec) {
    if (ec) return;
    guarded("sweep", [&] { inputBudget->sweep(); });
    sweepUnfinishedMessages();
  });
}

void VTWebSocketServer::flushFoldedLogLinesLater() {
  endpoint.set_timer(std::max(1L, logFoldMs), [this](const websocketpp::lib::error_code& ec) {
    if (ec) return;
    flushFoldedLogLines();
    flushFoldedLogLinesLater();
  });
}

void VTWebSocketServer::serve() {
  for (;;) {
    try {
      endpoint.run();
      return;
    } catch (const std::exception& e) {
      // The loop may be entered again after an exception left it.
      endpoint.get_elog().write(elevel::rerror, std::string("event loop: ") + e.what());
    }
  }
}

bool VTWebSocketServer::run() {
  init();
  if (!open()) return false;
  serve();
  return true;
}

std::uint16_t VTWebSocketServer::localPort() {
  asio::error_code ec;
  const auto local = endpoint.get_local_endpoint(ec);
  return ec ? 0 : local.port();
}

void VTWebSocketServer::stop() {
  endpoint.stop();
  flushFoldedLogLines();
}

void VTWebSocketServer::setLogStreamsForTesting(std::ostream* access, std::ostream* error) {
  endpoint.get_alog().set_ostream(access);
  endpoint.get_elog().set_ostream(error);
}

std::optional<std::size_t> VTWebSocketServer::hostedConnectionsForTesting() {
  // Shared with the posted task, which may run after a caller that stopped waiting.
  auto count = std::make_shared<std::promise<std::size_t>>();
  auto answer = count->get_future();
  asio::post(endpoint.get_io_service(),
             [this, count] { count->set_value(pluginsManager.pluginCount()); });
  if (answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return std::nullopt;
  return answer.get();
}

void VTWebSocketServer::onOpen(websocketpp::connection_hdl hdl) {
  guarded("open handler", [&] {
    auto n =
        std::make_shared<notification::ConnectReadyNotification>(endpoint.get_con_from_hdl(hdl));
    pluginsManager.getNotificationCenter().postNotification(n);
  });
}

void VTWebSocketServer::onClose(websocketpp::connection_hdl hdl) {
  guarded("close handler", [&] {
    auto n =
        std::make_shared<notification::ConnectCloseNotification>(endpoint.get_con_from_hdl(hdl));
    pluginsManager.getNotificationCenter().postNotification(n);
  });
}

void VTWebSocketServer::onFail(websocketpp::connection_hdl hdl) {
  guarded("fail handler", [&] {
    ConnectionPtr connection = endpoint.get_con_from_hdl(hdl);
    if (connection->get_ec() == websocketpp::error::invalid_version &&
        !connection->get_request().hasVersion())
      endpoint.get_elog().write(elevel::rerror,
                                "refused a connection without Sec-WebSocket-Version (a "
                                "pre-standard protocol draft, or not a WebSocket client)");
  });
}

void VTWebSocketServer::flushFoldedLogLines() {
  endpoint.get_elog().flushFolded();
  endpoint.get_alog().flushFolded();
}

void VTWebSocketServer::onMessage(websocketpp::connection_hdl hdl, MessagePtr message) {
  guarded("message handler", [&] {
    ConnectionPtr connection = endpoint.get_con_from_hdl(hdl);
    if (message && message->get_payload().size() >= kLargeConnection)
      connection->returnMemoryWhenGone();
    auto n = std::make_shared<notification::MsgNotification>(std::move(message));
    n->setConnection(std::move(connection));
    pluginsManager.getNotificationCenter().postNotification(n);
  });
}

bool VTWebSocketServer::onPing(websocketpp::connection_hdl hdl, std::string) {
  bool answer = false;
  guarded("ping handler", [&] { answer = ShouldAnswerPing(*endpoint.get_con_from_hdl(hdl)); });
  return answer;
}

bool VTWebSocketServer::onValidate(websocketpp::connection_hdl hdl) {
  bool accepted = false;
  guarded("validate handler", [&] {
    ConnectionPtr connection = endpoint.get_con_from_hdl(hdl);
    const std::string& origin = connection->get_origin();
    const auto refuse = [&](websocketpp::http::status_code::value status, const std::string& why) {
      connection->set_status(status);
      endpoint.get_elog().write(elevel::rerror, "refused a connection " + why);
    };
    const std::string notThisUser = WhyNotThisUser(connection);
    if (!notThisUser.empty()) {
      refuse(websocketpp::http::status_code::forbidden, notThisUser);
    } else if (!connection->get_request_header("Transfer-Encoding").empty()) {
      // A body in chunks is a body all the same; the library would read its bytes as frames.
      refuse(websocketpp::http::status_code::request_entity_too_large,
             "whose handshake has a body (Transfer-Encoding)");
    } else if (!origins.accepts(origin)) {
      refuse(websocketpp::http::status_code::forbidden, "from origin " + origin);
    } else if (!origin.empty() && !slots->takeForOrigin(connection->slots(), origin)) {
      refuse(websocketpp::http::status_code::service_unavailable,
             "from origin " + origin + ": its share of connections is open");
    } else {
      accepted = true;
    }
  });
  return accepted;
}

}  // namespace wsrelay
