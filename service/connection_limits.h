// What one connection, and all of them together, may cost the service, and what happens
// when a client asks for more.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "connection_slots.h"
#include "input_budget.h"
#include "websocket_types.h"

namespace wsrelay {

// The largest message a client may send; a larger one closes the connection with 1009
// (message too big). The largest real request, an executable image or a batch of update
// packets, is well under this.
inline constexpr std::size_t kMaxMessageSize = std::size_t{1} << 20;
// Output queued for a connection that does not read it, counted until the client has taken
// it (queued, being written, or in the socket). Over this, the connection is closed with
// 1008 (policy violation).
inline constexpr std::size_t kMaxUnsentOutput = std::size_t{4} << 20;
// How long a connection closed at its output bound is given to read what was queued for it
// and the close frame after it, before it is dropped.
inline constexpr long kUnsentOutputCloseWaitMs = 60000;
// A connection that held this much at once gives its freed memory back when it goes.
inline constexpr std::size_t kLargeConnection = std::size_t{64} << 10;

inline constexpr const char* kUnsentOutputReason = "unsent output over its bound";
inline constexpr const char* kOutputBudgetReason = "unsent output of all clients over its bound";

// The bounds across connections.
struct ServiceLimits {
  // Open connections in all (handshakes under way included); past it new connections wait
  // in the listen queue. An idle connection costs about 13 KiB of resident memory (bench:
  // 12.6 KiB, a bare websocketpp server 11.2 KiB).
  std::size_t connections = 1024;
  // Open connections of one page origin, so that one page cannot take every connection; past
  // it the handshake is refused with 503. Local programs send no Origin header (and could
  // send any): they count only in the total.
  std::size_t connectionsPerOrigin = 256;
  // Memory that messages still arriving hold, all connections together, counting only
  // messages over smallMessage bytes; the connection whose message would pass it is closed
  // with 1013 (try again later).
  std::size_t unfinishedInput = std::size_t{64} << 20;
  // Every connection may hold a message this large without drawing on that pool, so that
  // ordinary requests (a data area of 8 KiB in base64 is 11 KB) are served however full it is.
  std::size_t smallMessage = std::size_t{16} << 10;
  // A message over smallMessage must arrive whole within this (milliseconds, counted from
  // when it passed smallMessage; checked every quarter of it), or it is dropped and its
  // connection closed with 1008 (policy violation): one that stalls gives its share of the
  // pool back. Over loopback a message of the largest size takes milliseconds.
  long unfinishedMessageMs = 20000;
  // How often the counts of repeated log lines held back are written (milliseconds).
  long logFoldMs = 60000;
  // Output queued for connections that do not read it, all connections together, counting
  // only what each queues beyond smallOutput; the connection whose reply would pass it is
  // closed with 1013 (try again later) after the replies already queued.
  std::size_t unsentOutput = std::size_t{64} << 20;
  // Every connection may queue this much without drawing on that pool: more than the
  // largest reply (a batch of update packets in base64 is about 104 KB), so that a client
  // that reads is served however full the pool is.
  std::size_t smallOutput = std::size_t{128} << 10;
};

// Charges the connection's incoming messages to budget; one that does not fit closes the
// connection with 1013.
void ChargeInputTo(const ConnectionPtr& connection, std::shared_ptr<InputBudget> budget);

// Queues payload on the connection as one message, unless that takes the connection's
// unsent output over kMaxUnsentOutput while some of it is still unsent: then the connection
// is closed with 1008 instead and false is returned. Likewise, with 1013, when the output
// would pass the pool the connection shares with the others. A connection that is no longer open
// refuses the send silently (false).
bool SendWithinBound(Endpoint::connection_type& connection, const std::string& payload,
                     websocketpp::frame::opcode::value opcode);

// Whether to answer a ping with a pong. A connection over its bound is closed as above;
// while its socket takes no more data the pong is left out, since the peer has not read
// the earlier ones either (a peer may get only the pong of its latest ping).
bool ShouldAnswerPing(Endpoint::connection_type& connection);

}  // namespace wsrelay
