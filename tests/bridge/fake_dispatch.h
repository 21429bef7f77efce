// A fake Automation object for the bridge's tests: its type information lists a table of
// functions, and each call runs a scripted body and is recorded, so a test can see exactly
// which candidate was called with which arguments.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "winlayer/objbase.h"

namespace axcall::testkit {

struct FakeParam {
  FakeParam(VARTYPE type, bool byRef = false) : type(type), byRef(byRef) {}
  VARTYPE type;
  bool byRef;
};

struct FakeFunction {
  using Body = std::function<HRESULT(DISPPARAMS& params, VARIANT* result)>;
  FakeFunction(std::wstring name, std::vector<FakeParam> params = {}, INVOKEKIND kind = INVOKE_FUNC,
               Body body = {})
      : name(std::move(name)), params(std::move(params)), kind(kind), body(std::move(body)) {}
  std::wstring name;
  std::vector<FakeParam> params;
  INVOKEKIND kind;
  Body body;  // runs on a call; without one the call succeeds without result
};

// What one IDispatch::Invoke received, arguments in slot order.
struct RecordedCall {
  std::size_t function;  // index into the fake's table
  DISPID dispid;
  WORD flags;
  LCID lcid;
  std::vector<VARIANT> args;  // shallow copies, valid only for value types
  std::vector<DISPID> named;
};

class FakeDispatch final : public IDispatch {
 public:
  explicit FakeDispatch(std::vector<FakeFunction> functions);
  ~FakeDispatch();

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override { return --references_; }  // lifetime belongs to the test
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  HRESULT Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO* exception, UINT* argError) override;

  // Dispatch identity: function i has DISPID i + 1, except that functions sharing a name
  // share the DISPID of the first one (as a property's get and put do).
  DISPID DispidOf(std::size_t function) const;

  const std::vector<RecordedCall>& calls() const { return calls_; }
  // No type information at all (GetTypeInfo fails).
  void set_without_type_info() { withoutTypeInfo_ = true; }
  // Every handed-out FUNCDESC, TYPEATTR and ITypeInfo reference was given back.
  bool BalancedTypeInfo() const;
  // The next `count` function descriptions asked for fail with E_OUTOFMEMORY.
  void FailFuncDescs(int count) { funcDescFailures_ = count; }
  int typeInfoRequests() const { return typeInfoRequests_; }
  int nameLookups() const { return nameLookups_; }

 private:
  class TypeInfo;
  std::vector<FakeFunction> functions_;
  std::unique_ptr<TypeInfo> typeInfo_;
  std::vector<RecordedCall> calls_;
  ULONG references_ = 1;
  bool withoutTypeInfo_ = false;
  mutable int funcDescFailures_ = 0;  // spent by the const type information
  int typeInfoRequests_ = 0;
  int nameLookups_ = 0;
};

}  // namespace axcall::testkit
