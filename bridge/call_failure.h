// Why a call failed. The client sees only "function faild."; the cause is kept with the
// call's result and written as one line on the debug output channel, which stays silent
// unless switched on. No line carries an argument's value.
#pragma once

#include <string>
#include <string_view>

#include "winlayer/oaidl.h"

namespace axcall {

enum class FailureCause {
  kNone,
  kCallTextUnreadable,     // the call text is not text of the user's code page
  kParamNotJson,           // the parameter text does not parse
  kParamNotArray,          // it parses, but is neither an array nor {}
  kParamTextUnreadable,    // a string element is not text of the user's code page
  kNoClsid,                // the call text has no CLSID part
  kNotAClsid,              // neither a CLSID in braces nor a registered ProgID
  kComUnavailable,         // COM could not be initialised on this thread
  kClassNotRegistered,     // no in-process server is registered for the class
  kCreationFailed,         // the class is registered, but its object could not be made
  kNoSuchMethod,           // the type information lists no function of the name
  kNoMethodWithThatCount,  // functions of the name exist, none with that many parameters
  kArgumentNotConverted,   // an element is of another kind than its parameter takes
  kCallFailed,             // IDispatch::Invoke returned something other than S_OK
  kNoTextResult,           // the call succeeded, but its result has no text form
  kThrown,                 // memory ran out, or something else was thrown on the way
};

struct CallFailure {
  FailureCause cause = FailureCause::kNone;
  std::string detail;  // the cause in words
};

// Words for the detail texts.
std::string HresultText(HRESULT hr);
std::string VarTypeName(VARTYPE type);
// What a failed call left in its exception record: its code, source and description, or
// nothing when it left none.
std::string ExceptionText(const EXCEPINFO& exception);

// Client-chosen text for a line: printable ASCII as it stands, every other byte (or code
// unit) as \xHH (\uHHHH), cut after `limit` characters of the input with "..." after it.
std::string PrintableText(std::string_view text, std::size_t limit);
std::string PrintableText(std::wstring_view text, std::size_t limit);

// "axcall: <call text>: <detail>\n".
std::string FailureLine(const char* function, const CallFailure& failure);
// Writes FailureLine on the debug output channel.
void ReportFailure(const char* function, const CallFailure& failure);

}  // namespace axcall
