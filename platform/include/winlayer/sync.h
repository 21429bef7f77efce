// Named mutexes and handles, as the system's callers use them.
//
// A named mutex is shared by every handle of that name in a process (one recursive mutex
// owned by a thread) and, across processes, by a lock file taken with flock in the
// directory of its namespace: "Global\" names in winlayer::GlobalRuntimeDir(), unprefixed
// and "Local\" names in winlayer::LogonRuntimeDir(). A process that dies releases it.
#pragma once

#include "winlayer/export.h"
#include "winlayer/windef.h"
#include "winlayer/winerror.h"

struct SECURITY_DESCRIPTOR {
  BYTE Revision;
  BYTE Sbz1;
  WORD Control;
  void* Owner;
  void* Group;
  void* Sacl;
  void* Dacl;
};

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
using PSECURITY_DESCRIPTOR = void*;

constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0x00000000u;
constexpr DWORD WAIT_ABANDONED = 0x00000080u;
constexpr DWORD WAIT_TIMEOUT = 0x00000102u;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD SYNCHRONIZE = 0x00100000u;
constexpr DWORD MUTEX_ALL_ACCESS = 0x001F0001u;
constexpr DWORD SECURITY_DESCRIPTOR_REVISION = 1;
constexpr WORD SE_DACL_PRESENT = 0x0004;
constexpr WORD SE_DACL_DEFAULTED = 0x0008;

extern "C" {

// Creates or opens the named (or, with a null or empty name, unnamed) mutex. When it
// already existed the last error is ERROR_ALREADY_EXISTS and bInitialOwner is ignored;
// otherwise it is ERROR_SUCCESS. Names: "Global\name" (machine-wide), "Local\name" or a
// bare "name" (this user's logon); a further backslash gives ERROR_PATH_NOT_FOUND, more
// than 260 bytes ERROR_FILENAME_EXCED_RANGE. A "Global\" mutex is usable by other users
// only when attributes carry a null DACL (ERROR_ACCESS_DENIED for them otherwise).
// Returns nullptr on failure (last error set).
WINLAYER_API HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL bInitialOwner,
                                 LPCWSTR name);
WINLAYER_API HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL bInitialOwner, LPCSTR name);
// Opens an existing named mutex (one that some process holds a handle of); nullptr with
// ERROR_FILE_NOT_FOUND when none exists. Access rights are not checked.
WINLAYER_API HANDLE OpenMutexA(DWORD desiredAccess, BOOL inheritHandle, LPCSTR name);
// Waits for a mutex (recursive for its owner). WAIT_OBJECT_0; WAIT_ABANDONED when the
// previous owner did not release it (a thread or process that ended owning it, or a
// process whose last handle was closed while owning it); WAIT_TIMEOUT; or WAIT_FAILED.
// Also serves every other waitable handle of the layer.
WINLAYER_API DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// FALSE with ERROR_NOT_OWNER when the calling thread does not own it.
WINLAYER_API BOOL ReleaseMutex(HANDLE handle);
// Closes any handle of the layer; FALSE with ERROR_INVALID_HANDLE for an unknown one.
WINLAYER_API BOOL CloseHandle(HANDLE handle);

// A null DACL (daclPresent TRUE, dacl nullptr) makes a mutex usable by every user.
WINLAYER_API BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision);
WINLAYER_API BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL daclPresent,
                                            void* dacl, BOOL daclDefaulted);
}
