// Helpers for tests that put simulated keys into the vpcd readers of the test pcscd
// (scripts/services start). That pcscd has a socket of its own: a process linked with these
// helpers sets PCSCLITE_CSOCK_NAME to it before main unless it is already set, so its PC/SC
// calls and the programs it starts reach the test readers, not the machine's pcscd. Such a
// test takes the CTest RESOURCE_LOCK `pcscd` and holds a PcscdLock for as long as it uses
// the readers. Test-only.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake_host.h"
#include "keysim/vpcd_card.h"

namespace keysim::testkit {

struct TestReader {
  const char* name;
  std::uint16_t port;  // vpcd port the reader listens on
};

// The readers of tools/keysim/readers.conf.
inline constexpr TestReader kZelReader0{"KV QUORIN ZEL 00 00", 29401};
inline constexpr TestReader kZelReader1{"KV QUORIN ZEL 00 01", 29402};
inline constexpr TestReader kZelxReader0{"KV QUORIN ZELX 00 00", 29403};
inline constexpr TestReader kZelxReader1{"KV QUORIN ZELX 00 01", 29404};
inline constexpr TestReader kOtherReader0{"KV QUORIN ZE 00 00", 29405};  // not a key reader
inline constexpr TestReader kOtherReader1{"KV QUORIN ZE 00 01", 29406};

// Exclusive use of the test pcscd's readers across processes: flock on
// /run/zel-pcscd/readers.lock. Blocks until it is free. When the test pcscd does not answer,
// starts it with scripts/services (through sudo when not root).
class PcscdLock {
 public:
  PcscdLock();
  ~PcscdLock();
  PcscdLock(const PcscdLock&) = delete;
  PcscdLock& operator=(const PcscdLock&) = delete;

 private:
  int fd_ = -1;
};

// Reader names pcscd lists now; empty when pcscd does not answer or lists none.
std::vector<std::string> ListReaders();
// Waits until the reader shows a card (present) or none (!present). False on time-out or
// when pcscd does not answer.
bool WaitForCard(const std::string& reader, bool present,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A simulated key in a reader for the object's lifetime: waits until the reader is empty (a
// card left by an ended process is still shown for a moment), runs a VpcdCard on the reader's
// port and waits until pcscd shows the card (each wait throws std::runtime_error after 10 s);
// on destruction takes the card out and waits until the reader is empty.
class ScopedCard {
 public:
  ScopedCard(std::shared_ptr<SimulatedKey> key, const TestReader& reader);
  ~ScopedCard();
  ScopedCard(const ScopedCard&) = delete;
  ScopedCard& operator=(const ScopedCard&) = delete;

  SimulatedKey& key() { return *card_->key(); }
  VpcdCard& card() { return *card_; }

 private:
  std::string reader_;
  std::unique_ptr<VpcdCard> card_;
};

// A PC/SC T=1 connection to a reader, as the host makes it, with its raw exchange and the
// channel on top. Every call reports PC/SC failures as their LONG result.
class CardConnection {
 public:
  // SCardEstablishContext + SCardConnect(shared, T=1); throws std::runtime_error on failure.
  explicit CardConnection(const std::string& reader);
  ~CardConnection();
  CardConnection(const CardConnection&) = delete;
  CardConnection& operator=(const CardConnection&) = delete;

  // SCardTransmit with a 1048-byte receive buffer; returns the PC/SC result.
  long Transmit(const Bytes& request, Bytes& reply);
  // SCardReconnect(shared, T=1, leave card).
  long Reconnect();
  // Runs the handshake; nullopt when it fails.
  std::optional<HandshakeResult> Handshake(const FakeHost& host = FakeHost());
  // One encrypted command on the channel of the last handshake; nullopt on a PC/SC failure
  // or a reply the host cannot read.
  std::optional<HostReply> Command(const keysim::Command& command);
  const ChannelKey& channelKey() const { return channelKey_; }

 private:
  std::intptr_t context_ = 0;
  std::intptr_t card_ = 0;
  ChannelKey channelKey_{};
};

}  // namespace keysim::testkit
