// The methods that drive a key apart from its storage: enumeration and opening, the key's
// state, PINs, clock, deadline and user id, random numbers, unique keys, key-pair generation
// and the readers of the cached pairs. Storage methods are in storage_methods.cpp.
//
// Each converts its arguments, calls its one entry point and reports the device status:
// S_OK also when the key operation fails.
#include <array>
#include <cstring>

#include "base64_text.h"
#include "devlib/device_api.h"
#include "method_support.h"
#include "winlayer/debug_output.h"
#include "zelctl_object.h"

using namespace zelctl;

namespace {

// The debugger texts of an open, in GBK as the key's tools show them: "start opening",
// "opened", "open failed".
constexpr char kOpenStartText[] = "\xBF\xAA\xCA\xBC\xB4\xF2\xBF\xAA";
constexpr char kOpenDoneText[] = "\xB4\xF2\xBF\xAA\xB3\xC9\xB9\xA6";
constexpr char kOpenFailedText[] = "\xB4\xF2\xBF\xAA\xCA\xA7\xB0\xDC";

// A value-or-status result: the status when it is not DEV_OK, else the value.
template <typename Out>
HRESULT ReturnValueOrStatus(std::uint32_t status, std::uint32_t value, Out* result) {
  if (!result) return E_POINTER;
  *result = status == kStatusOk ? value : status;
  return S_OK;
}

// A value the entry reads from the key (starting from 0), or its status.
HRESULT ReturnReadValue(std::uint32_t (*entry)(std::uint32_t, std::uint32_t*), UINT handle,
                        ULONG* result) {
  std::uint32_t value = 0;
  const std::uint32_t status = entry(handle, &value);
  return ReturnValueOrStatus(status, value, result);
}

// The whole cached record as base64 text.
template <typename Record>
HRESULT ReturnRecord(const Record& record, BSTR* result) {
  return Guarded([&] {
    return ReturnText(
        Base64_Encode(reinterpret_cast<const std::uint8_t*>(&record), long(sizeof record)), result);
  });
}

}  // namespace

HRESULT CQuorinZelInterface::Zel_Enum(UINT* pRetCount) {
  if (!pRetCount) return E_POINTER;
  m_uiDevCount = 0;
  std::memset(m_DevInfo.data(), 0, sizeof m_DevInfo);
  const std::uint32_t status = devlib::Dev_Enum(m_DevInfo.data(), &m_uiDevCount);
  return ReturnValueOrStatus(status, m_uiDevCount, pRetCount);
}

HRESULT CQuorinZelInterface::Zel_Open(UINT index, UINT* pRetVal) {
  if (!pRetVal) return E_POINTER;
  OutputDebugStringA(kOpenStartText);
  std::uint32_t handle = 0;
  const std::uint32_t status = devlib::Dev_Open(&handle, index);
  ReturnValueOrStatus(status, handle, pRetVal);
  OutputDebugStringA(status == kStatusOk ? kOpenDoneText : kOpenFailedText);
  return S_OK;
}

HRESULT CQuorinZelInterface::Zel_Close(UINT handle, UINT* pRetVal) {
  return ReturnStatus(devlib::Dev_Close(handle), pRetVal);
}

// The tries left after a wrong PIN travel in the status itself.
HRESULT CQuorinZelInterface::Zel_VerifyPIN(UINT handle, UINT uiFlag, BSTR bdPin, UINT* pRetVal) {
  if (!pRetVal) return E_POINTER;
  return Guarded([&] {
    const auto pin = SecretArgument(bdPin);
    std::uint32_t tries = 0;
    return ReturnStatus(devlib::Dev_VerifyPIN(handle, uiFlag, pin->c_str(), &tries), pRetVal);
  });
}

HRESULT CQuorinZelInterface::Zel_ResetState(UINT handle, UINT* pRetVal) {
  return ReturnStatus(devlib::Dev_ResetState(handle), pRetVal);
}

HRESULT CQuorinZelInterface::Zel_GenRandom(UINT handle, UINT uiLen, BSTR* retRandom) {
  if (!retRandom) return E_POINTER;
  return Guarded([&] {
    if (uiLen < 1 || uiLen > devlib::kRandomMax)
      return ReturnText(StatusText(kStatusInvalidParam), retRandom);
    std::uint8_t random[devlib::kRandomMax] = {};
    const std::uint32_t status = devlib::Dev_GenRandom(handle, uiLen, random);
    return ReturnTextOrStatus(
        status, [&] { return HexText(random, uiLen); }, retRandom);
  });
}

HRESULT CQuorinZelInterface::Zel_LEDControl(UINT handle, UINT uiFlag, UINT* pRetVal) {
  return ReturnStatus(devlib::Dev_LEDControl(handle, uiFlag), pRetVal);
}

HRESULT CQuorinZelInterface::Zel_SwitchProtocol(UINT handle, UINT uiFlag, UINT* pRetVal) {
  return ReturnStatus(devlib::Dev_SwitchProtocol(handle, uiFlag), pRetVal);
}

