#include "devlib/cmd/provision_commands.h"

#include <cstring>

#include "command.h"
#include "devlib/link/status.h"
#include "instructions.h"

namespace devlib {

namespace {

constexpr std::uint32_t kProvisioningKeyBits = 1024;
constexpr std::size_t kProvisioningKeyBytes = kProvisioningKeyBits / 8;

// The six field checks of a mother key, in the order the key's makers rely on.
bool MotherKeyParamsValid(const MotherKeyParams& params) {
  if (params.uiCount == 0) return false;
  if (params.bAdminTryCount == 0) return false;
  if (params.bUserTryCount == 0) return false;
  const std::size_t pinLength = strnlen(params.userPin, kPinFieldSize);
  if (pinLength < 1 || pinLength > kUserPinMax) return false;
  const auto seedLength = static_cast<std::int32_t>(params.uiSeedLen);
  if (seedLength < 1 || seedLength > static_cast<std::int32_t>(kSeedMax)) return false;
  return params.key.publicKey.bitLength == kProvisioningKeyBits;
}

}  // namespace

std::uint32_t Cmd_GenMotherKey(DeviceRecord* record, const MotherKeyParams* params) {
  if (!MotherKeyParamsValid(*params)) return DEV_ERR_INVALID_PARAM;
  MotherKeyBlock block;
  std::memset(&block, 0, sizeof block);
  block.seedLength = params->uiSeedLen;
  std::memcpy(block.seed, params->seed, params->uiSeedLen);
  std::memcpy(block.userPin, params->userPin, strnlen(params->userPin, kPinFieldSize));
  block.userTries = params->bUserTryCount;
  block.adminTries = params->bAdminTryCount;
  block.exponent = params->key.publicKey.exponent;
  std::memcpy(block.privateExponent, params->key.privateExponent, kProvisioningKeyBytes);
  std::memcpy(block.modulus, params->key.publicKey.modulus, kProvisioningKeyBytes);
  block.uiStartUserID = params->uiStartUserID;
  block.uiCount = params->uiCount;
  Command command(ins::kMotherKey, 0, 0);
  command.Append(&block, sizeof block);
  WipeSecret(&block, sizeof block);
  return command.Send(record);
}

std::uint32_t Cmd_RequestInit(DeviceRecord* record, std::uint8_t* request) {
  Command command(ins::kSonInit, ins::kRequestInitP1P2, 0);
  const std::uint32_t status = command.Send(record);
  if (status != DEV_OK) return status;
  return CopyExactReply(command, request, kInitRequestSize);
}

std::uint32_t Cmd_GetInitDataFromMother(DeviceRecord* record, const std::uint8_t* request,
                                        std::uint8_t* out, std::uint32_t* outLength) {
  Command command(ins::kInitDataFromMother, 0, 0);
  command.Append(request, kInitRequestSize);
  const std::uint32_t status = command.Send(record);
  if (status != DEV_OK) return status;
  return CopyCappedReply(command, out, outLength);
}

std::uint32_t Cmd_InitSon(DeviceRecord* record, const std::uint8_t* initData,
                          std::uint32_t length) {
  Command command(ins::kSonInit, ins::kInitSonP1P2, 0);
  command.Append(initData, length);
  return command.Send(record);
}

std::uint32_t Cmd_SetUpdatePriKey(DeviceRecord* record, const RsaPrivateKey* key) {
  UpdateKeyBlock block;
  block.exponent = key->publicKey.exponent;
  std::memcpy(block.privateExponent, key->privateExponent, kProvisioningKeyBytes);
  std::memcpy(block.modulus, key->publicKey.modulus, kProvisioningKeyBytes);
  Command command(ins::kSetUpdateKey, 0, 0);
  command.Append(&block, sizeof block);
  WipeSecret(&block, sizeof block);
  return command.Send(record);
}

std::uint32_t Cmd_Update(DeviceRecord* record, const std::uint8_t* packets, std::int32_t length) {
  if (length <= 0 || length % static_cast<std::int32_t>(kUpdatePacketSize) != 0) {
    return DEV_ERR_INVALID_PARAM;
  }
  for (std::int32_t at = 0; at < length; at += static_cast<std::int32_t>(kUpdatePacketSize)) {
    Command command(ins::kUpdate, ins::kApplyPacketP1P2, 0);
    command.Append(packets + at, kUpdatePacketSize);
    const std::uint32_t status = command.Send(record);
    if (status != DEV_OK) return status;
  }
  return DEV_OK;
}

std::uint32_t Cmd_SealUpdateHeader(DeviceRecord* record, const std::uint8_t* plain,
                                   std::uint8_t* sealed) {
  Command command(ins::kUpdate, ins::kSealHeaderP1P2, 0);
  command.Append(plain, kUpdateHeaderSize);
  const std::uint32_t status = command.Send(record);
  if (status != DEV_OK) return status;
  return CopyExactReply(command, sealed, kUpdateHeaderSize);
}

}  // namespace devlib
