// Entries for mother and son keys, the update key and update packets.
#include <cstring>

#include "devlib/cmd/provision_commands.h"
#include "devlib/device_api.h"
#include "devlib/link/hex_and_file_id.h"
#include "devlib/pkt/update_packet.h"
#include "entry_checks.h"

namespace devlib {
namespace {

// Two hex digits per byte; this is the character count HardwareIdFromText hands to
// Link_HexToBytes.
constexpr std::int32_t kHardwareIdCharacters = 2 * kHardwareIdSize;
// Bytes per executable entry in kPktExecutables data. Outside the mother path, a list length must
// be a whole multiple of this size.
constexpr std::int32_t kExeEntrySize = 12;

// All 0xFF (any key) unless a non-empty text names one.
void HardwareIdFromText(const char* text, std::uint8_t id[kHardwareIdSize]) {
  // The id is filled first, so a null or empty text leaves every byte 0xFF. The parse overwrites
  // it only when text is given.
  std::memset(id, 0xFF, kHardwareIdSize);
  if (text != nullptr && text[0] != '\0') Link_HexToBytes(id, text, kHardwareIdCharacters);
}

// The function's data rule; a length is checked before the data. `fromMother` relaxes function
// 6 to the data alone (its builder then refuses a list without a whole entry).
bool DataRuleHolds(std::uint32_t function, std::uint32_t kind, std::int32_t offset,
                   const std::uint8_t* data, std::int32_t len, const ResolvedExeFile* executables,
                   bool fromMother) {
  switch (function) {
    case kPktCreateFile: {
      const std::uint32_t size = Pkt_AttributeSize(kind);
      // len must equal the attribute size for kind. A kind with size 0 is refused whatever len is.
      return size != 0 && len == static_cast<std::int32_t>(size) && data != nullptr;
    }
    case kPktWriteFile:
      // Kind 5 is refused for writes. Otherwise a non-negative offset, a positive len and data are
      // required, with no upper bound checked here.
      return kind != 5 && offset >= 0 && len > 0 && data != nullptr;
    case kPktSetRights: {
      const std::uint32_t size = Pkt_LicenceSize(kind);
      return size != 0 && len == static_cast<std::int32_t>(size) && data != nullptr;
    }
    case kPktValueAndTime:
      // Exactly 4 bytes, unlike kPktValue, which also accepts more.
      return len == 4 && data != nullptr;
    case kPktValue:
      return len >= 4 && data != nullptr;  // the value is 4 bytes
    case kPktExecutables:
      if (executables == nullptr) return false;
      // Without fromMother, len 24 holds two entries and passes, while 0 or 30 fails. With
      // fromMother, only the executables pointer is checked.
      return fromMother || (len >= kExeEntrySize && len % kExeEntrySize == 0);
    default:  // 3 and 7 carry no data
      return true;
  }
}

}  // namespace

std::uint32_t Dev_GenMotherKey(std::uint32_t h, const MotherKeyParams* params) {
  const RecordRef record = Link_UseRecord(h);
  if (record == nullptr) return DEV_ERR_INVALID_HANDLE;
  if (params == nullptr) return DEV_ERR_INVALID_PARAM;
  return Cmd_GenMotherKey(record, params);
}

std::uint32_t Dev_RequestInit(std::uint32_t h, std::uint8_t* request) {
  const RecordRef record = Link_UseRecord(h);
  if (record == nullptr) return DEV_ERR_INVALID_HANDLE;
  if (request == nullptr) return DEV_ERR_INVALID_PARAM;
  return Cmd_RequestInit(record, request);
}

std::uint32_t Dev_GetInitDataFromMother(std::uint32_t h, const std::uint8_t* request,
                                        std::uint8_t* output, std::uint32_t* outputLength) {
  const RecordRef record = Link_UseRecord(h);
  if (record == nullptr) return DEV_ERR_INVALID_HANDLE;
  // The output length is read on entry, so it must be set and non-zero before anything is sent.
  if (outputLength == nullptr || *outputLength == 0) return DEV_ERR_INVALID_PARAM;
  if (request == nullptr || output == nullptr) return DEV_ERR_INVALID_PARAM;
  return Cmd_GetInitDataFromMother(record, request, output, outputLength);
}

std::uint32_t Dev_InitSon(std::uint32_t h, const std::uint8_t* data, std::uint32_t len) {
  const RecordRef record = Link_UseRecord(h);
  if (record == nullptr) return DEV_ERR_INVALID_HANDLE;
  // Only exactly kInitDataSize bytes are accepted, and the constant, not len, goes to the builder.
  if (len != kInitDataSize || data == nullptr) return DEV_ERR_INVALID_PARAM;
  return Cmd_InitSon(record, data, kInitDataSize);
}

std::uint32_t Dev_SetUpdatePriKey(std::uint32_t h, const RsaPrivateKey* key) {
  const RecordRef record = Link_UseRecord(h);
  if (record == nullptr) return DEV_ERR_INVALID_HANDLE;
  // Only a key whose public part states 1024 bits is accepted; a 2048-bit key is refused here.
  if (key == nullptr || key->publicKey.bitLength != 1024) return DEV_ERR_INVALID_PARAM;
  return Cmd_SetUpdatePriKey(record, key);
}

std::uint32_t Dev_MakeUpdatePacket(std::uint32_t h, const char* hardwareIdText,
                                   std::uint32_t function, std::uint32_t kind, std::uint16_t fileId,
                                   std::int32_t offset, const std::uint8_t* data, std::int32_t len,
                                   const ResolvedExeFile* executables, const RsaPublicKey* key,
                                   std::uint8_t* output, std::uint32_t* outputLength) {
  // The handle is looked up with Link_FindRecord instead of Link_UseRecord, and only h, not a
  // record, reaches the packet builder.
  if (Link_FindRecord(h) == nullptr) return DEV_ERR_INVALID_HANDLE;
  std::uint8_t hardwareId[kHardwareIdSize];
  // The hardware id is converted before any argument check; a missing text gives the all-0xFF id.
  HardwareIdFromText(hardwareIdText, hardwareId);
  // Functions 1..8 only. DataRuleHolds then applies that function's data rule with the executables
  // rule in full.
  if (function < 1 || function > 8) return DEV_ERR_INVALID_PARAM;
  if (!DataRuleHolds(function, kind, offset, data, len, executables, false)) {
    return DEV_ERR_INVALID_PARAM;
  }
  // The public key, output and output length are checked last, and the key and length are passed
  // to the builder dereferenced.
  if (key == nullptr || output == nullptr || outputLength == nullptr) return DEV_ERR_INVALID_PARAM;
  return Pkt_MakeUpdatePacket(h, hardwareId, function, kind, fileId, offset, data, len, executables,
                              *key, output, *outputLength);
}

std::uint32_t Dev_MakeUpdatePacketFromMother(std::uint32_t h, const char* hardwareIdText,
                                             std::uint32_t function, std::uint32_t kind,
                                             std::uint16_t fileId, std::int32_t offset,
                                             const std::uint8_t* data, std::int32_t len,
                                             const ResolvedExeFile* executables,
                                             std::uint8_t* output, std::uint32_t* outputLength) {
  // Same flow as Dev_MakeUpdatePacket, except that no public key is taken and the executables rule
  // is relaxed.
  if (Link_FindRecord(h) == nullptr) return DEV_ERR_INVALID_HANDLE;
  std::uint8_t hardwareId[kHardwareIdSize];
  HardwareIdFromText(hardwareIdText, hardwareId);
  if (function < 1 || function > 8) return DEV_ERR_INVALID_PARAM;
  if (!DataRuleHolds(function, kind, offset, data, len, executables, true)) {
    return DEV_ERR_INVALID_PARAM;
  }
  if (output == nullptr || outputLength == nullptr) return DEV_ERR_INVALID_PARAM;
  return Pkt_MakeUpdatePacketFromMother(h, hardwareId, function, kind, fileId, offset, data, len,
                                        executables, output, *outputLength);
}

std::uint32_t Dev_Update(std::uint32_t h, const std::uint8_t* packets, std::int32_t len) {
  const RecordRef record = Link_UseRecord(h);
  if (record == nullptr) return DEV_ERR_INVALID_HANDLE;
  // The packet stream must be a positive whole number of kPacketSize packets. Three packets, for
  // example, are 3 * kPacketSize bytes, and a partial packet is refused.
  if (len <= 0 || len % static_cast<std::int32_t>(kPacketSize) != 0 || packets == nullptr) {
    return DEV_ERR_INVALID_PARAM;
  }
  return Cmd_Update(record, packets, len);
}

}  // namespace devlib
