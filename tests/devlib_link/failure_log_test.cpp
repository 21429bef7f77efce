// The library's failure lines have a switch of their own: the debugger output, which the
// automation server's own texts use, never carries them.
#include "devlib/link/failure_log.h"

#include <gtest/gtest.h>

#include <string>

#include "devlib/link/discovery.h"
#include "devlib/link/status.h"
#include "temp_root.h"
#include "winlayer/debug_output.h"

namespace devlib {
namespace {

TEST(FailureLog, HasItsOwnSwitchApartFromTheDebuggerOutput) {
  struct Case {
    const char* what;
    const char* debuggerSwitch;
    const char* logSwitch;
    bool lineOnStderr;
  };
  // Only the log variable decides where the line goes. A value of "0" or an empty value counts as
  // off, and the debugger switch alone never puts the line on stderr.
  const Case cases[] = {
      {"debugger output on, log unset", "1", nullptr, false},
      {"debugger output on, log 0", "1", "0", false},
      {"debugger output on, log empty", "1", "", false},
      {"log on, debugger output off", nullptr, "1", true},
      {"both on", "1", "1", true},
  };
  for (const Case& c : cases) {
    // Both switches are set on every pass, whether to a value or to unset, so no case takes its
    // settings from the case before it.
    testsupport::ScopedEnv debugger(winlayer::kDebugOutputVariable, c.debuggerSwitch);
    testsupport::ScopedEnv log(kFailureLogVariable, c.logSwitch);
    ::testing::internal::CaptureStderr();
    std::uint32_t handle = 0;
    // An index of -1 names no list entry, so the call fails with DEV_ERR_INVALID_PARAM and writes
    // the failure line that this test looks for.
    EXPECT_EQ(Link_Open(&handle, -1), DEV_ERR_INVALID_PARAM) << c.what;
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The expected line holds the function, the index given, the number of keys listed and the
    // returned status in hex.
    const std::string line = "devlib: Link_Open: index -1, 0 keys listed -> 0xF0000003\n";
    EXPECT_EQ(err, c.lineOnStderr ? line : "") << c.what;
  }
}

TEST(FailureLog, ASinkTakesTheLinesAndTheDebuggerOutputNone) {
  testsupport::ScopedEnv debugger(winlayer::kDebugOutputVariable, "1");
  std::string lines;
  std::string debuggerTexts;
  // Both sinks are removed right after the call and before any expectation, so the lambdas that
  // point at these locals are not left installed.
  Link_SetFailureLogSinkForTesting([&](const std::string& line) { lines += line; });
  winlayer::SetDebugOutputSinkForTesting([&](const std::string& text) { debuggerTexts += text; });
  std::uint32_t handle = 0;
  // Index 70 is invalid with no keys listed. The debugger sink stays empty even though the
  // debugger switch is on.
  EXPECT_EQ(Link_Open(&handle, 70), DEV_ERR_INVALID_PARAM);
  winlayer::SetDebugOutputSinkForTesting(nullptr);
  Link_SetFailureLogSinkForTesting(nullptr);
  EXPECT_EQ(lines, "devlib: Link_Open: index 70, 0 keys listed -> 0xF0000003\n");
  EXPECT_EQ(debuggerTexts, "");
}

}  // namespace
}  // namespace devlib
