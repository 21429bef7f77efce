// The narrow interface of a transport: it moves the wire bytes of one exchange to the key and
// the key's reply back, and nothing else. The channel work around it (locks, session lookup,
// size check, encryption, reply opening, status mapping, the reset and close rule) is done once,
// by Link_SecureExchange (secure_exchange.h), for every transport.
//
// What differs between the transports is data (TransportRules), not code in the channel.
//
// Substituting a transport in tests: Link_TransportOf() below is the one place where the
// channel picks the transport of a record's kind (Link_Transmit, both handshakes and the
// opens go through it). A test seam installs a recording or scripted WireTransport there: a
// `...ForTesting` setter beside Link_TransportOf in src/transports.cpp, consulted first, with
// the fake itself in test support. A test may also call Link_SecureExchange with its own
// transport directly. A substitute runs under the channel's locks like the real ones.
#pragma once

#include <cstddef>
#include <cstdint>

#include "devlib/link/device_record.h"
#include "devlib/link/status.h"

namespace devlib {

// Largest reply of one exchange, status word included: a T=1 response, or an HID reply
// reassembled in the data area.
constexpr std::size_t kWireReplySize = 1048;

// What one exchange on the wire gave.
struct WireResult {
  // DEV_OK: a reply of replyLength bytes came back. Otherwise why the transfer failed (the
  // transport's code for it); no reply.
  std::uint32_t status = DEV_OK;
  // Reply bytes in the reply buffer, status word included (fewer than 2: no status word).
  std::size_t replyLength = 0;
  // The reply's status word (SW1 << 8 | SW2), taken from where the transport's layout puts it;
  // meaningful when replyLength is 2 or more. The reply body is the replyLength - 2 bytes
  // that precede it.
  std::uint16_t statusWord = 0;
  // The connection is gone: the channel closes the link after this exchange.
  bool linkLost = false;
  // For a failed transfer: the call that failed and its status (a PC/SC status, a platform
  // last error), for the failure line.
  const char* failedCall = nullptr;
  long long callStatus = 0;
};

// What differs between transports, as data the channel reads.
struct TransportRules {
  // The transport's name in failure lines.
  const char* name;
  // The record kind (kTransportHid or kTransportCard): names the session table of its links.
  std::uint16_t kind;
  // Fill byte of the handshake challenge.
  std::uint8_t challengeFill;
  // Code of an exchange on a link whose channel key is missing (the link is closed).
  std::uint32_t missingSessionCode;
  // A failed transfer is tried once more after Reconnect succeeds.
  bool retryAfterReconnect;
  // A reply with an error status carries no data and is not opened; otherwise the reply is
  // opened whatever its status, and a failure to open it is the exchange's code.
  bool openOnlyOnSuccess;
  // A sealed reply body of at most this many bytes is plain data (no length field).
  std::size_t plainBodyMax;
  // A reply that is nothing but this status word closes the link (0: none does).
  std::uint16_t bareStatusClosingLink;
};

class WireTransport {
 public:
  virtual ~WireTransport() = default;

  virtual const TransportRules& rules() const = 0;

  // Sends wireLength bytes of wire to the key of record and receives its reply into reply
  // (kWireReplySize bytes). Blocks, without time-out, until the reply is in or the transfer
  // failed. Called with the global and key mutexes held; the transport neither locks nor
  // closes anything.
  virtual WireResult Exchange(DeviceRecord& record, const std::uint8_t* wire,
                              std::size_t wireLength, std::uint8_t* reply) = 0;

  // Restores the connection after a failed transfer; false when it cannot. Asked only when
  // the rules say a failed transfer is retried.
  virtual bool Reconnect(DeviceRecord& /*record*/) { return false; }
};

// The transport of a record kind (kTransportHid or kTransportCard); nullptr for any other.
WireTransport* Link_TransportOf(std::uint16_t kind);

// Test seam: while transport is set, Link_TransportOf gives it for every kind, so every exchange
// and handshake passes through it under the real channel; nullptr restores the real transports.
// The caller keeps transport alive while it is set. Set it only while no exchange runs.
void Link_SetTransportForTesting(WireTransport* transport);

// The real transports: HID reports, and one T=1 exchange per block.
WireTransport& Link_HidTransport();
WireTransport& Link_CardTransport();

}  // namespace devlib
