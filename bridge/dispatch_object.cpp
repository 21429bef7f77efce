#include "dispatch_object.h"

#include <cstring>

#include "com_scope.h"
#include "deliberate_leak.h"

namespace axcall {

Creation CreateDispatch(const CLSID& clsid) {
  Creation made;
  made.hr = CoInitialize(nullptr);
  if (FAILED(made.hr)) return made;
  made.comReady = true;
  void* object = nullptr;
  made.hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, &object);
  if (FAILED(made.hr)) return made;
  made.dispatch = static_cast<IDispatch*>(object);
  if (!made.dispatch) made.hr = E_NOINTERFACE;
  return made;
}

DispatchObject::~DispatchObject() {
  if (dispatch_) dispatch_->Release();
}

void DispatchObject::Abandon() {
  if (dispatch_) MarkDeliberateLeak(dispatch_);
  dispatch_ = nullptr;
}

bool DispatchObject::WalkTypeInfo(const std::wstring& name,
                                  std::vector<MethodRecord>& found) const {
  ComRef<ITypeInfo> typeInfo;
  if (FAILED(dispatch_->GetTypeInfo(0, 0, typeInfo.out())) || !typeInfo) return false;
  TypeAttrScope attributes(typeInfo.get());
  if (!attributes) return false;
  bool complete = true;
  const WORD functions = attributes->cFuncs;
  for (WORD i = 0; i < functions; ++i) {
    FuncDescScope function(typeInfo.get(), i);
    if (!function) {
      complete = false;
      continue;
    }
    BstrScope functionName;
    if (FAILED(typeInfo->GetDocumentation(function->memid, functionName.out(), nullptr, nullptr,
                                          nullptr))) {
      complete = false;
      continue;
    }
    const UINT length = SysStringLen(functionName.get());
    if (length != name.size() || std::wmemcmp(functionName.get(), name.data(), name.size()) != 0) {
      continue;
    }
    MethodRecord& record = found.emplace_back();
    // A description that counts parameters but lists none is read as having no types.
    const int params = function->cParams > 0 && function->lprgelemdescParam ? function->cParams : 0;
    record.paramCount = function->cParams;
    record.paramTypes.assign(static_cast<std::size_t>(params), VT_EMPTY);
    record.paramByRef.assign(static_cast<std::size_t>(params), 0);
    for (int j = 0; j < params; ++j) {
      const TYPEDESC& type = function->lprgelemdescParam[j].tdesc;
      if (type.vt == VT_PTR && type.lptdesc) {
        record.paramTypes[j] = type.lptdesc->vt;
        record.paramByRef[j] = 1;
      } else {
        record.paramTypes[j] = type.vt;
      }
    }
    record.invokeKind = static_cast<WORD>(function->invkind);
  }
  return complete;
}

int DispatchObject::FindMethods(const std::wstring& name, int* count, MethodRecord* records) const {
  if (!dispatch_) return 1;
  std::vector<MethodRecord> walked;
  const std::vector<MethodRecord>* found = &walked;
  const auto known = knownMethods_.find(name);
  if (known != knownMethods_.end()) {
    found = &known->second;
  } else if (WalkTypeInfo(name, walked) && !walked.empty()) {
    // The type information of a live object does not change, and walking it costs more than
    // the call itself: a complete walk that found the name is kept. Names not found are not,
    // so the memo never holds more than the object's own functions.
    found = &knownMethods_.emplace(name, std::move(walked)).first->second;
  }
  const int total = static_cast<int>(found->size());
  for (int i = 0; i < *count && i < total; ++i) records[i] = (*found)[static_cast<std::size_t>(i)];
  *count = total;
  return 0;
}

HRESULT DispatchObject::CallMethod(WORD invokeKind, const std::wstring& name, UINT argCount,
                                   VARIANT* args, VARIANT* result, EXCEPINFO* exception) const {
  if (!dispatch_) return 1;
  DISPID dispid = 0;
  const auto known = knownDispids_.find(name);
  if (known != knownDispids_.end()) {
    dispid = known->second;
  } else {
    std::wstring nameCopy = name;
    LPOLESTR names[] = {nameCopy.data()};
    const HRESULT lookup = dispatch_->GetIDsOfNames(IID_NULL, names, 1, kCallLocale, &dispid);
    if (FAILED(lookup)) {
      dispid = lookup;
    } else if (knownMethods_.count(name) != 0) {
      // Only names the type information lists are kept, as for the methods.
      knownDispids_.emplace(name, dispid);
    }
  }

  DISPID namedArgument = DISPID_PROPERTYPUT;
  DISPPARAMS params{};
  params.rgvarg = args;
  params.cArgs = argCount;
  if (invokeKind == DISPATCH_PROPERTYPUT || invokeKind == DISPATCH_PROPERTYPUTREF) {
    params.rgdispidNamedArgs = &namedArgument;
    params.cNamedArgs = 1;
  }
  return dispatch_->Invoke(dispid, IID_NULL, kCallLocale, invokeKind, &params, result, exception,
                           nullptr);
}

}  // namespace axcall
