// The fixed-layout records that cross between the automation server, the device library and
// the key: key records, attribute and licence records, the executable list and directory, the
// mother-key parameters, and the data blocks and replies of the commands.
//
// Every integer is little-endian on the wire; the structs are read and written as bytes on this
// little-endian host, with no padding (each field sits at its natural alignment). RSA moduli,
// private exponents, ECC point data, hashes and signatures are opaque byte strings.
#pragma once

#include <cstddef>
#include <cstdint>

#include "devlib/crypto/md5.h"
#include "devlib/crypto/sha1.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "records are copied byte for byte to and from the little-endian wire");

namespace devlib {

// ---- File types (P1P2 of the file commands) and fixed sizes ----

constexpr std::uint32_t kFileTypeData = 1;
constexpr std::uint32_t kFileTypeRsaPrivateKey = 2;
constexpr std::uint32_t kFileTypeEccPrivateKey = 3;  // ECC or SM2
constexpr std::uint32_t kFileTypeKey = 4;            // 16-byte symmetric key
constexpr std::uint32_t kFileTypeExecutable = 5;     // deletion only

constexpr std::uint16_t kDataAreaFileId = 0xFFFF;  // the data area, never a file id
constexpr std::size_t kDataAreaSize = 8192;
constexpr std::size_t kShareMemorySize = 32;
// Positions in a file travel in 16 bits: a file read or write ends at or before this byte
// (offset + length <= kFileSpan). Callers size their buffers by it.
constexpr std::uint32_t kFileSpan = 0x10000;
// Most random bytes one request returns.
constexpr std::uint32_t kRandomMax = 128;
constexpr std::size_t kSymmetricKeySize = 16;
// Most bytes one SM4 or TDES call ciphers (a multiple of kCipherBlock).
constexpr std::uint32_t kCipherMax = 1024;
constexpr std::uint32_t kCipherBlock = 16;

// ---- Key records ----

constexpr std::size_t kRsaModulusMax = 256;

// The two RSA key sizes the keys work with; the larger fills kRsaModulusMax.
constexpr bool RsaBitLengthSupported(std::uint32_t bits) { return bits == 1024 || bits == 2048; }
static_assert(RsaBitLengthSupported(kRsaModulusMax * 8));

struct RsaPublicKey {
  std::uint32_t bitLength;               // 1024 or 2048
  std::uint32_t exponent;                // public exponent as an integer
  std::uint8_t modulus[kRsaModulusMax];  // big-endian, first bitLength / 8 bytes, rest zero
};
static_assert(sizeof(RsaPublicKey) == 264);
static_assert(offsetof(RsaPublicKey, bitLength) == 0);
static_assert(offsetof(RsaPublicKey, exponent) == 4);
static_assert(offsetof(RsaPublicKey, modulus) == 8);

struct RsaPrivateKey {
  RsaPublicKey publicKey;
  std::uint8_t privateExponent[kRsaModulusMax];  // as the key delivers it
};
static_assert(sizeof(RsaPrivateKey) == 520);
static_assert(offsetof(RsaPrivateKey, publicKey) == 0);
static_assert(offsetof(RsaPrivateKey, privateExponent) == 264);

constexpr std::uint32_t kSm2KeyWord = 0x8100;

struct EccPublicKey {
  std::uint32_t bitLength;  // 192 or 256 for ECC; kSm2KeyWord for SM2
  std::uint8_t point[64];   // opaque to the host
};
static_assert(sizeof(EccPublicKey) == 68);
static_assert(offsetof(EccPublicKey, bitLength) == 0);
static_assert(offsetof(EccPublicKey, point) == 4);

struct EccPrivateKey {
  std::uint8_t bytes[36];  // opaque to the host
};
static_assert(sizeof(EccPrivateKey) == 36);

// ---- Attribute records (data of the file-creation command) ----

struct DataFileAttr {
  std::uint32_t uiSize;
  std::uint16_t wReadPriv;
  std::uint16_t wWritePriv;
};
static_assert(sizeof(DataFileAttr) == 8);
static_assert(offsetof(DataFileAttr, uiSize) == 0);
static_assert(offsetof(DataFileAttr, wReadPriv) == 4);
static_assert(offsetof(DataFileAttr, wWritePriv) == 6);

struct PriKeyFileAttr {
  std::uint16_t wType;
  std::uint16_t wSize;
  std::uint32_t uiCount;
  std::uint8_t bPriv;
  std::uint8_t bIsDecOnRAM;
  std::uint8_t bIsReset;  // sent as 0 unless bPriv is exactly 1
  std::uint8_t reserved;  // 0
};
static_assert(sizeof(PriKeyFileAttr) == 12);
static_assert(offsetof(PriKeyFileAttr, wType) == 0);
static_assert(offsetof(PriKeyFileAttr, wSize) == 2);
static_assert(offsetof(PriKeyFileAttr, uiCount) == 4);
static_assert(offsetof(PriKeyFileAttr, bPriv) == 8);
static_assert(offsetof(PriKeyFileAttr, bIsDecOnRAM) == 9);
static_assert(offsetof(PriKeyFileAttr, bIsReset) == 10);
static_assert(offsetof(PriKeyFileAttr, reserved) == 11);

struct KeyFileAttr {
  std::uint32_t uiSize;
  std::uint32_t uiPrivEnc;
};
static_assert(sizeof(KeyFileAttr) == 8);
static_assert(offsetof(KeyFileAttr, uiSize) == 0);
static_assert(offsetof(KeyFileAttr, uiPrivEnc) == 4);

// ---- Licence records and the executable attribute record (update packets) ----

struct DataLic {
  std::uint16_t wReadPriv;
  std::uint16_t wWritePriv;
};
static_assert(sizeof(DataLic) == 4);
static_assert(offsetof(DataLic, wReadPriv) == 0);
static_assert(offsetof(DataLic, wWritePriv) == 2);

struct PriKeyLic {
  std::uint32_t uiCount;
  std::uint8_t bPriv;
  std::uint8_t bIsDecOnRAM;
  std::uint8_t bIsReset;
  std::uint8_t reserved;  // 0
};
static_assert(sizeof(PriKeyLic) == 8);
static_assert(offsetof(PriKeyLic, uiCount) == 0);
static_assert(offsetof(PriKeyLic, bPriv) == 4);
static_assert(offsetof(PriKeyLic, bIsDecOnRAM) == 5);
static_assert(offsetof(PriKeyLic, bIsReset) == 6);
static_assert(offsetof(PriKeyLic, reserved) == 7);

struct KeyLic {
  std::uint32_t uiPrivEnc;
};
static_assert(sizeof(KeyLic) == 4);
static_assert(offsetof(KeyLic, uiPrivEnc) == 0);

struct ExeLic {
  std::uint16_t wPrivExe;
};
static_assert(sizeof(ExeLic) == 2);
static_assert(offsetof(ExeLic, wPrivExe) == 0);

struct ExeFileAttr {
  std::uint16_t wPrivExe;  // the rights come first
  std::uint16_t wFileLen;
};
static_assert(sizeof(ExeFileAttr) == 4);
static_assert(offsetof(ExeFileAttr, wPrivExe) == 0);
static_assert(offsetof(ExeFileAttr, wFileLen) == 2);

// ---- Executable list and directory ----

constexpr std::size_t kExeListMax = 64;
constexpr std::uint32_t kExeImageMax = 0xFFFC;  // longest image whose stored size fits 16 bits
constexpr std::uint32_t kExeImagesTotalMax = 0x10000;  // all stored images together

// One list entry as clients lay it out. The last field is a 32-bit reference that means
// something only to the automation server (never an address); the library never reads it.
struct ExeFileInfo {
  std::uint16_t wFileSize;  // image length in bytes
  std::uint16_t wFileID;
  std::uint8_t bCallLimit;
  std::uint8_t reserved[3];  // 0
  std::uint32_t imageRef;
};
static_assert(sizeof(ExeFileInfo) == 12);
static_assert(offsetof(ExeFileInfo, wFileSize) == 0);
static_assert(offsetof(ExeFileInfo, wFileID) == 2);
static_assert(offsetof(ExeFileInfo, bCallLimit) == 4);
static_assert(offsetof(ExeFileInfo, reserved) == 5);
static_assert(offsetof(ExeFileInfo, imageRef) == 8);

// A list entry with its image resolved: what the executable download (and the update packet
// that carries executables) takes. The image bytes belong to the caller and must stay valid for
// the call; imageLength is how many bytes are stored there. An entry whose wFileSize exceeds
// imageLength is refused, since a client can edit the entry's bytes.
struct ResolvedExeFile {
  ExeFileInfo info;
  const std::uint8_t* image;
  std::uint32_t imageLength;
};

struct ExeDirEntry {
  std::uint16_t fileId;
  std::uint16_t callLimit;   // bCallLimit widened
  std::uint16_t offset;      // of the image in the concatenated images
  std::uint16_t storedSize;  // image length rounded up to a multiple of 4
};
static_assert(sizeof(ExeDirEntry) == 8);
static_assert(offsetof(ExeDirEntry, fileId) == 0);
static_assert(offsetof(ExeDirEntry, callLimit) == 2);
static_assert(offsetof(ExeDirEntry, offset) == 4);
static_assert(offsetof(ExeDirEntry, storedSize) == 6);

// Entry i describes list entry i; entries without an executable are all 0xFF bytes.
struct ExeDirectory {
  ExeDirEntry entries[kExeListMax];
};
static_assert(sizeof(ExeDirectory) == 512);

// ---- Mother key ----

constexpr std::size_t kSeedMax = 250;
constexpr std::size_t kPinFieldSize = 18;  // up to 16 characters and a NUL, rest 0
constexpr std::size_t kUserPinMax = 16;
constexpr std::size_t kAdminPinLength = 16;

struct MotherKeyParams {
  std::uint32_t uiSeedLen;  // 1..250
  std::uint8_t seed[256];
  char userPin[kPinFieldSize];  // NUL-terminated, 1..16 characters
  std::uint8_t bUserTryCount;   // not 0
  std::uint8_t bAdminTryCount;  // not 0
  RsaPrivateKey key;            // 1024 bits
  std::uint32_t uiStartUserID;
  std::uint32_t uiCount;  // not 0
};
static_assert(sizeof(MotherKeyParams) == 808);
static_assert(offsetof(MotherKeyParams, uiSeedLen) == 0);
static_assert(offsetof(MotherKeyParams, seed) == 4);
static_assert(offsetof(MotherKeyParams, userPin) == 260);
static_assert(offsetof(MotherKeyParams, bUserTryCount) == 278);
static_assert(offsetof(MotherKeyParams, bAdminTryCount) == 279);
static_assert(offsetof(MotherKeyParams, key) == 280);
static_assert(offsetof(MotherKeyParams, uiStartUserID) == 800);
static_assert(offsetof(MotherKeyParams, uiCount) == 804);

struct MotherKeyBlock {
  std::uint32_t seedLength;
  std::uint8_t seed[256];  // seedLength bytes, rest 0
  char userPin[kPinFieldSize];
  std::uint8_t userTries;
  std::uint8_t adminTries;
  std::uint32_t exponent;
  std::uint8_t privateExponent[128];  // first 128 bytes
  std::uint8_t modulus[128];          // first 128 bytes
  std::uint32_t uiStartUserID;
  std::uint32_t uiCount;
  std::uint8_t reserved[12];  // 0
};
static_assert(sizeof(MotherKeyBlock) == 560);
static_assert(offsetof(MotherKeyBlock, seedLength) == 0);
static_assert(offsetof(MotherKeyBlock, seed) == 4);
static_assert(offsetof(MotherKeyBlock, userPin) == 260);
static_assert(offsetof(MotherKeyBlock, userTries) == 278);
static_assert(offsetof(MotherKeyBlock, adminTries) == 279);
static_assert(offsetof(MotherKeyBlock, exponent) == 280);
static_assert(offsetof(MotherKeyBlock, privateExponent) == 284);
static_assert(offsetof(MotherKeyBlock, modulus) == 412);
static_assert(offsetof(MotherKeyBlock, uiStartUserID) == 540);
static_assert(offsetof(MotherKeyBlock, uiCount) == 544);
static_assert(offsetof(MotherKeyBlock, reserved) == 548);

// ---- Other command data blocks ----

// First in the data of every file and data-area read or write.
struct FileAccessHeader {
  std::uint16_t reserved;  // 0
  std::uint16_t offset;    // in the file or data area
  std::uint16_t length;    // bytes to read, or bytes that follow
};
static_assert(sizeof(FileAccessHeader) == 6);
static_assert(offsetof(FileAccessHeader, reserved) == 0);
static_assert(offsetof(FileAccessHeader, offset) == 2);
static_assert(offsetof(FileAccessHeader, length) == 4);

constexpr std::size_t kFileChunkMax = 1018;  // file bytes behind the header in one block

constexpr std::size_t kChangePinFieldSize = 20;

struct ChangePinBlock {
  std::uint16_t tryCount;  // 1..255
  std::uint8_t oldLength;
  char oldPin[kChangePinFieldSize];  // NUL-terminated, rest 0
  std::uint8_t newLength;
  char newPin[kChangePinFieldSize];  // NUL-terminated, rest 0
};
static_assert(sizeof(ChangePinBlock) == 44);
static_assert(offsetof(ChangePinBlock, tryCount) == 0);
static_assert(offsetof(ChangePinBlock, oldLength) == 2);
static_assert(offsetof(ChangePinBlock, oldPin) == 3);
static_assert(offsetof(ChangePinBlock, newLength) == 23);
static_assert(offsetof(ChangePinBlock, newPin) == 24);

struct UpdateKeyBlock {
  std::uint32_t exponent;
  std::uint8_t privateExponent[128];  // first 128 bytes
  std::uint8_t modulus[128];          // first 128 bytes
};
static_assert(sizeof(UpdateKeyBlock) == 260);
static_assert(offsetof(UpdateKeyBlock, exponent) == 0);
static_assert(offsetof(UpdateKeyBlock, privateExponent) == 4);
static_assert(offsetof(UpdateKeyBlock, modulus) == 132);

constexpr std::size_t kUpdatePacketSize = 1024;
constexpr std::size_t kUpdateHeaderSize = 128;  // the sealed head of a packet
constexpr std::size_t kInitDataSize = 544;
constexpr std::size_t kInitRequestSize = 16;

// ---- Replies with a fixed layout ----

struct UniqueKeyReply {
  std::uint32_t productId;  // shown as "%08X"
  char adminPin[kAdminPinLength];
};
static_assert(sizeof(UniqueKeyReply) == 20);
static_assert(offsetof(UniqueKeyReply, productId) == 0);
static_assert(offsetof(UniqueKeyReply, adminPin) == 4);

struct KeyPairReply {
  EccPrivateKey privateKey;
  EccPublicKey publicKey;
};
static_assert(sizeof(KeyPairReply) == 104);
static_assert(offsetof(KeyPairReply, privateKey) == 0);
static_assert(offsetof(KeyPairReply, publicKey) == 36);

constexpr std::size_t kProductIdTextSize = 9;  // 8 hex digits and a NUL
constexpr std::size_t kAdminPinTextSize = 17;  // 16 characters and a NUL
constexpr std::size_t kEccSignatureSize = 64;
constexpr std::size_t kKeyHashSize = 32;  // digest of the key's own hash
constexpr std::size_t kSeedOutputSize = 16;
constexpr std::size_t kRunReplyHeader = 4;  // main's return value before the output

// ---- Sizes by type ----

// Bytes of the attribute record a file type is created with; 0 for a type that is not created.
constexpr std::size_t FileAttributeSize(std::uint32_t type) {
  switch (type) {
    case kFileTypeData:
      return sizeof(DataFileAttr);
    case kFileTypeRsaPrivateKey:
    case kFileTypeEccPrivateKey:
      return sizeof(PriKeyFileAttr);
    case kFileTypeKey:
      return sizeof(KeyFileAttr);
    default:
      return 0;
  }
}

constexpr std::uint32_t kHashMd5 = 0;    // on the host
constexpr std::uint32_t kHashSha1 = 1;   // on the host
constexpr std::uint32_t kHashOnKey = 2;  // on the key, at most 1024 bytes

// Bytes of the digest a hash type gives; 0 for a type that is not a hash.
constexpr std::size_t HashDigestSize(std::uint32_t type) {
  switch (type) {
    case kHashMd5:
      return kMd5DigestBytes;
    case kHashSha1:
      return kSha1DigestBytes;
    case kHashOnKey:
      return kKeyHashSize;
    default:
      return 0;
  }
}

}  // namespace devlib
