// image text IN OUT --text T --family F --size PX [--bold] [--italic] --x X --y Y:
// places pixel text as the editor's text tool does with one click at (X, Y)
// (the text's bottom-left, moved inwards to stay inside the picture), in black,
// the editor's colour before any is picked.
#include <cstdio>
#include <stdexcept>

#include "cli/image_verbs.h"
#include "imaging/pixel_text.h"

namespace tramelo::cli {
namespace {

const std::string* required(const Options& o, const std::string& name) {
  const std::string* v = o.value(name);
  if (!v) throw UsageError{name + " is required"};
  return v;
}

const RegisterImageOp text{{
    "text",
    "--text T --family F --size PX [--bold] [--italic] --x X --y Y",
    {"--text", "--family", "--size", "--x", "--y"},
    {"--bold", "--italic"},
    [](imaging::RgbImage picture, const Options& o) {
      const std::string& words = *required(o, "--text");
      const std::string& family = *required(o, "--family");
      const int size = whole_number_arg(*required(o, "--size"), "--size", 8);
      if (size > 200) throw UsageError{"--size must be at most 200"};
      const int x = whole_number_arg(*required(o, "--x"), "--x");
      const int y = whole_number_arg(*required(o, "--y"), "--y");
      if (words.find_first_not_of(" \t\r\n") == std::string::npos) throw std::runtime_error("文字内容为空");
      const int style = (o.has_flag("--bold") ? 1 : 0) + (o.has_flag("--italic") ? 2 : 0);
      const imaging::PixelText t = imaging::render_pixel_text(words, size, {0, 0, 0}, family, style,
                                                              imaging::font_sources_from_platform());
      // Said beside the result, which stays what a script reads.
      if (t.fallback)
        std::fprintf(stderr, "注意：未找到字体 %s，已改用 %s\n", family.c_str(), t.font_family.c_str());
      const imaging::Point at = imaging::text_position(x, y, t.width(), t.height(), picture.width, picture.height);
      imaging::composite_text(picture, t, at.x, at.y);
      return picture;
    }}};

}  // namespace
}  // namespace tramelo::cli
