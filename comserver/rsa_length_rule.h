// How the RSA methods size an operation from the key's bit length, the flag and the decoded
// input: the input length passed to the key and the output capacity offered for its answer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "devlib/device_api.h"

namespace zelctl {

// The output buffer every RSA operation of the class answers into.
inline constexpr std::size_t kRsaOutputSize = devlib::kRsaModulusMax;

struct RsaLengths {
  std::int32_t length = 0;
  std::uint32_t capacity = 0;
};

// Flag 0 passes the whole input and offers bits / 8 bytes; flag 1 passes bits / 8 bytes of
// the input (false when the input is shorter) and offers as many bytes as the input had; any
// other flag passes nothing. The capacity never exceeds the output buffer, whatever size the
// caller claims for the key.
bool RsaLengthRule(std::uint16_t bits, std::uint32_t flag, std::size_t decoded,
                   RsaLengths* lengths);

}  // namespace zelctl
