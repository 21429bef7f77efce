#include "devlib/crypto/secret.h"

#include <string.h>

namespace devlib {

void WipeSecret(void* bytes, std::size_t length) {
  if (bytes != nullptr && length != 0) explicit_bzero(bytes, length);
}

}  // namespace devlib
