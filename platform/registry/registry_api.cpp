// The Win32 registry functions over the hive files.
#include <algorithm>
#include <cstring>
#include <cwchar>

#include "registry_store.h"
#include "winlayer/registry.h"

using namespace winlayer::registry;

namespace {

KeyRef Below(const KeyRef& base, const KeyPath& sub) {
  KeyRef ref = base;
  ref.path.insert(ref.path.end(), sub.begin(), sub.end());
  return ref;
}

// The data of a value as the caller sees it: strings gain their terminating NUL.
std::vector<BYTE> BytesOf(const Value& value) {
  std::vector<BYTE> bytes = value.data;
  if (IsStringType(value.type)) bytes.resize(bytes.size() + sizeof(wchar_t), 0);
  return bytes;
}

// Copies data into the caller's buffer following the size protocol of the query functions.
LONG DeliverData(const Value& value, LPDWORD type, LPBYTE data, LPDWORD cbData) {
  if (data != nullptr && cbData == nullptr) return ERROR_INVALID_PARAMETER;
  if (type != nullptr) *type = value.type;
  const std::vector<BYTE> bytes = BytesOf(value);
  if (cbData == nullptr) return ERROR_SUCCESS;
  const DWORD room = *cbData;
  *cbData = static_cast<DWORD>(bytes.size());
  if (data == nullptr) return ERROR_SUCCESS;
  if (bytes.size() > room) return ERROR_MORE_DATA;
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  return ERROR_SUCCESS;
}

// Copies a name into a character buffer: *cch holds its room (NUL included) and receives
// the length without the NUL.
LONG DeliverName(const std::wstring& name, LPWSTR buffer, LPDWORD cch) {
  if (buffer == nullptr || cch == nullptr) return ERROR_INVALID_PARAMETER;
  if (name.size() + 1 > *cch) {
    *cch = static_cast<DWORD>(name.size() + 1);
    return ERROR_MORE_DATA;
  }
  std::wmemcpy(buffer, name.c_str(), name.size() + 1);
  *cch = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// Subkeys of a merged view, by folded name, the first layer's spelling winning.
std::map<std::wstring, std::wstring> SubkeyNames(const KeyView& view) {
  std::map<std::wstring, std::wstring> names;
  for (const Key* key : view.keys)
    for (const auto& [folded, child] : key->subkeys) names.emplace(folded, child->name);
  return names;
}

std::map<std::wstring, const Value*> Values(const KeyView& view) {
  std::map<std::wstring, const Value*> values;
  for (const Key* key : view.keys)
    for (const auto& [folded, value] : key->values) values.emplace(folded, &value);
  return values;
}

LONG ResolveExisting(HKEY key, KeyRef& ref, KeyView& view) {
  const auto resolved = KeyTable::Instance().Resolve(key);
  if (!resolved) return ERROR_INVALID_HANDLE;
  ref = *resolved;
  const LONG status = ReadView(ref, view);
  if (status != ERROR_SUCCESS) return status;
  if (!view.exists() && !ref.path.empty()) return ERROR_KEY_DELETED;
  return ERROR_SUCCESS;
}

// Where a change to the values (or contents) of an existing key goes.
LONG ResolveForChange(HKEY key, Location& location) {
  KeyRef ref;
  KeyView view;
  const LONG status = ResolveExisting(key, ref, view);
  if (status != ERROR_SUCCESS) return status;
  return WriteLocation(ref, location);
}

LONG RemoveKey(const KeyRef& target, bool recursive) {
  KeyView view;
  LONG status = ReadView(target, view);
  if (status != ERROR_SUCCESS) return status;
  if (!view.exists()) return ERROR_FILE_NOT_FOUND;
  Location location;
  if ((status = WriteLocation(target, location)) != ERROR_SUCCESS) return status;
  if (location.path.empty()) return ERROR_ACCESS_DENIED;  // a root cannot go
  return FileOf(location.hive).Update([&](Hive& hive, bool& modified) -> LONG {
    const Key* key = hive.Find(location.path);
    if (key == nullptr) return ERROR_FILE_NOT_FOUND;
    if (!recursive && !key->subkeys.empty()) return ERROR_ACCESS_DENIED;
    modified = hive.Remove(location.path);
    return ERROR_SUCCESS;
  });
}

}  // namespace

extern "C" LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD /*reserved*/,
                                   LPWSTR /*keyClass*/, DWORD /*options*/, REGSAM /*desired*/,
                                   const SECURITY_ATTRIBUTES* /*security*/, PHKEY result,
                                   LPDWORD disposition) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  KeyRef base;
  KeyView baseView;
  LONG status = ResolveExisting(key, base, baseView);
  if (status != ERROR_SUCCESS) return status;
  const auto sub = SplitKeyPath(subKey);
  if (!sub) return ERROR_INVALID_PARAMETER;
  const KeyRef target = Below(base, *sub);

  KeyView targetView;
  if ((status = ReadView(target, targetView)) != ERROR_SUCCESS) return status;
  bool created = false;
  if (!targetView.exists()) {
    const Location parent = CreateLocation(base);
    KeyPath full = parent.path;
    full.insert(full.end(), sub->begin(), sub->end());
    status = FileOf(parent.hive).Update([&](Hive& hive, bool& modified) -> LONG {
      hive.Create(full, created);
      modified = created;
      return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS) return status;
  }
  if (disposition != nullptr)
    *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = KeyTable::Instance().Open(target);
  return ERROR_SUCCESS;
}

