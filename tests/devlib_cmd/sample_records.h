// Records with recognisable contents for builder tests, and their expected wire bytes.
#pragma once

#include <cstring>

#include "devlib/cmd/records.h"
#include "wire_bytes.h"

namespace devlib::testkit {

// Modulus bytes 0x10.. and private-exponent bytes 0x80.. over the key's length; rest zero.
inline RsaPrivateKey SampleRsaKey(std::uint32_t bits, std::uint32_t exponent = 65537) {
  RsaPrivateKey key{};
  key.publicKey.bitLength = bits;
  key.publicKey.exponent = exponent;
  const std::size_t n = bits / 8 <= kRsaModulusMax ? bits / 8 : kRsaModulusMax;
  const Bytes modulus = Counting(n, 0x10), exponentBytes = Counting(n, 0x80);
  std::memcpy(key.publicKey.modulus, modulus.data(), n);
  std::memcpy(key.privateExponent, exponentBytes.data(), n);
  return key;
}

template <typename Record>
Bytes BytesOf(const Record& record) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&record);
  return Bytes(p, p + sizeof record);
}

template <typename Record>
Record RecordOf(const Bytes& bytes) {
  Record record;
  std::memcpy(&record, bytes.data(), sizeof record);
  return record;
}

// The record laid out field by field as the key reads it.
inline Bytes RsaPublicWire(std::uint32_t bits, std::uint32_t exponent) {
  const std::size_t n = bits / 8;
  return Cat({Le32(bits), Le32(exponent), Counting(n, 0x10), Repeat(kRsaModulusMax - n, 0)});
}

inline Bytes RsaPrivateWire(std::uint32_t bits, std::uint32_t exponent) {
  const std::size_t n = bits / 8;
  return Cat({RsaPublicWire(bits, exponent), Counting(n, 0x80), Repeat(kRsaModulusMax - n, 0)});
}

}  // namespace devlib::testkit
