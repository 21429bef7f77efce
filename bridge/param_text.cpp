#include "param_text.h"

#include "ansi_text.h"

namespace axcall {

bool ParamText::Parse(const char* text) {
  count_ = 0;
  // The default grammar, parsed without recursion: nesting depth must not reach the stack.
  document_.Parse<rapidjson::kParseIterativeFlag>(text ? text : "{}");
  if (document_.HasParseError()) return false;
  if (document_.IsObject()) return document_.MemberCount() == 0;
  if (!document_.IsArray()) return false;
  // Strings are refused here, before any object is created, rather than mid-call.
  for (const auto& element : document_.GetArray()) {
    if (element.IsString() && !IsValidAnsi(element.GetString())) return false;
  }
  count_ = document_.Size();
  return true;
}

}  // namespace axcall
