// The methods that need no key: record packing, the executable list and its image store,
// device information of the last enumeration, and the output of the last run.
#include <cstdio>
#include <cstring>

#include "base64_text.h"
#include "exe_list.h"
#include "image_store.h"
#include "method_support.h"
#include "record_packing.h"
#include "text_forms.h"
#include "zelctl_object.h"

using namespace zelctl;

namespace {

// The base64 text of a packed record as the result.
HRESULT ReturnRecord(const RecordBytes& record, BSTR* result) {
  return ReturnText(Base64_Encode(record.data(), long(record.size())), result);
}

// Releases a stored image unless the method that stored it got as far as handing it out.
class StoredImage {
 public:
  explicit StoredImage(std::uint32_t reference) : reference_(reference) {}
  ~StoredImage() {
    if (reference_) ImageStore::Process().Release(reference_);
  }
  StoredImage(const StoredImage&) = delete;
  StoredImage& operator=(const StoredImage&) = delete;
  void Keep() { reference_ = 0; }

 private:
  std::uint32_t reference_;
};

}  // namespace

HRESULT CQuorinZelInterface::Zel_Set_DATA_FILE_ATTR(UINT uiSize, USHORT wReadPriv,
                                                    USHORT wWritePriv, BSTR* bsOutBuffer) {
  return Guarded(
      [&] { return ReturnRecord(PackDataFileAttr(uiSize, wReadPriv, wWritePriv), bsOutBuffer); });
}

HRESULT CQuorinZelInterface::Zel_Set_PRIKEY_FILE_ATTR(USHORT wType, USHORT wSize, UINT uiCount,
                                                      BYTE bPriv, BYTE bIsDecOnRAM, BYTE bIsReset,
                                                      BSTR* bsOutBuffer) {
  return Guarded([&] {
    return ReturnRecord(PackPriKeyFileAttr(wType, wSize, uiCount, bPriv, bIsDecOnRAM, bIsReset),
                        bsOutBuffer);
  });
}

HRESULT CQuorinZelInterface::Zel_Set_KEY_FILE_ATTR(UINT uiSize, UINT uiPrivEnc, BSTR* bsOutBuffer) {
  return Guarded([&] { return ReturnRecord(PackKeyFileAttr(uiSize, uiPrivEnc), bsOutBuffer); });
}

HRESULT CQuorinZelInterface::Zel_Set_EXE_FILE_ATTR(USHORT wFileLen, USHORT wPrivExe,
                                                   BSTR* bsOutBuffer) {
  return Guarded([&] { return ReturnRecord(PackExeFileAttr(wFileLen, wPrivExe), bsOutBuffer); });
}

HRESULT CQuorinZelInterface::Zel_Set_DATA_LIC(USHORT wReadPriv, USHORT wWritePriv,
                                              BSTR* bsOutBuffer) {
  return Guarded([&] { return ReturnRecord(PackDataLic(wReadPriv, wWritePriv), bsOutBuffer); });
}

HRESULT CQuorinZelInterface::Zel_Set_PRIKEY_LIC(UINT uiCount, BYTE bPriv, BYTE bIsDecOnRAM,
                                                BYTE bIsReset, BSTR* bsOutBuffer) {
  return Guarded([&] {
    return ReturnRecord(PackPriKeyLic(uiCount, bPriv, bIsDecOnRAM, bIsReset), bsOutBuffer);
  });
}

HRESULT CQuorinZelInterface::Zel_Set_KEY_LIC(UINT uiPrivEnc, BSTR* bsOutBuffer) {
  return Guarded([&] { return ReturnRecord(PackKeyLic(uiPrivEnc), bsOutBuffer); });
}

HRESULT CQuorinZelInterface::Zel_Set_EXE_LIC(USHORT wPrivExe, BSTR* bsOutBuffer) {
  return Guarded([&] { return ReturnRecord(PackExeLic(wPrivExe), bsOutBuffer); });
}

