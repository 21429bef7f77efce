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

TEST(ParamText, RefusedTextsAndWhy) {
  using Refusal = ParamText::Refusal;
  struct Case {
    const char* text;
    Refusal refusal;
  };
  const Case cases[] = {
      {"", Refusal::kNotJson},
      {"   ", Refusal::kNotJson},
      {"[1] x", Refusal::kNotJson},
      {"[1][2]", Refusal::kNotJson},
      {"{}{}", Refusal::kNotJson},
      {"[1,]", Refusal::kNotJson},
      {"[NaN]", Refusal::kNotJson},
      {"[Infinity]", Refusal::kNotJson},
      {"[1] // c", Refusal::kNotJson},
      {"/* c */[1]", Refusal::kNotJson},
      {"[\"a]", Refusal::kNotJson},
      {"{\"a\":1}", Refusal::kNotArray},  // members are no arguments
      {"1", Refusal::kNotArray},
      {"\"text\"", Refusal::kNotArray},
      {"true", Refusal::kNotArray},
      {"null", Refusal::kNotArray},
      {"[1, \"\xff\"]", Refusal::kTextUnreadable},  // not UTF-8
  };
  for (const auto& c : cases) {
    ParamText param;
    EXPECT_FALSE(param.Parse(c.text)) << c.text;
    EXPECT_EQ(param.refusal(), c.refusal) << c.text;
    EXPECT_FALSE(param.RefusalText().empty()) << c.text;
  }
  ParamText unreadable;
  ASSERT_FALSE(unreadable.Parse("[1, \"\xff\"]"));
  EXPECT_EQ(unreadable.RefusalText(), "Param element 2 is a string outside the user's code page");
  ParamText accepted;
  ASSERT_TRUE(accepted.Parse("[1]"));
  EXPECT_EQ(accepted.refusal(), Refusal::kNone);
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
