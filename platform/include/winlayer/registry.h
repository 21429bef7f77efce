// The registry: HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER and HKEY_CLASSES_ROOT, the merged view
// of HKEY_CURRENT_USER\Software\Classes over HKEY_LOCAL_MACHINE\Software\Classes.
//
// Each root is a text hive file: HKLM in winlayer::MachineStateDir(), HKCU in
// winlayer::UserStateDir(). Every change re-reads its hive under an exclusive lock and
// replaces the file atomically, so concurrent writers in several processes lose nothing.
// A hive that cannot be parsed is reported (ERROR_REGISTRY_CORRUPT) and never overwritten.
// Key and value names compare without regard to letter case and keep the case they were
// created with. Functions return Win32 error numbers (ERROR_SUCCESS on success).
#pragma once

#include "winlayer/export.h"
#include "winlayer/sync.h"
#include "winlayer/windef.h"
#include "winlayer/winerror.h"

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LSTATUS = LONG;
using LPBYTE = BYTE*;

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
using PFILETIME = FILETIME*;

#define HKEY_CLASSES_ROOT \
  (reinterpret_cast<HKEY>(static_cast<std::intptr_t>(static_cast<LONG>(0x80000000u))))
#define HKEY_CURRENT_USER \
  (reinterpret_cast<HKEY>(static_cast<std::intptr_t>(static_cast<LONG>(0x80000001u))))
#define HKEY_LOCAL_MACHINE \
  (reinterpret_cast<HKEY>(static_cast<std::intptr_t>(static_cast<LONG>(0x80000002u))))
#define HKEY_USERS \
  (reinterpret_cast<HKEY>(static_cast<std::intptr_t>(static_cast<LONG>(0x80000003u))))

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0x0;
constexpr DWORD REG_OPTION_VOLATILE = 0x1;
constexpr DWORD REG_CREATED_NEW_KEY = 0x1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 0x2;

constexpr REGSAM DELETE = 0x00010000;
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_EXECUTE = KEY_READ;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

extern "C" {

// Creates subKey (with missing parents) below key, or opens it when it exists.
// disposition receives REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY.
WINLAYER_API LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass,
                                     DWORD options, REGSAM desired,
                                     const SECURITY_ATTRIBUTES* security, PHKEY result,
                                     LPDWORD disposition);
WINLAYER_API LSTATUS RegCreateKeyW(HKEY key, LPCWSTR subKey, PHKEY result);
// ERROR_FILE_NOT_FOUND when the key does not exist.
WINLAYER_API LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired,
                                   PHKEY result);
WINLAYER_API LSTATUS RegOpenKeyW(HKEY key, LPCWSTR subKey, PHKEY result);
WINLAYER_API LSTATUS RegCloseKey(HKEY key);
// Deletes a key without subkeys (ERROR_ACCESS_DENIED when it has some).
WINLAYER_API LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey);
// Deletes subKey with everything below it; a null subKey deletes the subkeys and values of
// key itself.
WINLAYER_API LSTATUS RegDeleteTreeW(HKEY key, LPCWSTR subKey);
WINLAYER_API LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName);
// A null or empty valueName is the key's default value. For REG_SZ / REG_EXPAND_SZ the data
// are wide characters; cbData counts bytes (a missing terminating NUL is supplied).
WINLAYER_API LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type,
                                    const BYTE* data, DWORD cbData);
// Reads a value: with data null only *cbData (bytes needed) and *type are set;
// ERROR_MORE_DATA when *cbData is too small (it then receives the size needed).
WINLAYER_API LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type,
                                      LPBYTE data, LPDWORD cbData);
// Sets a value on subKey (created when missing); a null subKey means key itself.
WINLAYER_API LSTATUS RegSetKeyValueW(HKEY key, LPCWSTR subKey, LPCWSTR valueName, DWORD type,
                                     LPCVOID data, DWORD cbData);
// The index-th subkey name (in name order); ERROR_NO_MORE_ITEMS past the end;
// ERROR_MORE_DATA when *cchName (characters, NUL included) is too small.
WINLAYER_API LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD cchName,
                                   LPDWORD reserved, LPWSTR keyClass, LPDWORD cchClass,
                                   PFILETIME lastWriteTime);
// The index-th value (in name order; the default value has the empty name).
WINLAYER_API LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD cchValueName,
                                   LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD cbData);
// Counts and longest lengths (characters without NUL; data in bytes). Any out may be null.
WINLAYER_API LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD cchClass, LPDWORD reserved,
                                      LPDWORD subKeys, LPDWORD maxSubKeyLen, LPDWORD maxClassLen,
                                      LPDWORD values, LPDWORD maxValueNameLen, LPDWORD maxValueLen,
                                      LPDWORD securityDescriptor, PFILETIME lastWriteTime);
// Maps a predefined key (HKEY_CLASSES_ROOT, ...) to another open key for the whole process
// until called again with newKey null; per-user registration maps HKEY_CLASSES_ROOT to
// HKEY_CURRENT_USER\Software\Classes this way.
WINLAYER_API LSTATUS RegOverridePredefKey(HKEY key, HKEY newKey);
}
