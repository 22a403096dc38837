#include <gtest/gtest.h>

#include <string>

#include "core/ai/prompt_clean.h"

namespace tramelo::core {
namespace {

const std::string PREFIX = STYLE_PREFIX;

struct Case {
  const char* prompt;
  std::string cleaned;
};

TEST(PurgeBadKeywords, CleansPromptsAsTheRedrawNeedsThem) {
  const Case cases[] = {
      // The tiling clause goes whole; "像素" leaves the first.
      {"像素卡通猫，四方连续排列", PREFIX + "卡通猫"},
      // The first noise word wins: "像素风" goes, "格" stays.
      {"像素风格的猫", PREFIX + "格的猫"},
      // Case-insensitive removal between word boundaries.
      {"A Pixel Art cat", PREFIX + "A cat"},
      {"Pixelated KNIT fox, Repeating", PREFIX + "fox"},
      // A style word already present: no prefix.
      {"扁平风格的狐狸", "扁平风格的狐狸"},
      // The exact-case words go wherever they stand; the other spellings only
      // as whole words, and a Chinese character next to one is a word character.
      {"knitting Tiles and Knitting", PREFIX + "ting Tiles and Knitting"},
      {"猫Knit狗", PREFIX + "猫Knit狗"},
      // Marks left behind collapse and are stripped from the ends.
      {"，，红色花朵；；；绿色叶子。", PREFIX + "红色花朵，绿色叶子"},
      {"red flower ,  ， green leaf", PREFIX + "red flower ,green leaf"},
      // A removal late in the list can join a tiling word the earlier steps
      // could not see: the "no tiling" suffix then follows.
      {"铺pixel满的猫", PREFIX + "铺满的猫" + NO_TILING_SUFFIX},
      // An empty prompt gets the prefix alone.
      {"", PREFIX},
      {"   ", PREFIX},
  };
  for (const auto& c : cases) EXPECT_EQ(purge_bad_keywords(c.prompt), c.cleaned) << c.prompt;
}

TEST(PurgeBadKeywords, KeepsTheNoiseWordsInTheirOrder) {
  EXPECT_STREQ(PIXEL_NOISE_WORDS[0], "像素风");
  EXPECT_STREQ(PIXEL_NOISE_WORDS[53], "repeating");
  // "pixelated" goes before "pixel" would leave "ated".
  EXPECT_EQ(purge_bad_keywords("干净的 pixelated 花"), "干净的 花");
}

TEST(PurgeBadKeywords, IsStableWhenAppliedTwice) {
  // The panel cleans the service's answer once more; that must change nothing.
  for (const char* p : {"像素卡通猫，四方连续排列", "A Pixel Art cat", "扁平风格的狐狸"}) {
    const auto once = purge_bad_keywords(p);
    EXPECT_EQ(purge_bad_keywords(once), once) << p;
  }
}

}  // namespace
}  // namespace tramelo::core
