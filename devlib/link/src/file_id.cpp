#include "devlib/link/hex_and_file_id.h"

namespace devlib {

bool Link_IsValidFileId(std::uint16_t fileId) {
  return fileId != 0x0000 && fileId != 0x3F00 && fileId != 0xFFFF;
}

}  // namespace devlib
