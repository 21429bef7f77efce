// Bytes the process's allocator has handed out and not yet taken back, for tests that
// check that a repeated action does not grow memory.
#pragma once

#include <cstddef>

namespace testsupport {

// Exact under AddressSanitizer (its allocator's count); otherwise glibc's count of bytes in
// use, mapped blocks included. Compare two readings of one process, never across processes.
std::size_t HeapBytesInUse();

}  // namespace testsupport
