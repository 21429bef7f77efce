// OpenSSL's own verdicts on what a simulated key produced, for tests that check relations
// (a signature verifies, a ciphertext decrypts) instead of fixed bytes. Test-only.
#pragma once

#include "keysim/bytes.h"
#include "keysim/key_crypto.h"

namespace keysim::testkit {

// The message under a PKCS#1 v1.5 signature (block type 1); empty when it does not verify.
Bytes OpensslRecoverPkcs1(const RsaPublicKeyRecord& key, const Bytes& signature);
// Whether the 64-byte r‖s signs the digest under the key: ECDSA on P-192 or P-256 by the
// record's word, or SM2 (word 0x8100) with the digest as the value e.
bool OpensslEccVerify(const EccPublicKeyRecord& key, const Bytes& digest, const Bytes& signature);
// ECB without padding: cipher "SM4-ECB" or "DES-EDE-ECB" (two-key TDES). Empty on failure.
Bytes OpensslEcb(const char* cipher, const Bytes& key, bool encrypt, const Bytes& data);
// A digest by OpenSSL's name ("SM3").
Bytes OpensslDigest(const char* name, const Bytes& data);

}  // namespace keysim::testkit
