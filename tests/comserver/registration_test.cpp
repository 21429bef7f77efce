// Registering and unregistering ZelCtl per machine and per user in a private root: the
// registry holds exactly the class, its type library and its interface, and nothing more.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "registry_probe.h"
#include "temp_root.h"
#include "winlayer/nls.h"
#include "winlayer/registry.h"
#include "zelctl_library.h"

namespace zelctltest {
namespace {

// Every key below root and every value, one line each, in enumeration order:
// "path" for a key, "path|name=value" for a string value.
void Dump(HKEY key, const std::wstring& path, std::vector<std::wstring>& lines) {
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD nameLength = 256;
    BYTE data[4096] = {};
    DWORD size = sizeof data - sizeof(wchar_t);
    DWORD type = 0;
    if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS)
      break;
    lines.push_back(
        path + L"|" + std::wstring(name, nameLength) + L"=" +
        (type == REG_SZ ? std::wstring(reinterpret_cast<wchar_t*>(data)) : L"<binary>"));
  }
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD nameLength = 256;
    if (RegEnumKeyExW(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      break;
    const std::wstring child = path.empty() ? name : path + L"\\" + name;
    lines.push_back(child);
    HKEY sub = nullptr;
    ASSERT_EQ(RegOpenKeyExW(key, name, 0, KEY_READ, &sub), ERROR_SUCCESS);
    Dump(sub, child, lines);
    RegCloseKey(sub);
  }
}

std::vector<std::wstring> Dump(HKEY root) {
  std::vector<std::wstring> lines;
  Dump(root, L"", lines);
  return lines;
}

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::wstring RealPath() {
  char real[PATH_MAX];
  EXPECT_NE(realpath(ZelCtlPath().c_str(), real), nullptr);
  return Wide(real);
}

// What registration leaves below the root that holds the classes.
std::vector<std::wstring> Registered() {
  const std::wstring path = RealPath();
  const std::wstring dir = path.substr(0, path.rfind(L'/'));
  const std::wstring c = L"Software\\Classes\\CLSID\\{6B2E91D4-58A7-4C1F-9D3B-E47A0C85F261}";
  const std::wstring i = L"Software\\Classes\\Interface\\{3D7F5A20-9B1C-4E84-A6F3-18C2E0B97D45}";
  const std::wstring t = L"Software\\Classes\\TypeLib\\{A94C3F17-2D68-4B05-8E1A-5C39F7D2B084}";
  const std::wstring libid = L"{A94C3F17-2D68-4B05-8E1A-5C39F7D2B084}";
  const std::wstring marshaler = L"{00020424-0000-0000-C000-000000000046}";
  return {
      L"Software",
      L"Software\\Classes",
      L"Software\\Classes\\CLSID",
      c,
      c + L"|=QuorinZelInterface Class",
      c + L"\\InprocServer32",
      c + L"\\InprocServer32|=" + path,
      c + L"\\InprocServer32|ThreadingModel=Apartment",
      c + L"\\Programmable",
      c + L"\\TypeLib",
      c + L"\\TypeLib|=" + libid,
      c + L"\\Version",
      c + L"\\Version|=1.0",
      L"Software\\Classes\\Interface",
      i,
      i + L"|=IQuorinZelInterface",
      i + L"\\ProxyStubClsid",
      i + L"\\ProxyStubClsid|=" + marshaler,
      i + L"\\ProxyStubClsid32",
      i + L"\\ProxyStubClsid32|=" + marshaler,
      i + L"\\TypeLib",
      i + L"\\TypeLib|=" + libid,
      i + L"\\TypeLib|Version=1.0",
      L"Software\\Classes\\TypeLib",
      t,
      t + L"\\1.0",
      t + L"\\1.0|=ZelCtlLib",
      t + L"\\1.0\\409",
      t + L"\\1.0\\409\\win32",
      t + L"\\1.0\\409\\win32|=" + path,
      t + L"\\1.0\\FLAGS",
      t + L"\\1.0\\FLAGS|=8",
      t + L"\\1.0\\HELPDIR",
      t + L"\\1.0\\HELPDIR|=" + dir,
  };
}

// Unregistration keeps CLSID (and the emptied parents of the library's keys).
const std::vector<std::wstring> kUnregistered = {
    L"Software", L"Software\\Classes", L"Software\\Classes\\CLSID", L"Software\\Classes\\Interface",
    L"Software\\Classes\\TypeLib"};

int Regsvr(const std::string& options) {
  const std::string command = "'" + comfixture::BuildOutputDir() + "/bin/regsvr' -s " + options +
                              " '" + ZelCtlPath() + "' >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(RegistrationTest, PerMachineAndPerUserRegistrationWriteExactlyTheClassAndItsLibrary) {
  struct Case {
    const char* install;
    const char* uninstall;
    HKEY registered;
    HKEY untouched;
  };
  const Case cases[] = {
      {"", "-u", HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER},
      {"-i:user", "-u -i:user", HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.install);
    testsupport::ScopedPlatformRoot root;
    ASSERT_EQ(Regsvr(c.install), 0);
    EXPECT_EQ(Dump(c.registered), Registered());
    EXPECT_TRUE(Dump(c.untouched).empty());
    EXPECT_EQ(comfixture::StringValue(HKEY_CLASSES_ROOT,
                                      L"CLSID\\{6B2E91D4-58A7-4C1F-9D3B-E47A0C85F261}"),
              L"QuorinZelInterface Class");
    // Registering again over an existing registration changes nothing.
    ASSERT_EQ(Regsvr(c.install), 0);
    EXPECT_EQ(Dump(c.registered), Registered());
    ASSERT_EQ(Regsvr(c.uninstall), 0);
    EXPECT_EQ(Dump(c.registered), kUnregistered);
    EXPECT_TRUE(comfixture::KeyExists(HKEY_CLASSES_ROOT, L"CLSID"));
  }
}

TEST(RegistrationTest, OnlyTheWholeWordUserInAnyCaseRegistersPerUser) {
  struct Case {
    const char* option;
    bool perUser;
  };
  const Case cases[] = {
      {"-i:USER", true}, {"-i:User", true},     {"-i:uSeR", true},
      {"-i:user", true}, {"'-i:user '", false}, {"-i:users", false},
      {"-i:use", false}, {"-i", false},         {"-i:", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    testsupport::ScopedPlatformRoot root;
    ASSERT_EQ(Regsvr(c.option), 0);
    EXPECT_EQ(Dump(HKEY_CURRENT_USER).empty(), !c.perUser);
    EXPECT_EQ(Dump(HKEY_LOCAL_MACHINE).empty(), c.perUser);
    ASSERT_EQ(Regsvr(std::string("-u ") + c.option), 0);
    EXPECT_FALSE(
        comfixture::KeyExists(HKEY_CLASSES_ROOT, L"CLSID\\{6B2E91D4-58A7-4C1F-9D3B-E47A0C85F261}"));
  }
}

TEST(RegistrationTest, RegistrationRestoresTheThreadLocaleAlsoWhenItFails) {
  testsupport::ScopedPlatformRoot root;
  ZelCtlLibrary library;
  ASSERT_TRUE(library.loaded());
  SetThreadLocale(0x0409);
  ASSERT_EQ(library.Register(), S_OK);
  EXPECT_EQ(GetThreadLocale(), 0x0409u);
  ASSERT_EQ(library.Unregister(), S_OK);
  EXPECT_EQ(GetThreadLocale(), 0x0409u);
  // A second unregistration finds nothing to remove and fails; the locale still comes back.
  SetThreadLocale(0x0407);
  EXPECT_NE(library.Unregister(), S_OK);
  EXPECT_EQ(GetThreadLocale(), 0x0407u);
}

// The type library's keys cannot be written while the class's can: the user's classes hold
// the library's key (so writes to it go to the user's hive) and the user's hive is locked
// for writing (its lock file cannot be opened).
void BreakTypeLibraryRegistration(const testsupport::ScopedPlatformRoot& root) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER,
                            L"Software\\Classes\\TypeLib\\{A94C3F17-2D68-4B05-8E1A-5C39F7D2B084}"
                            L"\\1.0",
                            0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  const std::string lock = root.path() + "/user/HKCU.hive.lock";
  unlink(lock.c_str());  // the write above left the lock file
  ASSERT_EQ(mkdir(lock.c_str(), 0700), 0);
}

TEST(RegistrationTest, AFailedRegistrationIsUndoneByInstallOnly) {
  const std::wstring classKey = L"CLSID\\{6B2E91D4-58A7-4C1F-9D3B-E47A0C85F261}";
  ZelCtlLibrary library;
  ASSERT_TRUE(library.loaded());
  {
    // A plain registration stops at the failing step and leaves what it wrote.
    testsupport::ScopedPlatformRoot root;
    BreakTypeLibraryRegistration(root);
    EXPECT_EQ(library.Register(), TYPE_E_REGISTRYACCESS);
    EXPECT_EQ(comfixture::StringValue(HKEY_CLASSES_ROOT, classKey), L"QuorinZelInterface Class");
  }
  {
    // Installing undoes it and reports the registration's failure.
    testsupport::ScopedPlatformRoot root;
    BreakTypeLibraryRegistration(root);
    EXPECT_EQ(library.Install(TRUE, nullptr), TYPE_E_REGISTRYACCESS);
    EXPECT_FALSE(comfixture::KeyExists(HKEY_CLASSES_ROOT, classKey));
    EXPECT_EQ(Dump(HKEY_LOCAL_MACHINE),
              (std::vector<std::wstring>{L"Software", L"Software\\Classes",
                                         L"Software\\Classes\\CLSID"}));
  }
}

}  // namespace
}  // namespace zelctltest
