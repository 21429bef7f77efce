// The module object of an in-process server: lock count, object map, registration.
//
// A server defines exactly one module object, derived from CAtlDllModuleT:
//   class CMyModule : public ATL::CAtlDllModuleT<CMyModule> {
//    public:
//     DECLARE_LIBID(LIBID_MyLib)
//     DECLARE_REGISTRY_APPID_RESOURCEID(IDR_MODULE, "{APPID}")
//   };
//   CMyModule _AtlModule;
// and lists its registry scripts with WINLAYER_REGISTRY_RESOURCE(id, text), its classes with
// OBJECT_ENTRY_AUTO(clsid, class) and its type library with WINLAYER_EXPORT_TYPE_LIBRARY.
// Each server module keeps its own copy of this state (hidden from other modules).
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "winlayer/atl/registrar.h"
#include "winlayer/export.h"
#include "winlayer/oaidl.h"
#include "winlayer/objbase.h"

namespace ATL {

using _ATL_CREATORFUNC = HRESULT (*)(void* outer, REFIID riid, void** ppv);

struct _ATL_OBJMAP_ENTRY {
  const CLSID* pclsid;
  HRESULT (*pfnUpdateRegistry)(BOOL bRegister);
  _ATL_CREATORFUNC pfnCreateInstance;
  void (*pfnObjectMain)(bool starting);  // told when the module loads and unloads
  IUnknown* pCF;                         // the cached class factory, made on first request
  _ATL_OBJMAP_ENTRY* next;
};

struct _ATL_REGISTRY_RESOURCE {
  UINT id;
  const wchar_t* script;
  _ATL_REGISTRY_RESOURCE* next;
};

class CAtlModule;

// Per-module state: hidden, so that every server module of a process has its own.
#define WINLAYER_ATL_MODULE_LOCAL __attribute__((visibility("hidden")))
WINLAYER_ATL_MODULE_LOCAL inline CAtlModule* _pAtlModule = nullptr;
WINLAYER_ATL_MODULE_LOCAL inline _ATL_OBJMAP_ENTRY* _AtlObjectMapHead = nullptr;
WINLAYER_ATL_MODULE_LOCAL inline _ATL_REGISTRY_RESOURCE* _AtlRegistryResourceHead = nullptr;

struct WINLAYER_ATL_MODULE_LOCAL _AtlObjectMapRegistrar {
  explicit _AtlObjectMapRegistrar(_ATL_OBJMAP_ENTRY* entry) {
    entry->next = _AtlObjectMapHead;
    _AtlObjectMapHead = entry;
    entry->pfnObjectMain(true);  // entries are listed while the module loads
  }
};
struct WINLAYER_ATL_MODULE_LOCAL _AtlRegistryResourceRegistrar {
  explicit _AtlRegistryResourceRegistrar(_ATL_REGISTRY_RESOURCE* resource) {
    resource->next = _AtlRegistryResourceHead;
    _AtlRegistryResourceHead = resource;
  }
};

// The module logic; it is given the module's own map and resources by CAtlDllModuleT.
class WINLAYER_API CAtlModule {
 public:
  CAtlModule(_ATL_OBJMAP_ENTRY** objectMap, _ATL_REGISTRY_RESOURCE** resources);
  // Tells each class that the module unloads, releases the cached class factories and runs
  // the termination functions, last added first.
  virtual ~CAtlModule();
  CAtlModule(const CAtlModule&) = delete;
  CAtlModule& operator=(const CAtlModule&) = delete;

  virtual LONG Lock();
  virtual LONG Unlock();
  virtual LONG GetLockCount();
  // The process's global interface table, with a reference the caller releases. Made on
  // first use and held by the module until it ends. E_POINTER for a null ppGIT.
  virtual HRESULT GetGITPtr(IGlobalInterfaceTable** ppGIT);
  // The module's replacements for every script (for example "APPID").
  virtual HRESULT AddCommonRGSReplacements(IRegistrarBase* registrar);

  HRESULT AddTermFunc(void (*function)(void* data), void* data);

  // Registers or unregisters the script listed under id, with %MODULE% (and %MODULE_RAW%)
  // the module's full path. HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND) for an unknown id.
  HRESULT UpdateRegistryFromResource(UINT id, BOOL bRegister);

  // Per-user registration maps HKEY_CLASSES_ROOT to HKEY_CURRENT_USER\Software\Classes and
  // registers the type library for the user; once on it stays on.
  void SetPerUserRegistration(bool perUser) { perUser_ = perUser; }
  bool GetPerUserRegistration() const { return perUser_; }

  // S_OK when no object and no lock holds the module, else S_FALSE.
  HRESULT DllCanUnloadNow();
  // The cached class factory of the class, asked for riid. CLASS_E_CLASSNOTAVAILABLE for a
  // class the module does not serve, E_POINTER for a null ppv.
  HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
  // The full path of the module's file (empty when it cannot be found).
  std::wstring ModulePath();

  GUID m_libid{};

 protected:
  // Class scripts, then the type library. Registration stops at the first failure;
  // unregistration runs every step and returns the first failure.
  HRESULT RegisterClassesAndTypeLib(bool withTypeLib);
  HRESULT UnregisterClassesAndTypeLib(bool withTypeLib);

 private:
  WINLAYER_LOCAL HRESULT RegisterTypeLibrary(bool doRegister);

