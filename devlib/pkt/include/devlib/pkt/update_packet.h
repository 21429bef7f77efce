// Remote-update packets: 1024-byte packets that carry one change (create or write a file, set
// access rights, load executables, set a value or the time) to keys that are not at hand. Each
// packet's 128-byte header is sealed either with the caller's RSA public update key or by an
// open mother key; its payload is RC4-encrypted under a fresh random key held in the header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "devlib/cmd/records.h"
#include "devlib/crypto/rsa.h"
#include "devlib/pkt/packet_layout.h"

namespace devlib {

// The plaintext header. Little-endian numbers; every byte not named is zero.
struct UpdatePacketHeader {
  std::uint8_t zero[4];  // keeps the header, read big-endian, below every 1024-bit modulus
  std::uint8_t hardwareId[kHardwareIdSize];  // all 0xFF: any key
  std::uint32_t timeStamp;                   // seconds since 1970 UTC
  std::uint16_t function;                    // 1..8
  std::uint16_t sequence;                    // kPktSequence*
  std::uint16_t kind;                        // file type for functions 1, 2 and 4
  std::uint16_t fileId;
  std::uint16_t offset;                    // of the payload (low 16 bits)
  std::uint16_t payloadLength;             // 0..896
  std::uint8_t packetKey[kPacketKeySize];  // all non-zero; zero without payload
  std::uint32_t byteSum;                   // of the payload's plaintext bytes
  std::uint8_t operationData[80];
};
static_assert(sizeof(UpdatePacketHeader) == kPacketHeaderSize);
static_assert(offsetof(UpdatePacketHeader, zero) == 0);
static_assert(offsetof(UpdatePacketHeader, hardwareId) == 4);
static_assert(offsetof(UpdatePacketHeader, timeStamp) == 12);
static_assert(offsetof(UpdatePacketHeader, function) == 16);
static_assert(offsetof(UpdatePacketHeader, sequence) == 18);
static_assert(offsetof(UpdatePacketHeader, kind) == 20);
static_assert(offsetof(UpdatePacketHeader, fileId) == 22);
static_assert(offsetof(UpdatePacketHeader, offset) == 24);
static_assert(offsetof(UpdatePacketHeader, payloadLength) == 26);
static_assert(offsetof(UpdatePacketHeader, packetKey) == 28);
static_assert(offsetof(UpdatePacketHeader, byteSum) == 44);
static_assert(offsetof(UpdatePacketHeader, operationData) == 48);

// One packet as it travels: the sealed header, then the encrypted payload followed by zeros.
struct UpdatePacket {
  std::uint8_t sealedHeader[kPacketHeaderSize];
  std::uint8_t payload[kPacketPayloadSize];
};
static_assert(sizeof(UpdatePacket) == kPacketSize);
static_assert(offsetof(UpdatePacket, payload) == kPacketHeaderSize);

// Makes the packets of one change and seals each header with `key` (Rsa_PublicBlock; no key is
// contacted; `handle` is not used). The data by function:
//   1  the attribute record (8 bytes for kinds 1 and 4, 12 for kinds 2 and 3), kind 1..4;
//   2  the file bytes, written at `offset` (offset >= 0, offset + length <= kFileSpan); kinds 2,
//      3 and 4 need exactly 520, 36 and 16 bytes; a length of 0 or less makes no packet;
//   4  the licence record (4 bytes for kinds 1 and 4, 8 for 2 and 3, 2 for kind 5);
//   5, 8  the value (at least 4 bytes);  3, 7  nothing;
//   6  `executables`: length / 12 resolved entries (1..64), the images 1..65536 bytes in all;
//      `data` is not read.
// Writes 1024 bytes per packet to `output` (capacity `outputLength` bytes, in) and sets
// `outputLength` to 1024 x packets on DEV_OK. Refuses with DEV_ERR_INVALID_PARAM (a bad
// function, kind, length or key: the key must be 1024-bit with a public exponent of at least
// 3) or DEV_ERR_BUFFER (no room for the next packet, images over 65536 bytes); on any failure
// `outputLength` is left as passed in and only packets sealed before the failure are in
// `output`. DEV_ERR_UNKNOWN when the system's random generator fails. Blocks about one second
// per packet (see packet_clock.h).
std::uint32_t Pkt_MakeUpdatePacket(std::uint32_t handle, const std::uint8_t* hardwareId,
                                   std::uint32_t function, std::uint32_t kind, std::uint16_t fileId,
                                   std::int32_t offset, const std::uint8_t* data,
                                   std::int32_t length, const ResolvedExeFile* executables,
                                   const RsaPublicKey& key, std::uint8_t* output,
                                   std::uint32_t& outputLength);

// As Pkt_MakeUpdatePacket, but the open key `handle` names (the mother key) seals each header
// in one exchange. Besides the codes above: DEV_ERR_INVALID_HANDLE when the handle names no
// open key at an exchange, DEV_ERR_LENGTH when the key's reply is not exactly 128 bytes, and
// any status of a failed exchange. The device locks are held only within each exchange.
std::uint32_t Pkt_MakeUpdatePacketFromMother(std::uint32_t handle, const std::uint8_t* hardwareId,
                                             std::uint32_t function, std::uint32_t kind,
                                             std::uint16_t fileId, std::int32_t offset,
                                             const std::uint8_t* data, std::int32_t length,
                                             const ResolvedExeFile* executables,
                                             std::uint8_t* output, std::uint32_t& outputLength);

// Size of the record function 1 (attributes) or 4 (licence) carries for a kind; 0 for a kind
// the function refuses.
std::uint32_t Pkt_AttributeSize(std::uint32_t kind);
std::uint32_t Pkt_LicenceSize(std::uint32_t kind);

// Converts a public update key to the host form: bit length copied, the first 128 bytes of the
// modulus, and the exponent as 124 zero bytes followed by its 32 bits big-endian.
void Pkt_LoadPubKey(const RsaPublicKey& key, HostRsaKey& hostKey);

// Fills `key` with 16 non-zero bytes from the system's CSPRNG (getrandom). False, with `key`
// zeroed, when the generator fails.
bool Pkt_RandomKey(std::uint8_t key[kPacketKeySize]);

}  // namespace devlib
