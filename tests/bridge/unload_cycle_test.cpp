// The plug-in loaded, called once and unloaded again and again, as a page that reconnects in
// a loop makes the relay do: the objects of each load go with it, and memory stays flat.
#include <gtest/gtest.h>

#include "axcall_plugin.h"
#include "heap_in_use.h"
#include "zelctl_library.h"

namespace axcall {
namespace {

using testkit::FixtureCall;
using testkit::PluginLibrary;
using testkit::RegisteredFixture;
using testkit::Text;

struct Cycle {
  std::string function;
  const char* param;
  std::string text;
};

class UnloadCycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fixture_.loaded());
    ASSERT_EQ(fixture_.Register(), S_OK);
    ASSERT_TRUE(zelctl_.loaded()) << dlerror();
    ASSERT_EQ(zelctl_.Register(), S_OK);
    plugin_.Unload();
  }
  // One connection's life: load, one call, unload. The fixture's call log is emptied, so
  // that only what the plug-in keeps can grow.
  void RunCycle(const Cycle& cycle) {
    plugin_.Load();
    ASSERT_NE(plugin_.invoke(), nullptr) << dlerror();
    ASSERT_EQ(plugin_.Call(cycle.function, cycle.param), Text(cycle.text));
    plugin_.Unload();
    fixture_.ResetCalls();
  }

  testsupport::ScopedPlatformRoot root_;
  RegisteredFixture fixture_;
  zelctltest::ZelCtlLibrary zelctl_;
  PluginLibrary plugin_;
};

TEST_F(UnloadCycleTest, ObjectsLiveWhileLoadedAndGoWithTheLibrary) {
  plugin_.Load();
  ASSERT_EQ(plugin_.Call(FixtureCall("Value"), "[4]"), testkit::Code(INVOKE_NO_TEXT_RESULT));
  ASSERT_EQ(plugin_.Call(FixtureCall("Value"), "{}"), Text("4"));
  EXPECT_EQ(fixture_.NewObjects(), 1) << "kept between calls while loaded";
  plugin_.Unload();
  ASSERT_TRUE(PluginLibrary::Gone());
  EXPECT_EQ(fixture_.NewObjects(), 0) << "released with the library";
}

// Thousands of cycles in all; a few bytes of noise per cycle are allowed, an object's worth
// per cycle is not (ZelCtl's is about 3.5 KB, the fixture's about 50 bytes).
TEST_F(UnloadCycleTest, RepeatedCyclesKeepMemoryFlat) {
  if (testsupport::UnderAddressSanitizer()) {
    GTEST_SKIP() << "the sanitizer's own exit handlers grow with every load; see the release run";
  }
  const Cycle cycles[] = {
      {FixtureCall("EchoI4"), "[7]", "7"},
      {std::string("Zel_Set_KEY_LIC|") + zelctltest::kClsidText, "[1]", "AQAAAA=="},
  };
  for (const Cycle& cycle : cycles) {
    constexpr int kWarmUp = 50;
    constexpr int kCycles = 1000;
    for (int i = 0; i < kWarmUp; ++i) RunCycle(cycle);
    const std::size_t before = testsupport::HeapBytesInUse();
    for (int i = 0; i < kCycles && !HasFatalFailure(); ++i) RunCycle(cycle);
    const std::size_t after = testsupport::HeapBytesInUse();
    const double perCycle = (static_cast<double>(after) - static_cast<double>(before)) / kCycles;
    RecordProperty(cycle.function.substr(0, cycle.function.find('|')) + "_bytes_per_cycle",
                   std::to_string(perCycle));
    EXPECT_LT(perCycle, 16.0) << cycle.function << ": " << before << " -> " << after << " bytes";
  }
  EXPECT_EQ(fixture_.NewObjects(), 0);
}

// A process that ends with the plug-in still loaded ends cleanly: the servers' own state is
// torn down by then, so their objects must be left alone. ZelCtl is loaded by the plug-in's
// first call here, as in the relay, so its state goes before the plug-in's.
TEST(ProcessEnd, EndingWithThePluginLoadedLeavesTheObjectsAlone) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, not a copy of this one
  EXPECT_EXIT(
      {
        testsupport::ScopedPlatformRoot root;
        {
          zelctltest::ZelCtlLibrary zelctl;
          if (zelctl.Register() != S_OK) std::exit(2);
        }
        static PluginLibrary plugin;  // still loaded at exit
        const std::string call = std::string("Zel_Set_KEY_LIC|") + zelctltest::kClsidText;
        if (!(plugin.Call(call, "[1]") == Text("AQAAAA=="))) std::exit(3);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace axcall
