// The object cache against the fixture COM server: which texts get an object of their own,
// which share one, which take no slot at all, and when objects are released.
#include "object_cache.h"

#include <gtest/gtest.h>

#include <set>

#include "axcall_plugin.h"
#include "winlayer/registry.h"

namespace axcall {
namespace {

using Lookup = ObjectCache::Lookup;
using testkit::RegisteredFixture;

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::wstring Spelling(unsigned variant) {
  return Wide(testkit::ClsidSpelling(kComFixtureClsidText, variant));
}

class ObjectCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fixture_.loaded()); }

  testsupport::ScopedPlatformRoot root_;
  RegisteredFixture fixture_;
};

TEST_F(ObjectCacheTest, SpellingsOfOneClassBeyondTheBoundShareTheFirstObject) {
  ASSERT_EQ(fixture_.Register(), S_OK);
  {
    ObjectCache cache;
    std::set<DispatchObject*> objects;
    DispatchObject* first = nullptr;
    for (unsigned variant = 0; variant < 100; ++variant) {
      const ObjectCache::Result found = cache.GetOrCreate(Spelling(variant));
      ASSERT_EQ(found.lookup, Lookup::kFound) << variant;
      ASSERT_NE(found.object, nullptr);
      if (variant == 0) first = found.object;
      if (variant >= ObjectCache::kSpellingsPerClass) {
        EXPECT_EQ(found.object, first) << variant;
      }
      objects.insert(found.object);
    }
    EXPECT_EQ(objects.size(), ObjectCache::kSpellingsPerClass);
    EXPECT_EQ(cache.size(), ObjectCache::kSpellingsPerClass) << "later spellings take no entry";
    EXPECT_EQ(fixture_.NewObjects(), static_cast<long>(ObjectCache::kSpellingsPerClass));
    // A spelling with its own object keeps it.
    EXPECT_EQ(cache.GetOrCreate(Spelling(1)).object, cache.GetOrCreate(Spelling(1)).object);
    EXPECT_NE(cache.GetOrCreate(Spelling(1)).object, first);
  }
  EXPECT_EQ(fixture_.NewObjects(), 0) << "the cache releases its objects";
}

TEST_F(ObjectCacheTest, TextsThatNameNoClassTakeNoSlotAndAreTriedAgain) {
  ObjectCache cache;
  for (int i = 0; i < 100; ++i) {
    char text[64];
    std::snprintf(text, sizeof text, "{A0000000-0000-0000-0000-%012X}", i);
    const ObjectCache::Result missing = cache.GetOrCreate(Wide(text));
    EXPECT_EQ(missing.lookup, Lookup::kNotCreated);
    EXPECT_EQ(missing.hr, REGDB_E_CLASSNOTREG);
  }
  EXPECT_EQ(cache.GetOrCreate(L"not a class").lookup, Lookup::kNotAClsid);
  EXPECT_EQ(cache.GetOrCreate(L"").lookup, Lookup::kEmptyText);
  const std::wstring clsid = Wide(kComFixtureClsidText);
  EXPECT_EQ(cache.GetOrCreate(clsid).lookup, Lookup::kNotCreated);
  EXPECT_EQ(cache.size(), 0u);

  // A class registered after a failed creation is served at once.
  ASSERT_EQ(fixture_.Register(), S_OK);
  const ObjectCache::Result found = cache.GetOrCreate(clsid);
  EXPECT_EQ(found.lookup, Lookup::kFound);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(fixture_.NewObjects(), 1);
}

TEST_F(ObjectCacheTest, ARegisteredClassWhoseServerCannotLoadTakesNoSlot) {
  const std::wstring clsid = L"{B0000000-0000-0000-0000-000000000001}";
  const std::wstring server = L"/nonexistent/libserver.so";
  ASSERT_EQ(RegSetKeyValueW(HKEY_CLASSES_ROOT, (L"CLSID\\" + clsid + L"\\InprocServer32").c_str(),
                            nullptr, REG_SZ, server.c_str(),
                            static_cast<DWORD>((server.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  ObjectCache cache;
  const ObjectCache::Result failed = cache.GetOrCreate(clsid);
  EXPECT_EQ(failed.lookup, Lookup::kNotCreated);
  EXPECT_TRUE(FAILED(failed.hr));
  EXPECT_NE(failed.hr, REGDB_E_CLASSNOTREG);
  EXPECT_EQ(cache.size(), 0u);
}

TEST_F(ObjectCacheTest, AnAbandonedCacheLeavesItsObjectsAlive) {
  ASSERT_EQ(fixture_.Register(), S_OK);
  {
    ObjectCache cache;
    ASSERT_EQ(cache.GetOrCreate(Wide(kComFixtureClsidText)).lookup, Lookup::kFound);
    cache.Abandon();
    EXPECT_EQ(cache.size(), 0u);
  }
  EXPECT_EQ(fixture_.NewObjects(), 1) << "kept for the rest of the process";
}

}  // namespace
}  // namespace axcall
