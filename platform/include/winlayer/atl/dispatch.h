// IDispatch of a dual interface, served by the registered type library.
#pragma once

#include "winlayer/atl/module.h"
#include "winlayer/export.h"

namespace ATL {

// The type information of one interface, loaded by LIBID and version from the registry on
// first use and kept until the module ends.
struct WINLAYER_API CComTypeInfoHolder {
  const GUID* m_pguid;
  const GUID* m_plibid;
  WORD m_wMajor;
  WORD m_wMinor;
  ITypeInfo* m_pInfo;

  // The loaded type information (not AddRef'd), or the loading error.
  HRESULT GetTI(CAtlModule* module, ITypeInfo** info);
  HRESULT GetTypeInfo(CAtlModule* module, UINT itinfo, ITypeInfo** ppTInfo);
  HRESULT GetIDsOfNames(CAtlModule* module, REFIID riid, LPOLESTR* names, UINT count, DISPID* ids);
  HRESULT Invoke(CAtlModule* module, void* instance, DISPID id, REFIID riid, WORD flags,
                 DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr);
};

template <class T, const IID* piid, const GUID* plibid, WORD wMajor = 1, WORD wMinor = 0>
class IDispatchImpl : public T {
 public:
  HRESULT GetTypeInfoCount(UINT* pctinfo) override {
    if (!pctinfo) return E_POINTER;
    *pctinfo = 1;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT itinfo, LCID, ITypeInfo** ppTInfo) override {
    return _tih.GetTypeInfo(_pAtlModule, itinfo, ppTInfo);
  }
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return _tih.GetIDsOfNames(_pAtlModule, riid, names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepInfo, UINT* argErr) override {
    return _tih.Invoke(_pAtlModule, static_cast<T*>(this), id, riid, flags, params, result,
                       excepInfo, argErr);
  }

 protected:
  static inline CComTypeInfoHolder _tih{piid, plibid, wMajor, wMinor, nullptr};
};

}  // namespace ATL
