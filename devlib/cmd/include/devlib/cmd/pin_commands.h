// Command builders for the user and administrator PINs. Contract as in device_commands.h.
#pragma once

#include <cstdint>

#include "devlib/link/device_record.h"

namespace devlib {

constexpr std::uint32_t kUserPin = 0;
constexpr std::uint32_t kAdminPin = 1;

// Sends the PIN's characters (no NUL). *remainingTries is set to 0 before anything is sent and,
// when the key answers with a wrong-PIN status (DEV_ERR_PIN | n), to n; the status is returned
// unchanged.
std::uint32_t Cmd_VerifyPIN(DeviceRecord* record, std::uint32_t flag, const char* pin,
                            std::uint32_t* remainingTries);
// Both PINs NUL-terminated, at most 19 characters here (the entry point allows 16); tryCount
// 1..255. A longer PIN is DEV_ERR_INVALID_PARAM with nothing sent.
std::uint32_t Cmd_ChangePIN(DeviceRecord* record, std::uint32_t flag, const char* oldPin,
                            const char* newPin, std::uint32_t tryCount);
// Resets the user PIN with the 16-character administrator PIN.
std::uint32_t Cmd_ResetUserPIN(DeviceRecord* record, const char* adminPin);

}  // namespace devlib
