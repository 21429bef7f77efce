/*
 * Makes a device's mutex name from its path, with each backslash turned into 'R' and a "Global\\"
 * prefix except on Win9x.
 */
#include <cstring>

#include "devlib/link/locks.h"

namespace devlib {

bool Link_DeviceMutexName(const char* path, bool win9x, char name[kMutexNameMax + 1]) {
  static constexpr char kPrefix[] = "Global\\";
  const std::size_t prefix = win9x ? 0 : sizeof kPrefix - 1;
  const std::size_t length = std::strlen(path);
  // The prefix of 7 characters counts toward kMutexNameMax. When this is false, name is left
  // untouched.
  if (prefix + length > kMutexNameMax) return false;
  std::memcpy(name, kPrefix, prefix);
  for (std::size_t i = 0; i < length; ++i) name[prefix + i] = path[i] == '\\' ? 'R' : path[i];
  name[prefix + length] = '\0';
  return true;
}

}  // namespace devlib
