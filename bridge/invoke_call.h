// One late-bound call: call text and parameter text in, return code and result text out.
#pragma once

#include <string>

#include "call_failure.h"
#include "object_cache.h"

namespace axcall {

struct CallResult {
  int code;
  std::string text;  // meaningful only when hasText
  bool hasText = false;
  CallFailure failure;  // why, for every code but INVOKE_OK
};

// Runs one call with the objects of `cache`. Checks in this order: the call text's code
// page, the parameter text, the CLSID part (empty: INVOKE_NO_CLSID; not a CLSID or ProgID,
// or a class that cannot be created: INVOKE_BAD_CALL), the method name, the argument count.
// A call that calls nothing, or whose every candidate fails, is INVOKE_BAD_CALL. May throw
// std::bad_alloc; the exported Invoke turns that into INVOKE_BAD_CALL.
CallResult RunCall(ObjectCache& cache, const char* function, const char* param);

// Invoke with the objects of `cache`: stores a new result block through `response` (when not
// null) only on success; anything thrown on the way, a failed allocation above all, ends in
// INVOKE_BAD_CALL without text. Every code but INVOKE_OK writes its cause on the debug
// output channel.
int InvokeNoThrow(ObjectCache& cache, const char* function, const char* param,
                  char** response) noexcept;

}  // namespace axcall
