// The chain itself: arguments reach ZelCtl as a client writes them, replies come back whole,
// and a method that needs no key sends nothing to it.
#include <gtest/gtest.h>

#include "chain_fixture.h"

namespace zelchain {
namespace {

TEST(ChainParamText, ArgumentsBecomeOneJsonArray) {
  EXPECT_EQ(ParamText({}), "[]");
  EXPECT_EQ(ParamText({0, 4026531841LL, -1, "a\"b", std::string("")}),
            "[0,4026531841,-1,\"a\\\"b\",\"\"]");
}

using ChainFixture = ChainTest;

TEST_F(ChainFixture, AMethodWithoutKeyAnswersAndSendsNothing) {
  key().ClearHistory();
  EXPECT_EQ(chain().Text("Zel_Set_DATA_LIC", {1, 2}), "AQACAA==");
  EXPECT_EQ(chain().Text("Zel_Set_KEY_LIC", {4294967295LL}), "/////w==");
  EXPECT_EQ(chain().Call("Zel_NoSuchMethod").result, false);
  EXPECT_TRUE(key().History().empty());
}

}  // namespace
}  // namespace zelchain
