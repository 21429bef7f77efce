// ZelCtl's module: the object map, the registry scripts, the type library and the five
// server exports.
#include "type_library.h"
#include "winlayer/nls.h"
#include "zelctl_object.h"

#define ZELCTL_EXPORT __attribute__((visibility("default")))

namespace {

// The thread's locale for one registration step, restored afterwards.
class ScopedThreadLocale {
 public:
  explicit ScopedThreadLocale(LCID locale) : previous_(GetThreadLocale()) {
    SetThreadLocale(locale);
  }
  ~ScopedThreadLocale() { SetThreadLocale(previous_); }
  ScopedThreadLocale(const ScopedThreadLocale&) = delete;
  ScopedThreadLocale& operator=(const ScopedThreadLocale&) = delete;

 private:
  LCID previous_;
};

class CZelCtlModule : public CAtlDllModuleT<CZelCtlModule> {
 public:
  DECLARE_LIBID(LIBID_ZelCtlLib)
  DECLARE_REGISTRY_APPID_RESOURCEID(IDR_ZELCTL_MODULE, "{E15C8B93-4F2A-47D6-B0E8-92A4D1C63F70}")

  // Registration and unregistration run under the system default locale.
  HRESULT DllRegisterServer(BOOL bRegTypeLib = TRUE) {
    ScopedThreadLocale locale(LOCALE_SYSTEM_DEFAULT);
    return CAtlDllModuleT<CZelCtlModule>::DllRegisterServer(bRegTypeLib);
  }
  HRESULT DllUnregisterServer(BOOL bUnRegTypeLib = TRUE) {
    ScopedThreadLocale locale(LOCALE_SYSTEM_DEFAULT);
    return CAtlDllModuleT<CZelCtlModule>::DllUnregisterServer(bUnRegTypeLib);
  }
};

CZelCtlModule _AtlModule;

}  // namespace

OBJECT_ENTRY_AUTO(CLSID_QuorinZelInterface, CQuorinZelInterface)

// The module script registers nothing; the class script registers the class.
WINLAYER_REGISTRY_RESOURCE(IDR_ZELCTL_MODULE,
                           LR"(HKCR
{
})")

WINLAYER_REGISTRY_RESOURCE(IDR_QUORINZELINTERFACE,
                           LR"(HKCR
{
  NoRemove CLSID
  {
    ForceRemove {6B2E91D4-58A7-4C1F-9D3B-E47A0C85F261} = s 'QuorinZelInterface Class'
    {
      ForceRemove Programmable
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Apartment'
      }
      TypeLib = s '{A94C3F17-2D68-4B05-8E1A-5C39F7D2B084}'
      Version = s '1.0'
    }
  }
})")

WINLAYER_EXPORT_TYPE_LIBRARY(zelctl::ZelCtlLibrary)

STDAPI ZELCTL_EXPORT DllCanUnloadNow() { return _AtlModule.DllCanUnloadNow(); }

STDAPI ZELCTL_EXPORT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  return _AtlModule.DllGetClassObject(rclsid, riid, ppv);
}

STDAPI ZELCTL_EXPORT DllRegisterServer() { return _AtlModule.DllRegisterServer(); }

STDAPI ZELCTL_EXPORT DllUnregisterServer() { return _AtlModule.DllUnregisterServer(); }

// "user" (any letter case, the whole text) registers for the current user only.
STDAPI ZELCTL_EXPORT DllInstall(BOOL bInstall, LPCWSTR pszCmdLine) {
  return _AtlModule.DllInstall(bInstall, pszCmdLine);
}
