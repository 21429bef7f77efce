// The crypto and provisioning methods: RSA, ECC and SM2 operations, ciphers, hashes, seeds,
// mother and son keys and the update key. Each adapts its texts to one device library entry and
// holds nothing between calls. The update-packet makers are in packet_methods.cpp.
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "base64_text.h"
#include "devlib/device_api.h"
#include "method_support.h"
#include "rsa_length_rule.h"
#include "text_forms.h"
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

using devlib::kEccSignatureSize;
using devlib::kInitRequestSize;
using devlib::kSeedOutputSize;
constexpr std::size_t kInitDataCapacity = sizeof(devlib::MotherKeyParams);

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
  const EntryBytes input = DecodedArgument(bsInData);
  RsaLengths lengths;
  if (!RsaLengthRule(wFileSize, uiFlag, input.size(), &lengths))
    return ReturnText(StatusText(kStatusInvalidParam), bsOutData);
  std::uint8_t output[kRsaOutputSize] = {};
  const std::uint32_t status = entry(input.data(), lengths.length, output, &lengths.capacity);
  const HRESULT hr = ReturnBase64OrStatus(
      status, output, std::min<std::size_t>(lengths.capacity, kRsaOutputSize), bsOutData);
  devlib::WipeSecret(output, sizeof output);
  return hr;
}

using SignEntry = std::uint32_t (*)(std::uint32_t, std::uint16_t, const std::uint8_t*, std::int32_t,
                                    std::uint8_t*);
using VerifyEntry = std::uint32_t (*)(std::uint32_t, const devlib::EccPublicKey*,
                                      const std::uint8_t*, std::int32_t, const std::uint8_t*);
using CipherEntry = std::uint32_t (*)(std::uint32_t, std::uint16_t, std::uint32_t,
                                      const std::uint8_t*, std::uint8_t*, std::uint32_t);

HRESULT Sign(SignEntry entry, UINT handle, USHORT wFileID, BSTR bsHash, BSTR* bsOutResult) {
  const EntryBytes hash = DecodedArgument(bsHash);
  std::uint8_t signature[kEccSignatureSize] = {};
  const std::uint32_t status = entry(handle, wFileID, hash.data(), hash.length(), signature);
  return ReturnBase64OrStatus(status, signature, sizeof signature, bsOutResult);
}

HRESULT Verify(VerifyEntry entry, UINT handle, BSTR bsPubKey, UINT uiPubKeyLen, BSTR bsHash,
               BSTR bsSign, UINT* pRetVal) {
  const auto key = CountedRecord<devlib::EccPublicKey>(bsPubKey, uiPubKeyLen);
  const EntryBytes hash = DecodedArgument(bsHash);
  const EntryBytes sign = DecodedArgument(bsSign);
  if (sign.size() < kEccSignatureSize) return ReturnStatus(kStatusInvalidParam, pRetVal);
  std::uint8_t signature[kEccSignatureSize];
  std::memcpy(signature, sign.data(), sizeof signature);
  return ReturnStatus(entry(handle, &key, hash.data(), hash.length(), signature), pRetVal);
}

HRESULT Cipher(CipherEntry entry, UINT handle, USHORT wFileID, UINT uiFlag, BSTR bsInData,
               BSTR* bsOutData) {
  const EntryBytes input = DecodedArgument(bsInData);
  std::vector<std::uint8_t> output(devlib::kCipherMax, 0);
  const std::uint32_t status =
      entry(handle, wFileID, uiFlag, input.data(), output.data(), input.count());
  const HRESULT hr =
      ReturnBase64OrStatus(status, output.data(), std::min(input.size(), output.size()), bsOutData);
  devlib::WipeSecret(output.data(), output.size());
  return hr;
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
    const EntryBytes data = DecodedArgument(bsInData);
    const std::size_t digestLength = devlib::HashDigestSize(uiFlag);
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
    const EntryBytes seed = DecodedArgument(bsSeed);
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
    const EntryBytes seed = DecodedArgument(bsSeedForPID);
    const EntryBytes key = DecodedArgument(bsUpdateRSAPriKey);
    // At most 16 bytes, cut between characters: a PIN cut inside a multi-byte character
    // could never be typed again.
    const auto pin = SecretArgument(bsUserPIN, devlib::kUserPinMax);
    devlib::MotherKeyParams params{};
    if (uiSeedLen > seed.size() || uiSeedLen > sizeof params.seed ||
        key.size() < sizeof params.key) {
      return ReturnStatus(kStatusInvalidParam, pRetVal);
    }
    params.uiSeedLen = uiSeedLen;
    std::memcpy(params.seed, seed.data(), uiSeedLen);
    // The field always ends in zero bytes.
    std::strncpy(params.userPin, pin->c_str(), devlib::kUserPinMax);
    params.bUserTryCount = bUserTryCount;
    params.bAdminTryCount = bAdminTryCount;
    std::memcpy(&params.key, key.data(), sizeof params.key);
    params.uiStartUserID = uiStartUserID;
    params.uiCount = uiCount;
    const std::uint32_t status = devlib::Dev_GenMotherKey(handle, &params);
    devlib::WipeSecret(&params, sizeof params);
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
    const EntryBytes request = DecodedArgument(bsRequest);
    if (request.size() < kInitRequestSize)
      return ReturnText(StatusText(kStatusInvalidParam), bsInitData);
    std::uint8_t head[kInitRequestSize];
    std::memcpy(head, request.data(), sizeof head);
    std::vector<std::uint8_t> output(kInitDataCapacity, 0);
    std::uint32_t capacity = std::uint32_t(output.size());
    const std::uint32_t status =
        devlib::Dev_GetInitDataFromMother(handle, head, output.data(), &capacity);
    const HRESULT hr = ReturnBase64OrStatus(
        status, output.data(), std::min<std::size_t>(capacity, output.size()), bsInitData);
    devlib::WipeSecret(output.data(), output.size());
    return hr;
  });
}

HRESULT CQuorinZelInterface::Zel_InitSon(UINT handle, BSTR bsInitData, UINT* pRetVal) {
  return Guarded([&] {
    const EntryBytes data = DecodedArgument(bsInitData);
    return ReturnStatus(devlib::Dev_InitSon(handle, data.data(), data.count()), pRetVal);
  });
}

HRESULT CQuorinZelInterface::Zel_SetUpdatePriKey(UINT handle, BSTR bsPrikey, UINT* pRetVal) {
  return Guarded([&] {
    const EntryBytes decoded = DecodedArgument(bsPrikey);
    devlib::RsaPrivateKey key{};
    if (decoded.size() < sizeof key) return ReturnStatus(kStatusInvalidParam, pRetVal);
    std::memcpy(&key, decoded.data(), sizeof key);
    const std::uint32_t status = devlib::Dev_SetUpdatePriKey(handle, &key);
    devlib::WipeSecret(&key, sizeof key);
    return ReturnStatus(status, pRetVal);
  });
}
