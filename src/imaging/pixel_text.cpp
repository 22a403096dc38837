#include "imaging/pixel_text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <QString>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "platform/platform.h"
#include "platform/text.h"

namespace tramelo::imaging {

namespace {

// Works byte by byte. The unsigned char parameter matters: tolower is undefined for negative
// values, which UTF-8 bytes of Chinese names become where char is signed.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}
std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Owns a FreeType library for one scope. Declare it before any Face that uses it: destruction runs
// in reverse, and FT_Done_FreeType also frees the remaining faces, so a Face destroyed later would
// release freed memory.
struct Library {
  FT_Library lib = nullptr;
  Library() { FT_Init_FreeType(&lib); }
  ~Library() { FT_Done_FreeType(lib); }
};
struct Face {
  FT_Face face = nullptr;
  ~Face() {
    if (face) FT_Done_Face(face);
  }
};

// False for an empty name, a path that is not a regular file, or a file or index FreeType rejects.
// `out` must not hold a face yet, since it is overwritten without being released.
bool open_face(Library& lib, const std::string& file, int index, Face& out) {
  if (!lib.lib || file.empty()) return false;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(platform::u8path(file), ec)) return false;
  return FT_New_Face(lib.lib, file.c_str(), index, &out.face) == 0;
}

std::string lower_copy(const char* s) { return s ? lower(s) : std::string(); }

// Face `index` of `file`, with the asked styles its face lacks synthesised.
std::optional<LoadedFont> styled_face(const std::string& file, int index, bool bold, bool italic) {
  Library lib;
  Face f;
  if (!open_face(lib, file, index, f)) return std::nullopt;
  const bool face_bold = f.face->style_flags & FT_STYLE_FLAG_BOLD;
  const bool face_italic = f.face->style_flags & FT_STYLE_FLAG_ITALIC;
  // Synthesis only adds what is missing: bold italic asked of a bold upright face gives
  // synthetic_bold false and synthetic_italic true. A bold face is not thinned for a regular
  // request.
  return LoadedFont{file, index, bold && !face_bold, italic && !face_italic,
                    f.face->family_name ? f.face->family_name : ""};
}

// The face of a collection file that holds `family` (lower case): the one
// whose own family name says so, else the family's place in the registry
// name ("A & B & C": A is face 0), else the first.
int face_of_family(const std::string& file, const std::string& family, std::size_t place) {
  Library lib;
  Face first;
  if (!open_face(lib, file, 0, first)) return 0;
  const long count = first.face->num_faces;
  // Face 0 is already open, so its name is compared directly; the others are opened one at a time
  // and released at the end of each round.
  for (long i = 0; i < count; ++i) {
    Face f;
    if (i == 0 ? lower_copy(first.face->family_name) == family
               : FT_New_Face(lib.lib, file.c_str(), i, &f.face) == 0 && lower_copy(f.face->family_name) == family)
      return static_cast<int>(i);
  }
  // No face name matched, which happens when the registry and the font use names in different
  // languages. For "A & B & C" a request for C has place 2; if the file holds only two faces, face
  // 0 is used instead.
  return place < static_cast<std::size_t>(count) ? static_cast<int>(place) : 0;
}

// Whether the face has a glyph for every character of `text` but spaces.
bool covers(const std::string& file, int index, const std::u32string& text) {
  // A file that cannot be opened covers nothing, while empty or blank text is covered by every
  // font that opens. Glyph index 0 is FreeType's answer for a character the font lacks.
  Library lib;
  Face f;
  if (!open_face(lib, file, index, f)) return false;
  return std::all_of(text.begin(), text.end(), [&](char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || FT_Get_Char_Index(f.face, c) != 0;
  });
}

std::string in_dir(const std::string& dir, const std::string& name) {
  return platform::path_u8(platform::u8path(dir) / platform::u8path(name));
}

// A fixed mapping from family names to files in the fonts folder. The face numbers are needed
// because one collection file can hold several families, as simsun.ttc does for two entries below.
struct Alias {
  std::vector<const char*> names;
  const char* regular;
  int regular_face;
  const char* bold;  // nullptr: none
  int bold_face;
};
// Names must be written in lower case here, because load_font lowers the request and compares for
// equality.
const std::vector<Alias>& aliases() {
  static const std::vector<Alias> table = {
      {{"微软雅黑", "microsoft yahei"}, "msyh.ttc", 0, "msyhbd.ttc", 0},
      {{"微软雅黑 light", "microsoft yahei light"}, "msyhl.ttc", 0, nullptr, 0},
      {{"microsoft yahei ui"}, "msyh.ttc", 1, "msyhbd.ttc", 1},
      {{"宋体", "simsun"}, "simsun.ttc", 0, nullptr, 0},
      {{"新宋体", "nsimsun"}, "simsun.ttc", 1, nullptr, 0},
      {{"黑体", "simhei"}, "simhei.ttf", 0, nullptr, 0},
      {{"楷体", "kaiti"}, "simkai.ttf", 0, nullptr, 0},
      {{"仿宋", "fangsong"}, "simfang.ttf", 0, nullptr, 0},
      {{"等线", "dengxian"}, "deng.ttf", 0, "dengb.ttf", 0},
      {{"等线 light"}, "dengl.ttf", 0, nullptr, 0},
  };
  return table;
}

// Compares whole words, so "semibold" does not count as "bold".
bool has_word(const std::string& s, const std::string& word) {
  std::istringstream in(s);
  std::string w;
  while (in >> w)
    if (w == word) return true;
  return false;
}

Mask crop_to_set(const Mask& m) {
  int x0 = m.width, y0 = m.height, x1 = -1, y1 = -1;
  for (int y = 0; y < m.height; ++y)
    for (int x = 0; x < m.width; ++x)
      if (m.at(x, y)) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  // With nothing set there is no box to cut, and the mask comes back at its full size. Callers
  // that care must test for set pixels themselves.
  if (x1 < 0) return m;
  Mask out{x1 - x0 + 1, y1 - y0 + 1, {}};
  out.bits.resize(static_cast<std::size_t>(out.width) * out.height);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) out.bits[std::size_t(y) * out.width + x] = m.at(x0 + x, y0 + y);
  return out;
}

}  // namespace

