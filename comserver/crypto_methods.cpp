// The crypto and provisioning methods: RSA, ECC and SM2 operations, ciphers, hashes, seeds,
// mother and son keys, the update key and update packets. Each adapts its texts to one device
// library entry (the packet makers to one or two) and holds nothing between calls.
#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "base64_text.h"
#include "devlib/device_api.h"
#include "devlib/pkt/update_packet.h"
#include "exe_list.h"
#include "image_store.h"
#include "method_support.h"
#include "rsa_length_rule.h"
#include "text_forms.h"
#include "winlayer/debug_output.h"
#include "wipe.h"
#include "zelctl_object.h"

using namespace zelctl;

namespace zelctl {

bool RsaLengthRule(std::uint16_t bits, std::uint32_t flag, std::size_t decoded,
                   RsaLengths* lengths) {
  const std::uint32_t k = bits / 8u;
  switch (flag) {
    case 0:
      lengths->length = EntryLength(decoded);
      lengths->capacity = std::min<std::uint32_t>(k, kRsaOutputSize);
      return true;
    case 1:
      if (decoded < k) return false;
      lengths->length = std::int32_t(k);
      lengths->capacity = std::uint32_t(std::min<std::size_t>(decoded, kRsaOutputSize));
      return true;
    default:
      *lengths = RsaLengths{};
      return true;
  }
}

}  // namespace zelctl

