// The device library's records and status codes as ZelCtl's methods use them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "devlib/link/device_info.h"
#include "devlib/link/status.h"

namespace zelctl {

using DeviceRecordInfo = ::DeviceInfo;

// Most keys one enumeration reports.
inline constexpr std::size_t kMaxDevices = 64;

// Sizes of the key-pair records the object caches.
inline constexpr std::size_t kRsaPublicKeySize = 264;
inline constexpr std::size_t kRsaPrivateKeySize = 520;
inline constexpr std::size_t kEccPublicKeySize = 68;
inline constexpr std::size_t kEccPrivateKeySize = 36;

inline constexpr std::uint32_t kStatusOk = DEV_OK;
inline constexpr std::uint32_t kStatusInvalidParam = DEV_ERR_INVALID_PARAM;
inline constexpr std::uint32_t kStatusBuffer = DEV_ERR_BUFFER;

}  // namespace zelctl
