/*
 * Builds small repeatable pictures for tests and compares them, with Pillow in a separate Python
 * process as the reference. pillow() exchanges pictures through files: the input is written as
 * binary PPM, a generated script opens and changes it, and the script's output is read back.
 * Problems on the way are recorded as non-fatal test failures, so the helpers still return a value
 * to the caller.
 */
#include "pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <sstream>

#include "support/temp_dir.h"

namespace tramelo::test {

RgbImage filled(int width, int height, Rgb colour) {
  RgbImage p(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) set_pixel(p, x, y, colour);
  return p;
}

// The first row sets the width, so there must be at least one row and none may be shorter than the
// first. A letter missing from the legend leaves its pixel as the constructor made it.
RgbImage from_rows(std::initializer_list<const char*> rows,
                   std::initializer_list<std::pair<char, Rgb>> legend) {
  const int h = static_cast<int>(rows.size());
  const int w = static_cast<int>(std::string(*rows.begin()).size());
  RgbImage p(w, h);
  int y = 0;
  for (const char* row : rows) {
    for (int x = 0; x < w; ++x)
      for (const auto& [letter, colour] : legend)
        if (row[x] == letter) set_pixel(p, x, y, colour);
    ++y;
  }
  return p;
}

RgbImage photo_like(int width, int height, unsigned seed) {
  RgbImage p(width, height);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> noise(-6, 6);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double u = double(x) / width, v = double(y) / height;
      const double blob = std::exp(-((u - 0.6) * (u - 0.6) + (v - 0.4) * (v - 0.4)) * 12.0);
      const int r = static_cast<int>(40 + 170 * u + 40 * blob) + noise(rng);
      const int g = static_cast<int>(60 + 120 * v + 60 * std::sin(u * 9.0)) + noise(rng);
      const int b = static_cast<int>(90 + 100 * blob + 50 * std::cos(v * 7.0)) + noise(rng);
      // Clamping comes before the narrowing cast because noise can leave the byte range: near u =
      // 0.52 and v = 0 green is about 60 + 0 - 60 = 0, and noise of -6 would wrap to 250.
      set_pixel(p, x, y, {static_cast<std::uint8_t>(std::clamp(r, 0, 255)),
                   static_cast<std::uint8_t>(std::clamp(g, 0, 255)),
                   static_cast<std::uint8_t>(std::clamp(b, 0, 255))});
    }
  return p;
}

std::vector<Rgb> colours_of(const RgbImage& picture) {
  std::set<Rgb> seen;
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) seen.insert(pixel_at(picture, x, y));
  return {seen.begin(), seen.end()};
}

namespace {

void write_ppm(const std::filesystem::path& path, const RgbImage& p) {
  std::ofstream f(path, std::ios::binary);
  f << "P6\n" << p.width << " " << p.height << "\n255\n";
  f.write(reinterpret_cast<const char*>(p.rgb.data()), static_cast<std::streamsize>(p.rgb.size()));
}

RgbImage read_ppm(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, max = 0;
  f >> magic >> w >> h >> max;
  // Takes the single newline after 255; left in the stream, it would be read as the first red byte
  // and shift every channel by one.
  f.get();
  RgbImage p(w, h);
  f.read(reinterpret_cast<char*>(p.rgb.data()), static_cast<std::streamsize>(p.rgb.size()));
  if (magic != "P6" || !f) ADD_FAILURE() << "Pillow left no picture in " << path;
  return p;
}

}  // namespace

RgbImage pillow(const RgbImage& input, const std::string& statement) {
  TempDir dir;
  write_ppm(dir / "in.ppm", input);
  const auto script = dir / "run.py";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // script before Python opens it.
  std::ofstream(script) << "import sys\nfrom PIL import Image, ImageFilter\n"
                        << "im = Image.open(sys.argv[1]).convert('RGB')\n"
                        << statement << "\nout.convert('RGB').save(sys.argv[2])\n";
  const std::string cmd = "/usr/bin/python3 '" + script.string() + "' '" +
                          (dir / "in.ppm").string() + "' '" + (dir / "out.ppm").string() + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  return read_ppm(dir / "out.ppm");
}

int max_difference(const RgbImage& a, const RgbImage& b) {
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  // 256 lies above the largest possible channel difference, 255, so pictures of different sizes
  // cannot pass as close.
  if (a.rgb.size() != b.rgb.size()) return 256;
  int worst = 0;
  for (std::size_t i = 0; i < a.rgb.size(); ++i)
    worst = std::max(worst, std::abs(int(a.rgb[i]) - int(b.rgb[i])));
  return worst;
}

}  // namespace tramelo::test