// Machine-wide fonts are listed before the user's own, and load_font keeps the earlier of two
// equal matches, so this order decides ties. working_dir is left at its default.
FontSources font_sources_from_platform() {
  FontSources s;
  auto& p = platform::current();
  s.fonts_dir = p.fonts_dir();
  const std::pair<platform::RegRoot, const char16_t*> keys[] = {
      {platform::RegRoot::LocalMachine, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts"},
      {platform::RegRoot::CurrentUser, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Fonts"}};
  for (const auto& [root, key] : keys)
    for (const auto& [name, value] : p.reg_enum_values(root, key))
      if (value.type == platform::RegValue::Type::String ||
          value.type == platform::RegValue::Type::ExpandString)
        s.registry.emplace_back(platform::to_u8(name), platform::to_u8(value.text));
  return s;
}

// "Arial Bold Italic (TrueType)" gives primary "arial bold italic", both style flags set, and base
// "arial". For "A & B" only A is examined.
FontValueName parse_font_value_name(const std::string& display_name) {
  FontValueName n;
  std::string primary = display_name.substr(0, display_name.find('('));
  primary = primary.substr(0, primary.find('&'));
  n.primary = lower(trim(primary));
  n.bold = has_word(n.primary, "bold");
  n.italic = has_word(n.primary, "italic") || has_word(n.primary, "oblique");
  n.base = n.primary;
  // The two-word endings come first because only one ending is removed: testing " italic" earlier
  // would leave "arial bold" as the base. The leading space keeps "semibold" intact.
  for (const char* ending : {" bold italic", " italic bold", " bold", " italic", " oblique", " regular"}) {
    const std::string e = ending;
    if (n.base.size() >= e.size() && n.base.ends_with(e)) {
      n.base = trim(n.base.substr(0, n.base.size() - e.size()));
      break;
    }
  }
  return n;
}

// Names keep the spelling of their first appearance, while duplicates are recognised without case.
// The result is in byte order, so capitals sort before small letters.
std::vector<std::string> installed_font_families(const FontSources& fonts) {
  std::set<std::string> seen;
  std::vector<std::string> out;
  for (const auto& [name, file] : fonts.registry) {
    std::string families = name.substr(0, name.find('('));
    std::size_t start = 0;
    bool first = true;
    while (start <= families.size()) {
      const std::size_t amp = families.find('&', start);
      std::string family = trim(families.substr(start, amp == std::string::npos ? std::string::npos : amp - start));
      // Only the last family of "A & B Bold" carries the style words.
      const bool last = amp == std::string::npos;
      if (last || first) {
        const FontValueName parsed = parse_font_value_name(family);
        const std::string low = lower(family);
        // The base is a lower-case prefix of the same byte length as the original spelling, so its
        // length can cut the original: "Arial Bold" with base "arial" becomes "Arial".
        if (parsed.base != low) family = family.substr(0, parsed.base.size());
      }
      family = trim(family);
      if (!family.empty() && seen.insert(lower(family)).second) out.push_back(family);
      first = false;
      if (last) break;
      start = amp + 1;
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Converted to UTF-32 first so that a character outside the basic plane is looked up as one code
// point, not as two surrogates.
bool font_covers(const LoadedFont& font, const std::string& text) {
  return covers(font.file, font.face, QString::fromStdString(text).toStdU32String());
}

// Returns lower-case names in registry order, which load_font uses as face positions: "A & B Bold
// (TrueType)" gives "a", "b".
std::vector<std::string> font_value_families(const std::string& display_name) {
  const std::string names = display_name.substr(0, display_name.find('('));
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t amp = names.find('&', start);
    // The style words stand after the last family and apply to all.
    const std::string family =
        parse_font_value_name(names.substr(start, amp == std::string::npos ? std::string::npos : amp - start)).base;
    if (!family.empty()) out.push_back(family);
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return out;
}

namespace {
// Bold and italic of a registry value: its style words follow the last
// family of "A & B Bold", so the whole name is read, not only the first.
std::pair<bool, bool> value_style(const std::string& display_name) {
  const std::string all = lower(display_name.substr(0, display_name.find('(')));
  return {has_word(all, "bold"), has_word(all, "italic") || has_word(all, "oblique")};
}
}  // namespace

LoadedFont load_font(int /*pixel_size*/, const std::string& family, int style, const FontSources& fonts,
                     const std::string& text) {
  // The size matters only when drawing; here only whether the file loads.
  const bool bold = style == 1 || style == 3;
  const bool italic = style == 2 || style == 3;
  std::string name = trim(family);
  if (name.starts_with("@")) name = trim(name.substr(1));  // vertical-writing variant
  name = lower(name);
  const std::u32string wanted = QString::fromStdString(text).toStdU32String();
  // Registry values may be bare file names, which belong to the fonts folder, or paths, which are
  // used as they stand.
  auto with_path = [&](const std::string& file) {
    return platform::u8path(file).parent_path().empty() ? in_dir(fonts.fonts_dir, file) : file;
  };

  for (const Alias& a : aliases()) {
    if (std::find(a.names.begin(), a.names.end(), name) == a.names.end()) continue;
    const bool use_bold = bold && a.bold;
    const std::string file = in_dir(fonts.fonts_dir, use_bold ? a.bold : a.regular);
    const int face = use_bold ? a.bold_face : a.regular_face;
    if (auto found = styled_face(file, face, false, false)) {
      // The table decides the styles here, not the face's own flags: bold is synthesised only when
      // the entry has no bold file, and slant whenever asked, as no entry lists an italic file.
      found->synthetic_bold = bold && !a.bold;
      found->synthetic_italic = italic;
      return *found;
    }
    // The family is known but its file did not load, so the search goes on with the registry under
    // the same name.
    break;
  }

  // The registry: a value names one file and every family it holds ("A & B
  // & C"); the family is found by any of those names, and among its files
  // the one whose boldness and slant match the request wins.
  int best_score = -1000;
  const std::pair<std::string, std::string>* best = nullptr;
  std::size_t best_place = 0;
  for (const auto& value : fonts.registry) {
    const FontValueName n = parse_font_value_name(value.first);
    const auto [value_bold, value_italic] = value_style(value.first);
    const std::vector<std::string> families = font_value_families(value.first);
    int score = -1000;
    std::size_t place = 0;
    for (std::size_t i = 0; i < families.size(); ++i) {
      // An exact family match scores 20. Parsing again strips a second style ending, so "x italic
      // regular", already reduced to "x italic", still matches "x" at 18.
      const int s = families[i] == name ? 20 : parse_font_value_name(families[i]).base == name ? 18 : -1000;
      if (s > score) score = s, place = i;
    }
    // Lets a request that spells out the style, such as "arial bold", match the full registered
    // name although its family was reduced to "arial".
    if (n.primary == name) score = std::max(score, 20);
    if (score < 0) continue;
    // For regular "arial", "Arial" scores 20 + 3 + 3 = 26, "Arial Bold" 20 and "Arial Bold Italic"
    // 14. A style mismatch never rules a family out: the lowest match is 12, and styled_face adds
    // missing styles.
    score += value_bold == bold ? 3 : -3;
    score += value_italic == italic ? 3 : -3;
    if (score > best_score) best_score = score, best = &value, best_place = place;
  }
  if (best) {
    const std::string file = with_path(best->second);
    if (auto found = styled_face(file, face_of_family(file, name, best_place), bold, italic)) return *found;
  }

  // The family is not installed: a font that has the text's glyphs stands
  // in, said as a fallback so the user learns which font was used.
  auto fallback = [&](LoadedFont f) {
    f.fallback = true;
    return f;
  };
  std::vector<std::string> chain;
  // Files with the asked style go first so that real bold or italic shapes are preferred to
  // synthetic ones; the regular files appended below serve every style.
  if (bold && italic) chain = {"arialbi.ttf", "msyhbd.ttc"};
  else if (bold) chain = {"arialbd.ttf", "msyhbd.ttf"};
  else if (italic) chain = {"ariali.ttf"};
  for (const char* f : {"msyh.ttc", "simhei.ttf", "simsun.ttc", "arial.ttf"}) chain.push_back(f);
  for (const std::string& bare : chain) {
    // Both folders are tried for one name before the next name, so the order of the chain
    // outweighs the order of the folders.
    for (const std::string& dir : {fonts.working_dir, fonts.fonts_dir}) {
      const std::string file = in_dir(dir, bare);
      if (!covers(file, 0, wanted)) continue;
      const bool bold_file = bare == "arialbd.ttf" || bare == "arialbi.ttf" || bare == "msyhbd.ttc" ||
                             bare == "msyhbd.ttf";
      const bool italic_file = bare == "ariali.ttf" || bare == "arialbi.ttf";
      if (auto found = styled_face(file, 0, false, false)) {
        found->synthetic_bold = bold && !bold_file;
        found->synthetic_italic = italic && !italic_file;
        return fallback(*found);
      }
    }
  }

  // Any installed font with the glyphs: first one of the asked boldness (a
  // regular request never gets a bold face), then any, then one without
  // all the glyphs rather than none.
  for (int pass = 0; pass < 3; ++pass) {
    for (const auto& [display, file] : fonts.registry) {
      const std::string path = with_path(file);
      // Only boldness is compared; a missing slant is left to styled_face.
      if (pass == 0 && value_style(display).first != bold) continue;
      // In a collection for several scripts, the simplified Chinese face.
      const std::vector<std::string> families = font_value_families(display);
      std::size_t place = 0;
      for (std::size_t i = 0; i < families.size(); ++i)
        if (families[i].ends_with(" sc") || families[i].find("hans") != std::string::npos) {
          place = i;
          break;
        }
      const int face = families.empty() ? 0 : face_of_family(path, families[place], place);
      if (pass < 2 && !covers(path, face, wanted)) continue;
      if (auto found = styled_face(path, face, bold, italic)) return fallback(*found);
    }
  }
  return {};
}

// Half the requested size, because every drawn pixel is later doubled: 24 is drawn at 12. The
// floor of 4 keeps tiny requests from vanishing, so 6 is drawn at 4, not 3.
int pixel_text_draw_size(int size) {
  return std::max(4, static_cast<int>(round_half_even(size / 2.0)));
}

// Sets each pixel that has a set pixel in its 3 x 3 neighbourhood, thickening strokes by one pixel
// per side. The mask keeps its size, so nothing grows past its edges.
Mask dilate(const Mask& m) {
  Mask out{m.width, m.height, std::vector<std::uint8_t>(m.bits.size(), 0)};
  for (int y = 0; y < m.height; ++y)
    for (int x = 0; x < m.width; ++x) {
      bool set = false;
      for (int dy = -1; dy <= 1 && !set; ++dy)
        for (int dx = -1; dx <= 1 && !set; ++dx) {
          const int sx = x + dx, sy = y + dy;
          set = sx >= 0 && sy >= 0 && sx < m.width && sy < m.height && m.at(sx, sy);
        }
      out.bits[std::size_t(y) * m.width + x] = set;
    }
  return out;
}

Mask shear_italic(const Mask& m) {
  constexpr double SLANT = 0.22;
  const int w0 = m.width, h0 = m.height;
  // Extra columns for the top row's shift: 20 rows give int(4.4) + 1 = 5.
  Mask out{w0 + static_cast<int>(h0 * SLANT) + 1, h0, {}};
  out.bits.assign(static_cast<std::size_t>(out.width) * h0, 0);
  for (int y = 0; y < h0; ++y)
    for (int x = 0; x < out.width; ++x) {
      // Sampled at pixel centres; on the bottom row the source is x itself.
      const double src = x + 0.5 + SLANT * (y + 0.5) - SLANT * (h0 - 0.5);
      // A plain cast would round -0.5 up to 0 and repeat the first column to its left; floor gives
      // -1, which is rejected.
      const int sx = static_cast<int>(std::floor(src));
      if (sx >= 0 && sx < w0 && m.at(sx, y)) out.bits[std::size_t(y) * out.width + x] = 1;
    }
  return crop_to_set(out);
}

PixelText render_pixel_text(const std::string& text, int size, Rgb colour, const std::string& family,
                            int style, const FontSources& fonts) {
  const int small = pixel_text_draw_size(size);
  const LoadedFont font = load_font(small, family, style, fonts, text);
  const QString qtext = QString::fromStdString(text);
  const QStringList lines = qtext.split('\n');
  int longest = 0;
  for (const QString& l : lines) longest = std::max(longest, static_cast<int>(l.toUcs4().size()));
  // Allows two drawing sizes of width per character and a spare line of height, plus margins: two
  // lines of at most three characters at size 12 give 80 x 80. Anything beyond is clipped by the
  // bounds test below.
  Mask grey{longest * small * 2 + 8, small * (static_cast<int>(lines.size()) + 1) * 2 + 8, {}};
  grey.bits.assign(static_cast<std::size_t>(grey.width) * grey.height, 0);

  Library lib;
  Face face;
  // If the font does not open or refuses the size, the canvas stays blank and the empty result
  // below is returned.
  if (open_face(lib, font.file, font.face, face) && FT_Set_Pixel_Sizes(face.face, 0, small) == 0) {
    // FreeType metrics are in 64ths of a pixel, hence the shift by 6 here and for the advance.
    const int ascender = static_cast<int>(face.face->size->metrics.ascender >> 6);
    // A line starts the height of a capital A (its top to the baseline) plus
    // four pixels below the previous one.
    const int line_step = ascender + 4;
    int baseline = 2 + ascender;
    for (const QString& line : lines) {
      // The left margin leaves room for glyphs that reach left of their origin.
      int pen = 4;
      for (uint cp : line.toUcs4()) {
        // A character that fails to load is skipped and takes no width.
        if (FT_Load_Char(face.face, cp, FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot g = face.face->glyph;
        const FT_Bitmap& b = g->bitmap;
        for (unsigned r = 0; r < b.rows; ++r)
          for (unsigned c = 0; c < b.width; ++c) {
            const int x = pen + g->bitmap_left + int(c), y = baseline - g->bitmap_top + int(r);
            if (x < 0 || y < 0 || x >= grey.width || y >= grey.height) continue;
            auto& v = grey.bits[std::size_t(y) * grey.width + x];
            // Keeps the stronger value where neighbouring glyph boxes overlap, so a blank corner
            // cannot erase an earlier stroke. Rows are pitch bytes apart, which may exceed the
            // width.
            v = std::max<std::uint8_t>(v, b.buffer[r * b.pitch + c]);
          }
        pen += static_cast<int>(g->advance.x >> 6);
      }
      baseline += line_step;
    }
  }
  // Threshold (grey values of 110 and up) and crop.
  for (auto& v : grey.bits) v = v >= 110;
  Mask m = crop_to_set(grey);
  bool any = std::any_of(m.bits.begin(), m.bits.end(), [](std::uint8_t v) { return v != 0; });
  // Blank text or a failed font yields an empty mask, yet the chosen family and fallback flag are
  // still reported.
  if (!any) return {Mask{}, colour, font.family, font.fallback};
  // Each drawn pixel becomes a 2 x 2 block.
  Mask big{m.width * 2, m.height * 2, {}};
  big.bits.resize(static_cast<std::size_t>(big.width) * big.height);
  for (int y = 0; y < big.height; ++y)
    for (int x = 0; x < big.width; ++x) big.bits[std::size_t(y) * big.width + x] = m.at(x / 2, y / 2);
  // Both styles work on the doubled mask, so bold adds one final pixel per side instead of two and
  // the slant moves in single-pixel steps. Bold goes first so that the thickened strokes are what
  // gets slanted.
  if (font.synthetic_bold) big = dilate(big);
  if (font.synthetic_italic) big = shear_italic(big);
  return {std::move(big), colour, font.family, font.fallback};
}

// Takes y as the text's bottom edge and returns its top-left corner, kept inside the picture. With
// W 100 and tw 30, x 90 becomes 70; with th 20, y 10 becomes 0. Text larger than the picture
// starts at 0.
Point text_position(int x, int y, int tw, int th, int W, int H) {
  return {std::min(std::max(0, x), std::max(0, W - tw)), std::min(std::max(0, y - th), std::max(0, H - th))};
}

// Set pixels replace the picture's colour without blending, and parts outside the picture are
// dropped, so any position is accepted.
void composite_text(RgbImage& picture, const PixelText& text, int x, int y) {
  for (int ty = 0; ty < text.height(); ++ty)
    for (int tx = 0; tx < text.width(); ++tx) {
      const int px = x + tx, py = y + ty;
      if (px < 0 || py < 0 || px >= picture.width || py >= picture.height || !text.mask.at(tx, ty)) continue;
      set_pixel(picture, px, py, text.colour);
    }
}

}  // namespace tramelo::imaging
