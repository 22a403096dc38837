// The maker's AI service: a prompt for a picture, and a clean flat redraw of
// it. Both block (callers run them on a background task) and return either
// a value or one error text for the user; neither throws.
//
//   auto prompt = ai_analyze_pattern(file, prepare);   // prepare: imaging's JPEG step
//   if (!prompt.ok()) show("处理失败：" + prompt.error);
//
// Requests go straight to the server (no proxy) with the signed-in account's
// token; the time limit covers connecting and each wait for data, since the
// models may think for minutes before the first byte.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tramelo::cloud_client {
class CloudClient;
}

namespace tramelo::core {

inline constexpr long AI_ANALYZE_TIMEOUT = 150;
inline constexpr long AI_REDRAW_TIMEOUT = 330;
inline constexpr int AI_ANALYZE_SIDE = 1024;
inline constexpr int AI_REDRAW_SIDE = 2048;

inline constexpr const char* AI_SIGN_IN_TEXT = "请先登录云账号（工作台 → 云备份 登录）";

struct AiReply {
  nlohmann::json body;  // the answer's JSON when ok
  std::string error;
  bool needs_sign_in = false;  // the server refused the sign-in (error is AI_SIGN_IN_TEXT)
  bool ok() const { return error.empty(); }
};

struct AiText {
  std::string value;  // a prompt, JPEG bytes, or a picture file's bytes
  std::string error;
  bool needs_sign_in = false;  // as in AiReply
  bool ok() const { return error.empty(); }
};

// Turns a picture file into the JPEG to upload, its longer side at most the
// given length (imaging's prep_image_file); an error text when it cannot.
using PrepareImage = std::function<AiText(const std::string& picture_file, int longest_side)>;

// The main window's client, so that a sign-in or sign-out counts from the
// next request on. The client must outlive every request; nullptr forgets it.
void set_cloud_client(cloud_client::CloudClient* client);
// The shared client's token; without one, that of a new client reading the
// stored sign-in; empty when there is none or it cannot be read.
std::string cloud_token();

// POST {server}/api{path} with the JSON body.
AiReply ai_post(const std::string& path, const nlohmann::json& body, long time_limit);

// The cleaned prompt describing the picture.
AiText ai_analyze_pattern(const std::string& picture_file, const PrepareImage& prepare);

// The redrawn picture's file bytes (any common format). Without a size the
// stored "gen_size" is used, "2K" when that is empty.
AiText ai_redraw_pattern(const std::string& picture_file, const std::string& prompt,
                         const std::optional<std::string>& size, const PrepareImage& prepare);


}  // namespace tramelo::core
