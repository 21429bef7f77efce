// A host talking to a SimulatedKey directly through its card or HID request path.
#pragma once

#include <gtest/gtest.h>

#include "fake_host.h"
#include "keysim/simulated_key.h"

namespace keysim::testkit {

struct InProcessHost {
  explicit InProcessHost(Transport t,
                         std::shared_ptr<SimulatedKey> k = std::make_shared<SimulatedKey>())
      : transport(t), key(std::move(k)) {}

  // Handshakes; returns false (with a test failure) when it does not succeed.
  bool Handshake() {
    Bytes request = host.HandshakeRequest(transport);
    Outcome out = key->Exchange(transport, request.data(), request.size());
    EXPECT_EQ(out.kind, Outcome::Kind::kReply);
    EXPECT_EQ(out.reply.size(), kRsaBlockSize + 2);
    if (out.reply.size() != kRsaBlockSize + 2) return false;
    auto result = host.AcceptHandshake(transport, out.reply.data());
    EXPECT_TRUE(result.has_value());
    if (!result) return false;
    channel = result->channelKey;
    return true;
  }
  Outcome Send(const Command& command) {
    Bytes wire = FakeHost::EncryptCommand(channel, command);
    return key->Exchange(transport, wire.data(), wire.size());
  }
  std::optional<HostReply> Run(const Command& command) {
    Outcome out = Send(command);
    if (out.kind != Outcome::Kind::kReply) return std::nullopt;
    return transport == Transport::kCard ? FakeHost::DecodeCardReply(channel, out.reply)
                                         : FakeHost::DecodeHidReply(channel, out.reply);
  }

  Transport transport;
  std::shared_ptr<SimulatedKey> key;
  FakeHost host;
  ChannelKey channel{};
};

inline Bytes Hex(const std::string& hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

}  // namespace keysim::testkit