extern "C" LSTATUS RegCreateKeyW(HKEY key, LPCWSTR subKey, PHKEY result) {
  return RegCreateKeyExW(key, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                         result, nullptr);
}

extern "C" LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD /*options*/, REGSAM /*desired*/,
                                 PHKEY result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  const auto base = KeyTable::Instance().Resolve(key);
  if (!base) return ERROR_INVALID_HANDLE;
  const auto sub = SplitKeyPath(subKey);
  if (!sub) return ERROR_INVALID_PARAMETER;
  const KeyRef target = Below(*base, *sub);
  KeyView view;
  const LONG status = ReadView(target, view);
  if (status != ERROR_SUCCESS) return status;
  if (!view.exists() && !target.path.empty()) return ERROR_FILE_NOT_FOUND;
  *result = KeyTable::Instance().Open(target);
  return ERROR_SUCCESS;
}

extern "C" LSTATUS RegOpenKeyW(HKEY key, LPCWSTR subKey, PHKEY result) {
  return RegOpenKeyExW(key, subKey, 0, KEY_ALL_ACCESS, result);
}

extern "C" LSTATUS RegCloseKey(HKEY key) {
  return KeyTable::Instance().Close(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

extern "C" LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
  const auto base = KeyTable::Instance().Resolve(key);
  if (!base) return ERROR_INVALID_HANDLE;
  const auto sub = SplitKeyPath(subKey);
  if (!sub || subKey == nullptr) return ERROR_INVALID_PARAMETER;
  return RemoveKey(Below(*base, *sub), false);
}

extern "C" LSTATUS RegDeleteTreeW(HKEY key, LPCWSTR subKey) {
  const auto base = KeyTable::Instance().Resolve(key);
  if (!base) return ERROR_INVALID_HANDLE;
  const auto sub = SplitKeyPath(subKey);
  if (!sub) return ERROR_INVALID_PARAMETER;
  if (subKey != nullptr && !sub->empty()) return RemoveKey(Below(*base, *sub), true);

  // No subkey: empty the key itself but keep it.
  Location location;
  LONG status = ResolveForChange(key, location);
  if (status != ERROR_SUCCESS) return status;
  return UpdateKey(location, [](Key& k, bool& modified) -> LONG {
    modified = !k.subkeys.empty() || !k.values.empty();
    k.subkeys.clear();
    k.values.clear();
    return ERROR_SUCCESS;
  });
}

extern "C" LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName) {
  Location location;
  LONG status = ResolveForChange(key, location);
  if (status != ERROR_SUCCESS) return status;
  const std::wstring folded = winlayer::FoldAscii(valueName ? valueName : L"");
  return UpdateKey(location, [&](Key& k, bool& modified) -> LONG {
    modified = k.values.erase(folded) == 1;
    return modified ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
}

extern "C" LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD /*reserved*/, DWORD type,
                                  const BYTE* data, DWORD cbData) {
  if (data == nullptr && cbData != 0) return ERROR_INVALID_PARAMETER;
  Location location;
  LONG status = ResolveForChange(key, location);
  if (status != ERROR_SUCCESS) return status;

  Value value;
  value.name = valueName ? valueName : L"";
  value.type = type;
  if (cbData != 0) value.data.assign(data, data + cbData);
  if (IsStringType(type)) {
    // Whole characters only, without the terminating NULs the caller may have counted.
    value.data.resize(value.data.size() / sizeof(wchar_t) * sizeof(wchar_t));
    while (value.data.size() >= sizeof(wchar_t)) {
      wchar_t last;
      std::memcpy(&last, value.data.data() + value.data.size() - sizeof(wchar_t), sizeof last);
      if (last != L'\0') break;
      value.data.resize(value.data.size() - sizeof(wchar_t));
    }
  }
  return UpdateKey(location, [&](Key& k, bool& modified) -> LONG {
    k.values[winlayer::FoldAscii(value.name)] = value;
    modified = true;
    return ERROR_SUCCESS;
  });
}

extern "C" LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD /*reserved*/, LPDWORD type,
                                    LPBYTE data, LPDWORD cbData) {
  KeyRef ref;
  KeyView view;
  const LONG status = ResolveExisting(key, ref, view);
  if (status != ERROR_SUCCESS) return status;
  const auto values = Values(view);
  const auto it = values.find(winlayer::FoldAscii(valueName ? valueName : L""));
  if (it == values.end()) return ERROR_FILE_NOT_FOUND;
  return DeliverData(*it->second, type, data, cbData);
}

