#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>

#include "com_owners.h"
#include "temp_root.h"
#include "test_server.h"
#include "winlayer/objbase.h"
#include "winlayer/registry.h"

namespace {

std::string BuiltLibrary(const char* name) { return testsupport::BuildDir() + "/lib/" + name; }

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

std::wstring ClassKey(REFCLSID clsid) {
  wchar_t text[CHARS_IN_GUID];
  StringFromGUID2(clsid, text, CHARS_IN_GUID);
  return std::wstring(L"CLSID\\") + text;
}

// Registers clsid with the given server path (machine-wide, through HKEY_CLASSES_ROOT).
void Register(REFCLSID clsid, const std::wstring& path) {
  const std::wstring key = ClassKey(clsid) + L"\\InprocServer32";
  ASSERT_EQ(RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, REG_SZ, path.c_str(),
                            static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
}

class Activation : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
  void TearDown() override { CoUninitialize(); }
  testsupport::ScopedPlatformRoot root_;
};

TEST_F(Activation, CreatesARegisteredInProcessObject) {
  Register(CLSID_TestCounter, Wide(BuiltLibrary("libcom_test_server.so")));
  testsupport::ComPtr<ITestCounter> counter;
  ASSERT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_ITestCounter,
                             counter.PutVoid()),
            S_OK);
  ASSERT_NE(counter.get(), nullptr);
  EXPECT_EQ(counter->Next(), 1);
  EXPECT_EQ(counter->Next(), 2);

  // The library stays loaded and keeps its state between objects.
  void* library = dlopen(BuiltLibrary("libcom_test_server.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr);
  const auto created = reinterpret_cast<TestServerCountFn>(dlsym(library, "TestServerCreated"));
  const auto alive = reinterpret_cast<TestServerCountFn>(dlsym(library, "TestServerAlive"));
  const LONG before = created();
  EXPECT_EQ(alive(), 1);
  counter.Reset();
  EXPECT_EQ(alive(), 0);
  testsupport::ComPtr<IUnknown> again;
  ASSERT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_ALL, IID_IUnknown, again.PutVoid()),
            S_OK);
  EXPECT_EQ(created(), before + 1);
  again.Reset();
  dlclose(library);

  // The class object itself is there too.
  testsupport::ComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(CLSID_TestCounter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             factory.PutVoid()),
            S_OK);
}

// A controlling object that counts the calls its aggregated inner object delegates to it.
class Outer final : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    ++queries;
    if (riid == IID_IUnknown) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    return inner->QueryInterface(riid, ppv);
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  IUnknown* inner = nullptr;
  ULONG refs = 1;
  int queries = 0;
};

TEST_F(Activation, PassesTheOuterObjectThroughForAggregation) {
  Register(CLSID_TestCounter, Wide(BuiltLibrary("libcom_test_server.so")));
  Outer outer;
  ASSERT_EQ(CoCreateInstance(CLSID_TestCounter, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&outer.inner)),
            S_OK);
  {
    testsupport::ComPtr<ITestCounter> counter;
    ASSERT_EQ(outer.QueryInterface(IID_ITestCounter, counter.PutVoid()), S_OK);
    // The inner object's interface answers for the outer one.
    const ULONG before = outer.refs;
    counter->AddRef();
    EXPECT_EQ(outer.refs, before + 1);
    counter->Release();
    testsupport::ComPtr<IUnknown> identity;
    ASSERT_EQ(counter->QueryInterface(IID_IUnknown, identity.PutVoid()), S_OK);
    EXPECT_EQ(identity.get(), &outer);
  }
  outer.inner->Release();

  // Aggregation must ask for IUnknown; the server's refusal comes back unchanged.
  void* refused = &outer;
  EXPECT_EQ(
      CoCreateInstance(CLSID_TestCounter, &outer, CLSCTX_INPROC_SERVER, IID_ITestCounter, &refused),
      CLASS_E_NOAGGREGATION);
  EXPECT_EQ(refused, nullptr);
}

