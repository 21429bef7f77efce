#include "fake_dispatch.h"

#include <cstring>

namespace axcall::testkit {

// Serves the function table; counts what it hands out so tests can check it comes back.
class FakeDispatch::TypeInfo final : public ITypeInfo {
 public:
  explicit TypeInfo(const FakeDispatch& owner) : owner_(owner) {
    const auto& functions = owner_.functions_;
    descs_.resize(functions.size());
    elems_.resize(functions.size());
    pointees_.resize(functions.size());
    for (std::size_t i = 0; i < functions.size(); ++i) {
      const auto& params = functions[i].params;
      elems_[i].resize(params.size());
      pointees_[i].resize(params.size());
      for (std::size_t j = 0; j < params.size(); ++j) {
        std::memset(&elems_[i][j], 0, sizeof(ELEMDESC));
        if (params[j].byRef) {
          pointees_[i][j].vt = params[j].type;
          elems_[i][j].tdesc.vt = VT_PTR;
          elems_[i][j].tdesc.lptdesc = &pointees_[i][j];
        } else {
          elems_[i][j].tdesc.vt = params[j].type;
        }
      }
      FUNCDESC& desc = descs_[i];
      std::memset(&desc, 0, sizeof desc);
      desc.memid = owner_.DispidOf(i);
      desc.lprgelemdescParam = elems_[i].empty() ? nullptr : elems_[i].data();
      desc.funckind = FUNC_DISPATCH;
      desc.invkind = functions[i].kind;
      desc.cParams = static_cast<SHORT>(params.size());
    }
    std::memset(&attr_, 0, sizeof attr_);
    attr_.typekind = TKIND_DISPATCH;
    attr_.cFuncs = static_cast<WORD>(functions.size());
  }

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IUnknown || riid == IID_ITypeInfo) {
      *object = this;
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override { return --references_; }

  HRESULT GetTypeAttr(TYPEATTR** attr) override {
    ++attrsOut_;
    *attr = &attr_;
    return S_OK;
  }
  void ReleaseTypeAttr(TYPEATTR*) override { --attrsOut_; }
  HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) override {
    if (index >= descs_.size()) return TYPE_E_ELEMENTNOTFOUND;
    if (owner_.funcDescFailures_ > 0) {
      --owner_.funcDescFailures_;
      return E_OUTOFMEMORY;
    }
    ++descsOut_;
    *desc = &descs_[index];
    return S_OK;
  }
  void ReleaseFuncDesc(FUNCDESC*) override { --descsOut_; }
  HRESULT GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc, DWORD* context,
                           BSTR* helpFile) override {
    if (doc) *doc = nullptr;
    if (context) *context = 0;
    if (helpFile) *helpFile = nullptr;
    for (std::size_t i = 0; i < descs_.size(); ++i) {
      if (descs_[i].memid == memid) {
        if (name) *name = SysAllocString(owner_.functions_[i].name.c_str());
        return S_OK;
      }
    }
    return TYPE_E_ELEMENTNOTFOUND;
  }

  HRESULT GetTypeComp(ITypeComp**) override { return E_NOTIMPL; }
  HRESULT GetVarDesc(UINT, VARDESC**) override { return E_NOTIMPL; }
  HRESULT GetNames(MEMBERID, BSTR*, UINT, UINT*) override { return E_NOTIMPL; }
  HRESULT GetRefTypeOfImplType(UINT, HREFTYPE*) override { return E_NOTIMPL; }
  HRESULT GetImplTypeFlags(UINT, INT*) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(LPOLESTR*, UINT, MEMBERID*) override { return E_NOTIMPL; }
  HRESULT Invoke(PVOID, MEMBERID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) override { return E_NOTIMPL; }
  HRESULT GetRefTypeInfo(HREFTYPE, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT AddressOfMember(MEMBERID, INVOKEKIND, PVOID*) override { return E_NOTIMPL; }
  HRESULT CreateInstance(IUnknown*, REFIID, PVOID*) override { return E_NOTIMPL; }
  HRESULT GetMops(MEMBERID, BSTR*) override { return E_NOTIMPL; }
  HRESULT GetContainingTypeLib(ITypeLib**, UINT*) override { return E_NOTIMPL; }
  void ReleaseVarDesc(VARDESC*) override {}

  bool Balanced() const { return references_ == 1 && attrsOut_ == 0 && descsOut_ == 0; }

 private:
  const FakeDispatch& owner_;
  std::vector<FUNCDESC> descs_;
  std::vector<std::vector<ELEMDESC>> elems_;
  std::vector<std::vector<TYPEDESC>> pointees_;
  TYPEATTR attr_;
  ULONG references_ = 1;
  int attrsOut_ = 0;
  int descsOut_ = 0;
};

