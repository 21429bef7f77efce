// Stop-gap copy of the records packets need, until the command builders' records header is on
// main (then this file goes).
#pragma once

#include <cstddef>
#include <cstdint>

namespace devlib {

struct RsaPublicKey {
  std::uint32_t bitLength;
  std::uint32_t exponent;
  std::uint8_t modulus[256];
};
static_assert(sizeof(RsaPublicKey) == 264);

struct ExeFileInfo {
  std::uint16_t wFileSize;
  std::uint16_t wFileID;
  std::uint8_t bCallLimit;
  std::uint8_t reserved[3];
  std::uint32_t imageRef;
};
static_assert(sizeof(ExeFileInfo) == 12);

struct ResolvedExeFile {
  ExeFileInfo info;
  const std::uint8_t* image;
  std::uint32_t imageLength;
};

struct ExeDirEntry {
  std::uint16_t fileId;
  std::uint16_t callLimit;
  std::uint16_t offset;
  std::uint16_t storedSize;
};
static_assert(sizeof(ExeDirEntry) == 8);

constexpr std::size_t kExeListMax = 64;

}  // namespace devlib
