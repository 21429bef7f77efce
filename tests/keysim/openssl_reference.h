// OpenSSL's own high-level interface on the key's records, written apart from the
// simulator's engine so that tests check the engine against it.
#pragma once

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <memory>

#include "keysim/key_crypto.h"

namespace keysim::testkit {

struct OpensslFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
  void operator()(OSSL_PARAM_BLD* p) const { OSSL_PARAM_BLD_free(p); }
  void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
  void operator()(BIGNUM* p) const { BN_free(p); }
};
template <typename T>
using Ptr = std::unique_ptr<T, OpensslFree>;

inline Bytes Random(std::size_t n) {
  Bytes b(n);
  RAND_bytes(b.data(), static_cast<int>(n));
  return b;
}

inline Ptr<EVP_PKEY> FromData(const char* type, OSSL_PARAM_BLD* bld) {
  Ptr<OSSL_PARAM> params(OSSL_PARAM_BLD_to_param(bld));
  Ptr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
  EVP_PKEY* key = nullptr;
  EXPECT_GT(EVP_PKEY_fromdata_init(ctx.get()), 0);
  EXPECT_GT(EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()), 0);
  return Ptr<EVP_PKEY>(key);
}

// The public key n, e of a record.
inline Ptr<EVP_PKEY> OpensslRsaPublic(const RsaPublicKeyRecord& rec) {
  const int k = static_cast<int>(LoadLe32(rec.bitLength) / 8);
  Ptr<BIGNUM> n(BN_bin2bn(rec.modulus, k, nullptr));
  Ptr<BIGNUM> e(BN_new());
  BN_set_word(e.get(), LoadLe32(rec.publicExponent));
  Ptr<OSSL_PARAM_BLD> bld(OSSL_PARAM_BLD_new());
  OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get());
  OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get());
  return FromData("RSA", bld.get());
}

// x^e mod n over k bytes (no padding); empty when OpenSSL refuses the input.
inline Bytes OpensslRawPublic(const RsaPublicKeyRecord& rec, const std::uint8_t* in) {
  const std::size_t k = LoadLe32(rec.bitLength) / 8;
  Ptr<EVP_PKEY> key = OpensslRsaPublic(rec);
  Ptr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
  Bytes out(k);
  std::size_t n = out.size();
  if (EVP_PKEY_encrypt_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) <= 0 ||
      EVP_PKEY_encrypt(ctx.get(), out.data(), &n, in, k) <= 0)
    return {};
  out.resize(n);
  return out;
}

}  // namespace keysim::testkit
