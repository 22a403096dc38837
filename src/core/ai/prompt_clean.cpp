/*
 * Strips tiling and pixel-texture wording from a prompt and adds fixed style texts where they are
 * called for. purge_bad_keywords works on code points: it drops whole clauses first, then single
 * words, then tidies the punctuation, and decides last about prefix and suffix. The order counts,
 * because the tidying cleans up marks that the deletions leave stranded, and the final tests must
 * see the finished text.
 */
#include "core/ai/prompt_clean.h"

#include <vector>

#include "core/ai/utf8_text.h"
#include "platform/utf32.h"

namespace tramelo::core {

// Applied from first to last as plain, case-sensitive substrings. "pixelated" stands before
// "pixel", which would otherwise leave "ated" behind. Keep the size equal to the number of
// entries: a larger one would add null pointers that the purge loop then reads.
const char* const PIXEL_NOISE_WORDS[54] = {
    "像素风",   "像素化",    "像素图",     "像素轮廓", "像素化轮廓", "像素",     "意匠",
    "提花",     "针码",      "针脚",       "针织",     "编织",       "格子",     "网格",
    "方块",     "四方连续",  "二方连续",   "平铺排列", "平铺重复",   "纹样",     "图案平铺",
    "整幅平铺", "无缝衔接",  "无缝拼接",   "重复排列", "平铺",       "重复",     "排列",
    "分布",     "无缝",      "衔接",       "连续",     "铺满",       "布满",     "整幅",
    "整张",     "pixel art", "pixelated",  "pixelation", "pixel",    "knit",     "mosaic",
    "weave",    "block",     "square",     "8bit",     "retro game", "retro",    "tileable",
    "seamless pattern", "tile", "seamless", "repeat", "repeating"};

namespace {

using ai_text::is_space;
using ai_text::is_word;
using U32 = std::u32string;

const char* const TILING_CLAUSE_WORDS[] = {"平铺", "重复", "无缝", "衔接", "连续",
                                           "铺满", "布满", "四方", "二方", "纹样",
                                           "排列", "分布", "tile", "seamless", "repeat"};
const char* const TILING_WORDS[] = {"平铺", "重复", "无缝", "衔接", "连续", "铺满", "布满"};
const char* const CLEAN_STYLE_WORDS[] = {"干净", "扁平", "插画"};

bool contains(const U32& text, const char* word) { return text.find(platform::utf8_to_u32(word)) != U32::npos; }

template <std::size_t N>
bool contains_any(const U32& text, const char* const (&words)[N]) {
  for (const char* w : words)
    if (contains(text, w)) return true;
  return false;
}

// One pass that does not rescan what a deletion joins: removing "ab" from "aabb" leaves "ab". An
// empty word must return early, since it would match at every position without moving on.
void remove_all(U32& text, const U32& word) {
  if (word.empty()) return;
  U32 out;
  std::size_t pos = 0;
  for (std::size_t hit; (hit = text.find(word, pos)) != U32::npos; pos = hit + word.size())
    out.append(text, pos, hit - pos);
  out.append(text, pos, U32::npos);
  text = std::move(out);
}

// The ASCII comma is not a break, so "flowers, seamless" is a single clause. A full stop always is
// one, even in "2.5", which comes out as "2，5".
bool is_clause_break(char32_t c) {
  return c == U'。' || c == U'，' || c == U'；' || c == U';' || c == U'.' || c == U'!' ||
         c == U'?' || c == U'！' || c == U'？';
}

bool is_mark(char32_t c) {
  return c == U',' || c == U'，' || c == U'。' || c == U'；' || c == U';';
}

char32_t ascii_lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// Length of `word` matched at `at` ignoring ASCII case, or 0.
std::size_t match_at(const U32& text, std::size_t at, const std::string& word) {
  // Keeps the index below in range. Only the text is lowered, so `word` must be given in
  // lower-case ASCII.
  if (at + word.size() > text.size()) return 0;
  for (std::size_t k = 0; k < word.size(); ++k)
    if (ascii_lower(text[at + k]) != static_cast<char32_t>(word[k])) return 0;
  return word.size();
}

// One boundary-delimited pattern: the alternatives are tried in order, as a
// regular expression with an optional group would try them.
void remove_bounded(U32& text, const std::vector<std::string>& alternatives) {
  U32 out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t len = 0;
    // The boundary is checked against the original text, not the output, so a deletion just before
    // does not create a new word start.
    if (i == 0 || !is_word(text[i - 1])) {
      for (const auto& alt : alternatives) {
        const auto m = match_at(text, i, alt);
        if (m && (i + m == text.size() || !is_word(text[i + m]))) {
          len = m;
          break;
        }
      }
    }
    // Without a match one character is copied, so the loop advances either way.
    if (len) {
      i += len;
    } else {
      out.push_back(text[i++]);
    }
  }
  text = std::move(out);
}

// Cleans up after the deletions in passes that build on each other. "花，，叶" becomes "花,叶", while a
// single mark keeps its own form. Text made only of marks and spaces comes out empty.
U32 tidy_marks(const U32& in) {
  // Runs of two or more marks become one ",".
  U32 a;
  for (std::size_t i = 0; i < in.size();) {
    if (!is_mark(in[i])) {
      a.push_back(in[i++]);
      continue;
    }
    std::size_t j = i;
    while (j < in.size() && is_mark(in[j])) ++j;
    if (j - i >= 2) a.push_back(U',');
    else a.push_back(in[i]);
    i = j;
  }
  // A mark followed, after white space, by another mark: that mark and the
  // space become ",".
  U32 b;
  for (std::size_t i = 0; i < a.size();) {
    if (is_mark(a[i])) {
      std::size_t j = i + 1;
      while (j < a.size() && is_space(a[j])) ++j;
      if (j < a.size() && is_mark(a[j])) {
        b.push_back(U',');
        i = j;
        continue;
      }
    }
    b.push_back(a[i++]);
  }
  // White space runs become one space.
  U32 c;
  for (std::size_t i = 0; i < b.size();) {
    if (is_space(b[i])) {
      while (i < b.size() && is_space(b[i])) ++i;
      c.push_back(U' ');
    } else {
      c.push_back(b[i++]);
    }
  }
  std::size_t s = 0, e = c.size();
  while (s < e && (c[s] == U' ' || is_mark(c[s]))) ++s;
  while (e > s && (c[e - 1] == U' ' || is_mark(c[e - 1]))) --e;
  return c.substr(s, e - s);
}

}  // namespace

