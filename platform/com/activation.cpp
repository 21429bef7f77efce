// CoGetClassObject and CoCreateInstance for in-process servers registered under
// HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32.
#include <optional>
#include <string>
#include <vector>

#include "apartment.h"
#include "core/guid_text.h"
#include "core/reg_key.h"
#include "global_interface_table.h"
#include "inproc_servers.h"
#include "winlayer/objbase.h"
#include "winlayer/registry.h"

namespace {

// The server library path of a class, or a failure HRESULT.
HRESULT ServerPath(REFCLSID clsid, std::wstring& path) {
  const std::wstring keyPath = L"CLSID\\" + winlayer::FormatGuidText(clsid) + L"\\InprocServer32";
  winlayer::RegKey key;
  LSTATUS status = key.Open(HKEY_CLASSES_ROOT, keyPath);
  if (status == ERROR_FILE_NOT_FOUND) return REGDB_E_CLASSNOTREG;
  if (status != ERROR_SUCCESS) return REGDB_E_READREGDB;
  DWORD type = 0;
  DWORD size = 0;
  status = RegQueryValueExW(key.get(), nullptr, nullptr, &type, nullptr, &size);
  if (status == ERROR_FILE_NOT_FOUND) return REGDB_E_CLASSNOTREG;
  if (status != ERROR_SUCCESS) return REGDB_E_READREGDB;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return REGDB_E_INVALIDVALUE;
  std::vector<wchar_t> wide(size / sizeof(wchar_t) + 1, L'\0');
  status = RegQueryValueExW(key.get(), nullptr, nullptr, &type,
                            reinterpret_cast<BYTE*>(wide.data()), &size);
  if (status != ERROR_SUCCESS) return REGDB_E_READREGDB;
  if (wide[0] == L'\0') return REGDB_E_CLASSNOTREG;
  path.assign(wide.data());
  return S_OK;
}

}  // namespace

extern "C" HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsContext, LPVOID serverInfo,
                                    REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_INVALIDARG;
  *ppv = nullptr;
  if (serverInfo != nullptr) return E_INVALIDARG;
  if (!winlayer::com::ThreadCanUseCom()) return CO_E_NOTINITIALIZED;
  // Only in-process servers exist here.
  if ((clsContext & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
  if (clsid == CLSID_StdGlobalInterfaceTable)
    return winlayer::com::GlobalInterfaceTableFactory().QueryInterface(riid, ppv);
  std::wstring path;
  HRESULT hr = ServerPath(clsid, path);
  if (FAILED(hr)) return hr;
  const LPFNGETCLASSOBJECT entry = winlayer::com::ClassObjectEntry(path, hr);
  if (entry == nullptr) return hr;
  hr = entry(clsid, riid, ppv);
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}

extern "C" HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD clsContext, REFIID riid,
                                    LPVOID* ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(clsid, clsContext, nullptr, IID_IClassFactory,
                                reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  if (factory == nullptr) return E_NOINTERFACE;
  hr = factory->CreateInstance(outer, riid, ppv);
  factory->Release();
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}
