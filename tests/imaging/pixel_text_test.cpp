// Pixel text: draw size, synthetic styles, font lookup and placement. Real
// fonts of this machine (WenQuanYi, DejaVu) stand in for the Windows ones by
// being linked under the Windows file names in a scratch fonts folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include <QString>

#include "imaging/pixel_text.h"
#include "pictures.h"
#include "support/sim_env.h"

namespace {

using namespace tramelo::imaging;
using namespace tramelo::test;
namespace fs = std::filesystem;

const char* WQY = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
const char* DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* DEJAVU_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

Mask mask_of(std::initializer_list<const char*> rows) {
  Mask m;
  for (const char* r : rows) {
    m.width = int(std::strlen(r));
    for (const char* c = r; *c; ++c) m.bits.push_back(*c == '#');
    ++m.height;
  }
  return m;
}
std::vector<std::string> rows_of(const Mask& m) {
  std::vector<std::string> out;
  for (int y = 0; y < m.height; ++y) {
    std::string r;
    for (int x = 0; x < m.width; ++x) r += m.at(x, y) ? '#' : '.';
    out.push_back(r);
  }
  return out;
}
int set_count(const Mask& m) { return int(std::count(m.bits.begin(), m.bits.end(), 1)); }

class FontFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("pixel_text_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    fonts_.fonts_dir = dir_.string();
    fonts_.working_dir = (dir_ / "nowhere").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  void link(const char* target, const char* name) { fs::create_symlink(target, dir_ / name); }
  fs::path dir_;
  FontSources fonts_;
};

TEST(PixelText, DrawSizeIsHalfWithHalvesToEven) {
  const std::pair<int, int> cases[] = {{24, 12}, {25, 12}, {27, 14}, {8, 4}, {9, 4}, {200, 100}};
  for (auto [size, drawn] : cases) EXPECT_EQ(pixel_text_draw_size(size), drawn) << size;
}

TEST(PixelText, DilationAndShear) {
  EXPECT_EQ(rows_of(dilate(mask_of({"....", ".#..", "....", "...."}))),
            (std::vector<std::string>{"###.", "###.", "###.", "...."}));
  // A two-pixel upright bar of 10 rows leans right; its bottom row stays.
  Mask bar;
  bar.width = 2, bar.height = 10;
  bar.bits.assign(20, 1);
  const Mask leaning = shear_italic(bar);
  const auto rows = rows_of(leaning);
  EXPECT_EQ(rows.back().substr(0, 3), "##.");
  EXPECT_EQ(rows.front().find('#'), 2u);  // 0.22 * 9 = 1.98 -> two columns
  EXPECT_EQ(set_count(leaning), 20);
}

TEST(PixelText, RegistryNames) {
  const FontValueName a = parse_font_value_name("Arial Bold Italic (TrueType)");
  EXPECT_EQ(a.primary, "arial bold italic");
  EXPECT_EQ(a.base, "arial");
  EXPECT_TRUE(a.bold && a.italic);
  const FontValueName b = parse_font_value_name("Microsoft YaHei & Microsoft YaHei UI (TrueType)");
  EXPECT_EQ(b.primary, "microsoft yahei");
  EXPECT_FALSE(b.bold || b.italic);
  EXPECT_EQ(parse_font_value_name("Courier Oblique (TrueType)").base, "courier");
  FontSources s;
  s.registry = {{"Microsoft YaHei & Microsoft YaHei UI (TrueType)", "msyh.ttc"},
                {"Arial Bold (TrueType)", "arialbd.ttf"},
                {"Arial (TrueType)", "arial.ttf"}};
  EXPECT_EQ(installed_font_families(s),
            (std::vector<std::string>{"Arial", "Microsoft YaHei", "Microsoft YaHei UI"}));
}

TEST_F(FontFolder, LookupOrderAndSyntheticStyles) {
  link(WQY, "simhei.ttf");
  link(DEJAVU, "DejaVuSans.ttf");
  link(DEJAVU_BOLD, "DejaVuSans-Bold.ttf");
  fonts_.registry = {{"DejaVu Sans (TrueType)", "DejaVuSans.ttf"},
                     {"DejaVu Sans Bold (TrueType)", (dir_ / "DejaVuSans-Bold.ttf").string()}};
  // The alias table: 黑体 has no bold file, so bold is synthesised.
  LoadedFont f = load_font(12, "黑体", 1, fonts_);
  EXPECT_EQ(fs::path(f.file).filename(), "simhei.ttf");
  EXPECT_TRUE(f.synthetic_bold);
  EXPECT_FALSE(f.synthetic_italic);
  // A leading "@" is the same family.
  EXPECT_EQ(fs::path(load_font(12, "@SimHei", 0, fonts_).file).filename(), "simhei.ttf");
  // The registry's scoring picks the real bold face; italic stays synthetic.
  f = load_font(12, "DejaVu Sans", 3, fonts_);
  EXPECT_EQ(fs::path(f.file).filename(), "DejaVuSans-Bold.ttf");
  EXPECT_FALSE(f.synthetic_bold);
  EXPECT_TRUE(f.synthetic_italic);
  // An alias whose file is missing falls through; the fallback chain finds
  // simhei.ttf in the fonts folder.
  f = load_font(12, "宋体", 0, fonts_);
  EXPECT_EQ(fs::path(f.file).filename(), "simhei.ttf");
}

TEST_F(FontFolder, RenderedTextIsBlocksAndBoldDilates) {
  link(WQY, "simhei.ttf");
  const Rgb red{200, 0, 0};
  const PixelText plain = render_pixel_text("花样 A", 24, red, "黑体", 0, fonts_);
  ASSERT_GT(plain.width(), 20);
  // Every pixel belongs to an aligned 2 x 2 block: even sizes, whole blocks.
  EXPECT_EQ(plain.width() % 2, 0);
  EXPECT_EQ(plain.height() % 2, 0);
  for (int y = 0; y < plain.height(); y += 2)
    for (int x = 0; x < plain.width(); x += 2) {
      const bool v = plain.mask.at(x, y);
      EXPECT_TRUE(plain.mask.at(x + 1, y) == v && plain.mask.at(x, y + 1) == v &&
                  plain.mask.at(x + 1, y + 1) == v);
    }
  const PixelText bold = render_pixel_text("花样 A", 24, red, "黑体", 1, fonts_);
  // The dilation keeps the mask's size (a 3 x 3 maximum filter).
  EXPECT_EQ(rows_of(bold.mask), rows_of(dilate(plain.mask)));
  EXPECT_GT(set_count(bold.mask), set_count(plain.mask));
  EXPECT_EQ(render_pixel_text("A\nB", 24, red, "黑体", 0, fonts_).height() > plain.height(), true);
}

TEST_F(FontFolder, BoldThickensAFamilyWithoutABoldFileHoweverItWasFound) {
  // Only one regular font is installed, listed as a collection: 宋体 and 黑体
  // are aliases whose files are missing, the others are not installed or
  // not the collection's first family, so each ends on the last resort.
  link(WQY, "wqy-microhei.ttc");
  fonts_.registry = {{"WenQuanYi Micro Hei & WenQuanYi Micro Hei Mono (TrueType)",
                      (dir_ / "wqy-microhei.ttc").string()}};
  const Rgb red{200, 0, 0};
  for (const char* family : {"宋体", "黑体", "Noto Sans CJK SC", "WenQuanYi Micro Hei Mono"}) {
    const LoadedFont f = load_font(12, family, 3, fonts_);
    EXPECT_TRUE(f.synthetic_bold && f.synthetic_italic) << family;
    const PixelText plain = render_pixel_text("花样", 24, red, family, 0, fonts_);
    const PixelText bold = render_pixel_text("花样", 24, red, family, 1, fonts_);
    ASSERT_GT(set_count(plain.mask), 0) << family;
    EXPECT_EQ(rows_of(bold.mask), rows_of(dilate(plain.mask))) << family;
  }
}

TEST(PixelText, EachInstalledChineseFamilyDrawsInItsOwnRegularAndBoldFaces) {
  // This machine's fonts as the program lists them: every family with
  // Chinese glyphs is found by its own name, regular and bold differ (bold
  // has more ink), and families of different files differ from each other.
  tramelo::test::SimEnv env{false};
  const FontSources fonts = font_sources_from_platform();
  const Rgb ink{0, 0, 0};
  std::map<std::string, std::vector<std::string>> rows_by_file;  // regular file -> its text
  int families = 0;
  for (const std::string& family : installed_font_families(fonts)) {
    const LoadedFont regular = load_font(12, family, 0, fonts, "花样");
    if (regular.fallback || regular.file.empty() || !font_covers(regular, "花样")) continue;  // not Chinese
    ++families;
    SCOPED_TRACE(family);
    EXPECT_EQ(QString::fromStdString(regular.family).toLower(), QString::fromStdString(family).toLower());
    EXPECT_FALSE(regular.synthetic_bold);
    const LoadedFont bold = load_font(12, family, 1, fonts, "花样");
    EXPECT_FALSE(bold.fallback);
    const PixelText plain = render_pixel_text("花样", 24, ink, family, 0, fonts);
    const PixelText heavy = render_pixel_text("花样", 24, ink, family, 1, fonts);
    EXPECT_FALSE(plain.fallback);
    EXPECT_GT(set_count(heavy.mask), set_count(plain.mask));
    if (!bold.synthetic_bold) {
      EXPECT_NE(bold.file, regular.file);  // the family's own bold face
    }
    rows_by_file[regular.file + "#" + std::to_string(regular.face)] = rows_of(plain.mask);
  }
  ASSERT_GE(families, 2) << "the test machine has the usual Chinese fonts";
  std::set<std::vector<std::string>> distinct;
  std::set<std::string> files;
  for (const auto& [file_face, rows] : rows_by_file) {
    files.insert(file_face.substr(0, file_face.find('#')));
  }
  for (const auto& [file_face, rows] : rows_by_file) distinct.insert(rows);
  // Faces of one collection may share glyphs; different files never do.
  EXPECT_GE(distinct.size(), files.size());

  // A family that is not installed falls back to a regular face with the
  // glyphs, and says so.
  const PixelText missing = render_pixel_text("花样", 24, ink, "宋体-不存在", 0, fonts);
  EXPECT_TRUE(missing.fallback);
  EXPECT_FALSE(missing.font_family.empty());
  const LoadedFont stand_in = load_font(12, "宋体-不存在", 0, fonts, "花样");
  EXPECT_FALSE(stand_in.synthetic_bold);
  EXPECT_EQ(QString::fromStdString(stand_in.family).contains("Bold", Qt::CaseInsensitive), false);
}

TEST(PixelText, ACollectionsFamiliesAreFoundByAnyOfTheirNames) {
  EXPECT_EQ(font_value_families("Noto Sans CJK JP & Noto Sans CJK SC Bold (TrueType)"),
            (std::vector<std::string>{"noto sans cjk jp", "noto sans cjk sc"}));
  EXPECT_EQ(font_value_families("SimSun & NSimSun (TrueType)"), (std::vector<std::string>{"simsun", "nsimsun"}));
}

TEST(PixelText, PlacementAndComposite) {
  // Bottom-left at the click; moved inwards at the right and top edges.
  EXPECT_EQ(text_position(10, 30, 8, 6, 100, 100), (Point{10, 24}));
  EXPECT_EQ(text_position(98, 30, 8, 6, 100, 100), (Point{92, 24}));
  EXPECT_EQ(text_position(-5, 2, 8, 6, 100, 100), (Point{0, 0}));
  EXPECT_EQ(text_position(50, 50, 120, 6, 100, 100), (Point{0, 44}));  // too wide: left edge
  RgbImage p = filled(4, 3, {255, 255, 255});
  PixelText t{mask_of({"#.", ".#"}), {1, 2, 3}, {}, false};
  composite_text(p, t, 3, 1);
  EXPECT_EQ(pixel_at(p, 3, 1), (Rgb{1, 2, 3}));
  EXPECT_EQ(pixel_at(p, 3, 2), (Rgb{255, 255, 255}));
}

}  // namespace
