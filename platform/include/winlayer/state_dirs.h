// Where the layer keeps what outlives a process (registry hives, named-mutex lock files).
//
// One environment variable, WINLAYER_ROOT, relocates all of it the way a prefix does:
// when set, every directory below lives under it, so tests and scripts use private roots
// and never share a hive or a mutex with another run.
#pragma once

#include <string>

#include "winlayer/export.h"

namespace winlayer {

inline constexpr const char* kRootVariable = "WINLAYER_ROOT";

// Machine-wide persistent state (the HKLM hive). Created on demand.
WINLAYER_API std::string MachineStateDir();
// The user's persistent state (the HKCU hive). Created on demand, mode 0700.
WINLAYER_API std::string UserStateDir();
// Machine-wide runtime directory open to every user (lock files of Global\ mutexes).
// Created on demand, mode 1777. "" when /tmp/winlayer-global is a link or a non-sticky
// directory of another user.
WINLAYER_API std::string GlobalRuntimeDir();
// Per-logon runtime directory of the user (lock files of unprefixed and Local\ mutexes):
// XDG_RUNTIME_DIR, else a private directory under /tmp. Created on demand, mode 0700.
// "" when the /tmp directory is a link or belongs to another user.
WINLAYER_API std::string LogonRuntimeDir();

}  // namespace winlayer