// The seed's decoded length is what counts; uiSeedLen is not used. Success gives the PID
// text, a line feed and the administrator PIN.
HRESULT CQuorinZelInterface::Zel_GenUniqueKey(UINT handle, UINT uiSeedLen, BSTR bsSeed,
                                              BSTR* bsPIDAdminPIN) {
  (void)uiSeedLen;
  if (!bsPIDAdminPIN) return E_POINTER;
  return Guarded([&] {
    const EntryBytes seed = DecodedArgument(bsSeed);
    char pid[devlib::kProductIdTextSize] = {};
    devlib::Secret<std::array<char, devlib::kAdminPinTextSize>> adminPin;
    const std::uint32_t status =
        devlib::Dev_GenUniqueKey(handle, seed.count(), seed.data(), pid, adminPin->data());
    return ReturnTextOrStatus(
        status, [&] { return std::string(pid) + "\n" + std::string(adminPin->data()); },
        bsPIDAdminPIN);
  });
}

HRESULT CQuorinZelInterface::Zel_ChangePIN(UINT handle, UINT uiFlag, BSTR sOldPIN, BSTR sNewPIN,
                                           UINT uiTryCount, UINT* pRetVal) {
  if (!pRetVal) return E_POINTER;
  return Guarded([&] {
    const auto oldPin = SecretArgument(sOldPIN);
    const auto newPin = SecretArgument(sNewPIN);
    return ReturnStatus(
        devlib::Dev_ChangePIN(handle, uiFlag, oldPin->c_str(), newPin->c_str(), uiTryCount),
        pRetVal);
  });
}

HRESULT CQuorinZelInterface::Zel_ResetUserPIN(UINT handle, BSTR sAdminPIN, UINT* pRetVal) {
  if (!pRetVal) return E_POINTER;
  return Guarded([&] {
    const auto adminPin = SecretArgument(sAdminPIN);
    return ReturnStatus(devlib::Dev_ResetUserPIN(handle, adminPin->c_str()), pRetVal);
  });
}

HRESULT CQuorinZelInterface::Zel_SetUserID(UINT handle, ULONG dwUserID, UINT* pRetVal) {
  return ReturnStatus(devlib::Dev_SetUserID(handle, dwUserID), pRetVal);
}

HRESULT CQuorinZelInterface::Zel_GetDeadline(UINT handle, ULONG* uiTime) {
  return ReturnReadValue(devlib::Dev_GetDeadline, handle, uiTime);
}

HRESULT CQuorinZelInterface::Zel_SetDeadline(UINT handle, ULONG uiTime, UINT* pRetVal) {
  return ReturnStatus(devlib::Dev_SetDeadline(handle, uiTime), pRetVal);
}

HRESULT CQuorinZelInterface::Zel_GetUTCTime(UINT handle, ULONG* dwUTCTime) {
  return ReturnReadValue(devlib::Dev_GetUTCTime, handle, dwUTCTime);
}

HRESULT CQuorinZelInterface::Zel_RFS(UINT handle, UINT* pRetVal) {
  return ReturnStatus(devlib::Dev_RFS(handle), pRetVal);
}

// The caches keep whatever the entry wrote, also when it fails.
HRESULT CQuorinZelInterface::Zel_RsaGenPubPriKey(UINT handle, USHORT wFileID, UINT* pRetVal) {
  return ReturnStatus(devlib::Dev_RsaGenPubPriKey(handle, wFileID, &m_RsaPubKey, &m_RsaPriKey),
                      pRetVal);
}

// ECC and SM2 pairs share one cache: the last generation of either wins.
HRESULT CQuorinZelInterface::Zel_EccGenPubPriKey(UINT handle, USHORT wFileID, UINT* pRetVal) {
  return ReturnStatus(devlib::Dev_EccGenPubPriKey(handle, wFileID, &m_EccPubKey, &m_EccPriKey),
                      pRetVal);
}

HRESULT CQuorinZelInterface::Zel_Sm2GenPubPriKey(UINT handle, USHORT wFileID, UINT* pRetVal) {
  return ReturnStatus(devlib::Dev_Sm2GenPubPriKey(handle, wFileID, &m_EccPubKey, &m_EccPriKey),
                      pRetVal);
}

// The readers hand the cached records to any caller, zeros before the first generation.
HRESULT CQuorinZelInterface::Zel_ReadRsaPri(BSTR* PriOutData) {
  return ReturnRecord(m_RsaPriKey, PriOutData);
}

HRESULT CQuorinZelInterface::Zel_ReadRsaPub(BSTR* PubOutData) {
  return ReturnRecord(m_RsaPubKey, PubOutData);
}

HRESULT CQuorinZelInterface::Zel_ReadEccPri(BSTR* PriOutData) {
  return ReturnRecord(m_EccPriKey, PriOutData);
}

HRESULT CQuorinZelInterface::Zel_ReadEccPub(BSTR* PubOutData) {
  return ReturnRecord(m_EccPubKey, PubOutData);
}

HRESULT CQuorinZelInterface::Zel_ReadSm2Pri(BSTR* PriOutData) { return Zel_ReadEccPri(PriOutData); }

HRESULT CQuorinZelInterface::Zel_ReadSm2Pub(BSTR* PubOutData) { return Zel_ReadEccPub(PubOutData); }
