// Extracting the preview picture from a pattern file's "Contents" stream.
#include <gtest/gtest.h>

#include <set>

#include "imaging/pds_preview.h"
#include "support/pds_fixtures.h"
#include "support/sim_env.h"

namespace {

using namespace tramelo;
using test::Bytes;
using test::PdsContentsBuilder;

// The view borrows the bytes without copying them. A temporary passed by a caller lives until the
// end of the full expression, which covers the whole call.
std::optional<QImage> preview(const Bytes& contents) {
  return imaging::preview_from_contents(
      std::string_view(reinterpret_cast<const char*>(contents.data()), contents.size()));
}

std::set<QRgb> colours(const QImage& img) {
  std::set<QRgb> out;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) out.insert(img.pixel(x, y));
  return out;
}

// Overwrites four bytes in place, lowest byte first, as BMP fields are stored. The buffer must
// already reach at + 4. The tests below patch the file size at offset 2, the width at 18 and the
// height at 22.
void put_u32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

TEST(PdsPreview, DecodesTheEmbeddedBitmapPixelForPixel) {
  const Bytes rgb = test::banded_rgb(30, 20, 6);
  const auto img = preview(PdsContentsBuilder().label("花样宽度", "30").preview(
      platform::sim::make_bmp24(30, 20, rgb)).bytes());
  ASSERT_TRUE(img);
  EXPECT_EQ(img->format(), QImage::Format_RGB888);
  ASSERT_EQ(img->size(), QSize(30, 20));
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) {
      // The source bytes run from the top row without padding, so pixel (2, 1) starts at (30 + 2)
      // * 3 = 96. In the bitmap itself a row of 90 bytes is padded to 92, so a wrong stride would
      // show from the second row on.
      const std::size_t at = (static_cast<std::size_t>(y) * 30 + x) * 3;
      ASSERT_EQ(img->pixel(x, y), qRgb(rgb[at], rgb[at + 1], rgb[at + 2])) << x << "," << y;
    }
}

TEST(PdsPreview, BadBitmapsGiveNoPicture) {
  const Bytes good = test::banded_bmp(16, 16, 4);
  Bytes too_long = good;
  put_u32(too_long, 2, static_cast<std::uint32_t>(good.size() + 1));
  Bytes tiny = good;
  // 14 bytes is only the file header, with no room for an info header or pixels.
  put_u32(tiny, 2, 14);
  // The signature and the size field are valid, so this passes the size check and fails only when
  // the bitmap is decoded.
  Bytes garbage(200, 0x5A);
  garbage[0] = 'B';
  garbage[1] = 'M';
  put_u32(garbage, 2, 200);
  Bytes huge = good;
  put_u32(huge, 18, 1u << 20);  // claims a million by a million pixels
  put_u32(huge, 22, 1u << 20);
  // Its size field reads 65,535, more than the stream holds. The search stops at this first
  // signature and does not go on to the good bitmap behind it.
  const Bytes early_bm{'B', 'M', 0xFF, 0xFF, 0x00, 0x00};

  struct Case {
    const char* name;
    Bytes contents;
  };
  const Case cases[] = {
      {"no BM at all", PdsContentsBuilder().label("路径", "x").bytes()},
      {"size beyond the stream", PdsContentsBuilder().preview(too_long).bytes()},
      {"size of 14", PdsContentsBuilder().preview(tiny).bytes()},
      {"does not decode", PdsContentsBuilder().preview(garbage).bytes()},
      {"implausible dimensions", PdsContentsBuilder().preview(huge).bytes()},
      {"a bad first BM hides a later good one",
       PdsContentsBuilder().raw(early_bm).preview(good).bytes()},
      {"size field cut off", Bytes{'B', 'M', 0x10}},
  };
  for (const auto& c : cases) EXPECT_FALSE(preview(c.contents)) << c.name;
}

TEST(PdsPreview, ManyColoursAreReducedToSixteen) {
  // The limit sits between 32 and 33: up to 32 colours are kept exactly, and from 33 on the
  // picture is reduced to at most 16. The 80 x 60 picture has 4,800 pixels, enough to hold 3,000
  // colours.
  for (const auto& [n, kept] : {std::pair{20, true}, {32, true}, {33, false}, {40, false}, {3000, false}}) {
    const auto img = preview(PdsContentsBuilder().preview(test::banded_bmp(80, 60, n)).bytes());
    ASSERT_TRUE(img) << n;
    const auto found = colours(*img);
    if (kept) {
      EXPECT_EQ(found.size(), static_cast<std::size_t>(n));
    } else {
      EXPECT_LE(found.size(), 16u) << n;
      EXPECT_GE(found.size(), 8u) << n;  // reduced, not collapsed
    }
  }
}

TEST(PdsPreview, ExtractsFromAFileAndNotFromAMissingOne) {
  test::SimEnv env;
  test::TempDir dir;
  const auto path = test::write_pds(dir / "a.pds", test::typical_pattern());
  const auto img = imaging::extract_pds_image(path);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->size(), QSize(48, 32));
  EXPECT_FALSE(imaging::extract_pds_image((dir / "missing.pds").string()));
}

}  // namespace
