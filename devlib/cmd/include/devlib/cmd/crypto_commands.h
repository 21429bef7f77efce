// Command builders for key pairs and their use, symmetric ciphers, hashes and seeds. Contract as
// in device_commands.h.
//
// Capped replies (Cmd_RsaPri, Cmd_RsaPub): *outLength passes the capacity of out in and the
// bytes written out; a reply longer than the capacity (compared as signed 32-bit values) is
// DEV_ERR_BUFFER with out and *outLength untouched.
#pragma once

#include <cstdint>

#include "devlib/cmd/records.h"
#include "devlib/link/device_record.h"

namespace devlib {

// The key generates an RSA pair in file fileId. A reply shorter than an RsaPrivateKey is
// DEV_ERR_LENGTH with both outputs untouched. A generated bit length other than 1024 or 2048 is
// DEV_ERR_LENGTH with *publicKey all zero and *privateKey holding the reply.
std::uint32_t Cmd_RsaGenPubPriKey(DeviceRecord* record, std::uint16_t fileId,
                                  RsaPublicKey* publicKey, RsaPrivateKey* privateKey);
std::uint32_t Cmd_RsaPri(DeviceRecord* record, std::uint16_t fileId, std::uint32_t flag,
                         const std::uint8_t* input, std::int32_t length, std::uint8_t* out,
                         std::uint32_t* outLength);
std::uint32_t Cmd_RsaPub(DeviceRecord* record, std::uint32_t flag, const RsaPublicKey* key,
                         const std::uint8_t* input, std::int32_t length, std::uint8_t* out,
                         std::uint32_t* outLength);

// A reply that is not 104 bytes is DEV_ERR_UNKNOWN with both outputs untouched.
std::uint32_t Cmd_EccGenPubPriKey(DeviceRecord* record, std::uint16_t fileId,
                                  EccPublicKey* publicKey, EccPrivateKey* privateKey);
std::uint32_t Cmd_Sm2GenPubPriKey(DeviceRecord* record, std::uint16_t fileId,
                                  EccPublicKey* publicKey, EccPrivateKey* privateKey);
// 64-byte signature of a hash of at most 32 bytes.
std::uint32_t Cmd_EccSign(DeviceRecord* record, std::uint16_t fileId, const std::uint8_t* hash,
                          std::int32_t hashLength, std::uint8_t* signature);
std::uint32_t Cmd_Sm2Sign(DeviceRecord* record, std::uint16_t fileId, const std::uint8_t* hash,
                          std::int32_t hashLength, std::uint8_t* signature);
// The key's verdict is the status.
std::uint32_t Cmd_EccVerify(DeviceRecord* record, const EccPublicKey* key, const std::uint8_t* hash,
                            std::int32_t hashLength, const std::uint8_t* signature);
std::uint32_t Cmd_Sm2Verify(DeviceRecord* record, const EccPublicKey* key, const std::uint8_t* hash,
                            std::int32_t hashLength, const std::uint8_t* signature);

// Enciphers or deciphers length bytes (16..1024, a multiple of 16) of buffer in place with the
// key file fileId; buffer is the entry point's working copy.
std::uint32_t Cmd_SM4(DeviceRecord* record, std::uint16_t fileId, std::uint32_t flag,
                      std::uint8_t* buffer, std::uint32_t length);
std::uint32_t Cmd_TDES(DeviceRecord* record, std::uint16_t fileId, std::uint32_t flag,
                       std::uint8_t* buffer, std::uint32_t length);

// Hash types and their digests: HashDigestSize (records.h).
// Other hash types: DEV_ERR_INVALID_PARAM, nothing computed. Host hashes never use the record.
std::uint32_t Cmd_HASH(DeviceRecord* record, std::uint32_t hashType, const std::uint8_t* data,
                       std::int32_t length, std::uint8_t* digest);

// 16 bytes derived by the key from a seed of 1..250 bytes; p1p2 is always 0. A reply shorter
// than 16 bytes is DEV_ERR_LENGTH.
std::uint32_t Cmd_Seed(DeviceRecord* record, const std::uint8_t* seed, std::uint32_t seedLength,
                       std::uint8_t* out, std::uint16_t p1p2);

}  // namespace devlib