// Appends one entry to the client's list and stores a copy of the image it names. A list
// too long to take another entry is refused with the invalid-parameter status text, a full
// image store with the buffer status text; nothing is stored then.
HRESULT CQuorinZelInterface::Zel_Set_EXE_FILE_INFO(BSTR bsInBuffer, USHORT wFileSize,
                                                   USHORT wFileID, BYTE bCallLimit, BSTR bsFileData,
                                                   UINT uiFileDataLen, BSTR* bsOutBuffer) {
  if (!bsOutBuffer) return E_POINTER;
  return Guarded([&] {
    const std::string fileText = NarrowText(bsFileData);
    const std::string listText = NarrowText(bsInBuffer);
    // Zero-filled, so an image text that does not decode or decodes short leaves zeros.
    ImageBytes image(wFileSize, 0);
    DecodeCountedBase64(fileText, uiFileDataLen, image.data(), image.size());
    const std::vector<std::uint8_t> previous =
        listText.empty() ? std::vector<std::uint8_t>() : Base64_Decode(listText.c_str());
    if (previous.size() > kMaxPreviousExeListSize)
      return ReturnText(StatusText(kStatusInvalidParam), bsOutBuffer);

    std::vector<std::uint8_t> list(previous.size() + kExeListEntrySize);
    if (!previous.empty()) std::memcpy(list.data(), previous.data(), previous.size());
    const std::uint32_t reference = ImageStore::Process().Put(std::move(image));
    if (!reference) return ReturnText(StatusText(kStatusBuffer), bsOutBuffer);
    StoredImage stored(reference);
    devlib::ExeFileInfo entry{};
    entry.wFileSize = wFileSize;
    entry.wFileID = wFileID;
    entry.bCallLimit = bCallLimit;
    entry.imageRef = reference;
    WriteExeListEntry(entry, list.data() + previous.size());
    const HRESULT hr = ReturnText(Base64_Encode(list.data(), long(list.size())), bsOutBuffer);
    if (SUCCEEDED(hr)) stored.Keep();
    return hr;
  });
}

HRESULT CQuorinZelInterface::Zel_Clear_EXE_FILE_INFO(BSTR bsInBuffer, UINT* pRetVal) {
  if (!pRetVal) return E_POINTER;
  try {
    const std::vector<std::uint8_t> list = Base64_Decode(NarrowText(bsInBuffer).c_str());
    if (list.empty() || list.size() % kExeListEntrySize != 0) {
      *pRetVal = kStatusInvalidParam;
      return S_FALSE;
    }
    for (std::size_t offset = 0; offset < list.size(); offset += kExeListEntrySize) {
      const std::uint32_t reference = ReadExeListEntry(list.data() + offset).imageRef;
      if (reference) ImageStore::Process().Release(reference);
    }
    *pRetVal = kStatusOk;
    return S_OK;
  } catch (const std::bad_alloc&) {
    *pRetVal = kStatusBuffer;
    return E_OUTOFMEMORY;
  }
}

// Records at or after the enumerated count, and selectors of 64 or more, read as zeros.
HRESULT CQuorinZelInterface::Zel_GetDongleInfo(UINT uiNum, UINT uiIndex, BSTR* bDongleInfo) {
  if (!bDongleInfo) return E_POINTER;
  return Guarded([&] {
    devlib::DeviceInfo record{};
    if (uiNum < m_uiDevCount && uiNum < m_DevInfo.size()) record = m_DevInfo[uiNum];
    char word[9];
    switch (uiIndex) {
      case 0:
        std::snprintf(word, sizeof word, "%08X", unsigned(record.infoWord0));
        return ReturnText(word, bDongleInfo);
      case 1:
        std::snprintf(word, sizeof word, "%08X", unsigned(record.infoWord1));
        return ReturnText(word, bDongleInfo);
      case 2:
        return ReturnText(HexText(record.hardwareId, sizeof record.hardwareId), bDongleInfo);
      default:
        return S_OK;
    }
  });
}

// Hands out the last run's output once; with none held the text is empty.
HRESULT CQuorinZelInterface::Zel_ReadRunExeFileData(BSTR* ExeOutData) {
  if (!ExeOutData) return E_POINTER;
  return Guarded([&] {
    if (!m_pRunBuf) return ReturnText(std::string(), ExeOutData);
    const HRESULT hr = ReturnText(Base64_Encode(m_pRunBuf.get(), long(m_uiRunLen)), ExeOutData);
    if (SUCCEEDED(hr)) {
      devlib::WipeSecret(m_pRunBuf.get(), m_uiRunLen);
      m_pRunBuf.reset();
    }
    return hr;
  });
}