TEST_F(Activation, FailuresCarryTheirDocumentedCodes) {
  const CLSID unregistered{0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
  const CLSID noInproc{0x2, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
  const CLSID missingFile{0x3, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
  const CLSID notALibrary{0x4, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
  const CLSID noExport{0x5, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
  const CLSID otherClass{0x6, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
  const CLSID emptyPath{0x7, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};

  const std::string textFile = root_.path() + "/not-a-library.so";
  std::ofstream(textFile) << "plain text\n";
  ASSERT_EQ(RegSetKeyValueW(HKEY_CLASSES_ROOT, ClassKey(noInproc).c_str(), nullptr, REG_SZ, L"x",
                            2 * sizeof(wchar_t)),
            ERROR_SUCCESS);
  Register(missingFile, Wide(root_.path() + "/missing.so"));
  Register(notALibrary, Wide(textFile));
  Register(noExport, Wide(BuiltLibrary("libcom_test_no_export.so")));
  Register(otherClass, Wide(BuiltLibrary("libcom_test_server.so")));
  Register(emptyPath, L"");

  struct Case {
    const CLSID* clsid;
    DWORD context;
    HRESULT expected;
    const char* what;
  };
  const Case cases[] = {
      {&unregistered, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG, "unregistered"},
      {&noInproc, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG, "no InprocServer32"},
      {&emptyPath, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG, "empty server path"},
      {&missingFile, CLSCTX_INPROC_SERVER, HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), "missing"},
      {&notALibrary, CLSCTX_INPROC_SERVER, HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT), "text"},
      {&noExport, CLSCTX_INPROC_SERVER, CO_E_ERRORINDLL, "no DllGetClassObject"},
      {&otherClass, CLSCTX_INPROC_SERVER, CLASS_E_CLASSNOTAVAILABLE, "server refuses"},
      {&CLSID_TestCounter, CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG, "out-of-process only"},
  };
  Register(CLSID_TestCounter, Wide(BuiltLibrary("libcom_test_server.so")));
  for (const Case& c : cases) {
    void* object = &root_;
    EXPECT_EQ(CoCreateInstance(*c.clsid, nullptr, c.context, IID_IUnknown, &object), c.expected)
        << c.what;
    EXPECT_EQ(object, nullptr) << c.what;
  }
  EXPECT_EQ(
      CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr),
      E_POINTER);
}

TEST_F(Activation, ProgIdsNameClasses) {
  ASSERT_EQ(
      RegSetKeyValueW(HKEY_CLASSES_ROOT, L"Test.Counter\\CLSID", nullptr, REG_SZ,
                      L"{5A0C7E31-1B2D-4E6F-8A9B-0C1D2E3F4A5B}", CHARS_IN_GUID * sizeof(wchar_t)),
      ERROR_SUCCESS);
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromString(L"Test.Counter", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_TestCounter);
  EXPECT_EQ(CLSIDFromString(L"Zel_Open", &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(clsid, CLSID_NULL);
}

TEST(Apartment, InitialisationIsCountedPerThread) {
  testsupport::ScopedPlatformRoot root;
  std::thread([] {
    void* object = nullptr;
    EXPECT_EQ(
        CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
        CO_E_NOTINITIALIZED);
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    EXPECT_EQ(
        CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
        REGDB_E_CLASSNOTREG);
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(
        CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
        CO_E_NOTINITIALIZED);
  }).join();
}

TEST(Apartment, MultithreadedApartmentServesEveryThread) {
  testsupport::ScopedPlatformRoot root;
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  std::thread([] {
    void* object = nullptr;
    EXPECT_EQ(
        CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
        REGDB_E_CLASSNOTREG);  // past the initialisation check
  }).join();
  CoUninitialize();
}

}  // namespace

namespace {

TEST_F(Activation, GlobalInterfaceTableHandsOutRegisteredPointers) {
  Register(CLSID_TestCounter, Wide(BuiltLibrary("libcom_test_server.so")));
  testsupport::ComPtr<IGlobalInterfaceTable> table;
  ASSERT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                             IID_IGlobalInterfaceTable, table.PutVoid()),
            S_OK);
  testsupport::ComPtr<ITestCounter> counter;
  ASSERT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_ITestCounter,
                             counter.PutVoid()),
            S_OK);
  DWORD cookie = 0;
  ASSERT_EQ(table->RegisterInterfaceInGlobal(counter.get(), IID_ITestCounter, &cookie), S_OK);
  counter.Reset();  // the table keeps the object alive

  std::thread([&] {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    {
      testsupport::ComPtr<ITestCounter> same;
      ASSERT_EQ(table->GetInterfaceFromGlobal(cookie, IID_ITestCounter, same.PutVoid()), S_OK);
      EXPECT_EQ(same->Next(), 1);
    }  // released inside the apartment
    CoUninitialize();
  }).join();

  EXPECT_EQ(table->RevokeInterfaceFromGlobal(cookie), S_OK);  // frees the object (ASan checks)
  void* gone = nullptr;
  EXPECT_EQ(table->GetInterfaceFromGlobal(cookie, IID_IUnknown, &gone), E_INVALIDARG);
  EXPECT_EQ(table->RevokeInterfaceFromGlobal(cookie), E_INVALIDARG);
}

}  // namespace

namespace {

TEST_F(Activation, UnreadableRegistryIsReportedAsSuch) {
  Register(CLSID_TestCounter, Wide(BuiltLibrary("libcom_test_server.so")));
  std::ofstream(root_.path() + "/machine/HKLM.hive", std::ios::trunc) << "garbage\n";
  void* object = nullptr;
  EXPECT_EQ(
      CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
      REGDB_E_READREGDB);
  EXPECT_EQ(object, nullptr);
}

}  // namespace
