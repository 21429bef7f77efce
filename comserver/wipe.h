// Clearing memory that held key material or key output before it is let go.
#pragma once

#include <string.h>

#include <cstddef>

namespace zelctl {

// Zeroes the bytes in a way the compiler may not leave out.
inline void WipeBytes(void* bytes, std::size_t count) {
  if (bytes && count) explicit_bzero(bytes, count);
}

}  // namespace zelctl
