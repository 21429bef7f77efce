// The crypto and provisioning methods (RSA, ECC, SM2, ciphers, hashes, seeds, mother and son
// keys, update packets). Not built into this ZelCtl yet: each answers E_NOTIMPL and leaves
// its result unset.
#include "zelctl_object.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

#define ZELCTL_NOT_BUILT(name, params, ...) \
  HRESULT CQuorinZelInterface::name params { return E_NOTIMPL; }
ZELCTL_CRYPTO_METHODS(ZELCTL_NOT_BUILT)
