// RegisterTypeLib / LoadRegTypeLib / UnRegisterTypeLib and the per-user forms, in a private root.
#include "registry_probe.h"
#include "typelib_test_util.h"
#include "winlayer/registry.h"
#include "winlayer/typelib/declare.h"

using namespace typelibtest;

namespace {

using comfixture::KeyExists;
using comfixture::StringValue;

const std::wstring kLibKey = L"TypeLib\\{C3D92B7E-0F15-4A6C-8E24-5B7A3C9D1E62}";
const std::wstring kInterfaceKey = L"Interface\\{8A4F1C36-72D9-4E05-B3C8-1F6A9D2E7B40}";

class TypeLibRegistrationTest : public ::testing::Test {
 protected:
  testsupport::ScopedPlatformRoot root_;
  ComPtr<ITypeLib> library_;
  void SetUp() override {
    ASSERT_EQ(LoadTypeLib(comfixture::FixturePathW().c_str(), library_.Put()), S_OK);
  }
};

TEST_F(TypeLibRegistrationTest, RegisterWritesTheDocumentedKeysAndLoadRegTypeLibFindsThem) {
  const std::wstring path = comfixture::FixturePathW();
  ASSERT_EQ(RegisterTypeLib(library_.get(), path.c_str(), nullptr), S_OK);
  EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, kLibKey + L"\\1.0"), L"ComFixture 1.0 Type Library");
  EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, kLibKey + L"\\1.0\\0\\win64"), path);
  EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, kLibKey + L"\\1.0\\FLAGS"), L"8");
  EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, kInterfaceKey), L"IComFixture");
  EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, kInterfaceKey + L"\\TypeLib"),
            L"{C3D92B7E-0F15-4A6C-8E24-5B7A3C9D1E62}");
  EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, kInterfaceKey + L"\\TypeLib", L"Version"), L"1.0");
  EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, kInterfaceKey + L"\\ProxyStubClsid32"),
            L"{00020424-0000-0000-C000-000000000046}");

  ComPtr<ITypeLib> loaded;
  ASSERT_EQ(LoadRegTypeLib(LIBID_ComFixtureLib, 1, 0, 0x409, loaded.Put()), S_OK);
  EXPECT_EQ(loaded->GetTypeInfoCount(), 2u);
  EXPECT_EQ(LoadRegTypeLib(LIBID_ComFixtureLib, 1, 1, 0, loaded.Put()), TYPE_E_LIBNOTREGISTERED);
  EXPECT_EQ(LoadRegTypeLib(LIBID_ComFixtureLib, 2, 0, 0, loaded.Put()), TYPE_E_LIBNOTREGISTERED);

  ASSERT_EQ(UnRegisterTypeLib(LIBID_ComFixtureLib, 1, 0, 0, SYS_WIN64), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kLibKey));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kInterfaceKey));
  EXPECT_EQ(LoadRegTypeLib(LIBID_ComFixtureLib, 1, 0, 0, loaded.Put()), TYPE_E_LIBNOTREGISTERED);
  EXPECT_EQ(UnRegisterTypeLib(LIBID_ComFixtureLib, 1, 0, 0, SYS_WIN64), TYPE_E_REGISTRYACCESS);
}

TEST_F(TypeLibRegistrationTest, PerUserRegistrationStaysUnderTheUsersClasses) {
  std::wstring path = comfixture::FixturePathW();
  ASSERT_EQ(RegisterTypeLibForUser(library_.get(), path.data(), nullptr), S_OK);
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, L"Software\\Classes\\" + kLibKey + L"\\1.0"));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\Classes\\" + kLibKey));
  ComPtr<ITypeLib> loaded;
  EXPECT_EQ(LoadRegTypeLib(LIBID_ComFixtureLib, 1, 0, 0, loaded.Put()), S_OK);  // merged view
  ASSERT_EQ(UnRegisterTypeLibForUser(LIBID_ComFixtureLib, 1, 0, 0, SYS_WIN64), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\Classes\\" + kLibKey));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\Classes\\" + kInterfaceKey));
}

TEST_F(TypeLibRegistrationTest, UnregisteringOneVersionKeepsAnother) {
  const std::wstring path = comfixture::FixturePathW();
  ASSERT_EQ(RegisterTypeLib(library_.get(), path.c_str(), nullptr), S_OK);
  HKEY other = nullptr;
  ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, (kLibKey + L"\\2.0").c_str(), &other), ERROR_SUCCESS);
  RegCloseKey(other);
  ASSERT_EQ(UnRegisterTypeLib(LIBID_ComFixtureLib, 1, 0, 0, SYS_WIN64), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kLibKey + L"\\1.0"));
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, kLibKey + L"\\2.0"));
}

TEST_F(TypeLibRegistrationTest, ALibraryDeclaredFor32BitWindowsRegistersUnderWin32) {
  using namespace winlayer::typelib;
  ComPtr<ITypeLib> declared;
  ASSERT_EQ(
      CreateTypeLib(
          LibraryBuilder(L"Win32Lib", LIBID_ComFixtureLib, 1, 0, 0x409).SysKind(SYS_WIN32).Build(),
          declared.Put()),
      S_OK);
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(declared->GetLibAttr(&attr), S_OK);
  EXPECT_EQ(attr->syskind, SYS_WIN32);
  EXPECT_EQ(attr->lcid, 0x409u);
  declared->ReleaseTLibAttr(attr);

  const std::wstring path = comfixture::FixturePathW();
  ASSERT_EQ(RegisterTypeLib(declared.get(), path.c_str(), nullptr), S_OK);
  EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, kLibKey + L"\\1.0\\409\\win32"), path);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kLibKey + L"\\1.0\\409\\win64"));
  ComPtr<ITypeLib> loaded;
  EXPECT_EQ(LoadRegTypeLib(LIBID_ComFixtureLib, 1, 0, 0x409, loaded.Put()), S_OK);
  ASSERT_EQ(UnRegisterTypeLib(LIBID_ComFixtureLib, 1, 0, 0x409, SYS_WIN32), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kLibKey));
}

}  // namespace
