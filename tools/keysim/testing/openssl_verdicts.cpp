/*
 * Wraps OpenSSL's high-level EVP interface for tests that check the simulator's output: the RSA
 * and ECC public-key records become EVP_PKEY objects, which then serve the raw RSA public
 * operation, PKCS#1 signature recovery and ECDSA or SM2 verification. The key builders pass
 * parameter builders to OpensslPublicKey, which imports only the public part. Every OpenSSL object
 * is held in a Ptr, whose OpensslFree overload is chosen by pointer type. Failures come back as an
 * empty result, null or false rather than as exceptions.
 */
#include "openssl_verdicts.h"

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

namespace keysim::testkit {

// Each overload calls the matching OpenSSL free function, so Ptr<T> works for every type listed
// here.
void OpensslFree::operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
void OpensslFree::operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
void OpensslFree::operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
void OpensslFree::operator()(EVP_CIPHER* p) const { EVP_CIPHER_free(p); }
void OpensslFree::operator()(EVP_MD* p) const { EVP_MD_free(p); }
void OpensslFree::operator()(OSSL_PARAM_BLD* p) const { OSSL_PARAM_BLD_free(p); }
void OpensslFree::operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
void OpensslFree::operator()(BIGNUM* p) const { BN_free(p); }
void OpensslFree::operator()(ECDSA_SIG* p) const { ECDSA_SIG_free(p); }

Bytes Random(std::size_t n) {
  Bytes b(n);
  RAND_bytes(b.data(), static_cast<int>(n));
  return b;
}

Ptr<EVP_PKEY> OpensslPublicKey(const char* type, OSSL_PARAM_BLD* bld) {
  // The builder still belongs to the caller; only the finished parameter array is owned here.
  Ptr<OSSL_PARAM> params(OSSL_PARAM_BLD_to_param(bld));
  Ptr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
  EVP_PKEY* key = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
      EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0)
    return nullptr;
  return Ptr<EVP_PKEY>(key);
}

Ptr<EVP_PKEY> OpensslRsaPublic(const RsaPublicKeyRecord& key) {
  // The key size in bytes comes from the bit length, so 2048 bits gives k = 256. The upper bound
  // of 256 sets the size of the buffer in OpensslRecoverPkcs1.
  const int k = static_cast<int>(LoadLe32(key.bitLength) / 8);
  if (k < 1 || k > 256) return nullptr;
  // The modulus is read as k big-endian bytes from the start of the record's field.
  Ptr<BIGNUM> n(BN_bin2bn(key.modulus, k, nullptr));
  Ptr<BIGNUM> e(BN_new());
  BN_set_word(e.get(), LoadLe32(key.publicExponent));
  Ptr<OSSL_PARAM_BLD> bld(OSSL_PARAM_BLD_new());
  OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get());
  OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get());
  return OpensslPublicKey("RSA", bld.get());
}

Ptr<EVP_PKEY> OpensslEccPublic(const EccPublicKeyRecord& key) {
  const std::uint32_t word = LoadLe32(key.bitLength);
  const bool sm2 = word == kSm2BitLengthWord;
  if (!sm2 && word != 192 && word != 256) return nullptr;
  // A word of 192 selects prime192v1 with 24-byte coordinates. SM2 and 256 both use 32-byte
  // coordinates.
  const char* group = sm2 ? "SM2" : word == 192 ? "prime192v1" : "prime256v1";
  const std::size_t field = word == 192 ? 24 : 32;
  // 0x04 marks an uncompressed SEC1 point. Each coordinate is the last `field` bytes of its
  // kEccHalf-wide half: x comes from the first half and y from the second.
  Bytes octets = {0x04};
  octets.insert(octets.end(), key.point + kEccHalf - field, key.point + kEccHalf);
  octets.insert(octets.end(), key.point + 2 * kEccHalf - field, key.point + 2 * kEccHalf);
  Ptr<OSSL_PARAM_BLD> bld(OSSL_PARAM_BLD_new());
  OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, 0);
  OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, octets.data(),
                                   octets.size());
  return OpensslPublicKey(sm2 ? "SM2" : "EC", bld.get());
}

