#include "plugin/library_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "plugin/elf_image.h"
#include "plugin/protocol.h"
#include "winlayer/winerror.h"

namespace plugin {

namespace {

bool TrustedOwner(uid_t uid) { return uid == 0 || uid == geteuid(); }

// Why a user other than root and the relay's own could change what this names, or "".
// Its owner could always make it writable, so any other owner is refused. A sticky directory
// that others may write is acceptable: they cannot rename or remove what they do not own, and
// everything below it on the path is checked to be owned by root or the relay's user.
std::string WhoElseCouldWrite(const std::string& what, const struct stat& status) {
  if (!TrustedOwner(status.st_uid))
    return what + " is owned by uid " + std::to_string(status.st_uid);
  const bool othersWrite = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  const bool stickyDirectory = S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) != 0;
  if (othersWrite && !stickyDirectory) return what + " is writable by its group or by others";
  return "";
}

// The file itself, then every directory above the path it was opened at, as the kernel
// resolved it (no symbolic links left).
std::string WhoElseCouldReplace(int fd, const struct stat& file) {
  std::string why = WhoElseCouldWrite("the file", file);
  if (!why.empty()) return why;
  std::string path(4096, '\0');
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = readlink(link.c_str(), path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size() || path[0] != '/')
    return "its directories cannot be told";
  path.resize(static_cast<std::size_t>(length));
  while (path.size() > 1) {
    const std::size_t slash = path.rfind('/');
    path.resize(slash == 0 ? 1 : slash);
    struct stat directory {};
    if (lstat(path.c_str(), &directory) != 0 || !S_ISDIR(directory.st_mode))
      return path + " cannot be checked";
    why = WhoElseCouldWrite(path, directory);
    if (!why.empty()) return why;
  }
  return "";
}

FileDescriptor Refuse(unsigned long code, std::string why, LoadRefusal& refusal) {
  refusal.error = code;
  refusal.reason = std::move(why);
  refusal.lacksExports = false;
  return FileDescriptor();
}

}  // namespace

FileDescriptor OpenPluginFile(const std::string& path, LoadRefusal& refusal) {
  // The loader would search its directories for a bare name: a file that cannot be checked
  // here first.
  if (path.find('/') == std::string::npos)
    return Refuse(ERROR_MOD_NOT_FOUND,
                  "a bare name, not a path (the loader's search is not used: give the full path)",
                  refusal);
  const char* const unreadable = "it cannot be read, or it is a directory";
  const char* const missing = "no such file, or a library it needs is missing";
  // Opening a FIFO or a device may block the one thread that serves every client, or do
  // something on its own: such a file is no library, and is refused before it is opened.
  struct stat status {};
  if (stat(path.c_str(), &status) != 0)
    return errno == EACCES ? Refuse(ERROR_ACCESS_DENIED, unreadable, refusal)
                           : Refuse(ERROR_MOD_NOT_FOUND, missing, refusal);
  if (S_ISDIR(status.st_mode)) return Refuse(ERROR_ACCESS_DENIED, unreadable, refusal);
  const char* const special = "not a regular file (a FIFO, a device or a socket), refused unopened";
  if (!S_ISREG(status.st_mode)) return Refuse(ERROR_BAD_EXE_FORMAT, special, refusal);

  FileDescriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!file)
    return errno == EACCES ? Refuse(ERROR_ACCESS_DENIED, unreadable, refusal)
                           : Refuse(ERROR_MOD_NOT_FOUND, missing, refusal);
  // The path may name something else by now: what counts is what was opened.
  if (fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
    return Refuse(ERROR_BAD_EXE_FORMAT, special, refusal);

  const std::string who = WhoElseCouldReplace(file.get(), status);
  if (!who.empty())
    return Refuse(ERROR_ACCESS_DENIED, "another user could have written or replaced it: " + who,
                  refusal);

  // A read that would wait (a file of /proc or a device driver's that is regular by its
  // type) refuses the file: the one serving thread never waits on it.
  bool wouldBlock = false, failed = false;
  const ReadAt read = [&](std::uint64_t offset, void* out, std::size_t length) {
    auto* bytes = static_cast<char*>(out);
    while (length > 0) {
      const ssize_t n = pread(file.get(), bytes, length, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        wouldBlock = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        failed = n < 0;
        return false;
      }
      bytes += n;
      length -= static_cast<std::size_t>(n);
      offset += static_cast<std::uint64_t>(n);
    }
    return true;
  };
  const ElfVerdict verdict = InspectElfImage(read, static_cast<std::uint64_t>(status.st_size),
                                             {protocol::kInvokeExport, protocol::kMyfreeExport});
  if (wouldBlock) return Refuse(ERROR_ACCESS_DENIED, "it cannot be read without waiting", refusal);
  if (failed) return Refuse(ERROR_ACCESS_DENIED, unreadable, refusal);
  switch (verdict.kind) {
    case ElfVerdict::Kind::kNotALibrary:
      return Refuse(ERROR_BAD_EXE_FORMAT,
                    "not an ELF shared object of this machine: " + verdict.detail, refusal);
    case ElfVerdict::Kind::kMissingExport:
      Refuse(ERROR_PROC_NOT_FOUND, verdict.detail, refusal);
      refusal.lacksExports = true;
      return FileDescriptor();
    case ElfVerdict::Kind::kLibrary:
      break;
  }
  refusal = LoadRefusal{};
  return file;
}

}  // namespace plugin
