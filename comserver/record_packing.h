// The attribute and licence records that clients have ZelCtl pack for later calls, as bytes
// in the layouts the device library consumes (little-endian, unused bytes zero).
#pragma once

#include <cstdint>
#include <vector>

namespace zelctl {

using RecordBytes = std::vector<std::uint8_t>;

// 8 bytes: u32 uiSize, u16 wReadPriv, u16 wWritePriv.
RecordBytes PackDataFileAttr(std::uint32_t uiSize, std::uint16_t wReadPriv,
                             std::uint16_t wWritePriv);
// 12 bytes: u16 wType, u16 wSize, u32 uiCount, u8 bPriv, u8 bIsDecOnRAM, u8 bIsReset, u8 0.
RecordBytes PackPriKeyFileAttr(std::uint16_t wType, std::uint16_t wSize, std::uint32_t uiCount,
                               std::uint8_t bPriv, std::uint8_t bIsDecOnRAM, std::uint8_t bIsReset);
// 8 bytes: u32 uiSize, u32 uiPrivEnc.
RecordBytes PackKeyFileAttr(std::uint32_t uiSize, std::uint32_t uiPrivEnc);
// 4 bytes: u16 wPrivExe, u16 wFileLen (the rights first).
RecordBytes PackExeFileAttr(std::uint16_t wFileLen, std::uint16_t wPrivExe);
// 4 bytes: u16 wReadPriv, u16 wWritePriv.
RecordBytes PackDataLic(std::uint16_t wReadPriv, std::uint16_t wWritePriv);
// 8 bytes: u32 uiCount, u8 bPriv, u8 bIsDecOnRAM, u8 bIsReset, u8 0.
RecordBytes PackPriKeyLic(std::uint32_t uiCount, std::uint8_t bPriv, std::uint8_t bIsDecOnRAM,
                          std::uint8_t bIsReset);
// 4 bytes: u32 uiPrivEnc.
RecordBytes PackKeyLic(std::uint32_t uiPrivEnc);
// 2 bytes: u16 wPrivExe.
RecordBytes PackExeLic(std::uint16_t wPrivExe);

}  // namespace zelctl
