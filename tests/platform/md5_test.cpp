/*
 * Pins md5_hex to known digests of empty and three-byte input, as lowercase hex text.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "platform/md5.h"

TEST(Md5, KnownDigests) {
  using tramelo::platform::detail::md5_hex;
  EXPECT_EQ(md5_hex("", 0), "d41d8cd98f00b204e9800998ecf8427e");
  const std::string_view abc = "abc";
  EXPECT_EQ(md5_hex(abc.data(), abc.size()), "900150983cd24fb0d6963f7d28e17f72");
}
