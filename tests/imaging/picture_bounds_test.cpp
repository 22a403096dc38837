// Every way a picture enters is bounded by the size that will be decoded,
// not by what Qt's reader reports for one frame or one icon entry; broken and
// unwritable files are said in the user's words.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "imaging/clipboard_picture.h"
#include "imaging/picture_files.h"
#include "imaging/picture_probe.h"
#include "support/sim_env.h"
#include "support/temp_dir.h"

namespace {

using namespace tramelo;
namespace fs = std::filesystem;

std::string le16(int v) { return {char(v & 0xFF), char((v >> 8) & 0xFF)}; }
std::string le32(std::int64_t v) { return le16(int(v & 0xFFFF)) + le16(int((v >> 16) & 0xFFFF)); }
std::string be32(std::int64_t v) {
  return {char((v >> 24) & 0xFF), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
}

// A GIF of one 1 x 1 frame on a screen of w x h: 35 bytes.
std::string gif(int w, int h) {
  return "GIF89a" + le16(w) + le16(h) + std::string("\x80\x00\x00\xff\xff\xff\x00\x00\x00", 9) +
         std::string("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b", 16);
}
std::uint32_t crc32(const std::string& bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return c ^ 0xFFFFFFFFu;
}
// The start of a PNG: signature, header chunk and an empty data chunk;
// nothing to decode, as in a file cut after its header.
std::string png_header(std::int64_t w, std::int64_t h) {
  const std::string ihdr = "IHDR" + be32(w) + be32(h) + std::string("\x08\x06\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + ihdr + be32(crc32(ihdr)) + be32(0) + "IDAT" +
         be32(crc32("IDAT"));
}
// An icon file of one entry holding `png`; its directory says 256 x 256.
std::string ico_with(const std::string& png) {
  return std::string("\0\0\1\0\1\0", 6) + std::string("\0\0\0\0\1\0\x20\0", 8) + le32(png.size()) + le32(22) + png;
}
// A BMP header of w x h, 24 bits, without pixel data.
std::string bmp_header(int w, int h) {
  return "BM" + le32(54) + le32(0) + le32(54) + le32(40) + le32(w) + le32(h) + le16(1) + le16(24) + le32(0) +
         le32(0) + le32(3780) + le32(3780) + le32(0) + le32(0);
}
std::string encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes.toStdString();
}
QImage small_picture(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(x * 4 % 256, y * 4 % 256, (x * y) % 256));
  return image;
}

TEST(PictureBounds, EveryFormatIsBoundedByWhatWillBeDecoded) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* refused_size;  // in the refusal; nullptr: opens
  } cases[] = {
      {"GIF screen 12000²", gif(12000, 12000), "12000 × 12000"},
      {"GIF screen 2 x 2", gif(2, 2), nullptr},
      {"ICO with a 20000² PNG", ico_with(png_header(20000, 20000)), "20000 × 20000"},
      {"ICO of small bitmaps", encoded(small_picture(16, 16), "ICO"), nullptr},
      {"BMP 60000²", bmp_header(60000, 60000), "60000 × 60000"},
      {"BMP 60000 wide, top-down", bmp_header(60000, -20000), "60000 × 20000"},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto picture = imaging::decode_picture(c.bytes, error);
    if (c.refused_size) {
      EXPECT_FALSE(picture) << c.name;
      EXPECT_EQ(error.rfind("图片太大：", 0), 0u) << c.name << ": " << error;
      EXPECT_NE(error.find(c.refused_size), std::string::npos) << c.name << ": " << error;
    } else {
      EXPECT_TRUE(picture) << c.name << ": " << error;
    }
  }
}

// An icon of two entries whose pictures each claim near 2^32 a side: their
// areas are compared without overflowing, and the larger one bounds the file.
TEST(PictureBounds, IconEntriesOfHugeSizesAreComparedWithoutOverflow) {
  const std::string small = png_header(16, 16), huge = png_header(4261347485, 2644352257);
  const auto entry = [](std::size_t size, std::size_t offset) {
    return std::string("\0\0\0\0\1\0\x20\0", 8) + le32(static_cast<std::int64_t>(size)) +
           le32(static_cast<std::int64_t>(offset));
  };
  const std::string ico = std::string("\0\0\1\0\3\0", 6) + entry(huge.size(), 54) + entry(huge.size(), 54) +
                          entry(small.size(), 54 + huge.size()) + huge + small;
  const auto size = imaging::declared_size(ico);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 4261347485);
  EXPECT_EQ(size->height, 2644352257);
}

