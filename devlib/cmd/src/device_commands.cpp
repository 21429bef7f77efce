#include "devlib/cmd/device_commands.h"

#include <cstdio>
#include <cstring>

#include "command.h"
#include "devlib/cmd/records.h"
#include "devlib/link/status.h"
#include "devlib/link/transport.h"
#include "instructions.h"

namespace devlib {

namespace {

// A command with no data whose outcome is its status alone.
std::uint32_t SendBare(DeviceRecord* record, std::uint8_t code, std::uint16_t p1p2,
                       std::uint16_t p3) {
  Command command(code, p1p2, p3);
  return command.Send(record);
}

std::uint32_t SendWord(DeviceRecord* record, std::uint8_t code, std::uint16_t p1p2,
                       std::uint16_t p3, std::uint32_t value) {
  Command command(code, p1p2, p3);
  command.Append(&value, sizeof value);
  return command.Send(record);
}

std::uint32_t ReadWord(DeviceRecord* record, std::uint16_t p1p2, std::uint32_t* value) {
  Command command(ins::kClock, p1p2, 0);
  const std::uint32_t status = command.Send(record);
  if (status != DEV_OK) return status;
  return CopyExactReply(command, value, sizeof *value);
}

}  // namespace

std::uint32_t Cmd_ResetState(DeviceRecord* record) {
  return SendBare(record, ins::kResetState, 0, 0);
}

std::uint32_t Cmd_LEDControl(DeviceRecord* record, std::uint32_t flag) {
  return SendBare(record, ins::kLedOrRandom, static_cast<std::uint16_t>(flag), 0);
}

std::uint32_t Cmd_GenRandom(DeviceRecord* record, std::uint32_t length, std::uint8_t* out) {
  Command command(ins::kLedOrRandom, ins::kRandomP1P2, static_cast<std::uint16_t>(length));
  const std::uint32_t status = command.Send(record);
  if (status != DEV_OK) return status;
  return CopyExactReply(command, out, length);
}

std::uint32_t Cmd_SetUserID(DeviceRecord* record, std::uint32_t userId) {
  return SendWord(record, ins::kSetUserId, 0, 0, userId);
}

std::uint32_t Cmd_LimitSeedCount(DeviceRecord* record, std::uint32_t count) {
  return SendWord(record, ins::kLimitSeedCount, 0, 0, count);
}

std::uint32_t Cmd_GenUniqueKey(DeviceRecord* record, std::uint32_t seedLength,
                               const std::uint8_t* seed, char* productIdText, char* adminPinText) {
  Command command(kResetIns, kUniqueKeyP1P2, 0);
  command.Append(seed, seedLength);
  const std::uint32_t status = command.Send(record);
  if (status != DEV_OK) return status;
  if (command.ReplyLength() != sizeof(UniqueKeyReply)) {
    return command.RefuseReply(__func__, DEV_ERR_UNKNOWN, "not an id and a PIN");
  }
  UniqueKeyReply reply;
  std::memcpy(&reply, command.Reply(), sizeof reply);
  std::snprintf(productIdText, kProductIdTextSize, "%08X", static_cast<unsigned>(reply.productId));
  std::memcpy(adminPinText, reply.adminPin, kAdminPinLength);
  adminPinText[kAdminPinLength] = '\0';
  WipeSecret(&reply, sizeof reply);
  return DEV_OK;
}

std::uint32_t Cmd_RFS(DeviceRecord* record) { return SendBare(record, kResetIns, kRfsP1P2, 0); }

std::uint32_t Cmd_SwitchProtocol(DeviceRecord* record, std::uint32_t flag) {
  if (flag > 1) return DEV_ERR_INVALID_PARAM;
  return SendBare(record, kResetIns, kSwitchProtocolP1P2, static_cast<std::uint16_t>(flag));
}

std::uint32_t Cmd_WriteShareMemory(DeviceRecord* record, const std::uint8_t* data,
                                   std::int32_t length) {
  if (length < 0) return DEV_ERR_INVALID_PARAM;
  Command command(ins::kShareMemory, ins::kWriteShareP1P2, 0);
  command.Append(data, static_cast<std::size_t>(length));
  return command.Send(record);
}

std::uint32_t Cmd_ReadShareMemory(DeviceRecord* record, std::uint8_t* out) {
  Command command(ins::kShareMemory, ins::kReadShareP1P2, 0);
  const std::uint32_t status = command.Send(record);
  if (status != DEV_OK) return status;
  return CopyExactReply(command, out, kShareMemorySize);
}

std::uint32_t Cmd_SetDeadline(DeviceRecord* record, std::uint32_t value) {
  // Tells the key whether the value needs more than 16 bits (0xFFFFFFFF included).
  const std::uint16_t wide = value > 0xFFFFu ? 1 : 0;
  return SendWord(record, ins::kClock, ins::kSetDeadlineP1P2, wide, value);
}

std::uint32_t Cmd_GetDeadline(DeviceRecord* record, std::uint32_t* value) {
  return ReadWord(record, ins::kGetDeadlineP1P2, value);
}

std::uint32_t Cmd_GetUTCTime(DeviceRecord* record, std::uint32_t* value) {
  return ReadWord(record, ins::kGetUtcTimeP1P2, value);
}

}  // namespace devlib
