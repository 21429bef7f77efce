// Type libraries: loading a server's library data and registering it under TypeLib.
//
// Registration writes, below HKEY_CLASSES_ROOT (or HKEY_CURRENT_USER\Software\Classes for
// the ForUser forms):
//   TypeLib\{LIBID}\<major>.<minor>           = library help string, else its name
//   TypeLib\{LIBID}\<major>.<minor>\<lcid>\<platform> = full path; the platform the library
//                                             declares: win64 (win32 in 32-bit builds) unless
//                                             it names another
//   TypeLib\{LIBID}\<major>.<minor>\FLAGS     = library flags, decimal
//   TypeLib\{LIBID}\<major>.<minor>\HELPDIR   = help directory (the file's directory)
//   Interface\{IID}                           = name of each dual or oleautomation interface
//   Interface\{IID}\ProxyStubClsid32, \ProxyStubClsid = the Automation marshaler's CLSID
//   Interface\{IID}\TypeLib                   = {LIBID}, value Version = "<major>.<minor>"
// Version numbers and the locale are written in hexadecimal without leading zeros.
#pragma once

#include "winlayer/export.h"
#include "winlayer/oaidl.h"
#include "winlayer/typelib/library_decl.h"

extern "C" {

// Loads the library data that the module at path exports (WinlayerTypeLibrary). The module
// stays loaded while the library or any of its type infos lives, since Invoke runs the
// module's call thunks. TYPE_E_CANTLOADLIBRARY when the file cannot be loaded or exports no
// library data.
WINLAYER_API HRESULT LoadTypeLib(LPCOLESTR path, ITypeLib** library);
// Loads a registered library: the highest registered minor version >= minor of the major
// version, for lcid, else the neutral locale, else any. TYPE_E_LIBNOTREGISTERED when none.
WINLAYER_API HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid,
                                    ITypeLib** library);

WINLAYER_API HRESULT RegisterTypeLib(ITypeLib* library, LPCOLESTR fullPath, LPCOLESTR helpDir);
WINLAYER_API HRESULT RegisterTypeLibForUser(ITypeLib* library, OLECHAR* fullPath, OLECHAR* helpDir);
// Removes the version's keys (and the LIBID key when no other version remains) and the
// Interface keys that name this library. TYPE_E_REGISTRYACCESS when it is not registered.
WINLAYER_API HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid,
                                       SYSKIND syskind);
WINLAYER_API HRESULT UnRegisterTypeLibForUser(REFGUID libid, WORD major, WORD minor, LCID lcid,
                                              SYSKIND syskind);
}

namespace winlayer::typelib {
// A type library over declared data of this process (the data is copied).
WINLAYER_API HRESULT CreateTypeLib(const LibraryDecl& data, ITypeLib** library);
}  // namespace winlayer::typelib
