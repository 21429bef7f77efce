#include "winlayer/typelib/declare.h"

#include <cstdio>
#include <cstdlib>
#include <set>

#include "text_util.h"
#include "winlayer/utf8.h"

namespace winlayer::typelib::detail {

namespace {

// A declared name for the message; names are the server's own text, so "?" only for a name
// that holds no character.
std::string Printable(const std::wstring& name) {
  std::string text;
  return WideToUtf8(name, text) ? text : std::string("?");
}

[[noreturn]] void DeclarationError(const std::wstring& type, const FunctionDecl& function,
                                   const char* what) {
  std::fprintf(stderr, "type library declaration error in %s::%s: %s\n", Printable(type).c_str(),
               Printable(function.name).c_str(), what);
  std::abort();
}

bool IsProperty(INVOKEKIND kind) { return kind != INVOKE_FUNC; }

}  // namespace

DISPID AssignDispid(const std::vector<FunctionDecl>& functions, const FunctionDecl& added) {
  DISPID highest = 0;
  for (const auto& function : functions) {
    if (IsProperty(added.invokeKind) && IsProperty(function.invokeKind) &&
        EqualsNoCase(function.name, added.name))
      return function.dispid;
    if (function.dispid > highest) highest = function.dispid;
  }
  return highest + 1;
}

void ValidateFunction(const TypeDecl& type, const FunctionDecl& function) {
  if (function.name.empty()) DeclarationError(type.name, function, "empty name");
  std::set<std::wstring, NoCaseLess> names;
  for (size_t i = 0; i < function.params.size(); ++i) {
    const ParamDecl& param = function.params[i];
    if (param.flags & PARAMFLAG_FRETVAL) {
      if (i + 1 != function.params.size())
        DeclarationError(type.name, function, "the [out, retval] parameter must be the last");
      if (function.invokeKind == INVOKE_PROPERTYPUT || function.invokeKind == INVOKE_PROPERTYPUTREF)
        DeclarationError(type.name, function, "a property put has no retval");
    }
    if (param.name.empty()) DeclarationError(type.name, function, "unnamed parameter");
    if (!names.insert(param.name).second)
      DeclarationError(type.name, function, "two parameters of one name");
  }
  if ((function.invokeKind == INVOKE_PROPERTYPUT || function.invokeKind == INVOKE_PROPERTYPUTREF) &&
      function.params.empty())
    DeclarationError(type.name, function, "a property put takes the new value");
  if (!type.functions.empty() && function.vtableSlot >= 0 &&
      type.functions.back().vtableSlot >= function.vtableSlot)
    DeclarationError(type.name, function, "declared out of vtable order");
  for (const auto& other : type.functions) {
    if (EqualsNoCase(other.name, function.name) && other.invokeKind == function.invokeKind)
      DeclarationError(type.name, function, "declared twice with one invoke kind");
    if (other.dispid == function.dispid && !EqualsNoCase(other.name, function.name))
      DeclarationError(type.name, function, "DISPID already taken by another name");
  }
}

}  // namespace winlayer::typelib::detail