  _ATL_OBJMAP_ENTRY** objectMap_;
  _ATL_REGISTRY_RESOURCE** resources_;
  std::atomic<LONG> lockCount_{0};
  std::mutex mutex_;
  IGlobalInterfaceTable* git_ = nullptr;  // one reference while the module lives
  std::vector<std::pair<void (*)(void*), void*>> termFunctions_;
  bool perUser_ = false;
};

template <class T>
class CAtlDllModuleT : public CAtlModule {
 public:
  CAtlDllModuleT() : CAtlModule(&_AtlObjectMapHead, &_AtlRegistryResourceHead) {
    _pAtlModule = this;
    T::InitLibId();
  }
  ~CAtlDllModuleT() override { _pAtlModule = nullptr; }

  static void InitLibId() {}
  static HRESULT UpdateRegistryAppId(BOOL) { return S_OK; }

  // The module script, the class scripts, then the type library; the first failure ends it.
  HRESULT DllRegisterServer(BOOL bRegTypeLib = TRUE) {
    HRESULT hr = T::UpdateRegistryAppId(TRUE);
    return FAILED(hr) ? hr : RegisterClassesAndTypeLib(bRegTypeLib);
  }
  // The class scripts, the type library, then the module script; every step runs (what is
  // left of a partial registration goes too) and the first failure is returned.
  HRESULT DllUnregisterServer(BOOL bUnRegTypeLib = TRUE) {
    HRESULT hr = UnregisterClassesAndTypeLib(bUnRegTypeLib);
    HRESULT appId = T::UpdateRegistryAppId(FALSE);
    return FAILED(hr) ? hr : appId;
  }
  // A command line equal to "user" (any letter case) switches to per-user registration.
  // Installing registers and, when that fails, unregisters again; the registration's
  // failure is returned. Uninstalling unregisters.
  HRESULT DllInstall(BOOL bInstall, const wchar_t* cmdLine) {
    if (IsUserSwitch(cmdLine)) SetPerUserRegistration(true);
    if (!bInstall) return static_cast<T*>(this)->DllUnregisterServer();
    HRESULT hr = static_cast<T*>(this)->DllRegisterServer();
    if (FAILED(hr)) static_cast<T*>(this)->DllUnregisterServer();
    return hr;
  }

 private:
  static bool IsUserSwitch(const wchar_t* text) {
    const wchar_t* user = L"user";
    if (!text) return false;
    for (; *user; ++user, ++text) {
      wchar_t c = *text;
      if (c >= L'A' && c <= L'Z') c = wchar_t(c - L'A' + L'a');
      if (c != *user) return false;
    }
    return *text == L'\0';
  }
};

WINLAYER_ATL_MODULE_LOCAL inline HRESULT AtlSetPerUserRegistration(bool perUser) {
  if (!_pAtlModule) return E_UNEXPECTED;
  _pAtlModule->SetPerUserRegistration(perUser);
  return S_OK;
}
WINLAYER_ATL_MODULE_LOCAL inline HRESULT AtlGetPerUserRegistration(bool* perUser) {
  if (!perUser) return E_POINTER;
  if (!_pAtlModule) return E_UNEXPECTED;
  *perUser = _pAtlModule->GetPerUserRegistration();
  return S_OK;
}

}  // namespace ATL

#define DECLARE_LIBID(libid) \
  static void InitLibId() { ::ATL::_pAtlModule->m_libid = libid; }

#define DECLARE_REGISTRY_APPID_RESOURCEID(resid, appid)                         \
  static const wchar_t* GetAppId() { return L##appid; }                         \
  static HRESULT UpdateRegistryAppId(BOOL bRegister) {                          \
    return ::ATL::_pAtlModule->UpdateRegistryFromResource(resid, bRegister);    \
  }                                                                             \
  HRESULT AddCommonRGSReplacements(::ATL::IRegistrarBase* registrar) override { \
    HRESULT hr = ::ATL::CAtlModule::AddCommonRGSReplacements(registrar);        \
    return FAILED(hr) ? hr : registrar->AddReplacement(L"APPID", GetAppId());   \
  }

#define WINLAYER_ATL_CONCAT_(a, b) a##b
#define WINLAYER_ATL_CONCAT(a, b) WINLAYER_ATL_CONCAT_(a, b)

// Lists a registry script of the module under a resource id (the stand-in for a REGISTRY
// resource).
#define WINLAYER_REGISTRY_RESOURCE(resid, text)                                                  \
  static ::ATL::_ATL_REGISTRY_RESOURCE WINLAYER_ATL_CONCAT(_AtlResource_, __LINE__){resid, text, \
                                                                                    nullptr};    \
  static const ::ATL::_AtlRegistryResourceRegistrar WINLAYER_ATL_CONCAT(                         \
      _AtlResourceReg_, __LINE__)(&WINLAYER_ATL_CONCAT(_AtlResource_, __LINE__));

// Adds a class to the module's object map.
#define OBJECT_ENTRY_AUTO(clsid, cls)                                                   \
  static ::ATL::_ATL_OBJMAP_ENTRY _AtlObjMap_##cls{&clsid,                              \
                                                   &cls::UpdateRegistry,                \
                                                   &cls::_CreatorClass::CreateInstance, \
                                                   &cls::ObjectMain,                    \
                                                   nullptr,                             \
                                                   nullptr};                            \
  static const ::ATL::_AtlObjectMapRegistrar _AtlObjMapReg_##cls(&_AtlObjMap_##cls);
