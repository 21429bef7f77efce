// The class factory of a class in a module's object map.
#pragma once

#include <atomic>

#include "winlayer/atl/module.h"
#include "winlayer/export.h"

namespace ATL {

// Made once per class and cached by its module (which holds one reference). While a client
// holds a further reference, the factory holds a lock on the module.
class WINLAYER_API CComClassFactory final : public IClassFactory {
 public:
  // A new factory (reference count 1: the module's cache) creating objects with create.
  static CComClassFactory* Create(CAtlModule* module, _ATL_CREATORFUNC create);

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  // CLASS_E_NOAGGREGATION when outer is given with riid other than IID_IUnknown.
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
  HRESULT LockServer(BOOL lock) override;

 private:
  CComClassFactory(CAtlModule* module, _ATL_CREATORFUNC create)
      : module_(module), create_(create) {}
  ~CComClassFactory() = default;

  CAtlModule* module_;
  _ATL_CREATORFUNC create_;
  std::atomic<ULONG> refs_{1};
};

}  // namespace ATL
