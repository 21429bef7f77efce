// Update packets made in the test with OpenSSL alone: the header under a raw RSA public-key
// operation, the payload under RC4 from OpenSSL's legacy provider. Fields can be set to any
// value, so that tampered packets are as easy to make as good ones.
#pragma once

#include <cstdint>
#include <optional>

#include "keysim/key_crypto.h"
#include "keysim/update_packet.h"

namespace keysim::testkit {

struct PacketSpec {
  HardwareId hardwareId = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::uint32_t timeStamp = 1000;
  std::uint16_t function = 3;
  std::uint16_t sequence = 0;
  std::uint16_t kind = 0;
  std::uint16_t fileId = 0;
  std::uint16_t offset = 0;
  Bytes payload;                               // at most 896 bytes
  Bytes operationData;                         // at most 80 bytes
  std::optional<std::uint32_t> byteSum;        // the right sum unless set
  std::optional<std::uint16_t> payloadLength;  // the payload's length unless set
};

// The 128-byte plaintext header of a spec (with a fresh non-zero packet key when it has a
// payload), and the 1024-byte packet sealed under `key` (1024 bits).
Bytes PlainHeader(const PacketSpec& spec, const std::uint8_t* packetKey);
Bytes MakeTestPacket(const RsaPublicKeyRecord& key, const PacketSpec& spec);

// An update key pair in the key's record form.
RsaPrivateKeyRecord MakeUpdateKey();

}  // namespace keysim::testkit