std::string purge_bad_keywords(const std::string& prompt) {
  const U32 text = platform::utf8_to_u32(prompt);

  U32 out;
  std::size_t start = 0;
  // Runs one step past the end so that a last clause without a closing mark is handled too.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && !is_clause_break(text[i])) continue;
    const U32 clause = ai_text::trim(text.substr(start, i - start));
    start = i + 1;
    // One tiling word costs the whole clause: "红花，无缝平铺。绿叶" becomes "红花，绿叶". The match is
    // case-sensitive, so a clause with "Seamless" survives here and loses only that word further
    // down.
    if (clause.empty() || contains_any(clause, TILING_CLAUSE_WORDS)) continue;
    if (!out.empty()) out += U'，';
    out += clause;
  }

  for (const char* w : PIXEL_NOISE_WORDS) remove_all(out, platform::utf8_to_u32(w));

  // These calls ignore ASCII case and so catch what the list above missed, such as "Pixel Art".
  // The phrase goes before the single word, or "Art" would stay behind.
  remove_bounded(out, {"pixel-art", "pixel art", "pixelart"});
  remove_bounded(out, {"pixelated", "pixelation", "pixel"});
  remove_bounded(out, {"knit"});
  remove_bounded(out, {"mosaic"});
  remove_bounded(out, {"tile"});
  remove_bounded(out, {"seamless"});
  remove_bounded(out, {"repeating", "repeat"});

  out = tidy_marks(out);

  // When nothing is left of the prompt, the result starts from the prefix alone.
  if (!contains_any(out, CLEAN_STYLE_WORDS)) out = platform::utf8_to_u32(STYLE_PREFIX) + out;
  // The test covers the prefix as well, so a tiling word in STYLE_PREFIX also brings the suffix.
  if (contains_any(out, TILING_WORDS)) out += platform::utf8_to_u32(NO_TILING_SUFFIX);
  return platform::u32_to_utf8(out);
}

}  // namespace tramelo::core
