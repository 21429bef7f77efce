#include "winlayer/loader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "temp_root.h"
#include "winlayer/last_error.h"
#include "winlayer/utf8.h"

namespace {

namespace fs = std::filesystem;

std::wstring Wide(const std::string& utf8) {
  std::wstring wide;
  EXPECT_TRUE(winlayer::Utf8ToWide(utf8, wide)) << utf8;
  return wide;
}

std::string Fixture(const char* name = "zel_loader_fixture") {
  return testsupport::BuildDir() + "/lib/lib" + name + ".so";
}

using Calls = int (*)();

TEST(Loader, LoadsCallsCountsReferencesAndFrees) {
  HMODULE first = LoadLibraryW(Wide(Fixture()).c_str());
  ASSERT_NE(first, nullptr) << GetLastError();
  HMODULE second = LoadLibraryW(Wide(Fixture()).c_str());
  EXPECT_EQ(first, second) << "one module per file";
  auto calls = reinterpret_cast<Calls>(GetProcAddress(first, "FixtureCalls"));
  ASSERT_NE(calls, nullptr);
  EXPECT_EQ(calls(), 1);
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_EQ(calls(), 2) << "still loaded by the second reference";
  EXPECT_TRUE(FreeLibrary(second));
  EXPECT_FALSE(FreeLibrary(second));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GetProcAddress(second, "FixtureCalls"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  HMODULE again = LoadLibraryW(Wide(Fixture()).c_str());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(reinterpret_cast<Calls>(GetProcAddress(again, "FixtureCalls"))(), 1)
      << "a fresh load starts with fresh state";
  FreeLibrary(again);
}

TEST(Loader, ExportsAreOnlyThoseOfTheLibraryItself) {
  HMODULE module = LoadLibraryW(Wide(Fixture()).c_str());
  ASSERT_NE(module, nullptr);
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(module, "NoSuchExport"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_EQ(GetProcAddress(module, "malloc"), nullptr) << "malloc belongs to the C library";
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_EQ(GetProcAddress(module, reinterpret_cast<LPCSTR>(1)), nullptr) << "no ordinals";
  FreeLibrary(module);
}

TEST(Loader, FailuresCarryTheSystemErrorNumbers) {
  testsupport::TempDir dir;
  const std::string text = dir.path() + "/not-a-library.so";
  std::ofstream(text) << "just text, long enough to have a header's worth of bytes";
  const std::string empty = dir.path() + "/empty.so";
  std::ofstream{empty};
  struct Case {
    std::string path;
    DWORD error;
  };
  const Case cases[] = {
      {dir.path() + "/missing.so", ERROR_MOD_NOT_FOUND},
      {"libzel-no-such-library.so", ERROR_MOD_NOT_FOUND},
      {text, ERROR_BAD_EXE_FORMAT},
      {empty, ERROR_BAD_EXE_FORMAT},
      {testsupport::BuildDir() + "/bin/platform_loader_test", ERROR_BAD_EXE_FORMAT},
      {dir.path(), ERROR_ACCESS_DENIED},
      {Fixture("zel_loader_fixture_unresolved"), ERROR_PROC_NOT_FOUND},
      {"", ERROR_MOD_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(Wide(c.path).c_str()), nullptr) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
  const wchar_t surrogate[] = {L'a', static_cast<wchar_t>(0xD800), 0};
  EXPECT_EQ(LoadLibraryW(surrogate), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
  EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Loader, PathsBeyondAsciiAreFileNamesInUtf8) {
  testsupport::TempDir dir;
  const std::string path = dir.path() +
                           "/\xC3\xBC"
                           "ber-\xF0\x9F\x94\x91.so";  // "über-🔑.so"
  fs::copy_file(Fixture(), path);
  HMODULE module = LoadLibraryW(Wide(path).c_str());
  ASSERT_NE(module, nullptr) << GetLastError();
  EXPECT_NE(GetProcAddress(module, "FixtureCalls"), nullptr);
  FreeLibrary(module);
}

// An open descriptor that closes itself.
struct OpenFile {
  explicit OpenFile(const std::string& path) : fd(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    EXPECT_GE(fd, 0) << path;
  }
  ~OpenFile() {
    if (fd >= 0) close(fd);
  }
  int fd;
};

int CallsOf(HMODULE module) {
  const auto calls = reinterpret_cast<Calls>(GetProcAddress(module, "FixtureCalls"));
  EXPECT_NE(calls, nullptr);
  return calls ? calls() : -1;
}

// What a caller checked through its descriptor is what gets loaded, even when the path was
// given another file in between.
TEST(LoaderByDescriptor, LoadsTheFileOpenOnTheDescriptorWhateverItsPathNamesNow) {
  testsupport::TempDir dir;
  const std::string path = dir.path() + "/lib.so";
  fs::copy_file(Fixture(), path);
  OpenFile checked(path);
  const std::string swapped = dir.path() + "/swapped.so";
  std::ofstream(swapped) << "no library at all";
  fs::rename(swapped, path);
  HMODULE module = winlayer::LoadLibraryFromDescriptor(checked.fd);
  ASSERT_NE(module, nullptr) << GetLastError();
  EXPECT_EQ(CallsOf(module), 1);
  EXPECT_TRUE(FreeLibrary(module));

  OpenFile text(path);
  SetLastError(0);
  EXPECT_EQ(winlayer::LoadLibraryFromDescriptor(text.fd), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
  EXPECT_EQ(winlayer::LoadLibraryFromDescriptor(-1), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// The system loader still knows a loaded file by its identity, however it is reached: by path
// or by any descriptor, one module with one count of references.
TEST(LoaderByDescriptor, AFileAlreadyLoadedIsTheSameModule) {
  HMODULE byPath = LoadLibraryW(Wide(Fixture()).c_str());
  ASSERT_NE(byPath, nullptr);
  HMODULE byDescriptor[2] = {};
  for (HMODULE& module : byDescriptor) {
    OpenFile file(Fixture());
    module = winlayer::LoadLibraryFromDescriptor(file.fd);
    EXPECT_EQ(module, byPath);
  }
  EXPECT_EQ(CallsOf(byPath), 1);
  EXPECT_EQ(CallsOf(byDescriptor[1]), 2);
  EXPECT_TRUE(FreeLibrary(byPath));
  EXPECT_TRUE(FreeLibrary(byDescriptor[0]));
  EXPECT_EQ(CallsOf(byDescriptor[1]), 3) << "still loaded by the last reference";
  EXPECT_TRUE(FreeLibrary(byDescriptor[1]));

  OpenFile file(Fixture());
  HMODULE again = winlayer::LoadLibraryFromDescriptor(file.fd);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(CallsOf(again), 1) << "the last reference took the library out of the process";
  FreeLibrary(again);
}

// The system loader matches a name before a file: a library loaded as /proc/self/fd/<n> keeps
// that name, and a later file whose descriptor gets the same number must not be handed it.
TEST(LoaderByDescriptor, ADescriptorNumberThatComesRoundAgainNamesTheNewFile) {
  testsupport::TempDir dir;
  const std::string first = dir.path() + "/first.so", second = dir.path() + "/second.so";
  fs::copy_file(Fixture(), first);
  fs::copy_file(Fixture(), second);
  HMODULE held = nullptr;
  {
    OpenFile file(first);
    held = winlayer::LoadLibraryFromDescriptor(file.fd);
  }
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(CallsOf(held), 1);
  for (int round = 0; round < 8; ++round) {
    OpenFile file(second);
    HMODULE other = winlayer::LoadLibraryFromDescriptor(file.fd);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, held) << "round " << round;
    EXPECT_EQ(CallsOf(other), 1) << "round " << round << ": a fresh load of the second file";
    FreeLibrary(other);
  }
  EXPECT_EQ(CallsOf(held), 2);
  FreeLibrary(held);
}

std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// A library that stays in the process when the layer frees it (another holder keeps it) keeps
// its name taken, and taking it again reuses that name instead of one more descriptor.
TEST(LoaderByDescriptor, ALibraryThatStaysLoadedTakesNoFurtherDescriptorEachTime) {
  void* otherHolder = dlopen(Fixture().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(otherHolder, nullptr) << dlerror();
  const std::size_t before = OpenDescriptors();
  for (int round = 0; round < 16; ++round) {
    OpenFile file(Fixture());
    HMODULE module = winlayer::LoadLibraryFromDescriptor(file.fd);
    ASSERT_NE(module, nullptr) << "round " << round;
    EXPECT_TRUE(FreeLibrary(module));
  }
  EXPECT_LE(OpenDescriptors(), before + 1);
  dlclose(otherHolder);
}

TEST(Utf8, StrictConversionsBothWays) {
  std::wstring wide;
  EXPECT_TRUE(winlayer::Utf8ToWide("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x91", wide));
  EXPECT_EQ(wide, (std::wstring{L'a', 0xE9, 0x20AC, 0x1F511}));
  std::string back;
  EXPECT_TRUE(winlayer::WideToUtf8(wide, back));
  EXPECT_EQ(back, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x91");
  for (const char* bad :
       {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC3", "\x80", "\xFF"}) {
    std::wstring out = L"unchanged";
    EXPECT_FALSE(winlayer::Utf8ToWide(bad, out)) << bad;
    EXPECT_EQ(out, L"unchanged");
  }
  EXPECT_FALSE(winlayer::WideToUtf8(std::wstring(1, static_cast<wchar_t>(0x110000)), back));
}

}  // namespace
