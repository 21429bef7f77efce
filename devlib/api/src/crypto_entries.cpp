// Entries for key pairs, signatures, ciphers, hashes and seeds.
#include <array>
#include <cstring>

#include "devlib/cmd/crypto_commands.h"
#include "devlib/crypto/secret.h"
#include "devlib/device_api.h"
#include "devlib/link/hex_and_file_id.h"
#include "entry_checks.h"

namespace devlib {
namespace {

constexpr std::int32_t kRsaPriPaddedMax = 245;  // a 2048-bit block less 11 bytes of padding
// RsaPubLength subtracts this padding from the key's block size k. A 1024-bit key (k = 128) takes
// at most 117 bytes under flag 0, and a 2048-bit key (k = 256) at most 245.
constexpr std::int32_t kRsaPadding = 11;
// SignHash and Dev_Sm2Verify cap a hash at this length. Dev_EccVerify instead derives its bound
// from the key's size.
constexpr std::int32_t kSignHashMax = 32;
// Only the key's own hash (kHashOnKey) is capped at this length. MD5 and SHA-1 inputs have no
// upper bound at this layer.
constexpr std::int32_t kKeyHashInputMax = 1024;

// Flag 0 takes any length up to 245, because no key is given here to size it against. Flag 1 takes
// exactly one 1024- or 2048-bit block. Callers must refuse len <= 0 first, since a negative length
// passes the flag 0 test.
bool RsaPriLength(std::uint32_t flag, std::int32_t len) {
  if (flag == 0) return len <= kRsaPriPaddedMax;
  if (flag == 1) return len == 128 || len == 256;
  return false;
}

// The key's block size k = bits / 8: flag 0 leaves room for padding, flag 1 takes one block.
bool RsaPubLength(std::uint32_t flag, std::int32_t len, std::int32_t k) {
  // Example: a 2048-bit key gives k = 256, so flag 0 allows up to 245 bytes and flag 1 exactly
  // 256. Any other flag makes the entry answer DEV_ERR_INVALID_PARAM.
  if (flag == 0) return len <= k - kRsaPadding;
  if (flag == 1) return len == k;
  return false;
}

using Cipher = std::uint32_t (*)(DeviceRecord*, std::uint16_t, std::uint32_t, std::uint8_t*,
                                 std::uint32_t);

// The key ciphers a zeroed 1024-byte working copy; the output sees it only on success.
std::uint32_t CipherOnCopy(Cipher cipher, std::uint32_t h, std::uint16_t fileId, std::uint32_t flag,
                           const std::uint8_t* input, std::uint8_t* output, std::uint32_t len) {
  // The handle is resolved before any argument check. An unknown handle therefore answers
  // DEV_ERR_INVALID_HANDLE even when the other arguments are also wrong.
  const RecordRef record = Link_UseRecord(h);
  if (record == nullptr) return DEV_ERR_INVALID_HANDLE;
  // len must be 1..kCipherMax and a whole number of kCipherBlock blocks. The upper bound also
  // keeps the memcpy below inside the fixed-size work array.
  if (flag > 1 || len < 1 || len > kCipherMax || len % kCipherBlock != 0) {
    return DEV_ERR_INVALID_PARAM;
  }
  if (input == nullptr || output == nullptr) return DEV_ERR_INVALID_PARAM;
  Secret<std::array<std::uint8_t, kCipherMax>> work;
  std::memcpy(work->data(), input, len);
  // The command transforms the working copy in place, so the caller's input is never written, even
  // when input and output are the same buffer.
  const std::uint32_t status = cipher(record, fileId, flag, work->data(), len);
  // Exactly len bytes come back, the same count that went in, so output must hold len bytes.
  if (status == DEV_OK) std::memcpy(output, work->data(), len);
  return status;
}

using GenPair = std::uint32_t (*)(DeviceRecord*, std::uint16_t, EccPublicKey*, EccPrivateKey*);

// Dev_EccGenPubPriKey and Dev_Sm2GenPubPriKey share this helper and differ only in the command
// passed as gen. The check order is the handle, then the file id, then both output records.
std::uint32_t GenEccPair(GenPair gen, std::uint32_t h, std::uint16_t fileId,
                         EccPublicKey* publicKey, EccPrivateKey* privateKey) {
  const RecordRef record = Link_UseRecord(h);
  if (record == nullptr) return DEV_ERR_INVALID_HANDLE;
  if (!Link_IsValidFileId(fileId) || publicKey == nullptr || privateKey == nullptr) {
    return DEV_ERR_INVALID_PARAM;
  }
  return gen(record, fileId, publicKey, privateKey);
}

using Sign = std::uint32_t (*)(DeviceRecord*, std::uint16_t, const std::uint8_t*, std::int32_t,
                               std::uint8_t*);

// Dev_EccSign and Dev_Sm2Sign share this helper. len may be 0, so an empty hash is accepted as
// long as its pointer is given. The 64-byte signature buffer can only be checked for presence.
std::uint32_t SignHash(Sign sign, std::uint32_t h, std::uint16_t fileId, const std::uint8_t* hash,
                       std::int32_t len, std::uint8_t* signature) {
  const RecordRef record = Link_UseRecord(h);
  if (record == nullptr) return DEV_ERR_INVALID_HANDLE;
  if (!Link_IsValidFileId(fileId) || len < 0 || len > kSignHashMax) return DEV_ERR_INVALID_PARAM;
  if (hash == nullptr || signature == nullptr) return DEV_ERR_INVALID_PARAM;
  return sign(record, fileId, hash, len, signature);
}

}  // namespace

std::uint32_t Dev_RsaGenPubPriKey(std::uint32_t h, std::uint16_t fileId, RsaPublicKey* publicKey,
                                  RsaPrivateKey* privateKey) {
  const RecordRef record = Link_UseRecord(h);
  if (record == nullptr) return DEV_ERR_INVALID_HANDLE;
  if (!Link_IsValidFileId(fileId) || publicKey == nullptr || privateKey == nullptr) {
    return DEV_ERR_INVALID_PARAM;
  }
  return Cmd_RsaGenPubPriKey(record, fileId, publicKey, privateKey);
}

std::uint32_t Dev_RsaPri(std::uint32_t h, std::uint16_t fileId, std::uint32_t flag,
                         const std::uint8_t* input, std::int32_t len, std::uint8_t* output,
                         std::uint32_t* outputLength) {
  const RecordRef record = Link_UseRecord(h);
  if (record == nullptr) return DEV_ERR_INVALID_HANDLE;
  // len <= 0 is tested first because RsaPriLength alone would let a negative length through flag
  // 0. Example: flag 1 with len 200 fails, while flag 0 with len 200 passes.
  if (len <= 0 || !Link_IsValidFileId(fileId) || !RsaPriLength(flag, len)) {
    return DEV_ERR_INVALID_PARAM;
  }
  if (input == nullptr || output == nullptr || outputLength == nullptr) {
    return DEV_ERR_INVALID_PARAM;
  }
  // The capacity in *outputLength is not compared with len here; the command receives it as given.
  return Cmd_RsaPri(record, fileId, flag, input, len, output, outputLength);
}

std::uint32_t Dev_RsaPub(std::uint32_t h, std::uint32_t flag, const RsaPublicKey* key,
                         const std::uint8_t* input, std::int32_t len, std::uint8_t* output,
                         std::uint32_t* outputLength) {
  const RecordRef record = Link_UseRecord(h);
  if (record == nullptr) return DEV_ERR_INVALID_HANDLE;
  // key is tested for null before its bitLength is read, so a null key is never dereferenced.
  if (len <= 0 || key == nullptr) return DEV_ERR_INVALID_PARAM;
  // Any other size would let an input far beyond one block reach the key.
  if (!RsaBitLengthSupported(key->bitLength)) return DEV_ERR_INVALID_PARAM;
  // Example: a 1024-bit key gives k = 128. Flag 0 then allows 1..117 bytes, since len <= 0 was
  // already refused, and flag 1 allows exactly 128.
  if (!RsaPubLength(flag, len, static_cast<std::int32_t>(key->bitLength / 8))) {
    return DEV_ERR_INVALID_PARAM;
  }
  if (input == nullptr || output == nullptr || outputLength == nullptr) {
    return DEV_ERR_INVALID_PARAM;
  }
  return Cmd_RsaPub(record, flag, key, input, len, output, outputLength);
}

std::uint32_t Dev_EccGenPubPriKey(std::uint32_t h, std::uint16_t fileId, EccPublicKey* publicKey,
                                  EccPrivateKey* privateKey) {
  return GenEccPair(Cmd_EccGenPubPriKey, h, fileId, publicKey, privateKey);
}

std::uint32_t Dev_Sm2GenPubPriKey(std::uint32_t h, std::uint16_t fileId, EccPublicKey* publicKey,
                                  EccPrivateKey* privateKey) {
  return GenEccPair(Cmd_Sm2GenPubPriKey, h, fileId, publicKey, privateKey);
}

std::uint32_t Dev_EccSign(std::uint32_t h, std::uint16_t fileId, const std::uint8_t* hash,
                          std::int32_t len, std::uint8_t* signature) {
  return SignHash(Cmd_EccSign, h, fileId, hash, len, signature);
}

std::uint32_t Dev_Sm2Sign(std::uint32_t h, std::uint16_t fileId, const std::uint8_t* hash,
                          std::int32_t len, std::uint8_t* signature) {
  return SignHash(Cmd_Sm2Sign, h, fileId, hash, len, signature);
}

std::uint32_t Dev_EccVerify(std::uint32_t h, const EccPublicKey* key, const std::uint8_t* hash,
                            std::int32_t len, const std::uint8_t* signature) {
  const RecordRef record = Link_UseRecord(h);
  if (record == nullptr) return DEV_ERR_INVALID_HANDLE;
  // Only 192- and 256-bit keys pass, so the hash bound below is 24 or 32 bytes. For example, a
  // 192-bit key with len 32 is refused.
  if (key == nullptr || (key->bitLength != 192 && key->bitLength != 256)) {
    return DEV_ERR_INVALID_PARAM;
  }
  if (len < 0 || len > static_cast<std::int32_t>(key->bitLength / 8)) return DEV_ERR_INVALID_PARAM;
  if (hash == nullptr || signature == nullptr) return DEV_ERR_INVALID_PARAM;
  return Cmd_EccVerify(record, key, hash, len, signature);
}

std::uint32_t Dev_Sm2Verify(std::uint32_t h, const EccPublicKey* key, const std::uint8_t* hash,
                            std::int32_t len, const std::uint8_t* signature) {
  const RecordRef record = Link_UseRecord(h);
  if (record == nullptr) return DEV_ERR_INVALID_HANDLE;
  // An SM2 key is recognized by the fixed word kSm2KeyWord in bitLength rather than by a bit
  // count. Its hash bound is therefore the fixed kSignHashMax rather than a value derived from the
  // key.
  if (key == nullptr || key->bitLength != kSm2KeyWord) return DEV_ERR_INVALID_PARAM;
  if (len < 0 || len > kSignHashMax) return DEV_ERR_INVALID_PARAM;
  if (hash == nullptr || signature == nullptr) return DEV_ERR_INVALID_PARAM;
  return Cmd_Sm2Verify(record, key, hash, len, signature);
}

std::uint32_t Dev_SM4(std::uint32_t h, std::uint16_t fileId, std::uint32_t flag,
                      const std::uint8_t* input, std::uint8_t* output, std::uint32_t len) {
  // SM4 and TDES share CipherOnCopy, so both leave fileId unchecked and accept the same lengths;
  // only the command differs.
  return CipherOnCopy(Cmd_SM4, h, fileId, flag, input, output, len);
}

std::uint32_t Dev_TDES(std::uint32_t h, std::uint16_t fileId, std::uint32_t flag,
                       const std::uint8_t* input, std::uint8_t* output, std::uint32_t len) {
  return CipherOnCopy(Cmd_TDES, h, fileId, flag, input, output, len);
}

std::uint32_t Dev_HASH(std::uint32_t h, std::uint32_t type, const std::uint8_t* data,
                       std::int32_t len, std::uint8_t* digest) {
  const RecordRef record = Link_UseRecord(h);
  if (record == nullptr) return DEV_ERR_INVALID_HANDLE;
  if (len <= 0) return DEV_ERR_INVALID_PARAM;
  // MD5 and SHA-1 accept any positive length; only the key's own hash is capped. Example: len 2000
  // passes for kHashSha1 but fails for kHashOnKey.
  switch (type) {
    case kHashMd5:
    case kHashSha1:
      break;
    case kHashOnKey:
      if (len > kKeyHashInputMax) return DEV_ERR_INVALID_PARAM;
      break;
    default:
      return DEV_ERR_INVALID_PARAM;
  }
  // digest must hold the chosen type's size (16, 20 or 32 bytes); only its presence can be checked
  // here.
  if (digest == nullptr || data == nullptr) return DEV_ERR_INVALID_PARAM;
  return Cmd_HASH(record, type, data, len, digest);
}

std::uint32_t Dev_Seed(std::uint32_t h, const std::uint8_t* seed, std::uint32_t len,
                       std::uint8_t* out) {
  const RecordRef record = Link_UseRecord(h);
  if (record == nullptr) return DEV_ERR_INVALID_HANDLE;
  // len is unsigned here, so len < 1 catches only 0. kSeedMax bounds it from above.
  if (len < 1 || len > kSeedMax || seed == nullptr || out == nullptr) return DEV_ERR_INVALID_PARAM;
  // out is passed straight to the command, with no working copy such as the ciphers use, so it
  // must hold 16 bytes.
  return Cmd_Seed(record, seed, len, out, 0);
}

}  // namespace devlib