namespace {

constexpr std::uint32_t kInvalidParam = devlib::DEV_ERR_INVALID_PARAM;
constexpr std::size_t kSignatureSize = 64;
constexpr std::size_t kCipherBufferSize = 1024;
constexpr std::size_t kSeedOutputSize = 16;
constexpr std::size_t kInitRequestSize = 16;
constexpr std::size_t kInitDataCapacity = sizeof(devlib::MotherKeyParams);
// No packet call makes more packets than the library's bounds allow (a 64 KiB write or 64 KiB
// of executables), so a caller's larger output length never needs more memory than this.
constexpr std::uint32_t kPacketOutputMax =
    devlib::kPacketSize * ((std::max(devlib::kPacketOffsetLimit, devlib::kPacketImagesMax) +
                            devlib::kPacketPayloadSize - 1) /
                               devlib::kPacketPayloadSize +
                           2);

// The data as base64 when the status is 0, else the status text.
HRESULT ReturnBase64OrStatus(std::uint32_t status, const std::uint8_t* data, std::size_t count,
                             BSTR* result) {
  return ReturnTextOrStatus(
      status, [&] { return Base64_Encode(data, long(count)); }, result);
}

HRESULT ReturnHexOrStatus(std::uint32_t status, const std::uint8_t* data, std::size_t count,
                          BSTR* result) {
  return ReturnTextOrStatus(
      status, [&] { return HexText(data, count); }, result);
}

// A key record decoded from the first `chars` characters of a text; all zero when the text
// does not decode or does not fit (the entry point then refuses the key).
template <typename Record>
Record CountedRecord(BSTR text, UINT chars) {
  Record record{};
  std::string narrow = NarrowText(text);
  DecodeCountedBase64(narrow, chars, reinterpret_cast<std::uint8_t*>(&record), sizeof record);
  return record;
}

HRESULT RsaOperation(USHORT wFileSize, UINT uiFlag, BSTR bsInData, BSTR* bsOutData,
                     const std::function<std::uint32_t(const std::uint8_t*, std::int32_t,
                                                       std::uint8_t*, std::uint32_t*)>& entry) {
  const DecodedBytes input(bsInData);
  RsaLengths lengths;
  if (!RsaLengthRule(wFileSize, uiFlag, input.size(), &lengths))
    return ReturnText(StatusText(kInvalidParam), bsOutData);
  std::uint8_t output[kRsaOutputSize] = {};
  const std::uint32_t status = entry(input.data(), lengths.length, output, &lengths.capacity);
  const HRESULT hr = ReturnBase64OrStatus(
      status, output, std::min<std::size_t>(lengths.capacity, kRsaOutputSize), bsOutData);
  WipeBytes(output, sizeof output);
  return hr;
}

using SignEntry = std::uint32_t (*)(std::uint32_t, std::uint16_t, const std::uint8_t*, std::int32_t,
                                    std::uint8_t*);
using VerifyEntry = std::uint32_t (*)(std::uint32_t, const devlib::EccPublicKey*,
                                      const std::uint8_t*, std::int32_t, const std::uint8_t*);
using CipherEntry = std::uint32_t (*)(std::uint32_t, std::uint16_t, std::uint32_t,
                                      const std::uint8_t*, std::uint8_t*, std::uint32_t);

HRESULT Sign(SignEntry entry, UINT handle, USHORT wFileID, BSTR bsHash, BSTR* bsOutResult) {
  const DecodedBytes hash(bsHash);
  std::uint8_t signature[kSignatureSize] = {};
  const std::uint32_t status = entry(handle, wFileID, hash.data(), hash.length(), signature);
  return ReturnBase64OrStatus(status, signature, sizeof signature, bsOutResult);
}

HRESULT Verify(VerifyEntry entry, UINT handle, BSTR bsPubKey, UINT uiPubKeyLen, BSTR bsHash,
               BSTR bsSign, UINT* pRetVal) {
  const auto key = CountedRecord<devlib::EccPublicKey>(bsPubKey, uiPubKeyLen);
  const DecodedBytes hash(bsHash);
  const DecodedBytes sign(bsSign);
  if (sign.size() < kSignatureSize) return ReturnStatus(kInvalidParam, pRetVal);
  std::uint8_t signature[kSignatureSize];
  std::memcpy(signature, sign.data(), sizeof signature);
  return ReturnStatus(entry(handle, &key, hash.data(), hash.length(), signature), pRetVal);
}

HRESULT Cipher(CipherEntry entry, UINT handle, USHORT wFileID, UINT uiFlag, BSTR bsInData,
               BSTR* bsOutData) {
  const DecodedBytes input(bsInData);
  std::vector<std::uint8_t> output(kCipherBufferSize, 0);
  const std::uint32_t status =
      entry(handle, wFileID, uiFlag, input.data(), output.data(), input.count());
  const HRESULT hr =
      ReturnBase64OrStatus(status, output.data(), std::min(input.size(), output.size()), bsOutData);
  WipeBytes(output.data(), output.size());
  return hr;
}

// The 4-byte value record of packet functions 5 and 8: the first data byte as a u32.
std::array<std::uint8_t, 4> ValueRecord(const DecodedBytes& data) {
  return {data.size() > 0 ? data.data()[0] : std::uint8_t(0), 0, 0, 0};
}

// What both packet makers share; `make` calls the entry point once with the given function
// arguments and the output.
struct PacketRequest {
  std::string hardwareId;
  UINT uiFunc;
  UINT uiFileType;
  USHORT wFileID;
  UINT uiOffset;
  BSTR bsBuffer;
  UINT DataLen;
};

using PacketCall = std::function<std::uint32_t(
    const char* hardwareId, std::uint32_t function, std::uint32_t kind, std::uint16_t fileId,
    std::int32_t offset, const std::uint8_t* data, std::int32_t len,
    const devlib::ResolvedExeFile* executables, std::uint8_t* output, std::uint32_t* capacity)>;

// Makes the packets into output; the status is that of the last call. *length is the caller's
// output length as the calls left it: the builders write it only for packets made, so it stays
// the caller's DataLen (not the bounded allocation) when none were.
HRESULT MakePackets(const PacketRequest& request, const PacketCall& call,
                    std::unique_ptr<EntryBytes>& output, std::uint32_t* length,
                    std::uint32_t* status) {
  const DecodedBytes data(request.bsBuffer);
  const char* hardwareId = request.hardwareId.empty() ? nullptr : request.hardwareId.c_str();
  if (request.uiFunc == devlib::kPktValueAndTime && data.size() < 4) {
    *status = kInvalidParam;
    return S_FALSE;
  }
  ResolvedExeList executables;
  if (request.uiFunc == devlib::kPktExecutables) {
    // Image references become image locations; an unknown or edited entry goes no further.
    const std::size_t count = data.size() / kExeListEntrySize;
    if (count > 0 && !ResolveExeList(data.vector(), count, ImageStore::Process(), executables)) {
      *status = kInvalidParam;
      return S_FALSE;
    }
  }
  // The caller's length, bounded by what any call can fill.
  std::uint32_t capacity = std::min(request.DataLen, kPacketOutputMax);
  output = std::make_unique<EntryBytes>(capacity);
  *length = request.DataLen;
  const auto make = [&](std::uint32_t function, std::uint32_t kind, std::uint16_t fileId,
                        std::int32_t offset, const std::uint8_t* bytes, std::int32_t count,
                        const devlib::ResolvedExeFile* files) {
    const std::uint32_t given = capacity;
    *status = call(hardwareId, function, kind, fileId, offset, bytes, count, files, output->data(),
                   &capacity);
    if (*status == kStatusOk || capacity != given) *length = capacity;
  };

  switch (request.uiFunc) {
    case devlib::kPktValueAndTime: {
      auto value = ValueRecord(data);
      make(devlib::kPktValueAndTime, 0, 0, 0, value.data(), 4, nullptr);
      // The second call's packets replace the first's, within the capacity the first left.
      make(devlib::kPktValueAndTime, request.uiFileType, request.wFileID,
           std::int32_t(request.uiOffset), data.data(), 4, nullptr);
      break;
    }
    case devlib::kPktValue: {
      auto value = ValueRecord(data);
      make(devlib::kPktValue, 0, 0, 0, value.data(), 4, nullptr);
      break;
    }
    default:
      make(request.uiFunc, request.uiFileType, request.wFileID, std::int32_t(request.uiOffset),
           data.data(), data.length(),
           executables.files.empty() ? nullptr : executables.files.data());
      break;
  }
  return S_OK;
}

// Makes the packets and answers them as text; with writeLength, the output length as the last
// call left it also goes to the debug output, whatever the status.
HRESULT AnswerPackets(const PacketRequest& request, const PacketCall& call, bool writeLength,
                      BSTR* bsOutData) {
  std::unique_ptr<EntryBytes> output;
  std::uint32_t length = 0;
  std::uint32_t status = 0;
  if (MakePackets(request, call, output, &length, &status) != S_OK)
    return ReturnText(StatusText(status), bsOutData);
  if (writeLength) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", std::int32_t(length));
    OutputDebugStringA(text);
  }
  return ReturnBase64OrStatus(status, output->data(), std::min<std::size_t>(length, output->size()),
                              bsOutData);
}

}  // namespace

