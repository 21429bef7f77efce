// OpenSSL's own high-level interface on the key's records, written apart from the simulator's
// engine so that tests check the engine against it: reference results (the raw public
// operation, a digest, ECB) and verdicts on what a simulated key produced (a signature
// verifies, a ciphertext decrypts) instead of fixed bytes. Test-only.
#pragma once

#include <openssl/ec.h>
#include <openssl/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "keysim/bytes.h"
#include "keysim/key_crypto.h"

namespace keysim::testkit {

// Owners for OpenSSL's objects.
struct OpensslFree {
  void operator()(EVP_PKEY* p) const;
  void operator()(EVP_PKEY_CTX* p) const;
  void operator()(EVP_CIPHER_CTX* p) const;
  void operator()(EVP_CIPHER* p) const;
  void operator()(EVP_MD* p) const;
  void operator()(OSSL_PARAM_BLD* p) const;
  void operator()(OSSL_PARAM* p) const;
  void operator()(BIGNUM* p) const;
  void operator()(ECDSA_SIG* p) const;
};
template <typename T>
using Ptr = std::unique_ptr<T, OpensslFree>;

// n bytes from OpenSSL's random generator.
Bytes Random(std::size_t n);

// A public key of type ("RSA", "EC", "SM2") from the parameters; null when OpenSSL refuses them.
Ptr<EVP_PKEY> OpensslPublicKey(const char* type, OSSL_PARAM_BLD* params);
// The public key n, e of a record; null when OpenSSL refuses it.
Ptr<EVP_PKEY> OpensslRsaPublic(const RsaPublicKeyRecord& key);
// The point of a record: ECDSA on P-192 or P-256 by the record's word, or SM2 (word 0x8100);
// null for another word or a point OpenSSL refuses.
Ptr<EVP_PKEY> OpensslEccPublic(const EccPublicKeyRecord& key);

// x^e mod n over k bytes (no padding); empty when OpenSSL refuses the input.
Bytes OpensslRawPublic(const RsaPublicKeyRecord& key, const std::uint8_t* in);
// The message under a PKCS#1 v1.5 signature (block type 1); empty when it does not verify.
Bytes OpensslRecoverPkcs1(const RsaPublicKeyRecord& key, const Bytes& signature);
// Whether the 64-byte r‖s signs the digest under the key (see OpensslEccPublic); for SM2 the
// digest is the value e.
bool OpensslEccVerify(const EccPublicKeyRecord& key, const Bytes& digest, const Bytes& signature);
// ECB without padding: cipher "SM4-ECB" or "DES-EDE-ECB" (two-key TDES). Empty on failure.
Bytes OpensslEcb(const char* cipher, const Bytes& key, bool encrypt, const Bytes& data);
// A digest by OpenSSL's name ("SM3").
Bytes OpensslDigest(const char* name, const Bytes& data);

}  // namespace keysim::testkit
