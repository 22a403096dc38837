/*
 * Makes pattern files for tests out of generated pictures and fixed labels. The pixels of
 * banded_rgb become a bitmap, which typical_pattern uses as its preview. Writing a pattern first
 * frames it as a stream, then goes through the same function as raw bytes, so folder creation and
 * the failure check sit in one place.
 */
#include "support/pds_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/text.h"

namespace tramelo::test {

Bytes banded_rgb(int width, int height, int colours) {
  Bytes rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  // At least one colour and no more than there are pixels. For 48 x 32 with 6 colours, a band is
  // 256 pixels in row order, so pixel 300 falls in band 1.
  const int n = std::max(1, std::min(colours, width * height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Pixel index spread over the bands so every colour appears.
      const int index = (y * width + x) * n / (width * height);
      const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
      // 37 is odd, so the red byte alone tells indices 0 to 255 apart. Band 0 is (0, 0, 255) and
      // band 1 is (37, 91, 250).
      rgb[at] = static_cast<std::uint8_t>(index * 37 % 256);
      rgb[at + 1] = static_cast<std::uint8_t>(index * 91 % 256);
      rgb[at + 2] = static_cast<std::uint8_t>(255 - index * 5 % 256);
    }
  }
  return rgb;
}

Bytes banded_bmp(int width, int height, int colours) {
  return platform::sim::make_bmp24(width, height, banded_rgb(width, height, colours));
}

PdsPattern typical_pattern() {
  PdsPattern p;
  p.labels = {
      {"路径", "D:\\花型\\春季\\前片.pds"},
      {"机器类型", "H2-2 双系统 12针 52英寸"},
      {"宽度(英寸)", "52"},
      {"针/寸", "12"},
      {"纱嘴(左)", "1,2"},
      {"纱嘴(右)", "3"},
      {"机头总针数", "624"},
      {"机头总行数", "1830"},
      {"花样总行数", "915"},
      {"花样宽度", "480"},
      {"编织效率", "85%"},
      {"编织时间(高速)", "003512"},
      {"编织时间(中速)", "004020"},
      {"编织时间(低速)", "005501"},
      {"编织时间(自动)", "003948"},
      {"纱嘴停放点", "左"},
      {"速度", "0.8"},
      {"度目", "95"},
      {"罗拉", "30"},
      {"最大摇床计数", "4"},
      {"编译时间", "2026-03-14 10:22:05"},
      {"编译耗时", "12秒"},
  };
  p.machine = platform::sim::PdsMachineBlock{52, 12, 2};
  // The block, the type and the head width repeat values from the labels above: 52, 12, H2-2 and
  // 480. Change them together.
  p.type_id = "H2-2";
  p.head_width = 480;
  p.preview = banded_bmp(48, 32, 6);
  return p;
}

std::string write_pds(const std::filesystem::path& path, const Bytes& contents) {
  std::filesystem::create_directories(path.parent_path());
  const std::string p = platform::path_u8(path);
  // EXPECT and not ASSERT, which can't be used in a function that returns a value; the path is
  // returned even after a failure.
  EXPECT_TRUE(platform::sim::write_pds_file(p, contents)) << p;
  return p;
}

std::string write_pds(const std::filesystem::path& path, const PdsPattern& pattern) {
  return write_pds(path, platform::sim::build_pds_contents(pattern));
}

}  // namespace tramelo::test
