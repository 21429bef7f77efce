// Test helpers: the built plug-in loaded as a host loads it, and the fixture COM server
// registered in the test's private registry root.
#pragma once

#include <dlfcn.h>

#include <cctype>
#include <optional>
#include <ostream>
#include <string>

#include "axcall/plugin_api.h"
#include "fixture_test_support.h"

namespace axcall::testkit {

using InvokeProc = int (*)(const char*, const char*, char**);
using MyfreeProc = int (*)(char**);

// What one Invoke gave back: its code and a copy of its text, if it stored one.
struct Outcome {
  int code;
  std::optional<std::string> text;
  bool operator==(const Outcome& o) const { return code == o.code && text == o.text; }
};

inline std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << "{" << o.code << ", " << (o.text ? "\"" + *o.text + "\"" : "no text") << "}";
}

inline Outcome Text(const std::string& text) { return {INVOKE_OK, text}; }
inline Outcome Code(int code) { return {code, std::nullopt}; }

// libaxcall.so from the build, bound by name like the host binds it; unloaded on destruction.
class PluginLibrary {
 public:
  PluginLibrary() { Load(); }
  ~PluginLibrary() { Unload(); }
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  static std::string Path() { return comfixture::BuildOutputDir() + "/lib/libaxcall.so"; }

  void Load() {
    handle_ = dlopen(Path().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) return;
    invoke_ = reinterpret_cast<InvokeProc>(dlsym(handle_, "Invoke"));
    myfree_ = reinterpret_cast<MyfreeProc>(dlsym(handle_, "Myfree"));
  }
  void Unload() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
    invoke_ = nullptr;
    myfree_ = nullptr;
  }
  // True when no copy of the library is left in the process.
  static bool Gone() {
    void* probe = dlopen(Path().c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (probe) dlclose(probe);
    return probe == nullptr;
  }

  void* handle() const { return handle_; }
  InvokeProc invoke() const { return invoke_; }
  MyfreeProc myfree() const { return myfree_; }

  // One call as the host makes it: result pointer null first, Myfree after every call.
  Outcome Call(const std::string& function, const char* param) const {
    char* response = nullptr;
    const int code = invoke_(function.c_str(), param, &response);
    Outcome outcome{code, std::nullopt};
    if (response) outcome.text = response;
    myfree_(&response);
    return outcome;
  }

 private:
  void* handle_ = nullptr;
  InvokeProc invoke_ = nullptr;
  MyfreeProc myfree_ = nullptr;
};

// The fixture server loaded into this process, with its call log. Once COM has loaded a server
// it stays loaded for the rest of the process, and objects may outlive a test: each
// RegisteredFixture starts with an empty call log and counts objects from its own creation,
// so that a test sees only its own.
class RegisteredFixture : public comfixture::FixtureModule {
 public:
  RegisteredFixture() {
    if (!loaded()) return;
    ResetCalls();
    objectsAtStart_ = ObjectCount();
  }
  // Fixture objects created (and still alive) since this object was made.
  long NewObjects() const { return ObjectCount() - objectsAtStart_; }
  // Registers the class and its type library in the current registry root.
  HRESULT Register() const { return Export<HRESULT (*)()>("DllRegisterServer")(); }
  void ResetCalls() const { Export<ComFixtureResetCallsFn>("ComFixture_ResetCalls")(); }
  // Every entry of the call log, oldest first, joined by " ".
  std::string Calls() const {
    std::string all;
    const int count = CallCount();
    for (int i = 0; i < count; ++i) {
      char buffer[512];
      Export<ComFixtureGetCallFn>("ComFixture_GetCall")(i, buffer, sizeof buffer);
      if (!all.empty()) all += " ";
      all += buffer;
    }
    return all;
  }

 private:
  long objectsAtStart_ = 0;
};

// "Method|{fixture CLSID}".
inline std::string FixtureCall(const std::string& method) {
  return method + "|" + kComFixtureClsidText;
}

// Another spelling of a CLSID text: the bits of `variant` choose which letters turn lower
// case (variant 0 is the text as it stands).
inline std::string ClsidSpelling(std::string clsid, unsigned variant) {
  unsigned bit = 0;
  for (char& c : clsid) {
    if (!std::isalpha(static_cast<unsigned char>(c))) continue;
    if ((variant >> bit++) & 1u) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return clsid;
}

}  // namespace axcall::testkit