TEST(PictureBounds, ClipboardPicturesAreBoundedLikeFiles) {
  test::SimEnv env{false};
  test::TempDir dir;
  const std::string file = (dir / "small.png").string();
  ASSERT_TRUE(small_picture(5, 4).save(QString::fromStdString(file)));
  struct Case {
    const char* name;
    std::function<void(QMimeData&)> fill;
    int width;                 // 0: no picture
    const char* error_part;    // in the error; nullptr: none
  } cases[] = {
      {"PNG bytes of 20000²", [](QMimeData& m) { m.setData("image/png", QByteArray::fromStdString(png_header(20000, 20000))); }, 0, "20000 × 20000"},
      {"GIF bytes with a 12000² screen", [](QMimeData& m) { m.setData("image/gif", QByteArray::fromStdString(gif(12000, 12000))); }, 0, "12000 × 12000"},
      {"PNG bytes of a small picture", [](QMimeData& m) { m.setData("image/png", QByteArray::fromStdString(encoded(small_picture(3, 2), "PNG"))); }, 3, nullptr},
      {"a decoded picture", [](QMimeData& m) { m.setImageData(small_picture(7, 2)); }, 7, nullptr},
      {"a picture file", [&](QMimeData& m) { m.setUrls({QUrl::fromLocalFile(QString::fromStdString(file))}); }, 5, nullptr},
      {"a file too large", [&](QMimeData& m) {
         const fs::path big = dir / "big.gif";
         std::ofstream(big, std::ios::binary) << gif(20000, 20000);
         m.setUrls({QUrl::fromLocalFile(QString::fromStdString(big.string()))});
       }, 0, "big.gif：图片太大"},
      {"text only", [](QMimeData& m) { m.setText("花样"); }, 0, nullptr},
  };
  for (const Case& c : cases) {
    QMimeData mime;
    c.fill(mime);
    std::string error;
    const auto picture = imaging::clipboard_picture(&mime, error);
    EXPECT_EQ(picture ? picture->width : 0, c.width) << c.name << ": " << error;
    if (c.error_part)
      EXPECT_NE(error.find(c.error_part), std::string::npos) << c.name << ": " << error;
    else
      EXPECT_TRUE(error.empty()) << c.name << ": " << error;
  }
}

TEST(PictureBounds, ACutPictureOpensWhatWasReadAndSaysSo) {
  const std::string jpeg = encoded(small_picture(64, 64), "JPEG");
  const std::string png = encoded(small_picture(64, 64), "PNG");
  std::string bmp = encoded(small_picture(64, 64), "BMP");
  struct Case {
    const char* name;
    std::string bytes;
    bool truncated;
  } cases[] = {
      {"whole JPEG", jpeg, false},
      {"JPEG cut in the middle", jpeg.substr(0, jpeg.size() * 6 / 10), true},
      {"whole PNG", png, false},
      {"whole BMP", bmp, false},
      {"BMP cut to a tenth", bmp.substr(0, bmp.size() / 10), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(imaging::looks_truncated(c.bytes), c.truncated) << c.name;
    std::string error;
    bool truncated = false;
    const auto picture = imaging::decode_picture(c.bytes, error, &truncated);
    // Either what was read opens with the notice, or the refusal says why.
    if (picture) {
      EXPECT_EQ(truncated, c.truncated) << c.name;
    } else {
      EXPECT_TRUE(c.truncated) << c.name << ": " << error;
      EXPECT_EQ(error, "图片数据不完整，无法打开") << c.name;
    }
  }
  // A header whose rows times height pass 64 bits (found by the fuzzer):
  // more than any data holds, told without overflowing.
  std::string huge = bmp_header(0x7FFFFFFF, 0x7FFFFFFF);
  huge.replace(28, 2, le16(0xFFFF));
  EXPECT_TRUE(imaging::looks_truncated(huge));
}

TEST(PictureBounds, OpenAndSaveFailuresSayTheCauseInChinese) {
  test::SimEnv env{false};  // file writes go through the platform
  test::TempDir dir;
  const imaging::RgbImage picture(4, 3);
  fs::create_directories(dir / "taken.png");
  const fs::path locked = dir / "locked.bmp";
  test::write_text(locked, "keep me");
  fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  struct Case {
    fs::path path;
    const char* cause;
  } saves[] = {
      {dir / "missing" / "p.png", "文件夹不存在"},
      {dir / "taken.png", "已有同名的文件夹"},
      {locked, "文件是只读的，未覆盖"},
  };
  for (const Case& c : saves) {
    std::string error;
    EXPECT_FALSE(imaging::save_picture(picture, c.path.string(), error)) << c.path;
    EXPECT_EQ(error, c.cause) << c.path;
  }
  // The read-only file is untouched, mode and all.
  std::ifstream in(locked);
  std::stringstream kept;
  kept << in.rdbuf();
  EXPECT_EQ(kept.str(), "keep me");
  EXPECT_EQ(fs::status(locked).permissions() & fs::perms::owner_write, fs::perms::none);

  test::write_text(dir / "notes.png", "plain text");
  const Case opens[] = {
      {dir / "none.png", "文件不存在"},
      {dir / "taken.png", "这是一个文件夹，不是图片文件"},
      {dir / "notes.png", "不是图片文件，或是不支持的图片格式"},
  };
  for (const Case& c : opens) {
    std::string error;
    EXPECT_FALSE(imaging::load_picture(c.path.string(), error)) << c.path;
    EXPECT_EQ(error, c.cause) << c.path;
  }
}

}  // namespace
