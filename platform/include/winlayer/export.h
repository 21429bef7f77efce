// The layer's export marker.
//
// libwinlayer.so is built with hidden visibility: only what carries WINLAYER_API is
// reachable from other modules — the Windows-style functions and classes of these headers,
// the few helpers other libraries of the system call (UTF-8 text, state directories, type
// library declaration) and the test hooks (...ForTesting). Everything else stays inside the
// layer. tests/platform_exports/ holds the list of exports and the check that keeps it.
#pragma once

#define WINLAYER_API __attribute__((visibility("default")))
// For a private member of an exported class: the class's vtable and typeinfo are exported,
// its own internals are not.
#define WINLAYER_LOCAL __attribute__((visibility("hidden")))
