// Maps a key's status words to device status codes.
#pragma once

#include <cstdint>

#include "devlib/link/status_codes.h"

namespace devlib {

// Maps a key's status word (SW1 << 8 | SW2) to a status code: 0x68nn gives DEV_ERR_PIN | nn,
// a word of the status table its code, any other word DEV_ERR_UNKNOWN.
std::uint32_t Link_StatusToError(std::uint16_t statusWord);

}  // namespace devlib
