#include "devlib/cmd/pin_commands.h"

#include <cstring>

#include "command.h"
#include "devlib/cmd/records.h"
#include "devlib/link/status.h"
#include "instructions.h"

namespace devlib {

namespace {

// Length of a PIN text, read no further than the most a command can carry plus one, so that an
// unterminated text spoils the command instead of being read without end.
std::size_t PinLength(const char* pin) { return strnlen(pin, kCommandMaxLc + 1); }

// Copies a PIN with its NUL into a zeroed field of kChangePinFieldSize; false when it does not
// fit.
bool PutPin(const char* pin, char (&field)[kChangePinFieldSize], std::uint8_t* length) {
  const std::size_t n = strnlen(pin, kChangePinFieldSize);
  if (n >= kChangePinFieldSize) return false;
  std::memcpy(field, pin, n);
  *length = static_cast<std::uint8_t>(n);
  return true;
}

}  // namespace

std::uint32_t Cmd_VerifyPIN(DeviceRecord* record, std::uint32_t flag, const char* pin,
                            std::uint32_t* remainingTries) {
  *remainingTries = 0;
  Command command(ins::kVerifyPin, static_cast<std::uint16_t>(flag), 0);
  command.Append(pin, PinLength(pin));
  const std::uint32_t status = command.Send(record);
  if ((status & 0xFFFFFF00u) == DEV_ERR_PIN) *remainingTries = status & 0xFFu;
  return status;
}

std::uint32_t Cmd_ChangePIN(DeviceRecord* record, std::uint32_t flag, const char* oldPin,
                            const char* newPin, std::uint32_t tryCount) {
  ChangePinBlock block;
  std::memset(&block, 0, sizeof block);
  block.tryCount = static_cast<std::uint16_t>(tryCount);
  std::uint32_t status = DEV_ERR_INVALID_PARAM;
  if (PutPin(oldPin, block.oldPin, &block.oldLength) &&
      PutPin(newPin, block.newPin, &block.newLength)) {
    Command command(ins::kChangePin, static_cast<std::uint16_t>(flag), 0);
    command.Append(&block, sizeof block);
    status = command.Send(record);
  }
  WipeSecret(&block, sizeof block);
  return status;
}

std::uint32_t Cmd_ResetUserPIN(DeviceRecord* record, const char* adminPin) {
  Command command(ins::kChangePin, ins::kResetUserPinP1P2, 0);
  command.Append(adminPin, PinLength(adminPin));
  return command.Send(record);
}

}  // namespace devlib
