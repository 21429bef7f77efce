// The contents of one registry hive: a tree of keys holding named values. Pure data.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ascii_case.h"
#include "winlayer/windef.h"

namespace winlayer::registry {

using KeyPath = std::vector<std::wstring>;

// Splits "A\B\C" into its names; empty names (doubled or trailing separators) are skipped.
// nullopt for a name longer than 255 characters.
std::optional<KeyPath> SplitKeyPath(const wchar_t* text);

struct Value {
  std::wstring name;  // as created; empty for the default value
  DWORD type = 0;
  // String types hold their characters without the terminating NUL; others their bytes.
  std::vector<BYTE> data;
};

// True for the value types stored as text.
bool IsStringType(DWORD type);

struct Key {
  std::wstring name;
  std::map<std::wstring, Value> values;                  // by FoldAscii(name)
  std::map<std::wstring, std::unique_ptr<Key>> subkeys;  // by FoldAscii(name)

  const Key* Child(const std::wstring& name) const;
  Key* Child(const std::wstring& name);
};

class Hive {
 public:
  Key& root() { return root_; }
  const Key& root() const { return root_; }

  const Key* Find(const KeyPath& path) const;
  Key* Find(const KeyPath& path);
  // Finds or creates path with its missing parents; created tells which.
  Key& Create(const KeyPath& path, bool& created);
  // Removes the key at path with everything below it; false when it does not exist.
  // The root itself cannot be removed.
  bool Remove(const KeyPath& path);

 private:
  Key root_;
};

}  // namespace winlayer::registry
