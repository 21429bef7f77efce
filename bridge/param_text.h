// The parameter text of a call: "{}" for none, or a JSON array of the arguments.
#pragma once

#include <rapidjson/document.h>

#include <cstddef>

namespace axcall {

class ParamText {
 public:
  // Parses `text` with rapidjson's default flags; a null text counts as "{}". Accepts an
  // array (its elements are the arguments, declaration order) or an empty object (no
  // arguments, however it is written). Refuses, returning false: a parse error (also an
  // empty text or text after the value), any other root, and an array holding a string
  // that the user's code page cannot read. Any nesting depth is safe: the parse does not
  // recurse.
  bool Parse(const char* text);

  std::size_t ArgumentCount() const { return count_; }
  // Element i of the array, first parameter first. Only valid after Parse returned true.
  const rapidjson::Value& Argument(std::size_t i) const {
    return document_[static_cast<rapidjson::SizeType>(i)];
  }

 private:
  rapidjson::Document document_;
  std::size_t count_ = 0;
};

}  // namespace axcall
