// RegisterTypeLib, UnRegisterTypeLib and their per-user forms.
#include <new>
#include <string>

#include "registry_util.h"
#include "text_util.h"
#include "type_library.h"
#include "winlayer/typelib.h"

using namespace winlayer::typelib;
using winlayer::EqualsNoCase;
using winlayer::FormatGuidText;
using winlayer::RegKey;

namespace {

// The Automation marshaler, which serves every dual and oleautomation interface.
constexpr const wchar_t* kAutomationProxyStub = L"{00020424-0000-0000-C000-000000000046}";

// Owns what ITypeLib hands out.
struct LibAttr {
  explicit LibAttr(ITypeLib* library) : library(library) {}
  ~LibAttr() {
    if (attr) library->ReleaseTLibAttr(attr);
  }
  ITypeLib* library;
  TLIBATTR* attr = nullptr;
};

struct Bstr {
  ~Bstr() { SysFreeString(text); }
  std::wstring str() const { return text ? std::wstring(text, SysStringLen(text)) : L""; }
  BSTR text = nullptr;
};

std::wstring Version(WORD major, WORD minor) { return HexNumber(major) + L"." + HexNumber(minor); }

std::wstring DirectoryOf(const std::wstring& path) {
  size_t slash = path.find_last_of(L"/\\");
  return slash == std::wstring::npos ? L"" : path.substr(0, slash);
}

HRESULT RegisterInterfaces(HKEY classes, ITypeLib* library, const std::wstring& libid,
                           const std::wstring& version) {
  for (UINT i = 0; i < library->GetTypeInfoCount(); ++i) {
    ITypeInfo* info = nullptr;
    if (FAILED(library->GetTypeInfo(i, &info))) continue;
    TYPEATTR* attr = nullptr;
    HRESULT hr = info->GetTypeAttr(&attr);
    Bstr name;
    if (SUCCEEDED(hr))
      hr = info->GetDocumentation(MEMBERID_NIL, &name.text, nullptr, nullptr, nullptr);
    bool automation = SUCCEEDED(hr) && attr->typekind != TKIND_COCLASS &&
                      (attr->wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION));
    GUID iid = attr ? attr->guid : GUID_NULL;
    if (attr) info->ReleaseTypeAttr(attr);
    info->Release();
    if (FAILED(hr)) return hr;
    if (!automation) continue;
    RegKey key;
    LSTATUS status = key.Create(classes, L"Interface\\" + FormatGuidText(iid));
    if (status == ERROR_SUCCESS) status = WriteString(key.get(), L"", name.str());
    for (const wchar_t* sub : {L"ProxyStubClsid32", L"ProxyStubClsid"}) {
      RegKey stub;
      if (status == ERROR_SUCCESS) status = stub.Create(key.get(), sub);
      if (status == ERROR_SUCCESS) status = WriteString(stub.get(), L"", kAutomationProxyStub);
    }
    RegKey tlb;
    if (status == ERROR_SUCCESS) status = tlb.Create(key.get(), L"TypeLib");
    if (status == ERROR_SUCCESS) status = WriteString(tlb.get(), L"", libid);
    if (status == ERROR_SUCCESS) status = WriteString(tlb.get(), L"Version", version);
    if (status != ERROR_SUCCESS) return RegistryFailure(status);
  }
  return S_OK;
}

