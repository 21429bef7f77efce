// Entries for the user and administrator PINs.
#include "devlib/cmd/pin_commands.h"
#include "devlib/device_api.h"
#include "entry_checks.h"

namespace devlib {
namespace {

// flag 0: 1..16 characters; flag 1: exactly 16; other flags: never.
bool PinFitsFlag(std::uint32_t flag, const char* pin) {
  // PinLength stops after 17 characters, so an overlong text yields 17 and fails both rules
  // without being read to its end.
  const std::size_t length = PinLength(pin);
  if (flag == kUserPin) return length >= 1 && length <= kUserPinMax;
  if (flag == kAdminPin) return length == kAdminPinLength;
  return false;
}

}  // namespace

std::uint32_t Dev_VerifyPIN(std::uint32_t h, std::uint32_t flag, const char* pin,
                            std::uint32_t* remaining) {
  const RecordRef record = Link_UseRecord(h);
  if (record == nullptr) return DEV_ERR_INVALID_HANDLE;
  // pin is checked for null before PinFitsFlag reads it. A flag that is neither PIN kind fails
  // inside PinFitsFlag.
  if (pin == nullptr || !PinFitsFlag(flag, pin) || remaining == nullptr) {
    return DEV_ERR_INVALID_PARAM;
  }
  return Cmd_VerifyPIN(record, flag, pin, remaining);
}

std::uint32_t Dev_ChangePIN(std::uint32_t h, std::uint32_t flag, const char* oldPin,
                            const char* newPin, std::uint32_t tries) {
  const RecordRef record = Link_UseRecord(h);
  if (record == nullptr) return DEV_ERR_INVALID_HANDLE;
  // tries must lie in 1..255. Both PINs are then checked against the same flag, so an
  // administrator change needs two 16-character texts.
  if (oldPin == nullptr || newPin == nullptr || tries < 1 || tries > 255) {
    return DEV_ERR_INVALID_PARAM;
  }
  if (!PinFitsFlag(flag, oldPin) || !PinFitsFlag(flag, newPin)) return DEV_ERR_INVALID_PARAM;
  return Cmd_ChangePIN(record, flag, oldPin, newPin, tries);
}

std::uint32_t Dev_ResetUserPIN(std::uint32_t h, const char* adminPin) {
  const RecordRef record = Link_UseRecord(h);
  if (record == nullptr) return DEV_ERR_INVALID_HANDLE;
  // Only an administrator PIN of exactly kAdminPinLength characters passes, scanned no further
  // than PinLength allows.
  if (adminPin == nullptr || PinLength(adminPin) != kAdminPinLength) return DEV_ERR_INVALID_PARAM;
  return Cmd_ResetUserPIN(record, adminPin);
}

}  // namespace devlib
