#include "winlayer/atl/registrar.h"

#include <new>

#include "typelib/registry_util.h"
#include "winlayer/debug_output.h"

namespace ATL {

namespace {

using winlayer::RegKey;
using winlayer::atl::KeyFlag;
using winlayer::atl::ScriptKey;
using winlayer::atl::ScriptRoot;
using winlayer::atl::ScriptValue;

LSTATUS SetValue(HKEY key, const std::wstring& name, const ScriptValue& value) {
  switch (value.type) {
    case ScriptValue::Type::kString:
      return RegSetValueExW(key, name.c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(value.text.c_str()),
                            DWORD((value.text.size() + 1) * sizeof(wchar_t)));
    case ScriptValue::Type::kDword:
      return RegSetValueExW(key, name.c_str(), 0, REG_DWORD,
                            reinterpret_cast<const BYTE*>(&value.dword), sizeof value.dword);
    case ScriptValue::Type::kBinary:
      return RegSetValueExW(key, name.c_str(), 0, REG_BINARY, value.bytes.data(),
                            DWORD(value.bytes.size()));
  }
  return ERROR_INVALID_PARAMETER;
}

bool IsMissing(LSTATUS status) {
  return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND;
}

LSTATUS DeleteTree(HKEY parent, const std::wstring& name) {
  LSTATUS status = RegDeleteTreeW(parent, name.c_str());
  if (IsMissing(status)) return ERROR_SUCCESS;
  if (status != ERROR_SUCCESS) return status;
  // RegDeleteTreeW leaves the key itself when it deletes below it; remove that too.
  status = RegDeleteKeyW(parent, name.c_str());
  return IsMissing(status) ? ERROR_SUCCESS : status;
}

LSTATUS RegisterKey(HKEY parent, const ScriptKey& node) {
  if (node.flag == KeyFlag::kDelete) return DeleteTree(parent, node.name);
  if (node.flag == KeyFlag::kForceRemove) {
    LSTATUS status = DeleteTree(parent, node.name);
    if (status != ERROR_SUCCESS) return status;
  }
  RegKey key;
  LSTATUS status = key.Create(parent, node.name);
  if (status != ERROR_SUCCESS) return status;
  if (node.hasDefault) {
    status = SetValue(key.get(), L"", node.defaultValue);
    if (status != ERROR_SUCCESS) return status;
  }
  for (const auto& value : node.values) {
    status = SetValue(key.get(), value.name, value.value);
    if (status != ERROR_SUCCESS) return status;
  }
  for (const auto& sub : node.subkeys) {
    status = RegisterKey(key.get(), sub);
    if (status != ERROR_SUCCESS) return status;
  }
  return ERROR_SUCCESS;
}

LSTATUS UnregisterKey(HKEY parent, const ScriptKey& node) {
  if (node.flag == KeyFlag::kDelete || node.flag == KeyFlag::kForceRemove)
    return DeleteTree(parent, node.name);
  RegKey key;
  LSTATUS status = key.Open(parent, node.name, KEY_ALL_ACCESS);
  if (IsMissing(status)) return ERROR_SUCCESS;
  if (status != ERROR_SUCCESS) return status;
  for (const auto& value : node.values) {
    status = RegDeleteValueW(key.get(), value.name.c_str());
    if (status != ERROR_SUCCESS && !IsMissing(status)) return status;
  }
  for (const auto& sub : node.subkeys) {
    status = UnregisterKey(key.get(), sub);
    if (status != ERROR_SUCCESS) return status;
  }
  if (node.flag == KeyFlag::kNoRemove) return ERROR_SUCCESS;
  // Keep a key that still holds what the script did not write (another server's data).
  DWORD subkeys = 0, values = 0;
  status = RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                            &values, nullptr, nullptr, nullptr, nullptr);
  if (status != ERROR_SUCCESS) return status;
  DWORD type = 0;
  bool hasDefault =
      RegQueryValueExW(key.get(), L"", nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS;
  if (subkeys > 0 || values > (hasDefault ? 1u : 0u)) return ERROR_SUCCESS;
  key.Reset();
  status = RegDeleteKeyW(parent, node.name.c_str());
  return IsMissing(status) ? ERROR_SUCCESS : status;
}

// The open key a script root stands for.
LSTATUS OpenRoot(ScriptRoot root, bool perUser, RegKey& key) {
  switch (root) {
    case ScriptRoot::kClassesRoot:
      if (perUser) return key.Create(HKEY_CURRENT_USER, L"Software\\Classes");
      key = RegKey(HKEY_CLASSES_ROOT);
      return ERROR_SUCCESS;
    case ScriptRoot::kCurrentUser:
      key = RegKey(HKEY_CURRENT_USER);
      return ERROR_SUCCESS;
    case ScriptRoot::kLocalMachine:
      key = RegKey(HKEY_LOCAL_MACHINE);
      return ERROR_SUCCESS;
    case ScriptRoot::kUsers:
      key = RegKey(HKEY_USERS);
      return ERROR_SUCCESS;
  }
  return ERROR_INVALID_PARAMETER;
}

}  // namespace

HRESULT CRegObject::AddReplacement(const wchar_t* key, const wchar_t* item) {
  if (!key || !*key || !item) return E_INVALIDARG;
  try {
    replacements_[key] = item;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CRegObject::ClearReplacements() {
  replacements_.clear();
  return S_OK;
}

HRESULT CRegObject::StringRegister(const wchar_t* script) { return Run(script, true); }
HRESULT CRegObject::StringUnregister(const wchar_t* script) { return Run(script, false); }

HRESULT CRegObject::Run(const wchar_t* script, bool doRegister) {
  if (!script) return E_INVALIDARG;
  try {
    lastError_.clear();
    auto parsed = winlayer::atl::ParseRegistryScript(script, replacements_);
    if (!parsed.ok) {
      lastError_ = "registry script: " + parsed.error;
      OutputDebugStringA((lastError_ + "\n").c_str());
      return DISP_E_EXCEPTION;
    }
    for (const auto& root : parsed.script.roots) {
      RegKey rootKey;
      LSTATUS status = OpenRoot(root.root, perUser_, rootKey);
      for (const auto& key : root.keys) {
        if (status != ERROR_SUCCESS) break;
        status = doRegister ? RegisterKey(rootKey.get(), key) : UnregisterKey(rootKey.get(), key);
      }
      if (status != ERROR_SUCCESS) {
        lastError_ = "registry script: registry call failed with error " + std::to_string(status);
        return HRESULT_FROM_WIN32(DWORD(status));
      }
    }
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace ATL
