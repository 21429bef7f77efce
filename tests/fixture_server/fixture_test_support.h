// Test helpers around the fixture server: its path, an in-process handle, the call log.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <string>

#include "com_owners.h"
#include "fixture_ids.h"
#include "fixture_interface.h"
#include "temp_root.h"
#include "winlayer/unknwn.h"

namespace comfixture {

inline std::string BuildOutputDir() { return testsupport::BuildDir(); }

inline std::string FixturePath() { return BuildOutputDir() + "/lib/" + kComFixtureLibraryName; }
inline std::wstring FixturePathW() {
  std::string path = FixturePath();
  return std::wstring(path.begin(), path.end());
}

// The fixture loaded into this process (without registration), with its exports.
class FixtureModule {
 public:
  FixtureModule() : handle_(dlopen(FixturePath().c_str(), RTLD_NOW | RTLD_LOCAL)) {}
  ~FixtureModule() {
    if (handle_) dlclose(handle_);
  }
  FixtureModule(const FixtureModule&) = delete;
  FixtureModule& operator=(const FixtureModule&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  template <typename Fn>
  Fn Export(const char* name) const {
    return reinterpret_cast<Fn>(dlsym(handle_, name));
  }
  HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** ppv) const {
    return Export<LPFNGETCLASSOBJECT>("DllGetClassObject")(clsid, iid, ppv);
  }
  HRESULT CanUnloadNow() const { return Export<LPFNCANUNLOADNOW>("DllCanUnloadNow")(); }
  // A new fixture object asked for iid, through the class factory.
  HRESULT Create(REFIID iid, void** ppv, IUnknown* outer = nullptr) const {
    testsupport::ComPtr<IClassFactory> factory;
    HRESULT hr = GetClassObject(CLSID_ComFixture, IID_IClassFactory, factory.PutVoid());
    if (FAILED(hr)) return hr;
    return factory->CreateInstance(outer, iid, ppv);
  }
  std::string LastCall() const {
    int count = Export<ComFixtureCallCountFn>("ComFixture_CallCount")();
    if (count == 0) return {};
    char buffer[512];
    Export<ComFixtureGetCallFn>("ComFixture_GetCall")(count - 1, buffer, sizeof buffer);
    return buffer;
  }
  int CallCount() const { return Export<ComFixtureCallCountFn>("ComFixture_CallCount")(); }
  long ObjectCount() const { return Export<ComFixtureObjectCountFn>("ComFixture_ObjectCount")(); }

 private:
  void* handle_;
};

}  // namespace comfixture
