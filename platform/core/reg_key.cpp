#include "core/reg_key.h"

namespace winlayer {
namespace {

bool IsPredefined(HKEY key) {
  return key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE ||
         key == HKEY_USERS;
}

}  // namespace

LSTATUS RegKey::Open(HKEY parent, const std::wstring& subKey, REGSAM access) {
  Reset();
  return RegOpenKeyExW(parent, subKey.c_str(), 0, access, &key_);
}

LSTATUS RegKey::Create(HKEY parent, const std::wstring& subKey) {
  Reset();
  return RegCreateKeyExW(parent, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                         KEY_ALL_ACCESS, nullptr, &key_, nullptr);
}

void RegKey::Reset() {
  if (key_ && !IsPredefined(key_)) RegCloseKey(key_);
  key_ = nullptr;
}

}  // namespace winlayer
