// The one choke point of the channel: every exchange with an open key passes through
// Link_SecureExchange, whatever its transport.
#pragma once

#include <cstddef>
#include <cstdint>

#include "devlib/link/command_block.h"
#include "devlib/link/device_record.h"
#include "devlib/link/wire_transport.h"

namespace devlib {

enum class ChannelMode {
  kSealed,  // enciphered under the link's channel key, reply sealed the same way
  kPlain,   // sent and answered in the clear (the HID handshake)
};

// Sends block to the key of record over transport and takes its reply, under the global and
// key mutexes (taken here, released at one exit): finds the channel key, checks the size,
// enciphers the block's first send-length bytes (rounded up to 8) in place, hands them to the
// transport, opens the reply into the data area (reply length set), maps the status word, and
// applies the reset and close rule. On DEV_OK the reply data is in the data area. The reply
// length is written on every path: 0 unless reply data was placed.
//
// Closes the link itself (record freed, handle retired: the caller must not use record
// afterwards) when the channel key is missing, when the transport reports the connection
// lost, after a reply shorter than a status word, after the transport's link-closing bare
// status, and after a reset or protocol switch (INS 0x15, P1P2 1 or 2) unless the key answers
// DEV_ERR_SECURITY_STATUS; a reset or switch then reports DEV_OK (a reply shorter than a
// status word excepted). The close runs after the mutexes are released.
// DEV_ERR_INVALID_PARAM, before anything is sent, when the bytes to send would reach the
// block's length fields.
// When the locks cannot be had (Link_Lock's status: held elsewhere past the bound, or the
// record closed by another thread) nothing is sent and the link is left as it is.
std::uint32_t Link_SecureExchange(DeviceRecord* record, CommandBlock& block,
                                  WireTransport& transport, ChannelMode mode);

// One transfer of wire bytes under the global and key mutexes: no retry, no close, no reply
// opening (the smart-card handshake reads its reply itself). reply holds kWireReplySize bytes.
// Locks not taken: Link_Lock's status, nothing sent.
WireResult Link_LockedWireExchange(DeviceRecord* record, WireTransport& transport,
                                   const std::uint8_t* wire, std::size_t wireLength,
                                   std::uint8_t* reply);

// Opens a reply body (the reply without its status word) into block. With no channel key, or
// a body of at most plainBodyMax bytes, the body is the plain reply data. Otherwise it is
// whole blocks of ciphertext, deciphered in place, followed by the little-endian plaintext
// length. DEV_ERR_COMM for a sealed body too short for the length field or not whole blocks;
// DEV_ERR_LENGTH for a plaintext length above the data area or the bytes deciphered. On
// DEV_OK the data area holds the plaintext and the reply length is set; on failure the block
// is untouched.
std::uint32_t Link_OpenReplyBody(std::uint8_t* body, std::size_t bodyLength,
                                 const std::uint8_t* channelKey, std::size_t plainBodyMax,
                                 CommandBlock& block);

}  // namespace devlib
