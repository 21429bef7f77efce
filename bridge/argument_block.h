// The VARIANT arguments of one candidate call, with the scratch values and BSTRs that
// by-reference arguments point to.
#pragma once

#include <rapidjson/document.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "param_text.h"
#include "winlayer/oleauto.h"

namespace axcall {

struct MethodRecord;

class ArgumentBlock {
 public:
  // count + 1 VT_EMPTY arguments (the last one is never passed).
  explicit ArgumentBlock(std::size_t count);
  // Frees every BSTR the block made and every BSTR an object wrote back through a
  // by-reference text argument; written-back values are never read.
  ~ArgumentBlock();
  ArgumentBlock(const ArgumentBlock&) = delete;
  ArgumentBlock& operator=(const ArgumentBlock&) = delete;

  // Converts every element of `params` with the types `record` declares; element i goes to
  // argument slot count-1-i, so the first parameter stands last as IDispatch::Invoke
  // expects. False when an element is of another kind than its parameter takes (its index,
  // declaration order, goes to `refused`): the candidate must then not be called. Throws
  // std::bad_alloc when a BSTR cannot be made.
  bool Fill(const MethodRecord& record, const ParamText& params, std::size_t* refused = nullptr);

  VARIANT* arguments() { return arguments_.data(); }
  std::size_t count() const { return arguments_.size() - 1; }
  const VARIANT& slot(std::size_t v) const { return arguments_[v]; }

 private:
  // One scratch value per argument slot; a by-reference argument points to the member of
  // its declared type.
  union Scratch {
    double r8;
    float r4;
    BYTE ui1;
    LONG i4;
    LONGLONG i8;
    SHORT i2;
    USHORT ui2;
    ULONG ui4;
    ULONGLONG ui8;
    CHAR i1;
  };

  bool Convert(std::size_t v, VARTYPE type, bool byRef, const rapidjson::Value& element);
  BSTR NewHeldText(std::size_t v, const std::wstring& text);

  std::vector<VARIANT> arguments_;
  // Owns the BSTR of every text argument, by value or by reference alike.
  std::vector<BSTR> holders_;
  std::vector<Scratch> scratch_;
};

}  // namespace axcall
