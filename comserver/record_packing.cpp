#include "record_packing.h"

#include "byte_order.h"

namespace zelctl {

RecordBytes PackDataFileAttr(std::uint32_t uiSize, std::uint16_t wReadPriv,
                             std::uint16_t wWritePriv) {
  RecordBytes record(8, 0);
  PutLe32(&record[0], uiSize);
  PutLe16(&record[4], wReadPriv);
  PutLe16(&record[6], wWritePriv);
  return record;
}

RecordBytes PackPriKeyFileAttr(std::uint16_t wType, std::uint16_t wSize, std::uint32_t uiCount,
                               std::uint8_t bPriv, std::uint8_t bIsDecOnRAM,
                               std::uint8_t bIsReset) {
  RecordBytes record(12, 0);
  PutLe16(&record[0], wType);
  PutLe16(&record[2], wSize);
  PutLe32(&record[4], uiCount);
  record[8] = bPriv;
  record[9] = bIsDecOnRAM;
  record[10] = bIsReset;
  return record;
}

RecordBytes PackKeyFileAttr(std::uint32_t uiSize, std::uint32_t uiPrivEnc) {
  RecordBytes record(8, 0);
  PutLe32(&record[0], uiSize);
  PutLe32(&record[4], uiPrivEnc);
  return record;
}

RecordBytes PackExeFileAttr(std::uint16_t wFileLen, std::uint16_t wPrivExe) {
  RecordBytes record(4, 0);
  PutLe16(&record[0], wPrivExe);
  PutLe16(&record[2], wFileLen);
  return record;
}

RecordBytes PackDataLic(std::uint16_t wReadPriv, std::uint16_t wWritePriv) {
  RecordBytes record(4, 0);
  PutLe16(&record[0], wReadPriv);
  PutLe16(&record[2], wWritePriv);
  return record;
}

RecordBytes PackPriKeyLic(std::uint32_t uiCount, std::uint8_t bPriv, std::uint8_t bIsDecOnRAM,
                          std::uint8_t bIsReset) {
  RecordBytes record(8, 0);
  PutLe32(&record[0], uiCount);
  record[4] = bPriv;
  record[5] = bIsDecOnRAM;
  record[6] = bIsReset;
  return record;
}

RecordBytes PackKeyLic(std::uint32_t uiPrivEnc) {
  RecordBytes record(4, 0);
  PutLe32(&record[0], uiPrivEnc);
  return record;
}

RecordBytes PackExeLic(std::uint16_t wPrivExe) {
  RecordBytes record(2, 0);
  PutLe16(&record[0], wPrivExe);
  return record;
}

}  // namespace zelctl
