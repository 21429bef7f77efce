// libzelctl.so from the build: its path and its exports, loaded into the test's process.
#pragma once

#include <dlfcn.h>

#include <string>

#include "com_owners.h"
#include "fixture_test_support.h"
#include "winlayer/unknwn.h"
#include "zelctl_ids.h"

namespace zelctltest {

inline std::string ZelCtlPath() { return comfixture::BuildOutputDir() + "/lib/libzelctl.so"; }
// Widens byte by byte, so the result is correct only for ASCII paths.
inline std::wstring ZelCtlPathW() {
  const std::string path = ZelCtlPath();
  return std::wstring(path.begin(), path.end());
}

inline constexpr const char* kClsidText = "{6B2E91D4-58A7-4C1F-9D3B-E47A0C85F261}";

class ZelCtlLibrary {
 public:
  // RTLD_NOW resolves every symbol at load, so an unresolved one makes dlopen fail and loaded()
  // false; RTLD_LOCAL keeps the library's symbols out of later global lookups.
  ZelCtlLibrary() : handle_(dlopen(ZelCtlPath().c_str(), RTLD_NOW | RTLD_LOCAL)) {}
  ~ZelCtlLibrary() {
    if (handle_) dlclose(handle_);
  }
  // Not copyable, so the handle is closed exactly once.
  ZelCtlLibrary(const ZelCtlLibrary&) = delete;
  ZelCtlLibrary& operator=(const ZelCtlLibrary&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  // Requires loaded(). The wrappers below call whatever pointer dlsym returns without checking it.
  template <typename Fn>
  Fn Export(const char* name) const {
    return reinterpret_cast<Fn>(dlsym(handle_, name));
  }
  HRESULT Register() const { return Export<HRESULT (*)()>("DllRegisterServer")(); }
  HRESULT Unregister() const { return Export<HRESULT (*)()>("DllUnregisterServer")(); }
  HRESULT Install(BOOL install, const wchar_t* commandLine) const {
    return Export<HRESULT (*)(BOOL, const wchar_t*)>("DllInstall")(install, commandLine);
  }
  HRESULT CanUnloadNow() const { return Export<LPFNCANUNLOADNOW>("DllCanUnloadNow")(); }
  HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** ppv) const {
    return Export<LPFNGETCLASSOBJECT>("DllGetClassObject")(clsid, iid, ppv);
  }
  // A new object asked for iid, through the class factory.
  HRESULT Create(REFIID iid, void** ppv, IUnknown* outer = nullptr) const {
    testsupport::ComPtr<IClassFactory> factory;
    // A failed lookup returns its HRESULT before CreateInstance; the factory is released when the
    // ComPtr goes out of scope.
    HRESULT hr = GetClassObject(CLSID_QuorinZelInterface, IID_IClassFactory, factory.PutVoid());
    if (FAILED(hr)) return hr;
    return factory->CreateInstance(outer, iid, ppv);
  }

 private:
  void* handle_;
};

}  // namespace zelctltest
