// The methods that drive the key's storage: files, the data area, shared memory and
// executables. Each converts its arguments, calls its one entry point and reports the device
// status: S_OK also when the key operation fails.
#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "base64_text.h"
#include "devlib/device_api.h"
#include "exe_list.h"
#include "image_store.h"
#include "method_support.h"
#include "zelctl_object.h"

using namespace zelctl;

namespace {

constexpr std::size_t kDataAreaSize = 8192;
constexpr std::size_t kShareMemorySize = 32;

// Bytes of the attribute record that a file type needs; 0 for a type the entry refuses.
std::size_t AttributeSize(std::uint32_t type) {
  switch (type) {
    case 1:
    case 4:
      return 8;
    case 2:
    case 3:
      return 12;
    default:
      return 0;
  }
}

}  // namespace

HRESULT CQuorinZelInterface::Zel_CreateFile(UINT handle, UINT uiType, USHORT wFileID,
                                            BSTR bsAttrBuffer, UINT* pRetVal) {
  if (!pRetVal) return E_POINTER;
  return Guarded([&] {
    const DecodedBytes attributes(bsAttrBuffer);
    const std::size_t needed = AttributeSize(uiType);
    if (needed != 0 && attributes.size() < needed)
      return ReturnStatus(kStatusInvalidParam, pRetVal);
    return ReturnStatus(devlib::Dev_CreateFile(handle, uiType, wFileID, attributes.data()),
                        pRetVal);
  });
}

HRESULT CQuorinZelInterface::Zel_WriteFile(UINT handle, UINT uiFileType, USHORT wFileID,
                                           USHORT wOffset, BSTR bsInData, UINT* pRetVal) {
  if (!pRetVal) return E_POINTER;
  return Guarded([&] {
    const DecodedBytes data(bsInData);
    return ReturnStatus(
        devlib::Dev_WriteFile(handle, uiFileType, wFileID, wOffset, data.data(), data.length()),
        pRetVal);
  });
}

// The buffer is bounded by what the entry accepts (offset + length within the file span, the
// entry's own limit) before it is allocated, so a page cannot have gigabytes allocated for a
// refused read; a length beyond that still reaches the entry, which refuses it in its own order.
HRESULT CQuorinZelInterface::Zel_ReadFile(UINT handle, USHORT wFileID, USHORT wOffset, UINT uiLen,
                                          BSTR* bsOutData) {
  if (!bsOutData) return E_POINTER;
  return Guarded([&] {
    EntryBytes buffer(std::min(uiLen, devlib::kFileSpan - wOffset));
    const std::uint32_t status =
        devlib::Dev_ReadFile(handle, wFileID, wOffset, buffer.data(), EntryLength(uiLen));
    return ReturnTextOrStatus(
        status,
        [&] {
          return Base64_Encode(buffer.data(), long(std::min<std::size_t>(uiLen, buffer.size())));
        },
        bsOutData);
  });
}

// The list must hold uiCount whole entries (compared as entries: a byte count would wrap),
// each naming a stored image of its size; the images are passed with their entries.
HRESULT CQuorinZelInterface::Zel_DownloadExeFile(UINT handle, UINT uiCount,
                                                 BSTR bsExeFileInfoBuffer, UINT* pRetVal) {
  if (!pRetVal) return E_POINTER;
  try {
    const DecodedBytes list(bsExeFileInfoBuffer);
    if (list.size() / kExeListEntrySize < uiCount)
      return ReturnStatus(kStatusInvalidParam, pRetVal);
    ResolvedExeList resolved;
    if (!ResolveExeList(list.vector(), uiCount, ImageStore::Process(), resolved))
      return ReturnStatus(kStatusInvalidParam, pRetVal);
    return ReturnStatus(devlib::Dev_DownloadExeFile(handle, resolved.files.data(), uiCount),
                        pRetVal);
  } catch (const std::bad_alloc&) {
    *pRetVal = kStatusBuffer;
    return E_OUTOFMEMORY;
  }
}

// The run buffer replaces the previous one; it starts as zeros, takes the decoded input, and
// after a run that failed or was refused holds zeros again, so the input is never handed out
// as the key's output. The result is the executable's return value (0 for a refused run).
HRESULT CQuorinZelInterface::Zel_RunExeFile(UINT handle, USHORT wFileID, BSTR* bsInOutData,
                                            USHORT wInOutDatalen, USHORT wInOutLen, UINT* pRetVal) {
  if (!pRetVal) return E_POINTER;
  if (m_pRunBuf) WipeBytes(m_pRunBuf.get(), m_uiRunLen);
  m_pRunBuf.reset();
  m_uiRunLen = wInOutLen;
  try {
    // A zero length is a valid empty buffer, not a failed allocation.
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[wInOutLen ? wInOutLen : 1]());
    const std::string input = NarrowText(bsInOutData ? *bsInOutData : nullptr);
    DecodeCountedBase64(input, wInOutDatalen, buffer.get(), wInOutLen);
    m_pRunBuf = std::move(buffer);
  } catch (const std::bad_alloc&) {
    *pRetVal = kStatusBuffer;
    return E_OUTOFMEMORY;
  }
  std::uint32_t mainResult = 0;
  const std::uint32_t status =
      devlib::Dev_RunExeFile(handle, wFileID, m_pRunBuf.get(), wInOutLen, &mainResult);
  if (status != kStatusOk) WipeBytes(m_pRunBuf.get(), wInOutLen);
  *pRetVal = mainResult;
  return S_OK;
}

HRESULT CQuorinZelInterface::Zel_DeleteFile(UINT handle, UINT uiFileType, USHORT wFileID,
                                            UINT* pRetVal) {
  return ReturnStatus(devlib::Dev_DeleteFile(handle, uiFileType, wFileID), pRetVal);
}

HRESULT CQuorinZelInterface::Zel_WriteData(UINT handle, UINT uiOffset, BSTR bsData, UINT* pRetVal) {
  if (!pRetVal) return E_POINTER;
  return Guarded([&] {
    const DecodedBytes data(bsData);
    return ReturnStatus(
        devlib::Dev_WriteData(handle, EntryLength(uiOffset), data.data(), data.length()), pRetVal);
  });
}

HRESULT CQuorinZelInterface::Zel_ReadData(UINT handle, UINT uiOffset, UINT uiLen, BSTR* bsData) {
  if (!bsData) return E_POINTER;
  return Guarded([&] {
    std::uint8_t buffer[kDataAreaSize] = {};
    const std::uint32_t status =
        devlib::Dev_ReadData(handle, EntryLength(uiOffset), buffer, EntryLength(uiLen));
    return ReturnTextOrStatus(
        status,
        [&] { return Base64_Encode(buffer, long(std::min<std::size_t>(uiLen, kDataAreaSize))); },
        bsData);
  });
}

HRESULT CQuorinZelInterface::Zel_WriteShareMemory(UINT handle, BSTR bsData, UINT* pRetVal) {
  if (!pRetVal) return E_POINTER;
  return Guarded([&] {
    const DecodedBytes data(bsData);
    return ReturnStatus(devlib::Dev_WriteShareMemory(handle, data.data(), data.length()), pRetVal);
  });
}

HRESULT CQuorinZelInterface::Zel_ReadShareMemory(UINT handle, BSTR* bsData) {
  if (!bsData) return E_POINTER;
  return Guarded([&] {
    std::uint8_t memory[kShareMemorySize] = {};
    const std::uint32_t status = devlib::Dev_ReadShareMemory(handle, memory);
    return ReturnTextOrStatus(
        status, [&] { return Base64_Encode(memory, long(sizeof memory)); }, bsData);
  });
}
