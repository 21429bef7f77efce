// Type library data: what a server declares about its interfaces and classes.
//
// A server never writes this data by hand: it declares each interface once with
// winlayer/typelib/declare.h, which derives every parameter's type from the method's C++
// signature and generates the method's call thunk beside it. The library data of a module is
// reachable through its exported function WinlayerTypeLibrary (the stand-in for a TYPELIB
// resource); LoadTypeLib copies it and keeps the module loaded for the thunks.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "winlayer/oaidl.h"

namespace winlayer::typelib {

struct ParamDecl {
  std::wstring name;
  VARTYPE vt = VT_EMPTY;  // the value's type; for a by-reference parameter the type pointed to
  bool byRef = false;     // declared as a pointer (VT_PTR to vt)
  USHORT flags = PARAMFLAG_FIN;  // PARAMFLAG_FIN / FOUT / FRETVAL
};

// What a thunk receives for one parameter (declaration order, retval included).
struct ArgSlot {
  VARIANT value;  // by value: the argument coerced to the declared type
  void* ref;      // by reference and retval: where the method reads and writes
  char* narrow;   // VT_LPSTR: the text (task memory)
  wchar_t* wide;  // VT_LPWSTR: the text (task memory)
};

// The thunk (compiled into the server) and standard dispatch (in the layer) share this record.
static_assert(offsetof(ArgSlot, value) == 0, "ArgSlot layout");
static_assert(offsetof(ArgSlot, ref) == sizeof(VARIANT), "ArgSlot layout");
static_assert(offsetof(ArgSlot, narrow) == sizeof(VARIANT) + sizeof(void*), "ArgSlot layout");
static_assert(offsetof(ArgSlot, wide) == sizeof(VARIANT) + 2 * sizeof(void*), "ArgSlot layout");
static_assert(sizeof(ArgSlot) == sizeof(VARIANT) + 3 * sizeof(void*), "ArgSlot layout");

// Calls one method on an instance of the declaring interface with prepared slots.
using MethodThunk = HRESULT (*)(void* instance, ArgSlot* slots);

struct FunctionDecl {
  std::wstring name;
  DISPID dispid = 0;
  INVOKEKIND invokeKind = INVOKE_FUNC;
  std::vector<ParamDecl> params;  // declaration order; an [out, retval] parameter is last
  std::wstring helpString;
  MethodThunk thunk = nullptr;
  int vtableSlot = -1;  // the method's slot in the interface's vtable, -1 when unknown
};

struct TypeDecl {
  TYPEKIND kind = TKIND_INTERFACE;  // TKIND_INTERFACE (dual when flagged) or TKIND_COCLASS
  std::wstring name;
  GUID guid{};
  WORD typeFlags = 0;  // TYPEFLAG_*
  std::wstring helpString;
  std::vector<FunctionDecl> functions;  // interfaces
  std::vector<GUID> interfaces;         // coclasses: implemented interfaces, the default first
};

struct LibraryDecl {
  std::wstring name;
  GUID libid{};
  WORD majorVersion = 1;
  WORD minorVersion = 0;
  LCID lcid = 0;
  // The platform the library is declared for; registration files it under that platform's
  // key ("win32" or "win64").
  SYSKIND syskind = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;
  std::wstring helpString;
  std::vector<TypeDecl> types;
};

// Name of the C function every server module exports to hand out its library data:
//   extern "C" const winlayer::typelib::LibraryDecl* WinlayerTypeLibrary();
inline constexpr const char* kTypeLibraryExport = "WinlayerTypeLibrary";
using TypeLibraryExport = const LibraryDecl* (*)();

}  // namespace winlayer::typelib