HRESULT CQuorinZelInterface::Zel_RsaPri(UINT handle, USHORT wFileID, USHORT wFileSize, UINT uiFlag,
                                        BSTR bsInData, BSTR* bsOutData) {
  return Guarded([&] {
    return RsaOperation(
        wFileSize, uiFlag, bsInData, bsOutData,
        [&](const std::uint8_t* in, std::int32_t len, std::uint8_t* out, std::uint32_t* capacity) {
          return devlib::Dev_RsaPri(handle, wFileID, uiFlag, in, len, out, capacity);
        });
  });
}

HRESULT CQuorinZelInterface::Zel_RsaPub(UINT handle, USHORT wFileSize, UINT uiFlag, BSTR bsPubKey,
                                        UINT uiPubKeyLen, BSTR bsInData, BSTR* bsOutData) {
  return Guarded([&] {
    const auto key = CountedRecord<devlib::RsaPublicKey>(bsPubKey, uiPubKeyLen);
    return RsaOperation(
        wFileSize, uiFlag, bsInData, bsOutData,
        [&](const std::uint8_t* in, std::int32_t len, std::uint8_t* out, std::uint32_t* capacity) {
          return devlib::Dev_RsaPub(handle, uiFlag, &key, in, len, out, capacity);
        });
  });
}

HRESULT CQuorinZelInterface::Zel_EccSign(UINT handle, USHORT wFileID, BSTR bsHash,
                                         BSTR* bsOutResult) {
  return Guarded([&] { return Sign(devlib::Dev_EccSign, handle, wFileID, bsHash, bsOutResult); });
}

HRESULT CQuorinZelInterface::Zel_EccVerify(UINT handle, BSTR bsPubKey, UINT uiPubKeyLen,
                                           BSTR bsHash, BSTR bsSign, UINT* pRetVal) {
  return Guarded([&] {
    return Verify(devlib::Dev_EccVerify, handle, bsPubKey, uiPubKeyLen, bsHash, bsSign, pRetVal);
  });
}

HRESULT CQuorinZelInterface::Zel_Sm2Sign(UINT handle, USHORT wFileID, BSTR bsHash,
                                         BSTR* bsOutResult) {
  return Guarded([&] { return Sign(devlib::Dev_Sm2Sign, handle, wFileID, bsHash, bsOutResult); });
}

HRESULT CQuorinZelInterface::Zel_Sm2Verify(UINT handle, BSTR bsPubKey, UINT uiPubKeyLen,
                                           BSTR bsHash, BSTR bsSign, UINT* pRetVal) {
  return Guarded([&] {
    return Verify(devlib::Dev_Sm2Verify, handle, bsPubKey, uiPubKeyLen, bsHash, bsSign, pRetVal);
  });
}

