// Loading plug-in libraries by path, over dlopen.
#pragma once

#include "winlayer/export.h"
#include "winlayer/windef.h"
#include "winlayer/winerror.h"

using HMODULE = void*;
using FARPROC = void (*)();

extern "C" {
// Loads the library named exactly by path (converted to UTF-8, the file-name encoding of
// the system; no directory or extension is added). Loading a library that is already
// loaded returns the same handle and counts one more reference.
// nullptr on failure, last error:
//   126 ERROR_MOD_NOT_FOUND   the file, or a library it depends on, cannot be found
//   127 ERROR_PROC_NOT_FOUND  a symbol the library imports is missing
//   193 ERROR_BAD_EXE_FORMAT  the file is not a loadable library of this process
//     5 ERROR_ACCESS_DENIED   the file cannot be read (or is a directory)
//  1113 ERROR_NO_UNICODE_TRANSLATION  the path holds a value that is not a character
//    87 ERROR_INVALID_PARAMETER       path is null
WINLAYER_API HMODULE LoadLibraryW(LPCWSTR path);
// The export named name of module itself (not of the libraries it depends on).
// nullptr with ERROR_PROC_NOT_FOUND when it is missing, ERROR_INVALID_HANDLE when module
// is not a handle that LoadLibraryW returned and that is still loaded.
WINLAYER_API FARPROC GetProcAddress(HMODULE module, LPCSTR name);
// Drops one reference; the library leaves the process with its last reference.
// FALSE with ERROR_INVALID_HANDLE for an unknown or already freed handle.
WINLAYER_API BOOL FreeLibrary(HMODULE module);
}

namespace winlayer {
// Loads the library open on the descriptor fd: the very file it refers to, whatever its path
// names by now, so that a caller that checked the file loads exactly what it checked. The
// loader recognises a file that is already loaded (by path or by descriptor) by its identity
// and returns the same handle with one more reference. The caller keeps fd and closes it when
// it likes; FreeLibrary drops the reference. nullptr on failure, with LoadLibraryW's errors
// (ERROR_INVALID_PARAMETER for a descriptor that is not open).
WINLAYER_API HMODULE LoadLibraryFromDescriptor(int fd);
}  // namespace winlayer
