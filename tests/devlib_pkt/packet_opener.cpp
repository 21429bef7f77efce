/*
 * Opens the library's update packets with OpenSSL alone. A 1024-bit RSA pair is generated, and its
 * modulus and exponent are exported into the library's RsaPublicKey record. A packet's header is
 * opened with the raw private operation; the packetKey found there then keys RC4 to decipher the
 * payload, whose length is taken from the same header. OpenPackets walks an output buffer in
 * packet-sized steps. SharedUpdateKey keeps one pair per process, so every test seals and opens
 * with the same key.
 */
#include "packet_opener.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rc4.h>
#include <openssl/rsa.h>

#include <cstring>
#include <stdexcept>

namespace pkttest {
namespace {

// With RSA_NO_PADDING the input must be exactly the modulus length, so the header is treated as a
// whole 128-byte RSA block, in either direction.
std::vector<std::uint8_t> RawRsa(EVP_PKEY* key, const std::uint8_t* input, bool priv) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  std::vector<std::uint8_t> out(devlib::kPacketHeaderSize);
  std::size_t outLength = out.size();
  const bool ok =
      ctx != nullptr && (priv ? EVP_PKEY_decrypt_init(ctx) : EVP_PKEY_encrypt_init(ctx)) == 1 &&
      EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING) == 1 &&
      (priv ? EVP_PKEY_decrypt(ctx, out.data(), &outLength, input, devlib::kPacketHeaderSize)
            : EVP_PKEY_encrypt(ctx, out.data(), &outLength, input, devlib::kPacketHeaderSize)) == 1;
  EVP_PKEY_CTX_free(ctx);
  // A result shorter than a header also counts as failure, so callers always get exactly
  // kPacketHeaderSize bytes.
  if (!ok || outLength != devlib::kPacketHeaderSize) throw std::runtime_error("raw RSA failed");
  return out;
}

}  // namespace

UpdateKeyPair::UpdateKeyPair() : key_(EVP_RSA_gen(1024)) {
  if (key_ == nullptr) throw std::runtime_error("RSA key generation failed");
  BIGNUM* n = nullptr;
  BIGNUM* e = nullptr;
  EVP_PKEY_get_bn_param(key_, OSSL_PKEY_PARAM_RSA_N, &n);
  EVP_PKEY_get_bn_param(key_, OSSL_PKEY_PARAM_RSA_E, &e);
  public_.bitLength = 1024;
  public_.exponent = static_cast<std::uint32_t>(BN_get_word(e));
  // Big-endian, left-padded to 128 bytes; the rest of the zero-initialised modulus array stays
  // zero.
  BN_bn2binpad(n, public_.modulus, 128);
  BN_free(n);
  BN_free(e);
}

UpdateKeyPair::~UpdateKeyPair() { EVP_PKEY_free(key_); }

std::vector<std::uint8_t> UpdateKeyPair::OpenHeader(const std::uint8_t* sealed) const {
  return RawRsa(key_, sealed, true);
}

std::vector<std::uint8_t> UpdateKeyPair::SealHeader(const std::uint8_t* plain) const {
  return RawRsa(key_, plain, false);
}

const UpdateKeyPair& SharedUpdateKey() {
  static const UpdateKeyPair pair;
  return pair;
}

OpenedPacket OpenPacket(const UpdateKeyPair& key, const std::uint8_t* packet) {
  OpenedPacket opened{};
  const std::vector<std::uint8_t> plain = key.OpenHeader(packet);
  std::memcpy(&opened.header, plain.data(), sizeof opened.header);
  // Clamped to the payload area, so a header claiming too much cannot read past the packet.
  const std::size_t length =
      std::min<std::size_t>(opened.header.payloadLength, devlib::kPacketPayloadSize);
  const std::uint8_t* area = packet + devlib::kPacketHeaderSize;
  opened.payload.assign(area, area + length);
  if (length > 0) {
    RC4_KEY rc4;
    RC4_set_key(&rc4, devlib::kPacketKeySize, opened.header.packetKey);
    // RC4 deciphers in place; the same call would encipher.
    RC4(&rc4, length, opened.payload.data(), opened.payload.data());
  }
  // The bytes past payloadLength are checked as they lie in the packet, not deciphered.
  opened.restIsZero = true;
  for (std::size_t k = length; k < devlib::kPacketPayloadSize; ++k) {
    if (area[k] != 0) opened.restIsZero = false;
  }
  return opened;
}

std::vector<OpenedPacket> OpenPackets(const UpdateKeyPair& key, const std::uint8_t* packets,
                                      std::size_t length) {
  std::vector<OpenedPacket> out;
  // A trailing partial packet is ignored, and a length under one packet gives an empty list.
  for (std::size_t at = 0; at + devlib::kPacketSize <= length; at += devlib::kPacketSize) {
    out.push_back(OpenPacket(key, packets + at));
  }
  return out;
}

std::uint32_t ByteSum(const std::vector<std::uint8_t>& bytes) {
  std::uint32_t sum = 0;
  // Added as unsigned bytes into 32 bits; 896 bytes sum to at most 228480.
  for (std::uint8_t b : bytes) sum += b;
  return sum;
}

}  // namespace pkttest