HRESULT CQuorinZelInterface::Zel_TDES(UINT handle, USHORT wFileID, UINT uiFlag, BSTR bsInData,
                                      BSTR* bsOutData) {
  return Guarded(
      [&] { return Cipher(devlib::Dev_TDES, handle, wFileID, uiFlag, bsInData, bsOutData); });
}

HRESULT CQuorinZelInterface::Zel_SM4(UINT handle, USHORT wFileID, UINT uiFlag, BSTR bsInData,
                                     BSTR* bsOutData) {
  return Guarded(
      [&] { return Cipher(devlib::Dev_SM4, handle, wFileID, uiFlag, bsInData, bsOutData); });
}

HRESULT CQuorinZelInterface::Zel_HASH(UINT handle, UINT uiFlag, BSTR bsInData, BSTR* bsHash) {
  return Guarded([&] {
    const DecodedBytes data(bsInData);
    const std::size_t digestLength = uiFlag == 0 ? 16 : uiFlag == 1 ? 20 : uiFlag == 2 ? 32 : 0;
    // The digest buffer comes before the call, so a lack of memory sends nothing.
    std::vector<std::uint8_t> digest(digestLength, 0);
    const std::uint32_t status = devlib::Dev_HASH(handle, uiFlag, data.data(), data.length(),
                                                  digest.empty() ? nullptr : digest.data());
    return ReturnHexOrStatus(status, digest.data(), digest.size(), bsHash);
  });
}

HRESULT CQuorinZelInterface::Zel_Seed(UINT handle, UINT /*uiSeedLen*/, BSTR bsSeed,
                                      BSTR* bsOutData) {
  return Guarded([&] {
    const DecodedBytes seed(bsSeed);
    std::uint8_t output[kSeedOutputSize] = {};
    const std::uint32_t status = devlib::Dev_Seed(handle, seed.data(), seed.count(), output);
    return ReturnHexOrStatus(status, output, sizeof output, bsOutData);
  });
}

HRESULT CQuorinZelInterface::Zel_LimitSeedCount(UINT handle, UINT uiCount, UINT* pRetVal) {
  return ReturnStatus(devlib::Dev_LimitSeedCount(handle, std::int32_t(uiCount)), pRetVal);
}

HRESULT CQuorinZelInterface::Zel_GenMotherKey(UINT handle, UINT uiSeedLen, BSTR bsSeedForPID,
                                              BSTR bsUserPIN, BYTE bUserTryCount,
                                              BYTE bAdminTryCount, BSTR bsUpdateRSAPriKey,
                                              UINT uiStartUserID, UINT uiCount, UINT* pRetVal) {
  return Guarded([&] {
    const DecodedBytes seed(bsSeedForPID);
    const DecodedBytes key(bsUpdateRSAPriKey);
    // At most 16 bytes, cut between characters: a PIN cut inside a multi-byte character
    // could never be typed again.
    const SecretText pin(bsUserPIN, devlib::kUserPinMax);
    devlib::MotherKeyParams params{};
    if (uiSeedLen > seed.size() || uiSeedLen > sizeof params.seed ||
        key.size() < sizeof params.key) {
      return ReturnStatus(kInvalidParam, pRetVal);
    }
    params.uiSeedLen = uiSeedLen;
    std::memcpy(params.seed, seed.data(), uiSeedLen);
    // The field always ends in zero bytes.
    std::strncpy(params.userPin, pin.c_str(), devlib::kUserPinMax);
    params.bUserTryCount = bUserTryCount;
    params.bAdminTryCount = bAdminTryCount;
    std::memcpy(&params.key, key.data(), sizeof params.key);
    params.uiStartUserID = uiStartUserID;
    params.uiCount = uiCount;
    const std::uint32_t status = devlib::Dev_GenMotherKey(handle, &params);
    WipeBytes(&params, sizeof params);
    return ReturnStatus(status, pRetVal);
  });
}

HRESULT CQuorinZelInterface::Zel_RequestInit(UINT handle, BSTR* bsRequest) {
  return Guarded([&] {
    std::uint8_t request[kInitRequestSize] = {};
    const std::uint32_t status = devlib::Dev_RequestInit(handle, request);
    return ReturnBase64OrStatus(status, request, sizeof request, bsRequest);
  });
}

