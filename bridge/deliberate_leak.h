// COM objects the bridge still holds when the process ends are left alone, by design: their
// servers may be torn down already. Leak checkers are told so, and nothing else changes.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define AXCALL_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define AXCALL_LEAK_CHECKER 1
#endif
#endif

#if defined(AXCALL_LEAK_CHECKER)
#include <sanitizer/lsan_interface.h>
#endif

namespace axcall {

inline void MarkDeliberateLeak(const void* object) {
#if defined(AXCALL_LEAK_CHECKER)
  __lsan_ignore_object(object);
#else
  (void)object;
#endif
}

}  // namespace axcall
