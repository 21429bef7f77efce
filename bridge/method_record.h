// What a candidate function declares: its parameters' types and how it is invoked. The records
// of one call live in a vector of that call, which releases them and their arrays on return.
#pragma once

#include <cstdint>
#include <vector>

#include "winlayer/oaidl.h"

namespace axcall {

struct MethodRecord {
  int paramCount = 0;  // cParams of the function description
  // Declared VARTYPE per parameter, declaration order; for a pointer parameter the type
  // pointed to, with paramByRef 1.
  std::vector<VARTYPE> paramTypes;
  std::vector<std::uint8_t> paramByRef;
  WORD invokeKind = INVOKE_FUNC;  // passed unchanged as the dispatch flags
};

}  // namespace axcall
