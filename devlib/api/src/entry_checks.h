// Small checks every entry point shares.
#pragma once

#include <cstdint>
#include <cstring>

#include "devlib/link/device_record.h"

namespace devlib {

// The longest PIN text an entry looks at, plus one: a longer text is refused without reading
// further.
constexpr std::size_t kPinScanLimit = 17;

// A PIN text's length, scanned no further than needed to know it exceeds 16.
inline std::size_t PinLength(const char* pin) { return strnlen(pin, kPinScanLimit); }

// True when offset + length (both already known to be >= 0) stays within `limit`.
inline bool FitsWithin(std::int64_t offset, std::int64_t length, std::int64_t limit) {
  return offset + length <= limit;
}

}  // namespace devlib
