#include "call_failure.h"

#include <cstdio>
#include <type_traits>

#include "winlayer/debug_output.h"

namespace axcall {
namespace {

// Long enough for any method name and CLSID; a longer call text is somebody's flood.
constexpr std::size_t kCallTextLimit = 120;
constexpr std::size_t kExceptionTextLimit = 200;

template <typename Unit>
std::string Printable(std::basic_string_view<Unit> text, std::size_t limit) {
  std::string out;
  const std::size_t shown = text.size() < limit ? text.size() : limit;
  for (std::size_t i = 0; i < shown; ++i) {
    const auto unit = static_cast<std::make_unsigned_t<Unit>>(text[i]);
    if (unit >= 0x20 && unit < 0x7F && unit != '\\') {
      out += static_cast<char>(unit);
      continue;
    }
    char escaped[12];
    if (unit == '\\') {
      std::snprintf(escaped, sizeof escaped, "\\\\");
    } else if (unit <= 0xFF) {
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(unit));
    } else {
      std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(unit));
    }
    out += escaped;
  }
  if (shown < text.size()) out += "...";
  return out;
}

}  // namespace

std::string HresultText(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

std::string VarTypeName(VARTYPE type) {
  static const char* const kNames[] = {
      "VT_EMPTY",   "VT_NULL",    "VT_I2",      "VT_I4",        "VT_R4",     "VT_R8",
      "VT_CY",      "VT_DATE",    "VT_BSTR",    "VT_DISPATCH",  "VT_ERROR",  "VT_BOOL",
      "VT_VARIANT", "VT_UNKNOWN", "VT_DECIMAL", nullptr,        "VT_I1",     "VT_UI1",
      "VT_UI2",     "VT_UI4",     "VT_I8",      "VT_UI8",       "VT_INT",    "VT_UINT",
      "VT_VOID",    "VT_HRESULT", "VT_PTR",     "VT_SAFEARRAY", "VT_CARRAY", "VT_USERDEFINED",
      "VT_LPSTR",   "VT_LPWSTR"};
  std::string name;
  if (type & VT_ARRAY) name += "VT_ARRAY|";
  if (type & VT_BYREF) name += "VT_BYREF|";
  const unsigned base = type & VT_TYPEMASK;
  if (base < sizeof kNames / sizeof kNames[0] && kNames[base]) {
    name += kNames[base];
  } else {
    char number[16];
    std::snprintf(number, sizeof number, "type %u", base);
    name += number;
  }
  return name;
}

std::string ExceptionText(const EXCEPINFO& exception) {
  std::string text;
  if (exception.scode != 0) {
    text = "exception " + HresultText(exception.scode);
  } else if (exception.wCode != 0) {
    text = "exception code " + std::to_string(exception.wCode);
  }
  for (BSTR part : {exception.bstrSource, exception.bstrDescription}) {
    if (!part || !*part) continue;
    if (!text.empty()) text += ": ";
    text += PrintableText(std::wstring_view(part), kExceptionTextLimit);
  }
  return text;
}

std::string PrintableText(std::string_view text, std::size_t limit) {
  return Printable(text, limit);
}

std::string PrintableText(std::wstring_view text, std::size_t limit) {
  return Printable(text, limit);
}

std::string FailureLine(const char* function, const CallFailure& failure) {
  return "axcall: " + PrintableText(function ? function : "", kCallTextLimit) + ": " +
         failure.detail + "\n";
}

void ReportFailure(const char* function, const CallFailure& failure) {
  OutputDebugStringA(FailureLine(function, failure).c_str());
}

}  // namespace axcall
