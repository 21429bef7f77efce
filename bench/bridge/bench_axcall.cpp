// Calls per second of AxCall's Invoke for a method without arguments and one with five,
// against the floor: a direct C++ call of the same methods through IDispatch (DISPID and
// arguments prepared once), measured in the same run. Prints µs per call and the ratios.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench_target.h"
#include "com_owners.h"
#include "temp_root.h"
#include "winlayer/objbase.h"

namespace {

using Clock = std::chrono::steady_clock;
using InvokeProc = int (*)(const char*, const char*, char**);
using MyfreeProc = int (*)(char**);

void* OpenLibrary(const std::string& name) {
  const std::string path = testsupport::BuildDir() + "/lib/" + name;
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) std::fprintf(stderr, "bench_axcall: cannot load %s: %s\n", path.c_str(), dlerror());
  return handle;
}

// Median µs per call over a few rounds of a fixed number of calls, after a warm-up.
double MicrosecondsPerCall(const std::function<bool()>& call, int callsPerRound) {
  for (int i = 0; i < callsPerRound / 10; ++i) call();
  std::vector<double> rounds;
  for (int round = 0; round < 5; ++round) {
    const auto start = Clock::now();
    for (int i = 0; i < callsPerRound; ++i) {
      if (!call()) return -1;
    }
    const std::chrono::duration<double, std::micro> elapsed = Clock::now() - start;
    rounds.push_back(elapsed.count() / callsPerRound);
  }
  std::sort(rounds.begin(), rounds.end());
  return rounds[rounds.size() / 2];
}

}  // namespace

int main() {
  testsupport::ScopedPlatformRoot root;  // the benchmark's class is registered only here
  void* server = OpenLibrary("libbench_axcall_target.so");
  void* plugin = OpenLibrary("libaxcall.so");
  if (!server || !plugin) return 1;
  auto registerServer = reinterpret_cast<HRESULT (*)()>(dlsym(server, "DllRegisterServer"));
  auto invoke = reinterpret_cast<InvokeProc>(dlsym(plugin, "Invoke"));
  auto myfree = reinterpret_cast<MyfreeProc>(dlsym(plugin, "Myfree"));
  if (!registerServer || registerServer() != S_OK || !invoke || !myfree) {
    std::fprintf(stderr, "bench_axcall: cannot register the benchmark class\n");
    return 1;
  }

  // The floor: the same object class, called directly.
  CoInitialize(nullptr);
  testsupport::ComPtr<IDispatch> object;
  if (FAILED(CoCreateInstance(CLSID_BenchTarget, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                              object.PutVoid()))) {
    std::fprintf(stderr, "bench_axcall: cannot create the benchmark object\n");
    return 1;
  }
  IDispatch* dispatch = object.get();
  DISPID ping = 0;
  DISPID mix5 = 0;
  wchar_t pingName[] = L"Ping";
  wchar_t mix5Name[] = L"Mix5";
  LPOLESTR names[] = {pingName};
  dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &ping);
  names[0] = mix5Name;
  dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &mix5);

  // Passed as the VARIANT array of the call, as owners of this kind are in COM code.
  static_assert(sizeof(testsupport::Var) == sizeof(VARIANT));
  testsupport::Var args[5];
  // Reverse order: Mix5(1, 2, 3, "abc", 4).
  args[0].vt = VT_UINT;
  args[0].uintVal = 4;
  args[1].vt = VT_BSTR;
  args[1].bstrVal = SysAllocString(L"abc");
  args[2].vt = VT_UINT;
  args[2].uintVal = 3;
  args[3].vt = VT_UINT;
  args[3].uintVal = 2;
  args[4].vt = VT_UINT;
  args[4].uintVal = 1;

  auto direct = [dispatch](DISPID id, VARIANT* argv, UINT argc, UINT expected) {
    return [=]() {
      DISPPARAMS params{argv, nullptr, argc, 0};
      testsupport::Var result;
      EXCEPINFO exception{};
      const HRESULT hr = dispatch->Invoke(id, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD,
                                          &params, &result, &exception, nullptr);
      return hr == S_OK && result.vt == VT_UINT && result.uintVal == expected;
    };
  };
  auto viaPlugin = [invoke, myfree](std::string function, const char* param, const char* expected) {
    return [=]() {
      char* response = nullptr;
      const int code = invoke(function.c_str(), param, &response);
      const bool ok = code == 0 && response && std::string(response) == expected;
      myfree(&response);
      return ok;
    };
  };
  const std::string clsid = kBenchTargetClsidText;
  constexpr int kCalls = 20000;

  struct Row {
    const char* name;
    double direct;
    double plugin;
  };
  const Row rows[] = {
      {"no arguments", MicrosecondsPerCall(direct(ping, nullptr, 0, 0), kCalls),
       MicrosecondsPerCall(viaPlugin("Ping|" + clsid, "{}", "0"), kCalls)},
      {"five arguments", MicrosecondsPerCall(direct(mix5, args, 5, 13), kCalls),
       MicrosecondsPerCall(viaPlugin("Mix5|" + clsid, "[1, 2, 3, \"abc\", 4]", "13"), kCalls)},
  };

  std::printf(
      "AxCall Invoke against a direct IDispatch::Invoke (floor), median of 5 rounds of %d "
      "calls\n",
      kCalls);
  std::printf("%-16s %14s %14s %12s %12s\n", "method", "direct us/call", "Invoke us/call",
              "Invoke/s", "ratio");
  int status = 0;
  for (const Row& row : rows) {
    if (row.direct < 0 || row.plugin < 0) {
      std::printf("%-16s a call failed\n", row.name);
      status = 1;
      continue;
    }
    std::printf("%-16s %14.3f %14.3f %12.0f %11.1fx\n", row.name, row.direct, row.plugin,
                1e6 / row.plugin, row.plugin / row.direct);
  }
  return status;
}
