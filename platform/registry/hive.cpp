#include "hive.h"

namespace winlayer::registry {

std::optional<KeyPath> SplitKeyPath(const wchar_t* text) {
  KeyPath path;
  if (text == nullptr) return path;
  std::wstring current;
  for (const wchar_t* p = text;; ++p) {
    if (*p == L'\\' || *p == L'\0') {
      if (current.size() > 255) return std::nullopt;
      if (!current.empty()) path.push_back(current);
      current.clear();
      if (*p == L'\0') break;
    } else {
      current.push_back(*p);
    }
  }
  return path;
}

bool IsStringType(DWORD type) { return type == 1 || type == 2; }  // REG_SZ, REG_EXPAND_SZ

const Key* Key::Child(const std::wstring& name) const {
  const auto it = subkeys.find(FoldAscii(name));
  return it == subkeys.end() ? nullptr : it->second.get();
}

Key* Key::Child(const std::wstring& name) {
  const auto it = subkeys.find(FoldAscii(name));
  return it == subkeys.end() ? nullptr : it->second.get();
}

const Key* Hive::Find(const KeyPath& path) const {
  const Key* key = &root_;
  for (const auto& name : path)
    if ((key = key->Child(name)) == nullptr) return nullptr;
  return key;
}

Key* Hive::Find(const KeyPath& path) {
  Key* key = &root_;
  for (const auto& name : path)
    if ((key = key->Child(name)) == nullptr) return nullptr;
  return key;
}

Key& Hive::Create(const KeyPath& path, bool& created) {
  created = false;
  Key* key = &root_;
  for (const auto& name : path) {
    auto& slot = key->subkeys[FoldAscii(name)];
    if (!slot) {
      slot = std::make_unique<Key>();
      slot->name = name;
      created = true;
    }
    key = slot.get();
  }
  return *key;
}

bool Hive::Remove(const KeyPath& path) {
  if (path.empty()) return false;
  KeyPath parentPath(path.begin(), path.end() - 1);
  Key* parent = Find(parentPath);
  if (parent == nullptr) return false;
  return parent->subkeys.erase(FoldAscii(path.back())) == 1;
}

}  // namespace winlayer::registry
