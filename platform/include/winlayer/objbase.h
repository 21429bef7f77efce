// The COM runtime: per-thread initialisation, creation of in-process objects, task memory.
//
// Only in-process servers exist. A class is found under the key
// HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32, whose default value is the full path of the
// server library; each library is loaded once per process and kept loaded until the process ends.
#pragma once

#include "winlayer/export.h"
#include "winlayer/guid.h"
#include "winlayer/hresult.h"
#include "winlayer/oaidl.h"
#include "winlayer/oleauto.h"
#include "winlayer/unknwn.h"

enum CLSCTX : DWORD {
  CLSCTX_INPROC_SERVER = 0x1,
  CLSCTX_INPROC_HANDLER = 0x2,
  CLSCTX_LOCAL_SERVER = 0x4,
  CLSCTX_REMOTE_SERVER = 0x10,
  CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
  CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
  CLSCTX_ALL =
      CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER
};

enum COINIT : DWORD {
  COINIT_MULTITHREADED = 0x0,
  COINIT_APARTMENTTHREADED = 0x2,
  COINIT_DISABLE_OLE1DDE = 0x4,
  COINIT_SPEED_OVER_MEMORY = 0x8
};

// The process's global interface table: interface pointers registered under cookies that
// any thread can turn back into pointers. CoCreateInstance of CLSID_StdGlobalInterfaceTable
// (in-process) gives the one table of the process.
inline constexpr CLSID CLSID_StdGlobalInterfaceTable{
    0x00000323, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IGlobalInterfaceTable{
    0x00000146, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

class IGlobalInterfaceTable : public IUnknown {
 public:
  // Holds a reference to unknown until the cookie is revoked.
  virtual HRESULT RegisterInterfaceInGlobal(IUnknown* unknown, REFIID riid, DWORD* cookie) = 0;
  virtual HRESULT RevokeInterfaceFromGlobal(DWORD cookie) = 0;
  // E_INVALIDARG for an unknown cookie.
  virtual HRESULT GetInterfaceFromGlobal(DWORD cookie, REFIID riid, void** ppv) = 0;

 protected:
  ~IGlobalInterfaceTable() = default;
};

extern "C" {

// Enters a single-threaded apartment on the calling thread. S_OK the first time, S_FALSE
// when the thread is already initialised (each success needs one CoUninitialize).
WINLAYER_API HRESULT CoInitialize(LPVOID reserved);
// As CoInitialize with a concurrency model; RPC_E_CHANGED_MODE when the thread is already
// initialised with the other model.
WINLAYER_API HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
// Balances one successful CoInitialize(Ex) of the calling thread.
WINLAYER_API void CoUninitialize();

// Creates an object of a registered in-process class and asks it for riid.
// REGDB_E_CLASSNOTREG: class (or its InprocServer32 key or path) not registered, or no
// in-process context requested; REGDB_E_READREGDB when the registry cannot be read; the
// loader's error as an HRESULT when the server library does not load
// (HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) for a missing library or dependency,
// HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT) for a file that is no library of this process);
// CO_E_ERRORINDLL when it lacks DllGetClassObject; CO_E_NOTINITIALIZED when the thread has
// not called CoInitialize(Ex) (and no thread holds the multithreaded apartment); otherwise
// the result of the server's DllGetClassObject and IClassFactory::CreateInstance.
// A non-null outer is passed through to the factory (aggregation).
WINLAYER_API HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD clsContext,
                                      REFIID riid, LPVOID* ppv);
// The class object (normally its IClassFactory) of a registered in-process class.
// Same failure codes as CoCreateInstance; serverInfo must be null.
WINLAYER_API HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsContext, LPVOID serverInfo,
                                      REFIID riid, LPVOID* ppv);

// Task memory, shared by every module of the process.
WINLAYER_API LPVOID CoTaskMemAlloc(SIZE_T size);
WINLAYER_API LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T size);
WINLAYER_API void CoTaskMemFree(LPVOID block);

// The braced text form in new task memory (free with CoTaskMemFree).
WINLAYER_API HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text);
WINLAYER_API HRESULT StringFromIID(REFIID iid, LPOLESTR* text);
}
