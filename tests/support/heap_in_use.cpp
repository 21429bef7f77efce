#include "heap_in_use.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZEL_HEAP_FROM_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEL_HEAP_FROM_SANITIZER 1
#endif
#endif

#if defined(ZEL_HEAP_FROM_SANITIZER)
#include <cstddef>
// The sanitizer runtimes export it; not every compiler ships the header that declares it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace testsupport {

std::size_t HeapBytesInUse() {
#if defined(ZEL_HEAP_FROM_SANITIZER)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

bool UnderAddressSanitizer() {
#if defined(ZEL_HEAP_FROM_SANITIZER)
  return true;
#else
  return false;
#endif
}

}  // namespace testsupport
