/*
 * Builds the key's cryptographic commands: ECC and SM2 key pairs, signing and verification, RSA
 * generation and private and public operations, SM4 and TDES, hashing and seeding. Each builder
 * fills a Command with an instruction code, a P1P2 and a P3 (usually the key file id), sends it,
 * and checks the reply's length before copying anything out. The helpers in the anonymous
 * namespace serve the ECC and SM2 pairs, which differ only in their instruction code. MD5 and
 * SHA-1 run on the host without contacting the key.
 */
#include "devlib/cmd/crypto_commands.h"

#include <cstring>

#include "command.h"
#include "devlib/crypto/md5.h"
#include "devlib/crypto/sha1.h"
#include "devlib/link/status.h"
#include "instructions.h"

namespace devlib {

namespace {

std::uint32_t GenerateKeyPair(DeviceRecord* record, std::uint8_t code, std::uint16_t fileId,
                              EccPublicKey* publicKey, EccPrivateKey* privateKey) {
  Command command(code, 0, fileId);
  const std::uint32_t status = command.Send(record);
  if (status != DEV_OK) return status;
  // The reply must be exactly one KeyPairReply of 104 bytes: the 36-byte private key at offset 0,
  // then the 68-byte public key at 36. Any other length is DEV_ERR_UNKNOWN, with both outputs
  // untouched.
  if (command.ReplyLength() != sizeof(KeyPairReply)) {
    return command.RefuseReply(__func__, DEV_ERR_UNKNOWN, "not a key pair");
  }
  std::memcpy(privateKey, command.Reply() + offsetof(KeyPairReply, privateKey), sizeof *privateKey);
  std::memcpy(publicKey, command.Reply() + offsetof(KeyPairReply, publicKey), sizeof *publicKey);
  return DEV_OK;
}

std::uint32_t Sign(DeviceRecord* record, std::uint8_t code, std::uint16_t fileId,
                   const std::uint8_t* hash, std::int32_t hashLength, std::uint8_t* signature) {
  // Refused here because the cast to size_t below would turn a negative length into an enormous
  // size.
  if (hashLength < 0) return DEV_ERR_INVALID_PARAM;
  Command command(code, 0, fileId);
  command.Append(hash, static_cast<std::size_t>(hashLength));
  const std::uint32_t status = command.Send(record);
  if (status != DEV_OK) return status;
  // The signature must come back as exactly kEccSignatureSize (64) bytes; any other length is
  // DEV_ERR_LENGTH, with signature untouched.
  return CopyExactReply(command, signature, kEccSignatureSize);
}

std::uint32_t Verify(DeviceRecord* record, std::uint8_t code, const EccPublicKey* key,
                     const std::uint8_t* hash, std::int32_t hashLength,
                     const std::uint8_t* signature) {
  if (hashLength < 0) return DEV_ERR_INVALID_PARAM;
  Command command(code, 0, 0);
  // The data goes in this order: the 68-byte public key, the hash, then the 64-byte signature. The
  // key's status from Send is the verdict, and no reply bytes are read.
  command.Append(key, sizeof *key)
      .Append(hash, static_cast<std::size_t>(hashLength))
      .Append(signature, kEccSignatureSize);
  return command.Send(record);
}

std::uint32_t CipherInPlace(DeviceRecord* record, std::uint8_t code, std::uint16_t fileId,
                            std::uint32_t flag, std::uint8_t* buffer, std::uint32_t length) {
  // Only the low 16 bits of flag travel as P1P2. A length beyond kCommandMaxLc spoils the command,
  // so Send returns DEV_ERR_INVALID_PARAM.
  Command command(code, static_cast<std::uint16_t>(flag), fileId);
  command.Append(buffer, length);
  const std::uint32_t status = command.Send(record);
  if (status != DEV_OK) return status;
  // The key must return exactly as many bytes as it was sent, and they overwrite buffer. On a
  // length mismatch, buffer still holds the input.
  return CopyExactReply(command, buffer, length);
}

}  // namespace

std::uint32_t Cmd_RsaGenPubPriKey(DeviceRecord* record, std::uint16_t fileId,
                                  RsaPublicKey* publicKey, RsaPrivateKey* privateKey) {
  Command command(ins::kRsaGenerate, 0, fileId);
  const std::uint32_t status = command.Send(record);
  if (status != DEV_OK) return status;
  // A short reply would hand out what the block held before (channel plaintext) as a key.
  if (command.ReplyLength() < sizeof(RsaPrivateKey)) {
    return command.RefuseReply(__func__, DEV_ERR_LENGTH, "shorter than a key pair");
  }
  // publicKey is zeroed so that its modulus bytes past bitLength / 8 stay 0.
  std::memset(publicKey, 0, sizeof *publicKey);
  std::memset(privateKey, 0, sizeof *privateKey);
  // Only the first 520 bytes of a longer reply are used. The reply is an RsaPrivateKey, whose
  // leading RsaPublicKey supplies the public half.
  std::memcpy(privateKey, command.Reply(), sizeof *privateKey);
  const std::uint32_t bits = privateKey->publicKey.bitLength;
  // On this refusal, privateKey already holds the copied reply, while publicKey is still all zero.
  if (!RsaBitLengthSupported(bits)) {
    return command.RefuseReply(__func__, DEV_ERR_LENGTH, "a key of neither 1024 nor 2048 bits");
  }
  publicKey->bitLength = bits;
  publicKey->exponent = privateKey->publicKey.exponent;
  // bits / 8 is 128 for a 1024-bit key and 256 for a 2048-bit key, so the copy stays within the
  // 256-byte modulus array.
  std::memcpy(publicKey->modulus, privateKey->publicKey.modulus, bits / 8);
  return DEV_OK;
}

std::uint32_t Cmd_RsaPri(DeviceRecord* record, std::uint16_t fileId, std::uint32_t flag,
                         const std::uint8_t* input, std::int32_t length, std::uint8_t* out,
                         std::uint32_t* outLength) {
  if (length < 0) return DEV_ERR_INVALID_PARAM;
  // flag goes as P1P2 and the key file id as P3. The result is as long as the key's reply,
  // provided it fits the caller's capacity.
  Command command(ins::kRsaPrivate, static_cast<std::uint16_t>(flag), fileId);
  command.Append(input, static_cast<std::size_t>(length));
  const std::uint32_t status = command.Send(record);
  if (status != DEV_OK) return status;
  return CopyCappedReply(command, out, outLength);
}

std::uint32_t Cmd_RsaPub(DeviceRecord* record, std::uint32_t flag, const RsaPublicKey* key,
                         const std::uint8_t* input, std::int32_t length, std::uint8_t* out,
                         std::uint32_t* outLength) {
  if (length < 0) return DEV_ERR_INVALID_PARAM;
  Command command(ins::kRsaPublic, static_cast<std::uint16_t>(flag), 0);
  // The whole 264-byte RsaPublicKey comes before the input, so it counts against the command's
  // data limit. P3 is 0 because no key file is used.
  command.Append(key, sizeof *key).Append(input, static_cast<std::size_t>(length));
  const std::uint32_t status = command.Send(record);
  if (status != DEV_OK) return status;
  return CopyCappedReply(command, out, outLength);
}

std::uint32_t Cmd_EccGenPubPriKey(DeviceRecord* record, std::uint16_t fileId,
                                  EccPublicKey* publicKey, EccPrivateKey* privateKey) {
  return GenerateKeyPair(record, ins::kEccGenerate, fileId, publicKey, privateKey);
}

std::uint32_t Cmd_Sm2GenPubPriKey(DeviceRecord* record, std::uint16_t fileId,
                                  EccPublicKey* publicKey, EccPrivateKey* privateKey) {
  return GenerateKeyPair(record, ins::kSm2Generate, fileId, publicKey, privateKey);
}

std::uint32_t Cmd_EccSign(DeviceRecord* record, std::uint16_t fileId, const std::uint8_t* hash,
                          std::int32_t hashLength, std::uint8_t* signature) {
  return Sign(record, ins::kEccSign, fileId, hash, hashLength, signature);
}

std::uint32_t Cmd_Sm2Sign(DeviceRecord* record, std::uint16_t fileId, const std::uint8_t* hash,
                          std::int32_t hashLength, std::uint8_t* signature) {
  return Sign(record, ins::kSm2Sign, fileId, hash, hashLength, signature);
}

std::uint32_t Cmd_EccVerify(DeviceRecord* record, const EccPublicKey* key, const std::uint8_t* hash,
                            std::int32_t hashLength, const std::uint8_t* signature) {
  return Verify(record, ins::kEccVerify, key, hash, hashLength, signature);
}

std::uint32_t Cmd_Sm2Verify(DeviceRecord* record, const EccPublicKey* key, const std::uint8_t* hash,
                            std::int32_t hashLength, const std::uint8_t* signature) {
  return Verify(record, ins::kSm2Verify, key, hash, hashLength, signature);
}

std::uint32_t Cmd_SM4(DeviceRecord* record, std::uint16_t fileId, std::uint32_t flag,
                      std::uint8_t* buffer, std::uint32_t length) {
  return CipherInPlace(record, ins::kSm4, fileId, flag, buffer, length);
}

std::uint32_t Cmd_TDES(DeviceRecord* record, std::uint16_t fileId, std::uint32_t flag,
                       std::uint8_t* buffer, std::uint32_t length) {
  return CipherInPlace(record, ins::kTdes, fileId, flag, buffer, length);
}

std::uint32_t Cmd_HASH(DeviceRecord* record, std::uint32_t hashType, const std::uint8_t* data,
                       std::int32_t length, std::uint8_t* digest) {
  if (length < 0) return DEV_ERR_INVALID_PARAM;
  // kHashMd5 and kHashSha1 run on the host and never touch record. Only kHashOnKey sends a
  // command, and its reply must be exactly kKeyHashSize (32) bytes. Any other type is
  // DEV_ERR_INVALID_PARAM, with digest untouched.
  switch (hashType) {
    case kHashMd5: {
      Md5Context context;
      Md5_Init(context);
      Md5_Update(context, data, static_cast<std::uint32_t>(length));
      Md5_Final(context, digest);
      return DEV_OK;
    }
    case kHashSha1: {
      Sha1Context context;
      Sha1_Init(context);
      Sha1_Update(context, data, length);
      Sha1_Final(context, digest);
      return DEV_OK;
    }
    case kHashOnKey: {
      Command command(ins::kHash, 0, 0);
      command.Append(data, static_cast<std::size_t>(length));
      const std::uint32_t status = command.Send(record);
      if (status != DEV_OK) return status;
      return CopyExactReply(command, digest, kKeyHashSize);
    }
    default:
      return DEV_ERR_INVALID_PARAM;
  }
}

std::uint32_t Cmd_Seed(DeviceRecord* record, const std::uint8_t* seed, std::uint32_t seedLength,
                       std::uint8_t* out, std::uint16_t p1p2) {
  // p1p2 comes from the caller unchanged. A seedLength beyond kCommandMaxLc spoils the command, so
  // DEV_ERR_INVALID_PARAM is returned with nothing sent.
  Command command(ins::kSeed, p1p2, 0);
  command.Append(seed, seedLength);
  const std::uint32_t status = command.Send(record);
  if (status != DEV_OK) return status;
  // A short reply would hand out what the block held before (channel plaintext) as the result.
  if (command.ReplyLength() < kSeedOutputSize) {
    return command.RefuseReply(__func__, DEV_ERR_LENGTH, "shorter than the seed's output");
  }
  // A reply longer than 16 bytes is accepted, and only its first kSeedOutputSize bytes are copied.
  std::memcpy(out, command.Reply(), kSeedOutputSize);
  return DEV_OK;
}

}  // namespace devlib