Bytes OpensslRawPublic(const RsaPublicKeyRecord& key, const std::uint8_t* in) {
  const std::size_t k = LoadLe32(key.bitLength) / 8;
  Ptr<EVP_PKEY> pkey = OpensslRsaPublic(key);
  if (!pkey) return {};
  Ptr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new(pkey.get(), nullptr));
  // Exactly k bytes of `in` are read, and the output buffer has room for k bytes.
  Bytes out(k);
  std::size_t n = out.size();
  if (EVP_PKEY_encrypt_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) <= 0 ||
      EVP_PKEY_encrypt(ctx.get(), out.data(), &n, in, k) <= 0)
    return {};
  out.resize(n);
  return out;
}

Bytes OpensslRecoverPkcs1(const RsaPublicKeyRecord& key, const Bytes& signature) {
  Ptr<EVP_PKEY> pkey = OpensslRsaPublic(key);
  if (!pkey) return {};
  Ptr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new(pkey.get(), nullptr));
  // 256 bytes covers the largest key that OpensslRsaPublic accepts.
  Bytes out(256);
  std::size_t length = out.size();
  if (EVP_PKEY_verify_recover_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0 ||
      EVP_PKEY_verify_recover(ctx.get(), out.data(), &length, signature.data(), signature.size()) <=
          0)
    return {};
  out.resize(length);
  return out;
}

bool OpensslEccVerify(const EccPublicKeyRecord& key, const Bytes& digest, const Bytes& signature) {
  if (signature.size() != kEccSignatureSize) return false;
  Ptr<EVP_PKEY> pkey = OpensslEccPublic(key);
  if (!pkey) return false;
  const bool sm2 = LoadLe32(key.bitLength) == kSm2BitLengthWord;
  Ptr<ECDSA_SIG> sig(ECDSA_SIG_new());
  // r is the first 32 bytes and s the next 32, both big-endian. For P-192, leading zero bytes do
  // not change the value.
  ECDSA_SIG_set0(sig.get(), BN_bin2bn(signature.data(), 32, nullptr),
                 BN_bin2bn(signature.data() + 32, 32, nullptr));
  unsigned char* der = nullptr;
  // EVP_PKEY_verify expects a DER signature, so r and s are re-encoded. The DER buffer is released
  // at the end.
  int derLength = i2d_ECDSA_SIG(sig.get(), &der);
  if (derLength <= 0) return false;
  Bytes tbs = digest;
  // For SM2 the digest is taken as e, padded on the left to 32 bytes. A 20-byte digest gets 12
  // zero bytes in front.
  if (sm2 && tbs.size() < 32) tbs.insert(tbs.begin(), 32 - tbs.size(), 0);
  Ptr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new(pkey.get(), nullptr));
  bool ok = EVP_PKEY_verify_init(ctx.get()) > 0 &&
            EVP_PKEY_verify(ctx.get(), der, static_cast<std::size_t>(derLength), tbs.data(),
                            tbs.size()) == 1;
  OPENSSL_free(der);
  return ok;
}

Bytes OpensslEcb(const char* cipher, const Bytes& key, bool encrypt, const Bytes& data) {
  Ptr<EVP_CIPHER> c(EVP_CIPHER_fetch(nullptr, cipher, nullptr));
  Ptr<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
  // The extra 32 bytes leave room for whatever the update and final steps write. Without padding,
  // input that is not a whole number of blocks fails and returns empty.
  Bytes out(data.size() + 32);
  int n = 0, tail = 0;
  if (!c || !ctx ||
      EVP_CipherInit_ex(ctx.get(), c.get(), nullptr, key.data(), nullptr, encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
      EVP_CipherUpdate(ctx.get(), out.data(), &n, data.data(), static_cast<int>(data.size())) !=
          1 ||
      EVP_CipherFinal_ex(ctx.get(), out.data() + n, &tail) != 1)
    return {};
  out.resize(static_cast<std::size_t>(n + tail));
  return out;
}

Bytes OpensslDigest(const char* name, const Bytes& data) {
  Ptr<EVP_MD> md(EVP_MD_fetch(nullptr, name, nullptr));
  // The buffer starts at the largest possible size and is cut to the real length, for example 32
  // bytes for SM3.
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  if (!md || EVP_Digest(data.data(), data.size(), out.data(), &length, md.get(), nullptr) != 1)
    return {};
  out.resize(length);
  return out;
}

}  // namespace keysim::testkit