HRESULT CQuorinZelInterface::Zel_GetInitDataFromMother(UINT handle, BSTR bsRequest,
                                                       BSTR* bsInitData) {
  return Guarded([&] {
    const DecodedBytes request(bsRequest);
    if (request.size() < kInitRequestSize) return ReturnText(StatusText(kInvalidParam), bsInitData);
    std::uint8_t head[kInitRequestSize];
    std::memcpy(head, request.data(), sizeof head);
    std::vector<std::uint8_t> output(kInitDataCapacity, 0);
    std::uint32_t capacity = std::uint32_t(output.size());
    const std::uint32_t status =
        devlib::Dev_GetInitDataFromMother(handle, head, output.data(), &capacity);
    const HRESULT hr = ReturnBase64OrStatus(
        status, output.data(), std::min<std::size_t>(capacity, output.size()), bsInitData);
    WipeBytes(output.data(), output.size());
    return hr;
  });
}

HRESULT CQuorinZelInterface::Zel_InitSon(UINT handle, BSTR bsInitData, UINT* pRetVal) {
  return Guarded([&] {
    const DecodedBytes data(bsInitData);
    return ReturnStatus(devlib::Dev_InitSon(handle, data.data(), data.count()), pRetVal);
  });
}

HRESULT CQuorinZelInterface::Zel_SetUpdatePriKey(UINT handle, BSTR bsPrikey, UINT* pRetVal) {
  return Guarded([&] {
    const DecodedBytes decoded(bsPrikey);
    devlib::RsaPrivateKey key{};
    if (decoded.size() < sizeof key) return ReturnStatus(kInvalidParam, pRetVal);
    std::memcpy(&key, decoded.data(), sizeof key);
    const std::uint32_t status = devlib::Dev_SetUpdatePriKey(handle, &key);
    WipeBytes(&key, sizeof key);
    return ReturnStatus(status, pRetVal);
  });
}

HRESULT CQuorinZelInterface::Zel_MakeUpdatePacket(UINT handle, BSTR bsHID, UINT uiFunc,
                                                  UINT uiFileType, USHORT wFileID, UINT uiOffset,
                                                  BSTR bsBuffer, BSTR bsUpRSAPubKey, UINT DataLen,
                                                  BSTR* bsOutData) {
  return Guarded([&] {
    const DecodedBytes keyBytes(bsUpRSAPubKey);
    devlib::RsaPublicKey key{};
    if (keyBytes.size() < sizeof key) return ReturnText(StatusText(kInvalidParam), bsOutData);
    std::memcpy(&key, keyBytes.data(), sizeof key);

    const PacketRequest request{NarrowText(bsHID), uiFunc,   uiFileType, wFileID,
                                uiOffset,          bsBuffer, DataLen};
    return AnswerPackets(
        request,
        [&](const char* hid, std::uint32_t function, std::uint32_t kind, std::uint16_t fileId,
            std::int32_t offset, const std::uint8_t* data, std::int32_t len,
            const devlib::ResolvedExeFile* executables, std::uint8_t* out,
            std::uint32_t* outLength) {
          return devlib::Dev_MakeUpdatePacket(handle, hid, function, kind, fileId, offset, data,
                                              len, executables, &key, out, outLength);
        },
        true, bsOutData);
  });
}

HRESULT CQuorinZelInterface::Zel_MakeUpdatePacketFromMother(UINT handle, BSTR bsHID, UINT uiFunc,
                                                            UINT uiFileType, USHORT wFileID,
                                                            UINT uiOffset, BSTR bsBuffer,
                                                            UINT DataLen, BSTR* bsOutData) {
  return Guarded([&] {
    const PacketRequest request{NarrowText(bsHID), uiFunc,   uiFileType, wFileID,
                                uiOffset,          bsBuffer, DataLen};
    // The mother key seals the headers; no length goes to the debug output.
    return AnswerPackets(
        request,
        [&](const char* hid, std::uint32_t function, std::uint32_t kind, std::uint16_t fileId,
            std::int32_t offset, const std::uint8_t* data, std::int32_t len,
            const devlib::ResolvedExeFile* executables, std::uint8_t* out,
            std::uint32_t* outLength) {
          return devlib::Dev_MakeUpdatePacketFromMother(handle, hid, function, kind, fileId, offset,
                                                        data, len, executables, out, outLength);
        },
        false, bsOutData);
  });
}

HRESULT CQuorinZelInterface::Zel_Update(UINT handle, BSTR bsUpdateData, UINT* pRetVal) {
  return Guarded([&] {
    const DecodedBytes packets(bsUpdateData);
    return ReturnStatus(devlib::Dev_Update(handle, packets.data(), packets.length()), pRetVal);
  });
}
