/*
 * Sends a picture to the server's AI endpoints and turns the answer into a value or an error text.
 * Both picture functions let the caller's prepare step make a JPEG, post it as Base64 through
 * ai_post and then check the one field they need. ai_post separates a missing connection, a broken
 * exchange, a refusal and an answer that is not JSON. The token is looked up anew for each
 * request.
 */
#include "core/ai/ai_service.h"

#include <atomic>
#include <cctype>

#include "cloud_client/cloud_client.h"
#include "core/ai/ai_settings.h"
#include "core/ai/prompt_clean.h"
#include "core/ai/utf8_text.h"
#include "core/net/base64.h"
#include "core/net/http.h"
#include "platform/utf32.h"

namespace tramelo::core {

namespace {

namespace net = core::net;

// Not owned. The atomic guards only the pointer itself, not the lifetime of the client behind it.
std::atomic<cloud_client::CloudClient*> shared_client{nullptr};

using Json = nlohmann::json;

// The cast matters for UTF-8 text: tolower is undefined for negative char values.
std::string lower_ascii(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A refused sign-in leads the user to sign in; any other refusal is shown as
// the server words it.
void set_error(AiReply& reply, long status, const std::string& body) {
  reply.error = net::answer_error_text(status, body);
  // A 403 counts as a missing sign-in only by its wording: "Not authenticated" leads to the
  // sign-in text, while a 403 with another reason keeps the server's words. The error text must
  // therefore be filled in before this test.
  if (status == 401 ||
      (status == 403 && lower_ascii(reply.error).find("authenticated") != std::string::npos)) {
    reply.error = AI_SIGN_IN_TEXT;
    reply.needs_sign_in = true;
  }
}

std::string trimmed(const std::string& s) { return platform::u32_to_utf8(ai_text::trim(platform::utf8_to_u32(s))); }

}  // namespace

void set_cloud_client(cloud_client::CloudClient* client) { shared_client.store(client); }

std::string cloud_token() {
  try {
    // Loaded once into a local, so a concurrent set_cloud_client(nullptr) cannot slip in between
    // the test and the call.
    if (auto* client = shared_client.load()) return client->token();
    cloud_client::CloudClient fresh;
    return fresh.token();
  } catch (...) {
    // No readable sign-in: the request goes without a token and the server's
    // 401 leads the user to sign in.
    return {};
  }
}

AiReply ai_post(const std::string& path, const Json& body, long time_limit) {
  AiReply reply;
  const auto server = cloud_client::get_server_url();
  std::string base = server;
  while (!base.empty() && base.back() == '/') base.pop_back();

  net::Request req;
  req.method = "POST";
  req.url = base + "/api" + path;
  req.body = cloud_client::encode_json_body(body);
  // The models may think for minutes before the first byte: the limit covers
  // connecting and each wait for data, not the whole exchange.
  req.timeouts.connect = static_cast<double>(time_limit);
  req.timeouts.idle = static_cast<double>(time_limit);
  req.use_proxy = false;
  req.headers.push_back("Content-Type: application/json");
  const auto token = cloud_token();
  if (!token.empty()) req.headers.push_back("Authorization: Bearer " + token);

  const auto r = net::send(req);
  if (!r.answered()) {
    if (r.error.kind == net::ErrorKind::no_connection)
      reply.error = "无法连接服务器 " + server + "，请检查网络或稍后重试";
    else
      reply.error = "AI 服务请求失败：" + r.error.text;
    return reply;
  }
  if (!r.ok()) {
    set_error(reply, r.status, r.body);
    return reply;
  }
  // The parser refuses invalid UTF-8, so without this step one bad byte would cost the whole
  // answer.
  reply.body = Json::parse(platform::utf8_sanitise(r.body), nullptr, false);
  if (reply.body.is_discarded()) {
    // Leaves a plain null instead of the parser's discarded marker. A valid answer may still be an
    // array or a number, which is why callers test is_object before reading fields.
    reply.body = Json();
    reply.error = "AI 服务请求失败：服务器返回的不是 JSON";
  }
  return reply;
}

AiText ai_analyze_pattern(const std::string& picture_file, const PrepareImage& prepare) {
  AiText out;
  const auto jpeg = prepare(picture_file, AI_ANALYZE_SIDE);
  // A failed preparation is passed on as it is, and no request is sent.
  if (!jpeg.ok()) return jpeg;
  const auto reply = ai_post("/ai/analyze", Json{{"image_b64", net::base64_encode(jpeg.value)}},
                             AI_ANALYZE_TIMEOUT);
  if (!reply.ok()) {
    out.error = reply.error;
    out.needs_sign_in = reply.needs_sign_in;
    return out;
  }
  std::string text;
  if (reply.body.is_object() && reply.body.contains("prompt")) {
    const auto& p = reply.body["prompt"];
    // A null prompt becomes empty and ends in the retry message below; another non-string value is
    // used as its JSON text, so 12 becomes "12".
    text = trimmed(p.is_string() ? p.get<std::string>() : p.is_null() ? "" : p.dump());
  }
  if (text.empty()) {
    out.error = "AI 未返回提示词，请重试";
    return out;
  }
  // Cleaning comes after the emptiness check because it can add STYLE_PREFIX, and the check has to
  // judge the model's own words.
  out.value = purge_bad_keywords(text);
  return out;
}

AiText ai_redraw_pattern(const std::string& picture_file, const std::string& prompt,
                         const std::optional<std::string>& size, const PrepareImage& prepare) {
  AiText out;
  const auto jpeg = prepare(picture_file, AI_REDRAW_SIDE);
  if (!jpeg.ok()) return jpeg;
  // An empty size counts as none given.
  std::string chosen = size.value_or("");
  if (chosen.empty()) {
    const auto stored = get_ai_settings().value("gen_size", Json());
    // A stored value that is not a string, such as 2, is treated as empty and ends at "2K".
    chosen = stored.is_string() ? stored.get<std::string>() : "";
  }
  if (chosen.empty()) chosen = "2K";
  const auto reply = ai_post(
      "/ai/redraw",
      Json{{"image_b64", net::base64_encode(jpeg.value)}, {"prompt", trimmed(prompt)}, {"size", chosen}},
      AI_REDRAW_TIMEOUT);
  if (!reply.ok()) {
    out.error = reply.error;
    out.needs_sign_in = reply.needs_sign_in;
    return out;
  }
  // value() throws on anything but an object, hence the test before it; null then fails the string
  // check below.
  const auto b64 = reply.body.is_object() ? reply.body.value("image_b64", Json()) : Json();
  if (!b64.is_string() || b64.get<std::string>().empty()) {
    out.error = "AI 未返回图像数据";
    return out;
  }
  const auto bytes = net::base64_decode(b64.get<std::string>());
  if (!bytes) {
    out.error = "AI 服务请求失败：图像数据不是有效的 Base64";
    return out;
  }
  out.value = *bytes;
  return out;
}

}  // namespace tramelo::core
