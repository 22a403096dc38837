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

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}
std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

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

bool open_face(Library& lib, const std::string& file, int index, Face& out) {
  if (!lib.lib || file.empty()) return false;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(platform::u8path(file), ec)) return false;
  return FT_New_Face(lib.lib, file.c_str(), index, &out.face) == 0;
}

bool loads(const std::string& file, int index) {
  Library lib;
  Face f;
  return open_face(lib, file, index, f);
}

// The first face of `file`, with the asked styles its face lacks synthesised.
std::optional<LoadedFont> styled_face(const std::string& file, bool bold, bool italic) {
  Library lib;
  Face f;
  if (!open_face(lib, file, 0, f)) return std::nullopt;
  const bool face_bold = f.face->style_flags & FT_STYLE_FLAG_BOLD;
  const bool face_italic = f.face->style_flags & FT_STYLE_FLAG_ITALIC;
  return LoadedFont{file, 0, bold && !face_bold, italic && !face_italic};
}

std::string in_dir(const std::string& dir, const std::string& name) {
  return platform::path_u8(platform::u8path(dir) / platform::u8path(name));
}

struct Alias {
  std::vector<const char*> names;
  const char* regular;
  int regular_face;
  const char* bold;  // nullptr: none
  int bold_face;
};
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
  if (x1 < 0) return m;
  Mask out{x1 - x0 + 1, y1 - y0 + 1, {}};
  out.bits.resize(static_cast<std::size_t>(out.width) * out.height);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) out.bits[std::size_t(y) * out.width + x] = m.at(x0 + x, y0 + y);
  return out;
}

}  // namespace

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

FontValueName parse_font_value_name(const std::string& display_name) {
  FontValueName n;
  std::string primary = display_name.substr(0, display_name.find('('));
  primary = primary.substr(0, primary.find('&'));
  n.primary = lower(trim(primary));
  n.bold = has_word(n.primary, "bold");
  n.italic = has_word(n.primary, "italic") || has_word(n.primary, "oblique");
  n.base = n.primary;
  for (const char* ending : {" bold italic", " italic bold", " bold", " italic", " oblique", " regular"}) {
    const std::string e = ending;
    if (n.base.size() >= e.size() && n.base.ends_with(e)) {
      n.base = trim(n.base.substr(0, n.base.size() - e.size()));
      break;
    }
  }
  return n;
}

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

LoadedFont load_font(int /*pixel_size*/, const std::string& family, int style, const FontSources& fonts) {
  // The size matters only when drawing; here only whether the file loads.
  const bool bold = style == 1 || style == 3;
  const bool italic = style == 2 || style == 3;
  std::string name = trim(family);
  if (name.starts_with("@")) name = trim(name.substr(1));  // vertical-writing variant
  name = lower(name);

  for (const Alias& a : aliases()) {
    if (std::find(a.names.begin(), a.names.end(), name) == a.names.end()) continue;
    const bool use_bold = bold && a.bold;
    const std::string file = in_dir(fonts.fonts_dir, use_bold ? a.bold : a.regular);
    const int face = use_bold ? a.bold_face : a.regular_face;
    if (loads(file, face)) return {file, face, bold && !a.bold, italic};
    break;
  }

  int best_score = -1000;
  const std::pair<std::string, std::string>* best = nullptr;
  for (const auto& value : fonts.registry) {
    const FontValueName n = parse_font_value_name(value.first);
    if (n.primary.empty()) continue;
    int score;
    if (n.primary == name) score = 20;
    else if (n.base == name) score = 18;
    else continue;
    score += n.bold == bold ? 3 : -3;
    score += n.italic == italic ? 3 : -3;
    if (score > best_score) best_score = score, best = &value;
  }
  if (best) {
    std::string file = best->second;
    if (platform::u8path(file).parent_path().empty()) file = in_dir(fonts.fonts_dir, file);
    if (auto found = styled_face(file, bold, italic)) return *found;
  }

  std::vector<std::string> chain;
  if (bold && italic) chain = {"arialbi.ttf", "msyhbd.ttc"};
  else if (bold) chain = {"arialbd.ttf", "msyhbd.ttf"};
  else if (italic) chain = {"ariali.ttf"};
  for (const char* f : {"msyh.ttc", "simhei.ttf", "simsun.ttc", "arial.ttf"}) chain.push_back(f);
  for (const std::string& bare : chain) {
    for (const std::string& dir : {fonts.working_dir, fonts.fonts_dir}) {
      const std::string file = in_dir(dir, bare);
      if (!loads(file, 0)) continue;
      const bool bold_file = bare == "arialbd.ttf" || bare == "arialbi.ttf" || bare == "msyhbd.ttc" ||
                             bare == "msyhbd.ttf";
      const bool italic_file = bare == "ariali.ttf" || bare == "arialbi.ttf";
      return {file, 0, bold && !bold_file, italic && !italic_file};
    }
  }

  // FreeType has no built-in face; the stand-in for one is any installed font,
  // still bold or italic as asked when it has no such style of its own.
  for (const auto& [display, file] : fonts.registry) {
    std::string path = file;
    if (platform::u8path(path).parent_path().empty()) path = in_dir(fonts.fonts_dir, path);
    if (auto found = styled_face(path, bold, italic)) return *found;
  }
  return {};
}

