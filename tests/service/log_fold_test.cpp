#include "log_fold.h"

#include <gtest/gtest.h>

namespace {

using wsrelay::LogFold;

int Written(LogFold& fold, std::uint32_t channel, const std::string& text, int times) {
  int written = 0;
  for (int i = 0; i < times; ++i) written += fold.admit(channel, text) ? 1 : 0;
  return written;
}

// A page that reconnects in a loop: its lines differ only in the client's port.
TEST(LogFold, LinesThatDifferOnlyInTheClientsPortFoldAcrossConnections) {
  LogFold fold;
  int written = 0;
  for (int port = 40000; port < 40100; ++port)
    written += fold.admit(1, "WebSocket Connection 127.0.0.1:" + std::to_string(port) +
                                 " v13 \"agent\" /path 101")
                   ? 1
                   : 0;
  EXPECT_EQ(written, LogFold::kFirstFew);
  const auto counts = fold.flush();
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts[0].line,
            "WebSocket Connection 127.0.0.1:* v13 \"agent\" /path 101 (and 97 more like it)");
  EXPECT_EQ(LogFold::KindOf("WebSocket Connection [::1]:5 v13 \"\" / 101"),
            "WebSocket Connection [::1]:* v13 \"\" / 101");
  // Origins keep their port: it is part of what was refused.
  EXPECT_EQ(LogFold::KindOf("refused a connection from origin http://evil:8000"),
            "refused a connection from origin http://evil:8000");
}

TEST(LogFold, CountsComeAtEachFlushAndAQuietKindStartsAgain) {
  LogFold fold;
  const std::string uid1 = "refused a connection from uid 1: only the relay's own user (uid 0)";
  const std::string uid2 = "refused a connection from uid 2: only the relay's own user (uid 0)";
  EXPECT_EQ(Written(fold, 2, uid1, 10), LogFold::kFirstFew);
  EXPECT_EQ(Written(fold, 2, uid2, 1), 1) << "another uid is another kind";
  ASSERT_EQ(fold.flush().size(), 1u);
  // Still repeating: only counted, a count per flush.
  EXPECT_EQ(Written(fold, 2, uid1, 5), 0);
  const auto counts = fold.flush();
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts[0].line, uid1 + " (and 5 more like it)");
  // A flush period without it: it is forgotten and written again when it comes back.
  EXPECT_TRUE(fold.flush().empty());
  EXPECT_EQ(Written(fold, 2, uid1, 4), LogFold::kFirstFew);
}

TEST(LogFold, KindsPastTheTableAreCountedTogether) {
  LogFold fold;
  for (std::size_t i = 0; i < LogFold::kTexts; ++i)
    EXPECT_TRUE(fold.admit(1, "path /" + std::to_string(i)));
  EXPECT_EQ(Written(fold, 1, "path /new", 1) + Written(fold, 1, "path /newer", 1), 0);
  const auto counts = fold.flush();
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts[0].line.rfind("2 lines of further kinds held back", 0), 0u) << counts[0].line;
}

}  // namespace
