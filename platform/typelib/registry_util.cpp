#include "registry_util.h"

#include <cwchar>

#include "text_util.h"

namespace winlayer::typelib {

namespace {

// Parses "<hex>.<hex>"; false for anything else.
bool ParseVersion(const std::wstring& text, unsigned& major, unsigned& minor) {
  wchar_t* end = nullptr;
  unsigned long a = std::wcstoul(text.c_str(), &end, 16);
  if (end == text.c_str() || *end != L'.') return false;
  const wchar_t* rest = end + 1;
  unsigned long b = std::wcstoul(rest, &end, 16);
  if (end == rest || *end != L'\0' || a > 0xFFFF || b > 0xFFFF) return false;
  major = unsigned(a);
  minor = unsigned(b);
  return true;
}

}  // namespace

bool ReadString(HKEY key, const std::wstring& name, std::wstring& value) {
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return false;
  std::wstring buffer(size / sizeof(wchar_t) + 1, L'\0');
  size = DWORD(buffer.size() * sizeof(wchar_t));
  if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<LPBYTE>(buffer.data()),
                       &size) != ERROR_SUCCESS)
    return false;
  buffer.resize(size / sizeof(wchar_t));
  while (!buffer.empty() && buffer.back() == L'\0') buffer.pop_back();
  value = buffer;
  return true;
}

LSTATUS WriteString(HKEY key, const std::wstring& name, const std::wstring& value) {
  return RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        DWORD((value.size() + 1) * sizeof(wchar_t)));
}

std::vector<std::wstring> SubkeyNames(HKEY key) {
  std::vector<std::wstring> names;
  for (DWORD index = 0;; ++index) {
    wchar_t name[256];
    DWORD length = 256;
    if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      break;
    names.emplace_back(name, length);
  }
  return names;
}

bool HasSubkeys(HKEY key) {
  DWORD count = 0;
  return RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
         count > 0;
}

HRESULT RegistryFailure(LSTATUS status) {
  return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(DWORD(status));
}

const wchar_t* PlatformSubkey() { return sizeof(void*) == 8 ? L"win64" : L"win32"; }

const wchar_t* PlatformSubkey(SYSKIND syskind) {
  switch (syskind) {
    case SYS_WIN16:
      return L"win16";
    case SYS_WIN32:
      return L"win32";
    case SYS_MAC:
      return L"mac";
    case SYS_WIN64:
      break;
  }
  return L"win64";
}

std::wstring HexNumber(unsigned value) {
  wchar_t text[16];
  std::swprintf(text, 16, L"%x", value);
  return text;
}

bool FindRegisteredTypeLib(HKEY classes, REFGUID libid, WORD major, WORD minor, LCID lcid,
                           std::wstring& path) {
  RegKey libKey;
  if (libKey.Open(classes, L"TypeLib\\" + FormatGuidText(libid)) != ERROR_SUCCESS) return false;
  std::wstring best;
  unsigned bestMinor = 0;
  for (const auto& name : SubkeyNames(libKey.get())) {
    unsigned a = 0, b = 0;
    if (!ParseVersion(name, a, b) || a != major || b < minor) continue;
    if (best.empty() || b > bestMinor) {
      best = name;
      bestMinor = b;
    }
  }
  if (best.empty()) return false;
  RegKey versionKey;
  if (versionKey.Open(libKey.get(), best) != ERROR_SUCCESS) return false;
  std::vector<std::wstring> locales = {HexNumber(lcid), HexNumber(LANGIDFROMLCID(lcid) & 0x3FF),
                                       L"0"};
  for (const auto& name : SubkeyNames(versionKey.get())) locales.push_back(name);
  const std::wstring platforms[] = {PlatformSubkey(), L"win32"};
  for (const auto& locale : locales) {
    for (const auto& platform : platforms) {
      RegKey fileKey;
      if (fileKey.Open(versionKey.get(), locale + L"\\" + platform) == ERROR_SUCCESS &&
          ReadString(fileKey.get(), L"", path) && !path.empty())
        return true;
    }
  }
  return false;
}

}  // namespace winlayer::typelib
