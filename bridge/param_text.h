// The parameter text of a call: "{}" for none, or a JSON array of the arguments.
#pragma once

#include <rapidjson/document.h>

#include <cstddef>
#include <string>

namespace axcall {

class ParamText {
 public:
  enum class Refusal {
    kNone,
    kNotJson,         // a parse error, also an empty text or text after the value
    kNotArray,        // any root but an array or an empty object
    kTextUnreadable,  // a string element the user's code page cannot read
  };

  // Parses `text` with rapidjson's default flags; a null text counts as "{}". Accepts an
  // array (its elements are the arguments, declaration order) or an empty object (no
  // arguments, however it is written). Refuses everything else, returning false; refusal()
  // then says why. Any nesting depth is safe: the parse does not recurse.
  bool Parse(const char* text);

  std::size_t ArgumentCount() const { return count_; }
  // Element i of the array, first parameter first. Only valid after Parse returned true.
  const rapidjson::Value& Argument(std::size_t i) const {
    return document_[static_cast<rapidjson::SizeType>(i)];
  }

  Refusal refusal() const { return refusal_; }
  // The refusal in words: the parse error and where it stands, or which element cannot be
  // read. Never the text itself.
  std::string RefusalText() const;

 private:
  rapidjson::Document document_;
  std::size_t count_ = 0;
  Refusal refusal_ = Refusal::kNone;
  std::size_t refusedElement_ = 0;  // kTextUnreadable: 0-based, declaration order
};

// What kind of JSON value an element is, in words ("a string", "an array", "true", ...).
const char* JsonKind(const rapidjson::Value& value);

}  // namespace axcall
