/*
 * Answers two picture requests by plain image processing: one describes the picture in words, the
 * other returns a cleaned, enlarged or reduced copy. Each handler checks the token first, then
 * parses the body, decodes the Base64 picture and sends JSON. The helpers report bad input by
 * throwing ApiError, which the ai_api wrapper turns into a JSON reply, so handlers need no error
 * paths of their own. Nothing is kept between requests; the store is used for the token check.
 */
#include "ai_routes.h"

#include <QBuffer>
#include <QImageWriter>
#include <algorithm>
#include <array>
#include <cstdio>
#include <map>

#include <nlohmann/json.hpp>
#include <sodium.h>

#include "imaging/ai_picture.h"
#include "imaging/median_cut.h"
#include "imaging/picture_files.h"
#include "imaging/transforms.h"

namespace refserver {

using nlohmann::json;
using tramelo::imaging::RgbImage;

namespace {

constexpr int REDRAW_COLOURS = 6;

void send_json(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(-1, ' ', true), "application/json");
}

// The user of the request's bearer token, or ApiError 401.
void require_token(const httplib::Request& req, Store& store) {
  const auto header = req.get_header_value("Authorization");
  const std::string prefix = "Bearer ";
  // A missing header reads as an empty string and fails this test too. The prefix is
  // case-sensitive.
  if (header.rfind(prefix, 0) != 0) throw ApiError{401, "Not authenticated"};
  store.user_of_token(header.substr(prefix.size()));
}

// Takes the picture from image_b64 and answers 422 at each stage that fails: field missing or
// empty, bad Base64, bytes that are no picture.
RgbImage picture_of(const json& body) {
  const auto it = body.find("image_b64");
  if (it == body.end() || !it->is_string() || it->get<std::string>().empty())
    throw ApiError{422, "缺少字段 image_b64"};
  const auto& text = it->get_ref<const std::string&>();
  // Base64 turns four characters into at most three bytes, so the text's length is always room
  // enough; the buffer is cut to the real length afterwards.
  std::string bytes(text.size(), '\0');
  std::size_t len = 0;
  // Line breaks and blanks within the text are skipped. With no end pointer given, libsodium also
  // fails on trailing characters it cannot decode, so a half-valid text is refused.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                        text.size(), " \r\n\t", &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    throw ApiError{422, "image_b64 不是有效的 Base64"};
  bytes.resize(len);
  std::string error;
  auto picture = tramelo::imaging::decode_picture(bytes, error);
  if (!picture) throw ApiError{422, "无法识别的图片"};
  return *picture;
}

std::string hex(const tramelo::imaging::Rgb& c) {
  // Seven characters and the terminating NUL.
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", c[0], c[1], c[2]);
  return buf;
}

// Sum of the channel differences, from 0 for equal colours to 765 between black and white. The
// bytes are promoted to int, so the subtraction cannot wrap.
int distance(const std::uint8_t* a, const tramelo::imaging::Rgb& b) {
  return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

// The colours of the picture reduced to four, most pixels first, and the box
// of the pixels that differ from the colour most common along the border.
std::string describe(const RgbImage& picture) {
  // The reduction works in place, hence the copy.
  RgbImage reduced = picture;
  const auto palette =
      tramelo::imaging::reduce_colours_median_cut(reduced.rgb.data(), reduced.pixels(), 4);
  std::map<tramelo::imaging::Rgb, std::size_t> counts, border;
  for (int y = 0; y < reduced.height; ++y)
    for (int x = 0; x < reduced.width; ++x) {
      const auto* p = reduced.at(x, y);
      const tramelo::imaging::Rgb c{p[0], p[1], p[2]};
      ++counts[c];
      if (x == 0 || y == 0 || x == reduced.width - 1 || y == reduced.height - 1) ++border[c];
    }
  std::vector<std::pair<std::size_t, tramelo::imaging::Rgb>> order;
  for (const auto& [c, n] : counts) order.emplace_back(n, c);
  // Equal counts are ordered by colour, so the same picture always gives the same text.
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  // Needs at least one pixel. The border count below then replaces this first guess; on a tie the
  // smaller colour wins, since the map runs in ascending order.
  tramelo::imaging::Rgb background = order.front().second;
  std::size_t most = 0;
  for (const auto& [c, n] : border)
    if (n > most) most = n, background = c;
  // The box starts inside out, so the first differing pixel sets all four sides. If x1 is still -1
  // afterwards, the picture has one colour only.
  int x0 = reduced.width, y0 = reduced.height, x1 = -1, y1 = -1;
  for (int y = 0; y < reduced.height; ++y)
    for (int x = 0; x < reduced.width; ++x)
      if (distance(reduced.at(x, y), background) > 0) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
  std::string colours;
  for (const auto& [n, c] : order) {
    if (!colours.empty()) colours += "、";
    // Whole percents, rounded down: 1 pixel of 3 gives 33%, so the shares may add up to less than
    // 100.
    colours += hex(c) + "（" + std::to_string(n * 100 / reduced.pixels()) + "%）";
  }
  std::string subject = x1 < 0 ? "画面没有明显主体"
                               : "主体位于 (" + std::to_string(x0) + ", " + std::to_string(y0) +
                                     ") 到 (" + std::to_string(x1) + ", " + std::to_string(y1) + ")";
  return "开发用替身提示词（参考服务器，非真实模型）：" + std::to_string(picture.width) + "×" +
         std::to_string(picture.height) + " 的图案，主色 " + colours + "；" + subject +
         "，背景色 " + hex(background) + "。";
}

// Length in pixels of the longer side for a size class.
int class_side(const std::string& size) {
  if (size == "1K") return 1024;
  if (size == "2K") return 2048;
  if (size == "4K") return 4096;
  throw ApiError{422, "size 只能是 1K、2K 或 4K"};
}

// 3 x 3 majority: each pixel takes the colour most of its neighbourhood has
// (its own on ties), which rounds off stair steps and lone pixels.
RgbImage majority(const RgbImage& p) {
  // Results go into a copy while p is read unchanged; writing in place would let finished pixels
  // sway the votes of their neighbours.
  RgbImage out = p;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      // Nine neighbours can have at most nine different colours.
      std::array<std::pair<tramelo::imaging::Rgb, int>, 9> seen{};
      int kinds = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          // Beyond the edge the nearest pixel is repeated, so a corner pixel has four of its own
          // nine votes.
          const int nx = std::clamp(x + dx, 0, p.width - 1), ny = std::clamp(y + dy, 0, p.height - 1);
          const auto* q = p.at(nx, ny);
          const tramelo::imaging::Rgb c{q[0], q[1], q[2]};
          int k = 0;
          while (k < kinds && seen[k].first != c) ++k;
          if (k == kinds) seen[kinds++] = {c, 0};
          ++seen[k].second;
        }
      int best = 0;
      const auto* self = p.at(x, y);
      for (int k = 0; k < kinds; ++k) {
        const bool is_self = seen[k].first == tramelo::imaging::Rgb{self[0], self[1], self[2]};
        // With votes of 4, 4 and 1, the pixel keeps its colour if that is one of the two leaders;
        // otherwise the leader met first wins.
        if (seen[k].second > seen[best].second ||
            (seen[k].second == seen[best].second && is_self))
          best = k;
      }
      std::copy(seen[best].first.begin(), seen[best].first.end(), out.at(x, y));
    }
  return out;
}

