#include "param_text.h"

#include <gtest/gtest.h>

#include <string>

namespace axcall {
namespace {

TEST(ParamText, AcceptedTextsAndTheirArgumentCounts) {
  struct Case {
    const char* text;
    std::size_t count;
  };
  const Case cases[] = {
      {"{}", 0},
      {"{ }", 0},
      {" \t\r\n{}\n", 0},
      {"[]", 0},
      {"[0]", 1},
      {" [1, 2, 3] ", 3},
      {"[\"a\", true, null, 1.5]", 4},
      {"[[1], {}]", 2},  // nested containers parse; each candidate refuses them later
  };
  for (const auto& c : cases) {
    ParamText param;
    ASSERT_TRUE(param.Parse(c.text)) << c.text;
    EXPECT_EQ(param.ArgumentCount(), c.count) << c.text;
  }
}

TEST(ParamText, NullTextCountsAsNoArguments) {
  ParamText param;
  ASSERT_TRUE(param.Parse(nullptr));
  EXPECT_EQ(param.ArgumentCount(), 0u);
}

TEST(ParamText, RefusedTexts) {
  const char* cases[] = {
      "",           "   ",      "[1] x",      "[1][2]", "{}{}",       "[1,]", "[NaN]",
      "[Infinity]", "[1] // c", "/* c */[1]", "[\"a]",  "{\"a\":1}",   // members are no arguments
      "1",          "\"text\"", "true",       "null",   "[\"\xff\"]",  // not UTF-8
  };
  for (const char* text : cases) {
    ParamText param;
    EXPECT_FALSE(param.Parse(text)) << text;
  }
}

TEST(ParamText, DeepNestingParsesWithoutExhaustingTheStack) {
  const std::size_t depth = 150000;
  const std::string open(depth, '['), close(depth, ']');
  ParamText nested;
  ASSERT_TRUE(nested.Parse((open + close).c_str()));
  EXPECT_EQ(nested.ArgumentCount(), 1u);
  ParamText unclosed;
  EXPECT_FALSE(unclosed.Parse(open.c_str()));
  ParamText objects;
  EXPECT_FALSE(objects.Parse(("[" + std::string(depth, '{')).c_str()));
}

TEST(ParamText, ElementsInDeclarationOrder) {
  ParamText param;
  ASSERT_TRUE(param.Parse("[10, \"b\", 30]"));
  ASSERT_EQ(param.ArgumentCount(), 3u);
  EXPECT_EQ(param.Argument(0).GetInt(), 10);
  EXPECT_STREQ(param.Argument(1).GetString(), "b");
  EXPECT_EQ(param.Argument(2).GetInt(), 30);
}

}  // namespace
}  // namespace axcall
