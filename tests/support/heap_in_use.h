// Bytes the process's allocator has handed out and not yet taken back, for tests that
// check that a repeated action does not grow memory.
#pragma once

#include <cstddef>

namespace testsupport {

// Exact under AddressSanitizer (its allocator's count); otherwise glibc's count of bytes in
// use, mapped blocks included. Compare two readings of one process, never across processes.
std::size_t HeapBytesInUse();

// True under AddressSanitizer. Its runtime adds an exit handler of its own, never given back,
// for every one a library registers, so a loop that loads and unloads a library with static
// objects grows the heap by a few dozen bytes per load under it, and nowhere else.
bool UnderAddressSanitizer();

}  // namespace testsupport
