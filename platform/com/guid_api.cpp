#include <cwchar>
#include <optional>
#include <string>

#include "core/guid_text.h"
#include "winlayer/guid.h"
#include "winlayer/objbase.h"
#include "winlayer/registry.h"

namespace {

// The CLSID a ProgID names: the default value of HKEY_CLASSES_ROOT\<progId>\CLSID.
std::optional<GUID> ClassOfProgId(LPCOLESTR progId) {
  const std::wstring keyPath = std::wstring(progId) + L"\\CLSID";
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return std::nullopt;
  wchar_t text[CHARS_IN_GUID + 1] = {};
  DWORD size = sizeof text - sizeof(wchar_t);
  DWORD type = 0;
  const LSTATUS status =
      RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
  return winlayer::ParseGuidText(text);
}

}  // namespace

extern "C" HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid) {
  if (text == nullptr || clsid == nullptr) return E_INVALIDARG;
  auto parsed = winlayer::ParseGuidText(text);
  if (!parsed && text[0] != L'{' && text[0] != L'\0' && std::wcslen(text) < 256)
    parsed = ClassOfProgId(text);
  if (!parsed) {
    *clsid = CLSID_NULL;
    return CO_E_CLASSSTRING;
  }
  *clsid = *parsed;
  return S_OK;
}

extern "C" HRESULT IIDFromString(LPCOLESTR text, LPIID iid) {
  if (text == nullptr || iid == nullptr) return E_INVALIDARG;
  const auto parsed = winlayer::ParseGuidText(text);
  if (!parsed) return E_INVALIDARG;
  *iid = *parsed;
  return S_OK;
}

extern "C" int StringFromGUID2(REFGUID guid, LPOLESTR text, int cchMax) {
  if (text == nullptr || cchMax < CHARS_IN_GUID) return 0;
  const std::wstring formatted = winlayer::FormatGuidText(guid);
  std::wmemcpy(text, formatted.c_str(), formatted.size() + 1);
  return CHARS_IN_GUID;
}

extern "C" HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text) {
  if (text == nullptr) return E_INVALIDARG;
  auto* buffer = static_cast<LPOLESTR>(CoTaskMemAlloc(CHARS_IN_GUID * sizeof(OLECHAR)));
  if (buffer == nullptr) {
    *text = nullptr;
    return E_OUTOFMEMORY;
  }
  StringFromGUID2(clsid, buffer, CHARS_IN_GUID);
  *text = buffer;
  return S_OK;
}

extern "C" HRESULT StringFromIID(REFIID iid, LPOLESTR* text) { return StringFromCLSID(iid, text); }
