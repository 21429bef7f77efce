// Registry helpers of the type-library and ATL modules: an owning key and string values.
#pragma once

#include <string>
#include <vector>

#include "winlayer/oaidl.h"
#include "winlayer/registry.h"

namespace winlayer::typelib {

// An open registry key, closed on destruction. Predefined roots are never closed.
class RegKey {
 public:
  RegKey() = default;
  explicit RegKey(HKEY key) : key_(key) {}
  ~RegKey() { Reset(); }
  RegKey(RegKey&& other) noexcept : key_(other.key_) { other.key_ = nullptr; }
  RegKey& operator=(RegKey&& other) noexcept {
    if (this != &other) {
      Reset();
      key_ = other.key_;
      other.key_ = nullptr;
    }
    return *this;
  }
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;

  HKEY get() const { return key_; }
  explicit operator bool() const { return key_ != nullptr; }

  LSTATUS Open(HKEY parent, const std::wstring& subKey, REGSAM access = KEY_READ);
  LSTATUS Create(HKEY parent, const std::wstring& subKey);
  void Reset();

 private:
  HKEY key_ = nullptr;
};

// Reads a string value (empty name: the default value). False when missing or not a string.
bool ReadString(HKEY key, const std::wstring& name, std::wstring& value);
LSTATUS WriteString(HKEY key, const std::wstring& name, const std::wstring& value);
// Names of the key's direct subkeys.
std::vector<std::wstring> SubkeyNames(HKEY key);
bool HasSubkeys(HKEY key);
// HRESULT of a failed registry call (a write refused or a hive that cannot be read).
HRESULT RegistryFailure(LSTATUS status);

// The file of the registered library best matching the request (see LoadRegTypeLib).
bool FindRegisteredTypeLib(HKEY classes, REFGUID libid, WORD major, WORD minor, LCID lcid,
                           std::wstring& path);

// "win64" or "win32", the platform subkey of this build.
const wchar_t* PlatformSubkey();
// The platform subkey of a library declared for syskind ("win16", "win32", "mac", "win64").
const wchar_t* PlatformSubkey(SYSKIND syskind);
std::wstring HexNumber(unsigned value);

}  // namespace winlayer::typelib
