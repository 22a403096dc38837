// Cleaning of the prompts the AI service writes: the redraw model must get a
// single flat motif, so every hint of knitting grids, pixels or tiling goes.
//
//   purge_bad_keywords("像素卡通猫，四方连续排列")
//     == STYLE_PREFIX + "卡通猫"
//
// Steps, each on the result of the one before:
//  1. Split into clauses at 。，；;.!?！？, trim them, drop empty ones and every
//     clause naming a tiling word (TILING_CLAUSE_WORDS, exact case); join the
//     rest with "，".
//  2. Remove each of PIXEL_NOISE_WORDS in list order, exact case.
//  3. Remove, ignoring ASCII case and only between word boundaries (a word
//     character is a letter of any script, a digit or "_"): pixel[-| ]?art,
//     pixel(ated|ation)?, knit, mosaic, tile, seamless, repeat(ing)?.
//  4. Collapse runs of the marks , ， 。 ； ; into ","; a mark followed (after
//     white space) by another becomes ","; white space runs become one space;
//     spaces and the five marks are stripped from both ends.
//  5. Without any of 干净 扁平 插画 the style prefix goes in front; with any of
//     the tiling words left, the "no tiling" suffix goes behind.
#pragma once

#include <string>

namespace tramelo::core {

inline constexpr const char* STYLE_PREFIX =
    "矢量扁平插画风格，干净清爽的贴纸感，轮廓圆润平滑，大色块纯色填充，边缘清晰，";
inline constexpr const char* NO_TILING_SUFFIX = "，不要平铺不要重复，单个图案独立居中，纯色背景";

// The 54 words, in the order they are removed (one removal can make the
// next word appear or disappear, so the order is part of the result).
extern const char* const PIXEL_NOISE_WORDS[54];

std::string purge_bad_keywords(const std::string& prompt);

}  // namespace tramelo::core
