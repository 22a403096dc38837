/*
 * Turns an index into the labels, machine data and preview of a knitting pattern, and writes such
 * patterns to disk singly or as a folder tree. demo_pattern seeds one random generator from the
 * index, draws the parameters from it and then hands the same generator to picture, so an added,
 * removed or moved draw changes what follows it. Both writers pass the result through
 * build_pds_contents and write_pds_file. They stop at the first pattern file that cannot be
 * written, set error and return the paths written so far, so callers must look at error and not
 * only at the list.
 */
#include "demo_patterns.h"

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

#include "core/patterns/pds_reader.h"
#include "platform/text.h"

namespace tramelo::demo {

namespace fs = std::filesystem;
using platform::sim::Bytes;

namespace {

using Colour = std::array<std::uint8_t, 3>;

constexpr Colour YARNS[] = {{0xF2, 0xEE, 0xE3}, {0x1F, 0x2A, 0x44}, {0xB0, 0x2E, 0x26},
                            {0x2E, 0x6B, 0x4F}, {0xE0, 0xB1, 0x3C}, {0x6D, 0x4C, 0x9E},
                            {0x8A, 0x8D, 0x91}, {0x3B, 0x26, 0x1A}};

// Returns packed RGB rows without padding and sets w (60 to 199) and h (40 to 159). The index
// alone picks the design; size, number of colours and first yarn come from rng.
Bytes picture(int index, std::mt19937& rng, int& w, int& h) {
  w = 60 + static_cast<int>(rng() % 140);
  h = 40 + static_cast<int>(rng() % 120);
  Bytes rgb(static_cast<std::size_t>(w) * h * 3);
  const int colours = 2 + static_cast<int>(rng() % 5);
  const int offset = static_cast<int>(rng() % 8);
  const int design = index % 8;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int k = 0;
      Colour c{};
      switch (design) {
        case 0:
        case 1:  // stripes
          // Stripes are 3 rows high for design 0 and 5 for design 1: with design 1 and two
          // colours, row 10 is in stripe 2 and gets k = 0.
          k = (y / (3 + design * 2)) % colours;
          break;
        case 2:  // checks
          k = ((x / 8) + (y / 8)) % colours;
          break;
        case 3:
        case 4: {  // diamonds, a jacquard motif
          // Coordinates from the middle of a 24-pixel tile, -12 to 11. The sum of distances gives
          // rings 4 pixels wide, from 0 at the centre to 6 in the corner.
          const int cx = x % 24 - 12, cy = y % 24 - 12;
          k = (std::abs(cx) + std::abs(cy)) / 4 % colours;
          break;
        }
        case 5:  // argyle
          // Two crossing sets of diagonals give k from 0 to 3. Adding 1000 keeps x - y positive; a
          // negative remainder would give a negative index into YARNS. At x = 15, y = 0 both bands
          // are odd, so k is 3, and with three colours it wraps to 0.
          k = ((x + y) / 10 % 2) + ((x - y + 1000) / 10 % 2) * 2;
          k %= colours;
          break;
        case 6:  // cable outline
          // A line about 3 pixels wide swings up to 8 pixels around the middle of each 20-pixel
          // column. It uses two yarns, however many colours were drawn.
          k = (std::abs(static_cast<int>(8 * std::sin(y / 6.0)) - (x % 20 - 10)) < 2) ? 1 : 0;
          break;
        default:  // a photo-like gradient: far more than 32 colours
          // The products stay within a byte: the first two below 255, the third from 64 to 190.
          c = {static_cast<std::uint8_t>(x * 255 / w), static_cast<std::uint8_t>(y * 255 / h),
               static_cast<std::uint8_t>((x + y) * 127 / (w + h) + 64)};
          break;
      }
      // Design 7 keeps the colour it computed. For the others k is at most 5, less than the 8
      // yarns, so different k never share a yarn after the shift by offset.
      if (design != 7) c = YARNS[(k + offset) % std::size(YARNS)];
      const std::size_t at = (static_cast<std::size_t>(y) * w + x) * 3;
      rgb[at] = c[0];
      rgb[at + 1] = c[1];
      rgb[at + 2] = c[2];
    }
  }
  return rgb;
}

// Hours wrap at 100 so that the result keeps six digits: 3725 seconds give "010205".
std::string hhmmss(int seconds) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d%02d%02d", seconds / 3600 % 100, seconds / 60 % 60, seconds % 60);
  return buf;
}

