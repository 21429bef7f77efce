// The sizes and function codes of update packets: what a caller of the packet makers needs
// to size outputs and name functions (published through devlib/device_api.h).
#pragma once

#include <cstdint>

#include "devlib/cmd/records.h"

namespace devlib {

constexpr std::uint32_t kPacketSize = kUpdatePacketSize;
constexpr std::uint32_t kPacketHeaderSize = kUpdateHeaderSize;
constexpr std::uint32_t kPacketPayloadSize = 896;
constexpr std::uint32_t kPacketKeySize = 16;
constexpr std::uint32_t kHardwareIdSize = 8;
// Sleep after each time stamp, so that consecutive packets of a call carry distinct stamps.
constexpr std::uint32_t kPacketIntervalMs = 1000;
// All executable images of one function-6 call together.
constexpr std::uint32_t kPacketImagesMax = kExeImagesTotalMax;

// Functions of an update packet.
constexpr std::uint32_t kPktCreateFile = 1;
constexpr std::uint32_t kPktWriteFile = 2;
constexpr std::uint32_t kPktFunction3 = 3;
constexpr std::uint32_t kPktSetRights = 4;
constexpr std::uint32_t kPktValueAndTime = 5;
constexpr std::uint32_t kPktExecutables = 6;
constexpr std::uint32_t kPktTime = 7;
constexpr std::uint32_t kPktValue = 8;

// Sequence flag (function 6 only; 0 in every other packet).
constexpr std::uint16_t kPktSequenceFirst = 0;
constexpr std::uint16_t kPktSequenceNext = 1;
constexpr std::uint16_t kPktSequenceLast = 2;

}  // namespace devlib
