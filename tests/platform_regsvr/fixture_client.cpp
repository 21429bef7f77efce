// A client process: creates a class with CoCreateInstance and calls one method late-bound by
// name through IDispatch, the given number of times (create, call, release each time).
//   fixture_client <{clsid}> <method> [--cycles N] [text arguments...]
// Prints the result converted to text; exit status 0 on success, 1 on any failure.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "com_owners.h"
#include "winlayer/codepage.h"
#include "winlayer/objbase.h"

namespace {

std::wstring Widen(const char* text) {
  int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring out(size_t(length > 0 ? length : 1), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), length);
  out.resize(std::wcslen(out.c_str()));
  return out;
}

std::string Narrow(BSTR text) {
  UINT length = SysStringLen(text);
  if (!length) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, text, int(length), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, int(length), out.data(), size, nullptr, nullptr);
  return out;
}

int Fail(const char* what, HRESULT hr) {
  std::fprintf(stderr, "fixture_client: %s failed with 0x%08X\n", what, unsigned(hr));
  return 1;
}

// One create / call / release cycle; the result text goes to *text.
int CallOnce(const CLSID& clsid, const std::wstring& method, const std::vector<std::wstring>& args,
             std::string* text) {
  testsupport::ComPtr<IDispatch> dispatch;
  HRESULT hr =
      CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, dispatch.PutVoid());
  if (FAILED(hr)) return Fail("CoCreateInstance", hr);
  LPOLESTR names[] = {const_cast<LPOLESTR>(method.c_str())};
  DISPID id = 0;
  hr = dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id);
  if (FAILED(hr)) return Fail("GetIDsOfNames", hr);
  std::vector<VARIANT> argv(args.size());
  for (size_t i = 0; i < args.size(); ++i) {  // IDispatch wants the last argument first
    VARIANT& v = argv[args.size() - 1 - i];
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(args[i].c_str());
  }
  DISPPARAMS params{argv.data(), nullptr, UINT(argv.size()), 0};
  testsupport::Var result;
  EXCEPINFO excep{};
  hr = dispatch->Invoke(id, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD, &params, &result,
                        &excep, nullptr);
  for (auto& v : argv) VariantClear(&v);
  if (FAILED(hr)) {
    if (hr == DISP_E_EXCEPTION) return Fail("the method", excep.scode);
    return Fail("Invoke", hr);
  }
  testsupport::Var asText;
  if (result.vt != VT_EMPTY && SUCCEEDED(VariantChangeType(&asText, &result, 0, VT_BSTR)))
    *text = Narrow(asText.bstrVal);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  if (argc < 3) {
    std::fprintf(stderr, "usage: fixture_client <{clsid}> <method> [--cycles N] [args...]\n");
    return 2;
  }
  CLSID clsid{};
  HRESULT hr = CLSIDFromString(Widen(argv[1]).c_str(), &clsid);
  if (FAILED(hr)) return Fail("CLSIDFromString", hr);
  const std::wstring method = Widen(argv[2]);
  int cycles = 1;
  std::vector<std::wstring> args;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--cycles") == 0 && i + 1 < argc)
      cycles = std::atoi(argv[++i]);
    else
      args.push_back(Widen(argv[i]));
  }
  hr = CoInitialize(nullptr);
  if (FAILED(hr)) return Fail("CoInitialize", hr);
  std::string text;
  int status = 0;
  for (int i = 0; i < cycles && status == 0; ++i) status = CallOnce(clsid, method, args, &text);
  CoUninitialize();
  if (status == 0) std::printf("%s\n", text.c_str());
  return status;
}