bool touch(const fs::path& p) {
  std::ofstream out(p, std::ios::binary);
  out << "demo";
  return static_cast<bool>(out);
}

}  // namespace

platform::sim::PdsPattern demo_pattern(int index) {
  // Unsigned arithmetic, so large indices wrap instead of overflowing; index 0 gives the seed 17.
  std::mt19937 rng(static_cast<std::uint32_t>(index) * 2654435761u + 17u);
  const auto& type = core::MACHINE_TYPES[static_cast<std::size_t>(index) % core::MACHINE_TYPES.size()];
  constexpr std::uint32_t WIDTHS[] = {36, 42, 48, 52, 56, 60, 72, 80};
  constexpr std::uint32_t GAUGES[] = {3, 5, 7, 9, 12, 14, 16, 18};
  const std::uint32_t width = WIDTHS[rng() % std::size(WIDTHS)];
  const std::uint32_t gauge = GAUGES[rng() % std::size(GAUGES)];
  // Relies on the second character of every id in MACHINE_TYPES being a digit.
  const std::uint32_t systems = static_cast<std::uint32_t>(type.id[1] - '0');
  const int rows = 300 + static_cast<int>(rng() % 1800);
  const int pattern_width = 120 + static_cast<int>(rng() % 600);
  const int knit = 600 + static_cast<int>(rng() % 4000);

  platform::sim::PdsPattern p;
  p.labels.emplace_back("路径", "D:\\花型\\demo\\" + std::to_string(index) + ".pds");
  p.labels.emplace_back("机器类型", std::string(type.id) + " " + std::to_string(gauge) + "针 " +
                                        std::to_string(width) + "英寸");
  // Some files carry width and gauge only in the MACHINE block.
  if (index % 5 != 3) {
    p.labels.emplace_back("宽度(英寸)", std::to_string(width));
    p.labels.emplace_back("针/寸", std::to_string(gauge));
  }
  p.labels.emplace_back("纱嘴(左)", std::to_string(1 + rng() % 4) + "," + std::to_string(5 + rng() % 3));
  p.labels.emplace_back("纱嘴(右)", std::to_string(2 + rng() % 6));
  // The labels are a list, not a map, so this second 纱嘴(左) stands beside the first and readers
  // meet the label twice. Its 8 lies outside the 1 to 4 and 5 to 7 drawn above.
  p.labels.emplace_back("纱嘴(左)", std::to_string(8));
  p.labels.emplace_back("机头总针数", std::to_string(width * gauge));
  p.labels.emplace_back("机头总行数", std::to_string(rows * 2));
  p.labels.emplace_back("花样总行数", std::to_string(rows));
  // Indices 1, 5, 9 and so on leave this label out; head_width below still carries the value.
  if (index % 4 != 1) p.labels.emplace_back("花样宽度", std::to_string(pattern_width));
  p.labels.emplace_back("编织效率", std::to_string(70 + rng() % 25) + "%");
  p.labels.emplace_back("编织时间(高速)", hhmmss(knit));
  // The slower times are whole-number fractions of the fast one: 1000 seconds become 1250
  // (medium), 1500 (low) and 1125 (automatic), written "002050", "002500" and "001845".
  p.labels.emplace_back("编织时间(中速)", hhmmss(knit * 5 / 4));
  p.labels.emplace_back("编织时间(低速)", hhmmss(knit * 3 / 2));
  p.labels.emplace_back("编织时间(自动)", hhmmss(knit * 9 / 8));
  p.labels.emplace_back("纱嘴停放点", index % 3 == 0 ? "左" : "右");
  p.labels.emplace_back("速度", "0." + std::to_string(5 + rng() % 5));
  p.labels.emplace_back("度目", std::to_string(80 + rng() % 40));
  p.labels.emplace_back("罗拉", std::to_string(20 + rng() % 30));
  p.labels.emplace_back("最大摇床计数", std::to_string(rng() % 8));
  // The remainders keep each part valid and at a fixed width: month 1 to 9 after the literal 0,
  // day 10 to 19, minute 10 to 59. Index 12 gives month 04, day 12, minute 22.
  p.labels.emplace_back("编译时间", "2026-0" + std::to_string(1 + index % 9) + "-1" +
                                        std::to_string(index % 10) + " 09:" +
                                        std::to_string(10 + index % 50) + ":00");
  p.labels.emplace_back("编译耗时", std::to_string(3 + rng() % 40) + "秒");
  p.machine = platform::sim::PdsMachineBlock{width, gauge, systems};
  p.type_id = std::string(type.id);
  p.head_width = static_cast<std::uint16_t>(pattern_width);
  int w = 0, h = 0;
  const Bytes rgb = picture(index, rng, w, h);
  p.preview = platform::sim::make_bmp24(w, h, rgb);
  return p;
}