namespace {

bool Fits(const FakeFunction& function, const DISPPARAMS& params) {
  if (function.params.size() != params.cArgs) return false;
  for (std::size_t i = 0; i < function.params.size(); ++i) {
    const VARTYPE vt = params.rgvarg[params.cArgs - 1 - i].vt;
    if ((vt & VT_TYPEMASK) != function.params[i].type && vt != VT_PTR) return false;
  }
  return true;
}

}  // namespace

FakeDispatch::FakeDispatch(std::vector<FakeFunction> functions)
    : functions_(std::move(functions)), typeInfo_(std::make_unique<TypeInfo>(*this)) {}

FakeDispatch::~FakeDispatch() = default;

DISPID FakeDispatch::DispidOf(std::size_t function) const {
  for (std::size_t i = 0; i < function; ++i) {
    if (functions_[i].name == functions_[function].name) return static_cast<DISPID>(i + 1);
  }
  return static_cast<DISPID>(function + 1);
}

HRESULT FakeDispatch::QueryInterface(REFIID riid, void** object) {
  if (riid == IID_IUnknown || riid == IID_IDispatch) {
    *object = this;
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT FakeDispatch::GetTypeInfoCount(UINT* count) {
  *count = withoutTypeInfo_ ? 0 : 1;
  return S_OK;
}

HRESULT FakeDispatch::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
  *info = nullptr;
  ++typeInfoRequests_;
  if (withoutTypeInfo_ || index != 0) return DISP_E_BADINDEX;
  typeInfo_->AddRef();
  *info = typeInfo_.get();
  return S_OK;
}

HRESULT FakeDispatch::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  ++nameLookups_;
  if (count != 1) return E_INVALIDARG;
  for (std::size_t i = 0; i < functions_.size(); ++i) {
    if (functions_[i].name == names[0]) {
      ids[0] = DispidOf(i);
      return S_OK;
    }
  }
  ids[0] = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}

HRESULT FakeDispatch::Invoke(DISPID dispid, REFIID, LCID lcid, WORD flags, DISPPARAMS* params,
                             VARIANT* result, EXCEPINFO*, UINT*) {
  // The function of that DISPID and kind that the arguments fit: functions of one name
  // share a DISPID, so the argument types tell them apart.
  for (std::size_t i = 0; i < functions_.size(); ++i) {
    const FakeFunction& function = functions_[i];
    if (DispidOf(i) != dispid || static_cast<WORD>(function.kind) != flags ||
        !Fits(function, *params)) {
      continue;
    }
    RecordedCall call{i, dispid, flags, lcid, {}, {}};
    call.args.assign(params->rgvarg, params->rgvarg + params->cArgs);
    call.named.assign(params->rgdispidNamedArgs, params->rgdispidNamedArgs + params->cNamedArgs);
    calls_.push_back(std::move(call));
    return function.body ? function.body(*params, result) : S_OK;
  }
  return DISP_E_MEMBERNOTFOUND;
}

bool FakeDispatch::BalancedTypeInfo() const { return typeInfo_->Balanced(); }

}  // namespace axcall::testkit
