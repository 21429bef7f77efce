#include "type_library.h"

#include <cstdlib>
#include <new>

#include "text_util.h"
#include "type_info.h"

namespace winlayer::typelib {

TypeView PrimaryView(const TypeDecl& type) {
  if (type.kind == TKIND_COCLASS) return TypeView::kCoClass;
  return (type.typeFlags & TYPEFLAG_FDUAL) ? TypeView::kDispatch : TypeView::kInterface;
}

HREFTYPE MakeRefType(UINT index, TypeView view) { return (HREFTYPE(index) << 2) | HREFTYPE(view); }

HRESULT FillDocumentation(const std::wstring& name, const std::wstring& help, BSTR* pName,
                          BSTR* pDoc, DWORD* pHelpContext, BSTR* pHelpFile) {
  BSTR newName = nullptr;
  BSTR newDoc = nullptr;
  try {
    if (pName) newName = NewBstr(name);
    if (pDoc && !help.empty()) newDoc = NewBstr(help);
  } catch (const std::bad_alloc&) {
    SysFreeString(newName);
    return E_OUTOFMEMORY;
  }
  if (pName) *pName = newName;
  if (pDoc) *pDoc = newDoc;
  if (pHelpContext) *pHelpContext = 0;
  if (pHelpFile) *pHelpFile = nullptr;
  return S_OK;
}

HRESULT TypeLibrary::Create(std::shared_ptr<const LibraryDecl> data, ITypeLib** out) {
  if (!out) return E_POINTER;
  *out = new (std::nothrow) TypeLibrary(std::move(data));
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT TypeLibrary::CreateTypeInfo(UINT index, TypeView view, ITypeInfo** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (index >= data_->types.size()) return TYPE_E_ELEMENTNOTFOUND;
  const TypeDecl& type = data_->types[index];
  bool fits = type.kind == TKIND_COCLASS
                  ? view == TypeView::kCoClass
                  : (view == TypeView::kInterface ||
                     (view == TypeView::kDispatch && (type.typeFlags & TYPEFLAG_FDUAL)));
  if (!fits) return TYPE_E_ELEMENTNOTFOUND;
  *out = new (std::nothrow) TypeInfo(this, index, view);
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT TypeLibrary::CreateTypeInfo(HREFTYPE ref, ITypeInfo** out) {
  return CreateTypeInfo(UINT(ref >> 2), TypeView(ref & 3), out);
}

HRESULT TypeLibrary::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_ITypeLib) {
    *ppv = static_cast<ITypeLib*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG TypeLibrary::AddRef() { return ++refs_; }

ULONG TypeLibrary::Release() {
  ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

UINT TypeLibrary::GetTypeInfoCount() { return UINT(data_->types.size()); }

HRESULT TypeLibrary::GetTypeInfo(UINT index, ITypeInfo** ppTInfo) {
  if (!ppTInfo) return E_INVALIDARG;
  if (index >= data_->types.size()) {
    *ppTInfo = nullptr;
    return TYPE_E_ELEMENTNOTFOUND;
  }
  return CreateTypeInfo(index, PrimaryView(data_->types[index]), ppTInfo);
}

HRESULT TypeLibrary::GetTypeInfoType(UINT index, TYPEKIND* pTKind) {
  if (!pTKind) return E_INVALIDARG;
  if (index >= data_->types.size()) return TYPE_E_ELEMENTNOTFOUND;
  switch (PrimaryView(data_->types[index])) {
    case TypeView::kDispatch:
      *pTKind = TKIND_DISPATCH;
      break;
    case TypeView::kInterface:
      *pTKind = TKIND_INTERFACE;
      break;
    case TypeView::kCoClass:
      *pTKind = TKIND_COCLASS;
      break;
  }
  return S_OK;
}

HRESULT TypeLibrary::GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTinfo) {
  if (!ppTinfo) return E_INVALIDARG;
  *ppTinfo = nullptr;
  for (UINT i = 0; i < data_->types.size(); ++i)
    if (data_->types[i].guid == guid) return GetTypeInfo(i, ppTinfo);
  return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT TypeLibrary::GetLibAttr(TLIBATTR** ppTLibAttr) {
  if (!ppTLibAttr) return E_INVALIDARG;
  auto* attr = static_cast<TLIBATTR*>(std::calloc(1, sizeof(TLIBATTR)));
  if (!attr) return E_OUTOFMEMORY;
  attr->guid = data_->libid;
  attr->lcid = data_->lcid;
  attr->syskind = data_->syskind;
  attr->wMajorVerNum = data_->majorVersion;
  attr->wMinorVerNum = data_->minorVersion;
  attr->wLibFlags = LIBFLAG_FHASDISKIMAGE;
  *ppTLibAttr = attr;
  return S_OK;
}

HRESULT TypeLibrary::GetTypeComp(ITypeComp** ppTComp) {
  if (ppTComp) *ppTComp = nullptr;
  return E_NOTIMPL;
}

HRESULT TypeLibrary::GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString,
                                      DWORD* pdwHelpContext, BSTR* pBstrHelpFile) {
  if (index == -1)
    return FillDocumentation(data_->name, data_->helpString, pBstrName, pBstrDocString,
                             pdwHelpContext, pBstrHelpFile);
  if (index < 0 || size_t(index) >= data_->types.size()) return TYPE_E_ELEMENTNOTFOUND;
  const TypeDecl& type = data_->types[index];
  return FillDocumentation(type.name, type.helpString, pBstrName, pBstrDocString, pdwHelpContext,
                           pBstrHelpFile);
}

HRESULT TypeLibrary::IsName(LPOLESTR szNameBuf, ULONG, BOOL* pfName) {
  if (!szNameBuf || !pfName) return E_INVALIDARG;
  std::wstring_view wanted(szNameBuf);
  const std::wstring* found = nullptr;
  for (const auto& type : data_->types) {
    if (EqualsNoCase(type.name, wanted)) found = &type.name;
    for (const auto& function : type.functions) {
      if (!found && EqualsNoCase(function.name, wanted)) found = &function.name;
      for (const auto& param : function.params)
        if (!found && EqualsNoCase(param.name, wanted)) found = &param.name;
    }
    if (found) break;
  }
  *pfName = found ? TRUE : FALSE;
  // The caller's buffer receives the name as the library spells it (same length).
  if (found) found->copy(szNameBuf, found->size());
  return S_OK;
}

HRESULT TypeLibrary::FindName(LPOLESTR szNameBuf, ULONG, ITypeInfo** ppTInfo, MEMBERID* rgMemId,
                              USHORT* pcFound) {
  if (!szNameBuf || !ppTInfo || !rgMemId || !pcFound) return E_INVALIDARG;
  std::wstring_view wanted(szNameBuf);
  USHORT found = 0;
  for (UINT i = 0; i < data_->types.size() && found < *pcFound; ++i) {
    const TypeDecl& type = data_->types[i];
    MEMBERID memid = MEMBERID_NIL;
    bool match = EqualsNoCase(type.name, wanted);
    for (const auto& function : type.functions) {
      if (!match && EqualsNoCase(function.name, wanted)) {
        match = true;
        memid = function.dispid;
      }
    }
    if (!match) continue;
    if (FAILED(GetTypeInfo(i, &ppTInfo[found]))) break;
    rgMemId[found++] = memid;
  }
  *pcFound = found;
  return S_OK;
}

void TypeLibrary::ReleaseTLibAttr(TLIBATTR* pTLibAttr) { std::free(pTLibAttr); }

}  // namespace winlayer::typelib