std::vector<std::string> write_demo_tree(const std::string& root_text, std::string& error) {
  struct Style {
    // May contain a slash, which makes nested folders, as in the two 毛衫大货 entries.
    const char* folder;
    std::vector<const char*> pieces;
  };
  const Style styles[] = {
      {"春季女款开衫", {"前片", "后片", "左袖", "右袖", "领口罗纹", "门襟"}},
      {"男款圆领套衫", {"前片", "后片", "袖子", "领", "下摆"}},
      {"童装提花背心", {"前片", "后片", "袖口", "领"}},
      {"围巾与帽子", {"围巾A款", "围巾B款", "帽身", "帽檐"}},
      {"鞋面", {"左脚", "右脚", "鞋舌"}},
      {"毛衫大货/第一批", {"前片", "后片", "袖子"}},
      {"毛衫大货/第二批", {"前片", "后片", "袖子", "领口"}},
  };
  const fs::path root = platform::u8path(root_text);
  std::vector<std::string> written;
  std::error_code ec;
  fs::create_directories(root, ec);
  int index = 0;
  // Creates the parent folder, writes pattern i and records its path. On failure it sets error and
  // returns false, and the callers then return what is written so far.
  auto write = [&](const fs::path& path, int i) {
    fs::create_directories(path.parent_path(), ec);
    const std::string p = platform::path_u8(path);
    if (!platform::sim::write_pds_file(p, platform::sim::build_pds_contents(demo_pattern(i)))) {
      error = "cannot write " + p;
      return false;
    }
    written.push_back(p);
    return true;
  };
  for (const auto& style : styles) {
    for (const char* piece : style.pieces) {
      const fs::path file = root / platform::u8path(style.folder) / (platform::u8path(piece) += ".pds");
      if (!write(file, index)) return written;
      // Some patterns were compiled already: the CAD's results beside them.
      const fs::path base = file.parent_path() / platform::u8path(piece);
      // += appends to the name without a separator and changes its left side, so it works on a
      // copy of base. A failure here sets error but the tree goes on. Index 15 is the one piece
      // that gets all three result files.
      if (index % 3 == 0 && !touch(fs::path(base) += ".HCD")) error = "cannot write results";
      if (index % 7 == 1) {
        touch(fs::path(base) += ".CNT");
        touch(fs::path(base) += ".PAT");
      }
      ++index;
    }
  }
  // A loose file at the root, and the backup the workbench keeps before a
  // compile that changes machine settings.
  if (!write(root / platform::u8path("样片.pds"), index++)) return written;
  // The backups reuse indices 0 to 2, so they hold the same patterns as the first three pieces of
  // 春季女款开衫. With 29 pieces and the loose file the list has 33 entries.
  for (int i = 0; i < 3; ++i)
    if (!write(root / ".pds_backup" / platform::u8path("春季女款开衫") /
                   (platform::u8path("前片_" + std::to_string(i)) += ".pds"),
               i))
      return written;
  return written;
}

std::vector<std::string> write_flat_folder(const std::string& folder, int count, std::string& error) {
  std::vector<std::string> written;
  const fs::path dir = platform::u8path(folder);
  std::error_code ec;
  fs::create_directories(dir, ec);
  for (int i = 0; i < count; ++i) {
    char name[32];
    // Four digits make name order equal index order up to 9999. A count of zero or less creates
    // the folder and returns an empty list.
    std::snprintf(name, sizeof name, "pattern_%04d.pds", i);
    const std::string p = platform::path_u8(dir / name);
    if (!platform::sim::write_pds_file(p, platform::sim::build_pds_contents(demo_pattern(i)))) {
      error = "cannot write " + p;
      break;
    }
    written.push_back(p);
  }
  return written;
}

}  // namespace tramelo::demo