int pixel_text_draw_size(int size) {
  return std::max(4, static_cast<int>(round_half_even(size / 2.0)));
}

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
  Mask out{w0 + static_cast<int>(h0 * SLANT) + 1, h0, {}};
  out.bits.assign(static_cast<std::size_t>(out.width) * h0, 0);
  for (int y = 0; y < h0; ++y)
    for (int x = 0; x < out.width; ++x) {
      // Sampled at pixel centres; on the bottom row the source is x itself.
      const double src = x + 0.5 + SLANT * (y + 0.5) - SLANT * (h0 - 0.5);
      const int sx = static_cast<int>(std::floor(src));
      if (sx >= 0 && sx < w0 && m.at(sx, y)) out.bits[std::size_t(y) * out.width + x] = 1;
    }
  return crop_to_set(out);
}

PixelText render_pixel_text(const std::string& text, int size, Rgb colour, const std::string& family,
                            int style, const FontSources& fonts) {
  const int small = pixel_text_draw_size(size);
  const LoadedFont font = load_font(small, family, style, fonts);
  const QString qtext = QString::fromStdString(text);
  const QStringList lines = qtext.split('\n');
  int longest = 0;
  for (const QString& l : lines) longest = std::max(longest, static_cast<int>(l.toUcs4().size()));
  Mask grey{longest * small * 2 + 8, small * (static_cast<int>(lines.size()) + 1) * 2 + 8, {}};
  grey.bits.assign(static_cast<std::size_t>(grey.width) * grey.height, 0);

  Library lib;
  Face face;
  if (open_face(lib, font.file, font.face, face) && FT_Set_Pixel_Sizes(face.face, 0, small) == 0) {
    const int ascender = static_cast<int>(face.face->size->metrics.ascender >> 6);
    // A line starts the height of a capital A (its top to the baseline) plus
    // four pixels below the previous one.
    const int line_step = ascender + 4;
    int baseline = 2 + ascender;
    for (const QString& line : lines) {
      int pen = 4;
      for (uint cp : line.toUcs4()) {
        if (FT_Load_Char(face.face, cp, FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot g = face.face->glyph;
        const FT_Bitmap& b = g->bitmap;
        for (unsigned r = 0; r < b.rows; ++r)
          for (unsigned c = 0; c < b.width; ++c) {
            const int x = pen + g->bitmap_left + int(c), y = baseline - g->bitmap_top + int(r);
            if (x < 0 || y < 0 || x >= grey.width || y >= grey.height) continue;
            auto& v = grey.bits[std::size_t(y) * grey.width + x];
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
  if (!any) return {Mask{}, colour};
  // Each drawn pixel becomes a 2 x 2 block.
  Mask big{m.width * 2, m.height * 2, {}};
  big.bits.resize(static_cast<std::size_t>(big.width) * big.height);
  for (int y = 0; y < big.height; ++y)
    for (int x = 0; x < big.width; ++x) big.bits[std::size_t(y) * big.width + x] = m.at(x / 2, y / 2);
  if (font.synthetic_bold) big = dilate(big);
  if (font.synthetic_italic) big = shear_italic(big);
  return {std::move(big), colour};
}

Point text_position(int x, int y, int tw, int th, int W, int H) {
  return {std::min(std::max(0, x), std::max(0, W - tw)), std::min(std::max(0, y - th), std::max(0, H - th))};
}

void composite_text(RgbImage& picture, const PixelText& text, int x, int y) {
  for (int ty = 0; ty < text.height(); ++ty)
    for (int tx = 0; tx < text.width(); ++tx) {
      const int px = x + tx, py = y + ty;
      if (px < 0 || py < 0 || px >= picture.width || py >= picture.height || !text.mask.at(tx, ty)) continue;
      set_pixel(picture, px, py, text.colour);
    }
}

}  // namespace tramelo::imaging