HRESULT Register(HKEY classes, ITypeLib* library, LPCOLESTR fullPath, LPCOLESTR helpDir) {
  if (!library || !fullPath || !*fullPath) return E_INVALIDARG;
  try {
    LibAttr attr(library);
    HRESULT hr = library->GetLibAttr(&attr.attr);
    if (FAILED(hr)) return hr;
    Bstr name, doc;
    hr = library->GetDocumentation(-1, &name.text, &doc.text, nullptr, nullptr);
    if (FAILED(hr)) return hr;
    const std::wstring libid = FormatGuidText(attr.attr->guid);
    const std::wstring version = Version(attr.attr->wMajorVerNum, attr.attr->wMinorVerNum);
    RegKey versionKey, fileKey, flagsKey, helpKey;
    LSTATUS status = versionKey.Create(classes, L"TypeLib\\" + libid + L"\\" + version);
    if (status == ERROR_SUCCESS)
      status = WriteString(versionKey.get(), L"", doc.text ? doc.str() : name.str());
    if (status == ERROR_SUCCESS)
      status = fileKey.Create(versionKey.get(), HexNumber(attr.attr->lcid) + L"\\" +
                                                    PlatformSubkey(attr.attr->syskind));
    if (status == ERROR_SUCCESS) status = WriteString(fileKey.get(), L"", fullPath);
    if (status == ERROR_SUCCESS) status = flagsKey.Create(versionKey.get(), L"FLAGS");
    if (status == ERROR_SUCCESS)
      status = WriteString(flagsKey.get(), L"", std::to_wstring(attr.attr->wLibFlags));
    if (status == ERROR_SUCCESS) status = helpKey.Create(versionKey.get(), L"HELPDIR");
    if (status == ERROR_SUCCESS)
      status = WriteString(helpKey.get(), L"", helpDir ? helpDir : DirectoryOf(fullPath));
    if (status != ERROR_SUCCESS) return TYPE_E_REGISTRYACCESS;
    return RegisterInterfaces(classes, library, libid, version);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// Removes Interface keys that name this library, as the library file lists them.
void UnregisterInterfaces(HKEY classes, const std::wstring& path, const std::wstring& libid) {
  ITypeLib* library = nullptr;
  if (FAILED(LoadTypeLib(path.c_str(), &library))) return;
  for (UINT i = 0; i < library->GetTypeInfoCount(); ++i) {
    ITypeInfo* info = nullptr;
    if (FAILED(library->GetTypeInfo(i, &info))) continue;
    TYPEATTR* attr = nullptr;
    if (SUCCEEDED(info->GetTypeAttr(&attr))) {
      const std::wstring key = L"Interface\\" + FormatGuidText(attr->guid);
      RegKey tlb;
      std::wstring owner;
      if (tlb.Open(classes, key + L"\\TypeLib") == ERROR_SUCCESS &&
          ReadString(tlb.get(), L"", owner) && EqualsNoCase(owner, libid)) {
        tlb.Reset();
        RegDeleteTreeW(classes, key.c_str());
      }
      info->ReleaseTypeAttr(attr);
    }
    info->Release();
  }
  library->Release();
}

HRESULT Unregister(HKEY classes, REFGUID libidGuid, WORD major, WORD minor, LCID lcid,
                   SYSKIND syskind) {
  try {
    const std::wstring libid = FormatGuidText(libidGuid);
    const std::wstring libKeyName = L"TypeLib\\" + libid;
    const std::wstring version = Version(major, minor);
    RegKey libKey, versionKey;
    if (libKey.Open(classes, libKeyName, KEY_ALL_ACCESS) != ERROR_SUCCESS ||
        versionKey.Open(libKey.get(), version) != ERROR_SUCCESS)
      return TYPE_E_REGISTRYACCESS;
    RegKey fileKey;
    std::wstring path;
    if (fileKey.Open(versionKey.get(), HexNumber(lcid) + L"\\" + PlatformSubkey(syskind)) ==
            ERROR_SUCCESS &&
        ReadString(fileKey.get(), L"", path))
      UnregisterInterfaces(classes, path, libid);
    fileKey.Reset();
    versionKey.Reset();
    LSTATUS status = RegDeleteTreeW(libKey.get(), version.c_str());
    if (status != ERROR_SUCCESS) return TYPE_E_REGISTRYACCESS;
    if (!HasSubkeys(libKey.get())) {
      libKey.Reset();
      RegDeleteKeyW(classes, libKeyName.c_str());
    }
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// The per-user classes key, created when missing.
HRESULT UserClasses(RegKey& key) {
  LSTATUS status = key.Create(HKEY_CURRENT_USER, L"Software\\Classes");
  return status == ERROR_SUCCESS ? S_OK : TYPE_E_REGISTRYACCESS;
}

}  // namespace

extern "C" HRESULT RegisterTypeLib(ITypeLib* library, LPCOLESTR fullPath, LPCOLESTR helpDir) {
  return Register(HKEY_CLASSES_ROOT, library, fullPath, helpDir);
}

extern "C" HRESULT RegisterTypeLibForUser(ITypeLib* library, OLECHAR* fullPath, OLECHAR* helpDir) {
  RegKey classes;
  HRESULT hr = UserClasses(classes);
  return FAILED(hr) ? hr : Register(classes.get(), library, fullPath, helpDir);
}

extern "C" HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid,
                                     SYSKIND syskind) {
  return Unregister(HKEY_CLASSES_ROOT, libid, major, minor, lcid, syskind);
}

extern "C" HRESULT UnRegisterTypeLibForUser(REFGUID libid, WORD major, WORD minor, LCID lcid,
                                            SYSKIND syskind) {
  RegKey classes;
  HRESULT hr = UserClasses(classes);
  return FAILED(hr) ? hr : Unregister(classes.get(), libid, major, minor, lcid, syskind);
}
