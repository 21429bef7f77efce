#include "log_text.h"

#include <gtest/gtest.h>

namespace {

TEST(EscapeForLog, ControlsAndMalformedBytesAreWrittenAsHex) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain /path?q=1 \"quoted\" back\\slash", "plain /path?q=1 \"quoted\" back\\slash"},
      {"line\nforged\r\n", "line\\x0aforged\\x0d\\x0a"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"\x1b[31mred\x7f", "\\x1b[31mred\\x7f"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"csi \xc2\x9b"
       "2J nel \xc2\x85 nbsp \xc2\xa0",
       "csi \\xc2\\x9b2J nel \\xc2\\x85 nbsp \xc2\xa0"},
      {"raw \x9b stray \xff cut \xe2\x82", "raw \\x9b stray \\xff cut \\xe2\\x82"},
      {"overlong \xc0\xaf surrogate \xed\xa0\x80", "overlong \\xc0\\xaf surrogate \\xed\\xa0\\x80"},
      // Embeddings, overrides and isolates reorder what a terminal shows; their neighbours
      // U+2029, U+202F, U+2065 and U+206A are ordinary text.
      {"file\xe2\x80\xaetxt.exe", "file\\xe2\\x80\\xaetxt.exe"},
      {"\xe2\x80\xaa \xe2\x80\xad \xe2\x81\xa6 \xe2\x81\xa9",
       "\\xe2\\x80\\xaa \\xe2\\x80\\xad \\xe2\\x81\\xa6 \\xe2\\x81\\xa9"},
      {"\xe2\x80\xa9 \xe2\x80\xaf \xe2\x81\xa5 \xe2\x81\xaa",
       "\xe2\x80\xa9 \xe2\x80\xaf \xe2\x81\xa5 \xe2\x81\xaa"},
      {"", ""},
  };
  for (const auto& [text, escaped] : cases) {
    EXPECT_EQ(wsrelay::EscapeForLog(text), escaped) << text;
    if (wsrelay::IsPlainLogText(text)) {
      EXPECT_EQ(escaped, text) << "plain text is left as it is";
    }
  }
  EXPECT_TRUE(wsrelay::IsPlainLogText("plain /path?q=1 ~"));
  EXPECT_FALSE(wsrelay::IsPlainLogText("caf\xc3\xa9"));
  EXPECT_FALSE(wsrelay::IsPlainLogText("a\tb"));
}

TEST(EscapeForLog, LongTextsAreCutAndMarked) {
  const std::string header(20000, 'h');
  EXPECT_FALSE(wsrelay::IsPlainLogText(header));
  EXPECT_EQ(wsrelay::EscapeForLog(header), std::string(wsrelay::kMaxLogText, 'h') + "...");
  EXPECT_EQ(wsrelay::EscapeForLog(std::string(wsrelay::kMaxLogText, 'h')),
            std::string(wsrelay::kMaxLogText, 'h'));
  // A cut through a character leaves its first bytes escaped, never raw.
  EXPECT_EQ(wsrelay::EscapeForLog("ab\xe2\x82\xac", 3), "ab\\xe2...");
}

}  // namespace
