#include <gtest/gtest.h>

#include "platform/text.h"
#include "platform/utf32.h"

using namespace tramelo::platform;

TEST(Text, Utf8Utf16RoundTripAndInvalidInput) {
  const std::string samples[] = {"", "abc", "恒强上机表", "花型 😀 x", "C:\\HENGQIANG\\HQPDS16(x64)"};
  for (const auto& s : samples) EXPECT_EQ(to_u8(to_u16(s)), s);
  EXPECT_EQ(to_u16("\xff" "a"), u"\uFFFDa");
  EXPECT_EQ(to_u8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
  EXPECT_EQ(to_u16("😀").size(), 2u);  // counted in UTF-16 units, as Win32 does
}

TEST(Text, TrimAndLower) {
  EXPECT_EQ(trim("  a b \t\n"), "a b");
  EXPECT_EQ(trim("\u3000标题\u3000"), "标题");
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(ascii_lower("HxPDS.EXE"), "hxpds.exe");
  EXPECT_EQ(ascii_lower(u"ÄB"), u"Äb");
}

// Every reader of UTF-8 treats bad bytes alike: one U+FFFD, one character,
// per byte that starts no valid sequence.
TEST(Text, BadBytesCountAlikeEverywhere) {
  struct Case {
    const char* text;
    std::size_t chars;
  };
  const Case cases[] = {
      {"abc", 3},
      {"花型😀", 3},
      {"\xC0\x80", 2},          // overlong
      {"\xED\xA0\x80", 3},      // a surrogate
      {"\xE8\x8A", 2},          // cut short
      {"a\xF5\x80\x80\x80", 5}, // past U+10FFFF
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto u32 = utf8_to_u32(c.text);
    EXPECT_EQ(u32.size(), c.chars);
    EXPECT_EQ(to_u8(to_u16(c.text)), u32_to_utf8(u32));
    EXPECT_EQ(utf8_sanitise(c.text), u32_to_utf8(u32));
    EXPECT_EQ(utf8_left(c.text, c.chars), c.text);
  }
  EXPECT_EQ(utf8_left("花型😀x", 3), "花型😀");
  EXPECT_EQ(utf8_left("\xE8\x8A" "ab", 3), "\xE8\x8A" "a");  // bad bytes kept as they are
}
