#include <gtest/gtest.h>

#include "platform/text.h"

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
