// The methods that drive a key (enumeration, opening, PINs, files, data, executables, clock,
// random numbers, key pairs). Not built into this ZelCtl yet: each answers E_NOTIMPL and
// leaves its result unset.
#include "zelctl_object.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

#define ZELCTL_NOT_BUILT(name, params, ...) \
  HRESULT CQuorinZelInterface::name params { return E_NOTIMPL; }
ZELCTL_DEVICE_METHODS(ZELCTL_NOT_BUILT)
