#include "argument_block.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

#include "json_element.h"
#include "method_record.h"

namespace axcall {
namespace {

ElementReading ReadingFor(VARTYPE type, bool byRef) {
  switch (type) {
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
      return ElementReading::kInteger;
    case VT_I8:
      return byRef ? ElementReading::kInteger : ElementReading::kTruncatedNumber;
    case VT_R4:
    case VT_R8:
      return ElementReading::kNumber;
    case VT_BSTR:
    case VT_LPSTR:
    case VT_LPWSTR:
      return ElementReading::kText;
    case VT_BOOL:
      return ElementReading::kTruth;
    default:
      return ElementReading::kIgnored;
  }
}

// A double outside float's range becomes an infinity, as the hardware conversion gives,
// without the undefined behaviour of an out-of-range cast.
float NarrowToFloat(double value) {
  if (value > FLT_MAX) return HUGE_VALF;
  if (value < -FLT_MAX) return -HUGE_VALF;
  return static_cast<float>(value);
}

// By value the value goes into the VARIANT; by reference into the slot, which the VARIANT
// then points to with the declared type plus VT_BYREF.
template <typename T>
void Place(VARIANT& argument, bool byRef, VARTYPE refType, T value, T& valueField, T*& pointerField,
           T& slot) {
  if (byRef) {
    slot = value;
    argument.vt = refType;
    pointerField = &slot;
  } else {
    valueField = value;
  }
}

}  // namespace

ArgumentBlock::ArgumentBlock(std::size_t count)
    : arguments_(count + 1), holders_(count + 1, nullptr), scratch_(count) {
  for (auto& argument : arguments_) {
    std::memset(&argument, 0, sizeof argument);
    VariantInit(&argument);
  }
}

ArgumentBlock::~ArgumentBlock() {
  for (BSTR text : holders_) SysFreeString(text);
}

bool ArgumentBlock::Fill(const MethodRecord& record, const ParamText& params,
                         std::size_t* refused) {
  const std::size_t n = count();
  if (params.ArgumentCount() != n || record.paramTypes.size() != n ||
      record.paramByRef.size() != n) {
    if (refused) *refused = n;
    return false;
  }
  // From the last element (slot 0) to the first (slot n-1).
  for (std::size_t i = n; i-- > 0;) {
    if (!Convert(n - 1 - i, record.paramTypes[i], record.paramByRef[i] != 0, params.Argument(i))) {
      if (refused) *refused = i;
      return false;
    }
  }
  return true;
}

BSTR ArgumentBlock::NewHeldText(std::size_t v, const std::wstring& text) {
  BSTR copy = SysAllocString(text.c_str());
  if (!copy) throw std::bad_alloc();
  holders_[v] = copy;
  return copy;
}

bool ArgumentBlock::Convert(std::size_t v, VARTYPE type, bool byRef,
                            const rapidjson::Value& element) {
  const auto value = ReadElement(element, ReadingFor(type, byRef));
  if (!value) return false;
  VARIANT& argument = arguments_[v];
  Scratch& scratch = scratch_[v];
  // A by-reference parameter of a type without a scratch slot stays VT_PTR with its
  // by-value content; standard dispatch refuses it, and the candidate counts as failed.
  argument.vt = byRef ? static_cast<VARTYPE>(VT_PTR) : type;
  const VARTYPE refType = static_cast<VARTYPE>(type | VT_BYREF);
  const std::uint64_t bits = value->bits;
  switch (type) {
    case VT_I2:
      Place(argument, byRef, refType, static_cast<SHORT>(bits), argument.iVal, argument.piVal,
            scratch.i2);
      break;
    case VT_I4:
      Place(argument, byRef, refType, static_cast<LONG>(bits), argument.lVal, argument.plVal,
            scratch.i4);
      break;
    case VT_R4:
      Place(argument, byRef, refType, NarrowToFloat(value->number), argument.fltVal,
            argument.pfltVal, scratch.r4);
      break;
    case VT_R8:
      Place(argument, byRef, refType, value->number, argument.dblVal, argument.pdblVal, scratch.r8);
      break;
    case VT_BSTR:
    case VT_LPSTR:
    case VT_LPWSTR: {
      BSTR text = NewHeldText(v, value->text);
      Place(argument, byRef, refType, text, argument.bstrVal, argument.pbstrVal, holders_[v]);
      break;
    }
    case VT_BOOL:
      argument.boolVal = value->truth ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    case VT_I1:
      Place(argument, byRef, refType, static_cast<CHAR>(bits), argument.cVal, argument.pcVal,
            scratch.i1);
      break;
    case VT_UI1:
      Place(argument, byRef, refType, static_cast<BYTE>(bits), argument.bVal, argument.pbVal,
            scratch.ui1);
      break;
    case VT_UI2:
      Place(argument, byRef, refType, static_cast<USHORT>(bits), argument.uiVal, argument.puiVal,
            scratch.ui2);
      break;
    case VT_UI4:
      Place(argument, byRef, refType, static_cast<ULONG>(bits), argument.ulVal, argument.pulVal,
            scratch.ui4);
      break;
    case VT_I8:
      Place(argument, byRef, refType, static_cast<LONGLONG>(bits), argument.llVal, argument.pllVal,
            scratch.i8);
      break;
    case VT_UI8:
      Place(argument, byRef, refType, static_cast<ULONGLONG>(bits), argument.ullVal,
            argument.pullVal, scratch.ui8);
      break;
    case VT_INT:
      argument.intVal = static_cast<INT>(bits);
      break;
    case VT_UINT:
      argument.uintVal = static_cast<UINT>(bits);
      break;
    default:
      break;  // not read: the value stays all zero
  }
  return true;
}

}  // namespace axcall
