#include "winlayer/atl/module.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include "com/global_interface_table.h"
#include "winlayer/atl/class_factory.h"
#include "winlayer/codepage.h"
#include "winlayer/typelib.h"

namespace ATL {

CAtlModule::CAtlModule(_ATL_OBJMAP_ENTRY** objectMap, _ATL_REGISTRY_RESOURCE** resources)
    : objectMap_(objectMap), resources_(resources) {}

CAtlModule::~CAtlModule() {
  for (_ATL_OBJMAP_ENTRY* entry = *objectMap_; entry; entry = entry->next) {
    entry->pfnObjectMain(false);
    if (entry->pCF) entry->pCF->Release();
    entry->pCF = nullptr;
  }
  for (auto it = termFunctions_.rbegin(); it != termFunctions_.rend(); ++it) it->first(it->second);
  if (git_) git_->Release();
}

LONG CAtlModule::Lock() { return ++lockCount_; }
LONG CAtlModule::Unlock() { return --lockCount_; }
LONG CAtlModule::GetLockCount() { return lockCount_; }

HRESULT CAtlModule::GetGITPtr(IGlobalInterfaceTable** ppGIT) {
  if (!ppGIT) return E_POINTER;
  *ppGIT = nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!git_) {
    HRESULT hr = winlayer::com::GlobalInterfaceTableFactory().CreateInstance(
        nullptr, IID_IGlobalInterfaceTable, reinterpret_cast<void**>(&git_));
    if (FAILED(hr)) return hr;
  }
  git_->AddRef();
  *ppGIT = git_;
  return S_OK;
}

HRESULT CAtlModule::AddCommonRGSReplacements(IRegistrarBase*) { return S_OK; }

HRESULT CAtlModule::AddTermFunc(void (*function)(void*), void* data) {
  if (!function) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(mutex_);
  try {
    termFunctions_.emplace_back(function, data);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

std::wstring CAtlModule::ModulePath() {
  Dl_info info{};
  if (!dladdr(static_cast<const void*>(this), &info) || !info.dli_fname) return L"";
  char resolved[PATH_MAX];
  const char* path = realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
  int length = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
  if (length <= 1) return L"";
  std::wstring wide(size_t(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, path, -1, wide.data(), length);
  wide.resize(size_t(length - 1));
  return wide;
}

HRESULT CAtlModule::UpdateRegistryFromResource(UINT id, BOOL bRegister) {
  const _ATL_REGISTRY_RESOURCE* resource = *resources_;
  while (resource && resource->id != id) resource = resource->next;
  if (!resource) return HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND);
  try {
    CRegObject registrar;
    registrar.SetPerUser(perUser_);
    const std::wstring path = ModulePath();
    HRESULT hr = registrar.AddReplacement(L"MODULE", path.c_str());
    if (SUCCEEDED(hr)) hr = registrar.AddReplacement(L"MODULE_RAW", path.c_str());
    if (SUCCEEDED(hr)) hr = AddCommonRGSReplacements(&registrar);
    if (FAILED(hr)) return hr;
    return bRegister ? registrar.StringRegister(resource->script)
                     : registrar.StringUnregister(resource->script);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CAtlModule::DllCanUnloadNow() { return GetLockCount() == 0 ? S_OK : S_FALSE; }

HRESULT CAtlModule::DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  for (_ATL_OBJMAP_ENTRY* entry = *objectMap_; entry; entry = entry->next) {
    if (!IsEqualGUID(*entry->pclsid, rclsid)) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!entry->pCF) {
      entry->pCF = CComClassFactory::Create(this, entry->pfnCreateInstance);
      if (!entry->pCF) return E_OUTOFMEMORY;
    }
    return entry->pCF->QueryInterface(riid, ppv);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT CAtlModule::RegisterClassesAndTypeLib(bool withTypeLib) {
  for (_ATL_OBJMAP_ENTRY* entry = *objectMap_; entry; entry = entry->next) {
    HRESULT hr = entry->pfnUpdateRegistry(TRUE);
    if (FAILED(hr)) return hr;
  }
  return withTypeLib ? RegisterTypeLibrary(true) : S_OK;
}

// Every step runs, so that what is left of a partial registration goes too.
HRESULT CAtlModule::UnregisterClassesAndTypeLib(bool withTypeLib) {
  HRESULT first = S_OK;
  for (_ATL_OBJMAP_ENTRY* entry = *objectMap_; entry; entry = entry->next) {
    HRESULT hr = entry->pfnUpdateRegistry(FALSE);
    if (FAILED(hr) && SUCCEEDED(first)) first = hr;
  }
  HRESULT hr = withTypeLib ? RegisterTypeLibrary(false) : S_OK;
  return FAILED(first) ? first : hr;
}

// The type library comes from the module's own file.
HRESULT CAtlModule::RegisterTypeLibrary(bool doRegister) {
  std::wstring path = ModulePath();
  if (path.empty()) return E_UNEXPECTED;
  ITypeLib* library = nullptr;
  HRESULT hr = LoadTypeLib(path.c_str(), &library);
  if (FAILED(hr)) return hr;
  if (doRegister) {
    hr = perUser_ ? RegisterTypeLibForUser(library, path.data(), nullptr)
                  : RegisterTypeLib(library, path.c_str(), nullptr);
  } else {
    TLIBATTR* attr = nullptr;
    hr = library->GetLibAttr(&attr);
    if (SUCCEEDED(hr)) {
      hr = perUser_ ? UnRegisterTypeLibForUser(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum,
                                               attr->lcid, attr->syskind)
                    : UnRegisterTypeLib(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum,
                                        attr->lcid, attr->syskind);
      library->ReleaseTLibAttr(attr);
    }
  }
  library->Release();
  return hr;
}

}  // namespace ATL
