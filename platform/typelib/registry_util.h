// Registry helpers of the type-library and ATL modules: string values, subkeys, the
// registered type libraries. Keys are owned by winlayer::RegKey (core/reg_key.h).
#pragma once

#include <string>
#include <vector>

#include "core/reg_key.h"
#include "winlayer/oaidl.h"
#include "winlayer/registry.h"

namespace winlayer::typelib {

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
