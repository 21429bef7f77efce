// An open registry key owned by one scope: the layer's modules that walk the registry
// (COM activation, type-library registration, the registrar) share it.
#pragma once

#include <string>

#include "winlayer/registry.h"

namespace winlayer {

// Closes its key on destruction. Predefined roots (HKEY_CLASSES_ROOT, ...) may be held and
// are never closed.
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

  // RegOpenKeyExW of subKey below parent; the key held before is closed first. Returns its
  // status (the key stays empty on failure).
  LSTATUS Open(HKEY parent, const std::wstring& subKey, REGSAM access = KEY_READ);
  // RegCreateKeyExW (missing parents created) with full access; same contract as Open.
  LSTATUS Create(HKEY parent, const std::wstring& subKey);
  void Reset();

 private:
  HKEY key_ = nullptr;
};

}  // namespace winlayer
