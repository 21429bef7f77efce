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
      // U+202F (a space) and U+2065 (unassigned) are ordinary text.
      {"file\xe2\x80\xaetxt.exe", "file\\xe2\\x80\\xaetxt.exe"},
      {"\xe2\x80\xaa \xe2\x80\xad \xe2\x81\xa6 \xe2\x81\xa9",
       "\\xe2\\x80\\xaa \\xe2\\x80\\xad \\xe2\\x81\\xa6 \\xe2\\x81\\xa9"},
      {"\xe2\x80\xaf \xe2\x81\xa5", "\xe2\x80\xaf \xe2\x81\xa5"},
      // The other format characters and separators: direction marks (U+200E, U+200F, U+061C),
      // line and paragraph separators (U+2028, U+2029), the byte order mark (U+FEFF), a zero
      // width space (U+200B), a deprecated format character (U+206A), a tag (U+E0041).
      {"a\xe2\x80\x8e"
       "b\xe2\x80\x8f"
       "c\xd8\x9c"
       "d",
       "a\\xe2\\x80\\x8eb\\xe2\\x80\\x8fc\\xd8\\x9cd"},
      {"l\xe2\x80\xa8p\xe2\x80\xa9", "l\\xe2\\x80\\xa8p\\xe2\\x80\\xa9"},
      {"\xef\xbb\xbf"
       "bom \xe2\x80\x8b \xe2\x81\xaa \xf3\xa0\x81\x81",
       "\\xef\\xbb\\xbf"
       "bom \\xe2\\x80\\x8b \\xe2\\x81\\xaa \\xf3\\xa0\\x81\\x81"},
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
  // A cut falls between characters, never inside one.
  EXPECT_EQ(wsrelay::EscapeForLog("ab\xe2\x82\xac", 4), "ab...");
  // The bound holds once escaped: a text of control bytes, each written as four, is cut as
  // short as a plain one.
  const std::string controls(4000, '\x01');
  const std::string escaped = wsrelay::EscapeForLog(controls);
  EXPECT_LE(escaped.size(), wsrelay::kMaxLogText + 3);
  EXPECT_EQ(escaped.substr(0, 8), "\\x01\\x01");
  EXPECT_EQ(escaped.substr(escaped.size() - 3), "...");
}

}  // namespace
