/*
 * Each Pack function fills a zero-initialised device-library record with the caller's values and
 * hands it to BytesOf, which copies exactly sizeof the record into a vector. The byte layout
 * therefore follows the struct declarations of the device records, not the order of the parameters
 * or of the assignments. The record methods base64-encode these bytes, and clients pass them back
 * into later calls.
 */
#include "record_packing.h"

#include <cstring>

#include "device_records.h"

namespace zelctl {

namespace {

// The record's bytes as the library reads them (little-endian host, no padding).
template <typename Record>
RecordBytes BytesOf(const Record& record) {
  RecordBytes bytes(sizeof record);
  std::memcpy(bytes.data(), &record, sizeof record);
  return bytes;
}

}  // namespace

// With uiSize 0x100, wReadPriv 1 and wWritePriv 2, the eight bytes are 00 01 00 00 01 00 02 00.
RecordBytes PackDataFileAttr(std::uint32_t uiSize, std::uint16_t wReadPriv,
                             std::uint16_t wWritePriv) {
  devlib::DataFileAttr record{};
  record.uiSize = uiSize;
  record.wReadPriv = wReadPriv;
  record.wWritePriv = wWritePriv;
  return BytesOf(record);
}

RecordBytes PackPriKeyFileAttr(std::uint16_t wType, std::uint16_t wSize, std::uint32_t uiCount,
                               std::uint8_t bPriv, std::uint8_t bIsDecOnRAM,
                               std::uint8_t bIsReset) {
  devlib::PriKeyFileAttr record{};
  record.wType = wType;
  record.wSize = wSize;
  record.uiCount = uiCount;
  record.bPriv = bPriv;
  record.bIsDecOnRAM = bIsDecOnRAM;
  record.bIsReset = bIsReset;  // as given; the library decides what the key gets
  return BytesOf(record);
}

RecordBytes PackKeyFileAttr(std::uint32_t uiSize, std::uint32_t uiPrivEnc) {
  devlib::KeyFileAttr record{};
  record.uiSize = uiSize;
  record.uiPrivEnc = uiPrivEnc;
  return BytesOf(record);
}

// The arguments come length first, but the record holds the rights first: wFileLen 0x200 and
// wPrivExe 3 give the bytes 03 00 00 02.
RecordBytes PackExeFileAttr(std::uint16_t wFileLen, std::uint16_t wPrivExe) {
  devlib::ExeFileAttr record{};
  record.wPrivExe = wPrivExe;
  record.wFileLen = wFileLen;
  return BytesOf(record);
}

RecordBytes PackDataLic(std::uint16_t wReadPriv, std::uint16_t wWritePriv) {
  devlib::DataLic record{};
  record.wReadPriv = wReadPriv;
  record.wWritePriv = wWritePriv;
  return BytesOf(record);
}

RecordBytes PackPriKeyLic(std::uint32_t uiCount, std::uint8_t bPriv, std::uint8_t bIsDecOnRAM,
                          std::uint8_t bIsReset) {
  devlib::PriKeyLic record{};
  record.uiCount = uiCount;
  record.bPriv = bPriv;
  record.bIsDecOnRAM = bIsDecOnRAM;
  record.bIsReset = bIsReset;
  return BytesOf(record);
}

RecordBytes PackKeyLic(std::uint32_t uiPrivEnc) {
  devlib::KeyLic record{};
  record.uiPrivEnc = uiPrivEnc;
  return BytesOf(record);
}

RecordBytes PackExeLic(std::uint16_t wPrivExe) {
  devlib::ExeLic record{};
  record.wPrivExe = wPrivExe;
  return BytesOf(record);
}

}  // namespace zelctl
