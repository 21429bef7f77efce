// The plug-in library as a host binds it: by name, from the built file.
#include <gtest/gtest.h>

#include "axcall_plugin.h"

namespace axcall {
namespace {

using testkit::PluginLibrary;

TEST(PluginExports, BothFunctionsAreFoundByName) {
  PluginLibrary library;
  ASSERT_NE(library.handle(), nullptr) << dlerror();
  EXPECT_NE(library.invoke(), nullptr);
  EXPECT_NE(library.myfree(), nullptr);
  // Internal pieces stay hidden.
  EXPECT_EQ(dlsym(library.handle(), "_ZN6axcall13TheObjectCacheEv"), nullptr);
}

TEST(PluginExports, CallsWithoutObjectsGiveTheirCodesAndNoText) {
  PluginLibrary library;
  ASSERT_NE(library.invoke(), nullptr);
  struct Case {
    const char* function;
    const char* param;
    int code;
  };
  const Case cases[] = {
      {"Zel_Open|", "[0]", INVOKE_NO_CLSID},
      {"", "{}", INVOKE_NO_CLSID},
      {"Zel_Open|{6B2E91D4-58A7-4C1F-9D3B-E47A0C85F261}", "", INVOKE_BAD_CALL},
      {"Zel_Open|{6B2E91D4-58A7-4C1F-9D3B-E47A0C85F261}", "[0] [1]", INVOKE_BAD_CALL},
  };
  for (const auto& c : cases) {
    char* response = nullptr;
    EXPECT_EQ(library.invoke()(c.function, c.param, &response), c.code) << c.function;
    EXPECT_EQ(response, nullptr);
    EXPECT_EQ(library.myfree()(&response), 0);
  }
}

TEST(PluginExports, MyfreeOfNothingReturnsZero) {
  PluginLibrary library;
  ASSERT_NE(library.myfree(), nullptr);
  char* response = nullptr;
  EXPECT_EQ(library.myfree()(&response), 0);
  EXPECT_EQ(library.myfree()(nullptr), 0);
}

}  // namespace
}  // namespace axcall
