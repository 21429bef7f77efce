// The fixture every browser test starts from: Debian's chromium, found once per test, or the
// test skipped with the reason.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "headless_chromium.h"
#include "page_run.h"

namespace browsertest {

class BrowserTest : public ::testing::Test {
 protected:
  // A derived fixture calls this first and returns at once when the test IsSkipped().
  void SetUp() override {
    const auto chromium = FindChromium();
    if (!chromium) GTEST_SKIP() << kChromiumMissing;
    chromium_ = *chromium;
  }

  // The page at url in a fresh headless browser (RunPageInBrowser).
  std::optional<PageOutcome> RunPage(const std::string& url, std::string* why,
                                     const std::string& script = "") const {
    return RunPageInBrowser(chromium_, url, why, script);
  }

 private:
  std::string chromium_;
};

}  // namespace browsertest
