// The device library's records and status codes as ZelCtl's methods use them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "devlib/device_api.h"

namespace zelctl {

// Most keys one enumeration reports.
inline constexpr std::size_t kMaxDevices = devlib::kDeviceListSize;

inline constexpr std::uint32_t kStatusOk = devlib::DEV_OK;
inline constexpr std::uint32_t kStatusInvalidParam = devlib::DEV_ERR_INVALID_PARAM;
inline constexpr std::uint32_t kStatusBuffer = devlib::DEV_ERR_BUFFER;

}  // namespace zelctl