extern "C" LSTATUS RegSetKeyValueW(HKEY key, LPCWSTR subKey, LPCWSTR valueName, DWORD type,
                                   LPCVOID data, DWORD cbData) {
  HKEY target = nullptr;
  LONG status = RegCreateKeyExW(key, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                                nullptr, &target, nullptr);
  if (status != ERROR_SUCCESS) return status;
  status = RegSetValueExW(target, valueName, 0, type, static_cast<const BYTE*>(data), cbData);
  RegCloseKey(target);
  return status;
}

extern "C" LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD cchName,
                                 LPDWORD /*reserved*/, LPWSTR keyClass, LPDWORD cchClass,
                                 PFILETIME lastWriteTime) {
  KeyRef ref;
  KeyView view;
  const LONG status = ResolveExisting(key, ref, view);
  if (status != ERROR_SUCCESS) return status;
  const auto names = SubkeyNames(view);
  if (index >= names.size()) return ERROR_NO_MORE_ITEMS;
  auto it = names.begin();
  std::advance(it, index);
  if (keyClass != nullptr && cchClass != nullptr && *cchClass > 0) keyClass[0] = L'\0';
  if (cchClass != nullptr) *cchClass = 0;
  if (lastWriteTime != nullptr) *lastWriteTime = FILETIME{0, 0};
  return DeliverName(it->second, name, cchName);
}

extern "C" LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD cchValueName,
                                 LPDWORD /*reserved*/, LPDWORD type, LPBYTE data, LPDWORD cbData) {
  KeyRef ref;
  KeyView view;
  LONG status = ResolveExisting(key, ref, view);
  if (status != ERROR_SUCCESS) return status;
  const auto values = Values(view);
  if (index >= values.size()) return ERROR_NO_MORE_ITEMS;
  auto it = values.begin();
  std::advance(it, index);
  status = DeliverName(it->second->name, valueName, cchValueName);
  if (status != ERROR_SUCCESS) return status;
  return DeliverData(*it->second, type, data, cbData);
}

extern "C" LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD cchClass,
                                    LPDWORD /*reserved*/, LPDWORD subKeys, LPDWORD maxSubKeyLen,
                                    LPDWORD maxClassLen, LPDWORD values, LPDWORD maxValueNameLen,
                                    LPDWORD maxValueLen, LPDWORD securityDescriptor,
                                    PFILETIME lastWriteTime) {
  KeyRef ref;
  KeyView view;
  const LONG status = ResolveExisting(key, ref, view);
  if (status != ERROR_SUCCESS) return status;
  const auto names = SubkeyNames(view);
  const auto all = Values(view);
  DWORD longestKey = 0, longestName = 0, longestData = 0;
  for (const auto& [folded, name] : names)
    longestKey = std::max(longestKey, static_cast<DWORD>(name.size()));
  for (const auto& [folded, value] : all) {
    longestName = std::max(longestName, static_cast<DWORD>(value->name.size()));
    longestData = std::max(longestData, static_cast<DWORD>(BytesOf(*value).size()));
  }
  if (keyClass != nullptr && cchClass != nullptr && *cchClass > 0) keyClass[0] = L'\0';
  if (cchClass != nullptr) *cchClass = 0;
  if (subKeys != nullptr) *subKeys = static_cast<DWORD>(names.size());
  if (maxSubKeyLen != nullptr) *maxSubKeyLen = longestKey;
  if (maxClassLen != nullptr) *maxClassLen = 0;
  if (values != nullptr) *values = static_cast<DWORD>(all.size());
  if (maxValueNameLen != nullptr) *maxValueNameLen = longestName;
  if (maxValueLen != nullptr) *maxValueLen = longestData;
  if (securityDescriptor != nullptr) *securityDescriptor = 0;
  if (lastWriteTime != nullptr) *lastWriteTime = FILETIME{0, 0};
  return ERROR_SUCCESS;
}

extern "C" LSTATUS RegOverridePredefKey(HKEY key, HKEY newKey) {
  std::optional<KeyRef> target;
  if (newKey != nullptr) {
    target = KeyTable::Instance().Resolve(newKey);
    if (!target) return ERROR_INVALID_HANDLE;
  }
  return KeyTable::Instance().Override(key, target) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}
