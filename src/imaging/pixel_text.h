// Pixel text: lettering for a knitting chart as hard blocks of one colour.
//
//   FontSources fonts = font_sources_from_platform();
//   PixelText t = render_pixel_text("花样", 24, {200, 0, 0}, "黑体", 3, fonts);
//   Point at = text_position(x, y, t.width(), t.height(), W, H);
//   composite_text(picture, t, at.x, at.y);
//
// The text is drawn anti-aliased at half the asked size, thresholded at 110
// and enlarged 2x by nearest neighbour, so every stroke is at least two
// pixels wide. Bold and italic the chosen font lacks are synthesised: bold by
// a 3 x 3 dilation, italic by a shear of 0.22 pixel per row that keeps the
// bottom row in place.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "imaging/brush.h"

namespace tramelo::imaging {

// A 0/1 mask, rows packed, top row first.
struct Mask {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bits;
  bool at(int x, int y) const { return bits[static_cast<std::size_t>(y) * width + x] != 0; }
};

// Where fonts come from: the fonts folder, the folder searched before it for
// the fallback files, and the Fonts registry values (display name, file) of
// the machine key followed by the user key.
struct FontSources {
  std::string fonts_dir;
  std::string working_dir = ".";
  std::vector<std::pair<std::string, std::string>> registry;
};
FontSources font_sources_from_platform();

// Style 0 regular, 1 bold, 2 italic, 3 bold italic.
struct LoadedFont {
  std::string file;  // empty: no font could be loaded at all
  int face = 0;
  bool synthetic_bold = false;
  bool synthetic_italic = false;
  std::string family;     // the face's own family name
  bool fallback = false;  // the asked family is not installed
};
// Alias table of the common Chinese families, then the registry, where a
// family is found by any name of its file ("A & B & C", each its face of a
// collection) and the file of the asked boldness and slant wins; bold and
// italic are synthesised only where the family has no such face. Only when
// the family is missing a fallback stands in: the chain of common files,
// then any installed font, both only with glyphs for every character of
// `text` (when given) and a regular face for a regular request first.
LoadedFont load_font(int pixel_size, const std::string& family, int style, const FontSources& fonts,
                     const std::string& text = {});
// Whether the loaded face has a glyph for every character of `text` but
// white space.
bool font_covers(const LoadedFont& font, const std::string& text);
// The families of a registry value, lower case, style words dropped:
// "Noto Sans CJK JP & Noto Sans CJK SC Bold (TrueType)" gives
// {"noto sans cjk jp", "noto sans cjk sc"}.
std::vector<std::string> font_value_families(const std::string& display_name);

// A registry value name taken apart: "Arial Bold Italic (TrueType)" gives
// primary "arial bold italic", base "arial", bold and italic.
struct FontValueName {
  std::string primary;
  std::string base;
  bool bold = false;
  bool italic = false;
};
FontValueName parse_font_value_name(const std::string& display_name);

// The families the dialog lists: the bases of the registry names, each family
// of a collection ("A & B") on its own, sorted, without repeats.
std::vector<std::string> installed_font_families(const FontSources& fonts);

// The size the text is drawn at: max(4, round(size / 2)), halves to even.
int pixel_text_draw_size(int size);

Mask dilate(const Mask& mask);        // 3 x 3 square
Mask shear_italic(const Mask& mask);  // bottom row fixed, then cropped

struct PixelText {
  Mask mask;
  Rgb colour{0, 0, 0};
  std::string font_family;  // the font drawn with
  bool fallback = false;    // the asked family was missing
  int width() const { return mask.width; }
  int height() const { return mask.height; }
};
PixelText render_pixel_text(const std::string& text, int size, Rgb colour, const std::string& family,
                            int style, const FontSources& fonts);

// Top-left for a text whose bottom-left goes to the clicked pixel (x, y),
// moved inwards to stay inside a W x H picture; a text larger than the
// picture starts at its left or top edge.
Point text_position(int x, int y, int tw, int th, int W, int H);
// The text's set pixels in its colour, clipped to the picture.
void composite_text(RgbImage& picture, const PixelText& text, int x, int y);

}  // namespace tramelo::imaging
