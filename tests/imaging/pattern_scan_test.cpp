// The viewer's folder scan: items with PNG thumbnails, the progress cadence
// and a cancel that delivers nothing.
#include <gtest/gtest.h>

#include <QImage>

#include "imaging/pattern_scan.h"
#include "support/pds_fixtures.h"
#include "support/sim_env.h"

namespace {

namespace fs = std::filesystem;
using namespace tramelo;

TEST(PatternScan, ThumbnailsAsPngAndProgressEveryFortyItems) {
  test::SimEnv env;
  const fs::path dir = env.root() / "scan";
  auto plain = test::typical_pattern();
  // Without a preview this file still counts as an item but gets no thumbnail, which is why 42
  // items come with 41 thumbnails.
  plain.preview.clear();
  test::write_pds(dir / "none.pds", plain);
  for (int i = 0; i < 41; ++i)
    test::write_pds(dir / ("p" + std::to_string(i) + ".pds"), test::typical_pattern());

  std::vector<std::string> progress;
  core::Progress cb;
  cb.on_status = [&](const std::string& t) { progress.push_back(t); };
  const auto scan = imaging::scan_pattern_folders({dir.string()}, QSize(240, 240), cb);
  ASSERT_TRUE(scan);
  ASSERT_EQ(scan->items.size(), 42u);
  // A report comes at the first item, then forty later, and at the last item even though that is
  // off the beat.
  EXPECT_EQ(progress, (std::vector<std::string>{"加载花型 1/42", "加载花型 41/42", "加载花型 42/42"}));
  // Every file but the one without a picture, each a decodable PNG.
  ASSERT_EQ(scan->thumbnails.size(), 41u);
  for (const auto& [index, png] : scan->thumbnails) {
    EXPECT_NE(scan->items[static_cast<std::size_t>(index)].name, "none");
    QImage img;
    EXPECT_TRUE(img.loadFromData(png, "PNG"));
  }

  int polls = 0;
  // The first ten polls let the scan go on and the eleventh stops it midway. The result must then
  // be empty, not a partial list.
  cb.is_cancelled = [&] { return ++polls > 10; };
  EXPECT_FALSE(imaging::scan_pattern_folders({dir.string()}, QSize(240, 240), cb));

  EXPECT_TRUE(imaging::extract_pds_image_png((dir / "none.pds").string()).isEmpty());
  QImage full;
  EXPECT_TRUE(full.loadFromData(imaging::extract_pds_image_png((dir / "p0.pds").string()), "PNG"));
  // The extracted picture keeps its own size and is not scaled to the 240 x 240 thumbnail box.
  EXPECT_EQ(full.size(), QSize(48, 32));
}

}  // namespace
