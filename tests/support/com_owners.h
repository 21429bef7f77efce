// Owners for COM objects in tests: a pointer released at scope end and a VARIANT cleared at
// scope end.
#pragma once

#include "winlayer/oaidl.h"
#include "winlayer/oleauto.h"

namespace testsupport {

// Releases a COM pointer at scope end.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() { Reset(); }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  // Where a call that hands out a reference writes it (the one held is released first).
  T** Put() {
    Reset();
    return &p_;
  }
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  void Reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }

 private:
  T* p_ = nullptr;
};

// A VARIANT cleared at scope end.
struct Var : VARIANT {
  Var() { VariantInit(this); }
  ~Var() { VariantClear(this); }
  Var(const Var&) = delete;
  Var& operator=(const Var&) = delete;
};

}  // namespace testsupport
