// What one connection may cost the service, and what happens when it asks for more.
#pragma once

#include <cstddef>
#include <string>

#include "websocket_types.h"

namespace wsrelay {

// The largest message a client may send; a larger one closes the connection with 1009
// (message too big). The largest real request, an executable image or a batch of update
// packets, is well under this.
inline constexpr std::size_t kMaxMessageSize = std::size_t{1} << 20;
// Output queued for a connection that does not read it. Over this, the connection is
// closed with 1008 (policy violation).
inline constexpr std::size_t kMaxUnsentOutput = std::size_t{4} << 20;
// A connection that held this much at once gives its freed memory back when it goes.
inline constexpr std::size_t kLargeConnection = std::size_t{64} << 10;

inline constexpr const char* kUnsentOutputReason = "unsent output over its bound";

// Queues payload on the connection as one message, unless that takes the connection's
// unsent output over kMaxUnsentOutput while some of it is still unsent: then the connection
// is closed with 1008 instead and false is returned. A connection that is no longer open
// refuses the send silently (false).
bool SendWithinBound(Endpoint::connection_type& connection, const std::string& payload,
                     websocketpp::frame::opcode::value opcode);

// Whether to answer a ping with a pong. A connection over its bound is closed as above;
// while its socket takes no more data the pong is left out, since the peer has not read
// the earlier ones either (a peer may get only the pong of its latest ping).
bool ShouldAnswerPing(Endpoint::connection_type& connection);

}  // namespace wsrelay
