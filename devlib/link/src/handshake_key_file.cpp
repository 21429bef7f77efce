// The I/O half of the handshake key setting: the variable, the file, and the key in force.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "devlib/link/failure_log.h"
#include "devlib/link/handshake_key_setting.h"
#include "devlib/link/status_codes.h"
#include "handshake_key.h"  // the built-in key, generated from the configured public key file

namespace devlib {
namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

HostRsaKey BuiltInKey() {
  HostRsaKey key{};
  key.bitLength = kHandshakeKeyBits;
  static_assert(sizeof kHandshakeKeyModulus == sizeof key.modulus);
  static_assert(sizeof kHandshakeKeyExponent == sizeof key.exponent);
  for (std::size_t i = 0; i < sizeof key.modulus; ++i) key.modulus[i] = kHandshakeKeyModulus[i];
  for (std::size_t i = 0; i < sizeof key.exponent; ++i) key.exponent[i] = kHandshakeKeyExponent[i];
  return key;
}

// What the first call found; kept for the life of the process.
struct Setting {
  bool loaded = false;
  HostRsaKey key{};
  HandshakeKeyProblem problem = HandshakeKeyProblem::kNone;
  int systemError = 0;
  std::array<char, 512> path{};  // the file named, cut to fit the failure line
};

std::mutex g_settingMutex;
Setting g_setting;  // guarded by g_settingMutex

void Load(Setting& setting) {
  setting = Setting{};
  setting.loaded = true;
  const char* path = std::getenv(kHandshakeKeyFileVariable);
  if (path == nullptr || path[0] == '\0') {
    setting.key = BuiltInKey();
    return;
  }
  std::snprintf(setting.path.data(), setting.path.size(), "%s", path);
  setting.problem = Link_ReadHandshakeKeyFile(path, &setting.key, &setting.systemError);
}

}  // namespace

HandshakeKeyProblem Link_ReadHandshakeKeyFile(const char* path, HostRsaKey* key, int* systemError) {
  *systemError = 0;
  // Non-blocking, so that opening a FIFO does not wait for a writer.
  FileDescriptor file(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.get() < 0) {
    *systemError = errno;
    return HandshakeKeyProblem::kUnreadable;
  }
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) {
    *systemError = errno;
    return HandshakeKeyProblem::kUnreadable;
  }
  if (!S_ISREG(status.st_mode)) return HandshakeKeyProblem::kNotRegularFile;
  // One byte more than a key file may hold tells a too-large file from a full one.
  std::array<char, kHandshakeKeyFileMax + 1> text{};
  std::size_t length = 0;
  while (length < text.size()) {
    const ssize_t got = ::read(file.get(), text.data() + length, text.size() - length);
    if (got < 0) {
      if (errno == EINTR) continue;
      *systemError = errno;
      return HandshakeKeyProblem::kUnreadable;
    }
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  if (length > kHandshakeKeyFileMax) return HandshakeKeyProblem::kTooLarge;
  return Link_ParseHandshakeKeyPem(text.data(), length, key);
}

std::uint32_t Link_HandshakeKeyInForce(HostRsaKey* key) {
  std::lock_guard<std::mutex> lock(g_settingMutex);
  if (!g_setting.loaded) Load(g_setting);
  if (g_setting.problem == HandshakeKeyProblem::kNone) {
    *key = g_setting.key;
    return DEV_OK;
  }
  // The cause before the path: a long path is what the line cuts.
  const char* why = Link_HandshakeKeyProblemText(g_setting.problem);
  if (g_setting.systemError != 0) {
    return Link_Fail(__func__, DEV_ERR_COMM, "%s: %s (%s): \"%s\"", kHandshakeKeyFileVariable, why,
                     std::strerror(g_setting.systemError), g_setting.path.data());
  }
  return Link_Fail(__func__, DEV_ERR_COMM, "%s: %s: \"%s\"", kHandshakeKeyFileVariable, why,
                   g_setting.path.data());
}

void Link_ForgetHandshakeKeySettingForTesting() {
  std::lock_guard<std::mutex> lock(g_settingMutex);
  g_setting = Setting{};
}

}  // namespace devlib