std::string png_base64(const RgbImage& picture) {
  QByteArray png;
  QBuffer sink(&png);
  sink.open(QIODevice::WriteOnly);
  QImageWriter writer(&sink, "PNG");
  if (!writer.write(tramelo::imaging::qimage_from_rgb(picture))) throw ApiError{500, "PNG 编码失败"};
  // The length libsodium gives includes the NUL it writes: 5 for three bytes of input.
  std::string out(sodium_base64_encoded_len(png.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(png.constData()),
                    png.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

// Wraps a handler so that its exceptions become replies. JSON exceptions cover fields of the wrong
// type, such as a number for size, and give 422. Other exceptions pass through to httplib.
template <typename Fn>
httplib::Server::Handler ai_api(Fn fn) {
  return [fn](const httplib::Request& req, httplib::Response& res) {
    try {
      fn(req, res);
    } catch (const ApiError& e) {
      send_json(res, e.status, json{{"detail", e.detail}});
    } catch (const json::exception&) {
      send_json(res, 422, json{{"detail", "请求格式错误"}});
    }
  };
}

json body_of(const httplib::Request& req) {
  // Parsing without exceptions gives a discarded value on bad JSON. Arrays and bare values are
  // refused as well, since the handlers look up fields by name.
  auto body = json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) throw ApiError{422, "请求格式错误"};
  return body;
}

}  // namespace

// The handlers hold the store by reference, so it must outlive the server's last request.
void ai_routes(httplib::Server& server, Store& store) {
  server.Post("/api/ai/analyze", ai_api([&store](const auto& req, auto& res) {
                require_token(req, store);
                send_json(res, 200, {{"prompt", describe(picture_of(body_of(req)))}});
              }));
  server.Post("/api/ai/redraw", ai_api([&store](const auto& req, auto& res) {
                require_token(req, store);
                const auto body = body_of(req);
                // Checked before the picture is decoded, so a wrong size is refused without that
                // work.
                const int side = class_side(body.value("size", "2K"));
                // Lighting is flattened before the colours are reduced, so that shades of one
                // colour do not use up the small palette.
                RgbImage p = tramelo::imaging::flatten_lighting(picture_of(body));
                tramelo::imaging::reduce_colours_median_cut(p.rgb.data(), p.pixels(),
                                                            REDRAW_COLOURS);
                // The vote compares colours for exact equality, so it is useful only after the
                // reduction. It runs before scaling, while a stair step is still one pixel wide.
                p = majority(p);
                // Scales the longer side to the class: 512 × 256 at 1K gives a factor of 2 and
                // 1024 × 512. A very thin picture, say 4000 × 1, would truncate to height 0, hence
                // the minimum of 1. Lanczos blends along edges, so the result can hold more
                // colours than the palette.
                const double r = static_cast<double>(side) / std::max(p.width, p.height);
                p = tramelo::imaging::resize(p, std::max(1, static_cast<int>(p.width * r)),
                                             std::max(1, static_cast<int>(p.height * r)),
                                             tramelo::imaging::Resample::Lanczos);
                send_json(res, 200, {{"image_b64", png_base64(p)}});
              }));
}

}  // namespace refserver
