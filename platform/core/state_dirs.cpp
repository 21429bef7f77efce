#include "winlayer/state_dirs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace winlayer {
namespace {

std::string Relocated() {
  const char* root = std::getenv(kRootVariable);
  return (root && *root) ? std::string(root) : std::string();
}

std::string HomeDir() {
  const char* home = std::getenv("HOME");
  return (home && *home) ? std::string(home) : std::string("/tmp");
}

// Creates dir (with mode) and its parents; false (errno set) when it cannot.
bool EnsureDirectory(const std::string& dir, unsigned mode) {
  if (dir.empty()) return false;
  std::string partial;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = dir.find('/', pos + 1);
    partial = dir.substr(0, pos);
    if (partial.empty()) continue;
    if (mkdir(partial.c_str(), pos == std::string::npos ? mode : 0755) != 0 && errno != EEXIST)
      return false;
  }
  // mkdir honours the umask; the sticky, world-writable mode must be set explicitly.
  chmod(dir.c_str(), mode);
  struct stat st {};
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Ensured(const std::string& dir, unsigned mode) {
  EnsureDirectory(dir, mode);
  return dir;
}

// A directory directly under the shared /tmp: anyone may have made it first, so it is
// used only when it is a real directory (not a link) that passes the trust test; "" else.
template <typename Trusted>
std::string SharedTmpDir(const std::string& dir, unsigned mode, Trusted trusted) {
  if (mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return std::string();
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !trusted(st)) return std::string();
  // mkdir honours the umask; set the mode explicitly on a directory of our own.
  if (st.st_uid == geteuid() && (st.st_mode & 07777) != mode && chmod(dir.c_str(), mode) != 0)
    return std::string();
  return dir;
}

}  // namespace

std::string MachineStateDir() {
  const std::string root = Relocated();
  return Ensured(root.empty() ? "/var/lib/winlayer" : root + "/machine", 0755);
}

std::string UserStateDir() {
  const std::string root = Relocated();
  return Ensured(root.empty() ? HomeDir() + "/.local/share/winlayer" : root + "/user", 0700);
}

std::string GlobalRuntimeDir() {
  const std::string root = Relocated();
  if (!root.empty()) return Ensured(root + "/global", 01777);
  // Made by another user, it must be sticky so that nobody removes another user's files.
  return SharedTmpDir("/tmp/winlayer-global", 01777, [](const struct stat& st) {
    return st.st_uid == geteuid() || st.st_uid == 0 || (st.st_mode & S_ISVTX) != 0;
  });
}

std::string LogonRuntimeDir() {
  const std::string root = Relocated();
  if (!root.empty()) return Ensured(root + "/logon", 0700);
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && *xdg) return Ensured(std::string(xdg) + "/winlayer", 0700);
  // Another user could have planted this name first: it must be ours and private.
  return SharedTmpDir("/tmp/winlayer-" + std::to_string(geteuid()), 0700,
                      [](const struct stat& st) { return st.st_uid == geteuid(); });
}

}  // namespace winlayer
