// The editor's drawing tools on plain pictures: brush dots and strokes, the
// brush outline, lines, both fills and the array layout.
#include <gtest/gtest.h>

#include "imaging/array_copy.h"
#include "imaging/brush.h"
#include "imaging/flood_fill.h"
#include "imaging/line_draw.h"
#include "pictures.h"

namespace {

using namespace tramelo::imaging;
using namespace tramelo::test;

const Rgb W{255, 255, 255}, K{0, 0, 0}, R{200, 0, 0};

// The picture as rows of '#' (colour R) and '.' (anything else).
std::vector<std::string> marks(const RgbImage& p) {
  std::vector<std::string> rows;
  for (int y = 0; y < p.height; ++y) {
    std::string row;
    for (int x = 0; x < p.width; ++x) row += pixel_at(p, x, y) == R ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

TEST(Brush, DotShapes) {
  struct Case {
    int size, x, y;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {1, 2, 2, {".....", "..#..", ".###.", "..#..", "....."}},
      // Even sizes reach right and down from the clicked pixel.
      {2, 2, 2, {".....", "..##.", ".####", ".####", "..##."}},
      {3, 3, 2, {"..###..", ".#####.", ".#####.", ".#####.", "..###..", "......."}},
      {1, 0, 0, {"##.", "#..", "..."}},  // clipped at the corner
  };
  for (const Case& c : cases) {
    RgbImage p = filled(int(c.rows[0].size()), int(c.rows.size()), W);
    stamp_dot(p, c.x, c.y, c.size, R);
    EXPECT_EQ(marks(p), c.rows) << "size " << c.size;
  }
}

TEST(Brush, FastStrokeStampsEveryStepWithHalvesToEven) {
  const auto pts = stroke_points(0, 0, 10, 3);
  ASSERT_EQ(pts.size(), 10u);
  EXPECT_EQ(pts.front(), (Point{1, 0}));   // 0.3 -> 0
  EXPECT_EQ(pts[4], (Point{5, 2}));        // 1.5 -> 2 (even)
  EXPECT_EQ(pts.back(), (Point{10, 3}));
  EXPECT_EQ(stroke_points(4, 4, 4, 4), (std::vector<Point>{{4, 4}}));
  // 0.5 and 2.5 round to the even neighbours 0 and 2.
  const auto halves = stroke_points(0, 0, 4, 1);
  EXPECT_EQ(halves[1], (Point{2, 0}));
}

TEST(Brush, PerimeterOfThePlus) {
  const PlusPerimeter& p = plus_perimeter(1);
  EXPECT_EQ(p.lo, -1);
  // A plus of five cells has 12 unit edges.
  int total = 0;
  for (const auto& s : p.horizontal) total += s.to - s.from;
  for (const auto& s : p.vertical) total += s.to - s.from;
  EXPECT_EQ(total, 12);
  const PlusPerimeter& q = plus_perimeter(4);  // 6 x 6 box minus corners
  EXPECT_EQ(q.lo, -2);
  total = 0;
  for (const auto& s : q.horizontal) total += s.to - s.from;
  EXPECT_EQ(total, 12);  // top 4 + bottom 4 + 4 notch edges
  EXPECT_EQ(q.horizontal.front(), (Segment{-2, -1, 3}));  // the top edge, merged
  EXPECT_EQ(&plus_perimeter(4), &q);                      // cached
}

TEST(Line, ThinWideAndZeroLength) {
  RgbImage p = filled(6, 3, W);
  draw_line(p, 0, 0, 5, 2, 1, R);
  EXPECT_EQ(marks(p), (std::vector<std::string>{"##....", "..##..", "....##"}));
  p = filled(5, 5, W);
  draw_line(p, 2, 2, 2, 2, 4, R);
  EXPECT_EQ(marks(p)[2], "..#..");
  EXPECT_EQ(marks(p)[1], ".....");
  // Width 3 horizontal: one row above and below, flat ends at the end pixels.
  p = filled(8, 5, W);
  draw_line(p, 1, 2, 6, 2, 3, R);
  EXPECT_EQ(marks(p), (std::vector<std::string>{"........", ".######.", ".######.", ".######.",
                                                "........"}));
  // Width 2: the extra row goes to one side only.
  p = filled(8, 5, W);
  draw_line(p, 1, 2, 6, 2, 2, R);
  int rows = 0;
  for (const auto& r : marks(p)) rows += r.find('#') != std::string::npos;
  EXPECT_EQ(rows, 2);
}

TEST(Line, WideDiagonalsCoverExactlyTheirPolygon) {
  // Width 3 from (25,3) to (37,10): the polygon's 48 pixels, without nubs
  // of an outline beyond it.
  RgbImage p = filled(22, 14, W);
  draw_line(p, 25 - 20, 3, 37 - 20, 10, 3, R);
  EXPECT_EQ(marks(p), (std::vector<std::string>{
                          "......................", "......................",
                          "......#...............", ".....####.............",
                          "....######............", "......######..........",
                          ".......#######........", ".........#######......",
                          "...........######.....", ".............######...",
                          "..............####....", "................#.....",
                          "......................", "......................"}));

  // Pillow's wide lines, in every direction and width, clipped at the edges.
  const int lines[][5] = {{25, 3, 37, 10, 3}, {37, 10, 25, 3, 3}, {9, 23, 32, 30, 4}, {13, 8, 20, 29, 9},
                          {20, 25, 17, 30, 5}, {8, 20, 5, 33, 8}, {30, 5, 2, 38, 6},  {-3, 10, 44, 12, 7},
                          {5, 5, 40, 40, 2}};
  const RgbImage blank = filled(42, 40, W);
  for (const auto& l : lines) {
    RgbImage ours = blank;
    draw_line(ours, l[0], l[1], l[2], l[3], l[4], R);
    const RgbImage theirs = pillow(
        blank, "from PIL import ImageDraw\nout = im.copy()\nImageDraw.Draw(out).line([(" + std::to_string(l[0]) +
                   ", " + std::to_string(l[1]) + "), (" + std::to_string(l[2]) + ", " + std::to_string(l[3]) +
                   ")], fill=(200, 0, 0), width=" + std::to_string(l[4]) + ")");
    EXPECT_EQ(max_difference(ours, theirs), 0)
        << "line " << l[0] << "," << l[1] << " - " << l[2] << "," << l[3] << " width " << l[4];
  }
}

TEST(Fill, ConnectedSumsChannelsGlobalTakesTheLargest) {
  // (10,10,10) next to a black seed: sum 30 > 25, largest 10 <= 10.
  const Rgb G{10, 10, 10};
  const RgbImage base = from_rows({"KKG", "KWK", "GKK"}, {{'K', K}, {'G', G}, {'W', W}});
  RgbImage a = base;
  EXPECT_EQ(fill_connected(a, 0, 0, 25, R), 3);  // the grey pixels do not bridge
  EXPECT_EQ(pixel_at(a, 2, 0), G);
  RgbImage b = base;
  EXPECT_EQ(fill_matching(b, 0, 0, 10, R), 8);
  EXPECT_EQ(pixel_at(b, 2, 0), R);
  EXPECT_EQ(pixel_at(b, 1, 1), W);
  // Tolerance 0 keeps to the 4-connected region: a diagonal twin stays.
  RgbImage c = from_rows({"KW", "WK"}, {{'K', K}, {'W', W}});
  EXPECT_EQ(fill_connected(c, 0, 0, 0, R), 1);
  EXPECT_EQ(pixel_at(c, 1, 1), K);
  // A U shape: the right arm is reached only by going down and back up.
  RgbImage u = from_rows({"KWKWK", "KWKWK", "KKKWK"}, {{'K', K}, {'W', W}});
  EXPECT_EQ(fill_connected(u, 0, 0, 0, R), 7);
  EXPECT_EQ(pixel_at(u, 2, 0), R);
  EXPECT_EQ(pixel_at(u, 4, 0), K);
  // The current colour within the tolerance of the seed: nothing filled.
  RgbImage d = filled(3, 3, R);
  EXPECT_EQ(fill_connected(d, 1, 1, 8, R), 0);
}

TEST(Fill, SelectionScope) {
  const RgbImage base = filled(6, 6, W);
  const Rect sel{2, 2, 4, 4};
  RgbImage a = base;
  // Left of and above the selection: the seed moves to its corner.
  EXPECT_EQ(fill_connected(a, 0, 0, 0, R, sel), 4);
  EXPECT_EQ(pixel_at(a, 1, 1), W);
  RgbImage b = base;
  EXPECT_EQ(fill_connected(b, 5, 5, 0, R, sel), 0);  // right of / below: nothing
  RgbImage c = base;
  // The global fill takes its reference from outside and fills only inside.
  EXPECT_EQ(fill_matching(c, 0, 0, 0, R, sel), 4);
  RgbImage d = from_rows({"KWW", "WWW"}, {{'K', K}, {'W', W}});
  EXPECT_EQ(fill_matching(d, 0, 0, 0, R, Rect{1, 0, 3, 2}), 0);
  EXPECT_EQ(pixel_at(d, 0, 0), K);
}

TEST(ArrayCopy, LayoutCountsAndDirections) {
  const Rect src{10, 10, 20, 20};
  struct Case {
    int ox, oy, columns, rows;
  };
  const Case cases[] = {
      {34, 15, 2, 1},  // 2.4 -> 2; 0.5 -> 0, raised to 1
      {35, 10, 2, 1},  // 2.5 -> 2
      {45, 10, 4, 1},  // 3.5 -> 4
      {10, 10, 1, 1},
  };
  for (const Case& c : cases) {
    const ArrayLayout a = ac_get_array(src, c.ox, c.oy);
    EXPECT_EQ(a.columns, c.columns) << c.ox;
    EXPECT_EQ(a.rows, c.rows) << c.ox;
    EXPECT_EQ(a.positions.size(), std::size_t(c.columns * c.rows));
    EXPECT_EQ(a.positions.front(), (Point{10, 10}));  // always the source itself
  }
  const ArrayLayout up_left = ac_get_array(src, -10, -10);
  EXPECT_EQ(up_left.positions,
            (std::vector<Point>{{10, 10}, {10, 0}, {0, 10}, {0, 0}}));  // column by column
}

TEST(ArrayCopy, PasteIsClippedAndOutsideIsRefused) {
  RgbImage p = filled(4, 4, W);
  const RgbImage part = filled(3, 3, R);
  EXPECT_TRUE(paste_clipped(p, part, -1, 2));
  EXPECT_EQ(marks(p), (std::vector<std::string>{"....", "....", "##..", "##.."}));
  EXPECT_FALSE(paste_clipped(p, part, 4, 0));
  EXPECT_FALSE(paste_clipped(p, part, -3, 0));
  EXPECT_EQ(copy_rect(p, Rect{0, 2, 2, 4}), filled(2, 2, R));
}

}  // namespace
