// A private, self-removing directory for a test, and a scoped environment variable.
#pragma once

#include <string>

namespace testsupport {

// Creates a fresh directory under $TMPDIR (or /tmp); removes it with its contents on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Sets (or unsets, with value nullptr) one environment variable and restores it on destruction.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool had_;
};

// A private platform-layer root (WINLAYER_ROOT) for the lifetime of the object.
class ScopedPlatformRoot {
 public:
  ScopedPlatformRoot();
  const std::string& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  ScopedEnv env_;
};

// The whole content of a file; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);

// The build's output directory (bin/ and lib/ below it): ZEL_BUILD_DIR, else the parent
// of the directory of the running test program.
std::string BuildDir();

}  // namespace testsupport
