// The installed fonts as Windows lists them under its Fonts key, built from
// fontconfig: one value per font file, named "{family} [& {family}...] [{style}]
// (TrueType)" with the file's full path as data.
#include "platform/sim/fonts_fontconfig.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "platform/text.h"

namespace tramelo::platform::sim {

namespace {
// The faces gathered from one font file; a collection holds several, told apart by their index.
struct FileFaces {
  std::vector<std::pair<int, std::string>> families;  // (face index, first family name)
  std::string style_of_first;
};

// Styles that add nothing to a value's name; a file whose style is unknown also goes by its family
// names alone.
bool plain_style(const std::string& s) { return s.empty() || s == "Regular" || s == "Book"; }
}  // namespace

std::vector<std::pair<std::u16string, RegValue>> fontconfig_font_values() {
  std::vector<std::pair<std::u16string, RegValue>> out;
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return out;
  std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(), FcPatternDestroy);
  std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> objects(
      FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FAMILY, FC_STYLE, nullptr), FcObjectSetDestroy);
  FcFontSet* set = FcFontList(config, pattern.get(), objects.get());
  std::map<std::string, FileFaces> files;
  for (int i = 0; set && i < set->nfont; ++i) {
    FcChar8 *file = nullptr, *family = nullptr, *style = nullptr;
    int index = 0;
    if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch ||
        FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch)
      continue;
    // A face that reports no index keeps 0 and so counts as the file's first.
    FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
    const std::string path = reinterpret_cast<const char*>(file);
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    if (!lower.ends_with(".ttf") && !lower.ends_with(".ttc") && !lower.ends_with(".otf")) continue;
    FileFaces& f = files[path];
    f.families.emplace_back(index, reinterpret_cast<const char*>(family));
    // A collection's name carries one style, that of face 0, in whatever order the faces arrive.
    if (index == 0 && FcPatternGetString(set->fonts[i], FC_STYLE, 0, &style) == FcResultMatch)
      f.style_of_first = reinterpret_cast<const char*>(style);
  }
  // The strings belong to the set's patterns, but `files` holds copies, so the set and
  // configuration can go before the names are built.
  if (set) FcFontSetDestroy(set);
  FcConfigDestroy(config);
  for (auto& [path, f] : files) {
    // Sorting by face index puts the families in file order: face 0 "A" and face 1 "B" with the
    // style "Bold" give "A & B Bold (TrueType)".
    std::sort(f.families.begin(), f.families.end());
    std::string name;
    for (const auto& [index, family] : f.families) {
      // Faces that share a family name it once.
      if (name.find(family) != std::string::npos) continue;
      if (!name.empty()) name += " & ";
      name += family;
    }
    if (!plain_style(f.style_of_first)) name += " " + f.style_of_first;
    name += path.ends_with(".otf") ? " (OpenType)" : " (TrueType)";
    RegValue v;
    v.type = RegValue::Type::String;
    v.text = to_u16(path);
    out.emplace_back(to_u16(name), std::move(v));
  }
  return out;
}

}  // namespace tramelo::platform::sim
