#include "param_text.h"

#include <rapidjson/error/en.h>

#include "ansi_text.h"

namespace axcall {

bool ParamText::Parse(const char* text) {
  count_ = 0;
  refusal_ = Refusal::kNone;
  // The default grammar, parsed without recursion: nesting depth must not reach the stack.
  document_.Parse<rapidjson::kParseIterativeFlag>(text ? text : "{}");
  if (document_.HasParseError()) {
    refusal_ = Refusal::kNotJson;
    return false;
  }
  if (document_.IsObject() && document_.MemberCount() == 0) return true;
  if (!document_.IsArray()) {
    refusal_ = Refusal::kNotArray;
    return false;
  }
  // Strings are refused here, before any object is created, rather than mid-call.
  for (rapidjson::SizeType i = 0; i < document_.Size(); ++i) {
    const auto& element = document_[i];
    if (element.IsString() && !IsValidAnsi(element.GetString())) {
      refusal_ = Refusal::kTextUnreadable;
      refusedElement_ = i;
      return false;
    }
  }
  count_ = document_.Size();
  return true;
}

std::string ParamText::RefusalText() const {
  switch (refusal_) {
    case Refusal::kNone:
      return {};
    case Refusal::kNotJson:
      return std::string("Param is not JSON: ") +
             rapidjson::GetParseError_En(document_.GetParseError()) + " (at offset " +
             std::to_string(document_.GetErrorOffset()) + ")";
    case Refusal::kNotArray:
      return std::string("Param is ") + JsonKind(document_) + ", not a JSON array or {}";
    case Refusal::kTextUnreadable:
      return "Param element " + std::to_string(refusedElement_ + 1) +
             " is a string outside the user's code page";
  }
  return {};
}

const char* JsonKind(const rapidjson::Value& value) {
  switch (value.GetType()) {
    case rapidjson::kNullType:
      return "null";
    case rapidjson::kFalseType:
      return "false";
    case rapidjson::kTrueType:
      return "true";
    case rapidjson::kObjectType:
      return value.MemberCount() == 0 ? "an empty object" : "an object";
    case rapidjson::kArrayType:
      return "an array";
    case rapidjson::kStringType:
      return "a string";
    case rapidjson::kNumberType:
      return value.IsDouble() ? "a floating-point number" : "an integer";
  }
  return "a value";
}

}  // namespace axcall
