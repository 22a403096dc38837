#include "core/update/version_check.h"

#include <cstdlib>
#include <vector>

#include "core/config/app_config.h"
#include "core/net/http.h"
#include "core/net/server_url.h"
#include "platform/text.h"

namespace tramelo::core {

namespace {

using Json = nlohmann::ordered_json;

// The dot-separated whole numbers of a version label, read from its first
// digit on, so a prefix ("v2026.09.23.4") or a suffix ("2026.09.23.4-beta")
// does not hide them; nullopt when the label holds no digit or a number too
// long to hold.
std::optional<std::vector<std::uint64_t>> version_parts(std::string_view v) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0;
  while (i < v.size() && !digit(v[i])) ++i;
  if (i == v.size()) return std::nullopt;
  std::vector<std::uint64_t> parts;
  while (true) {
    std::uint64_t n = 0;
    std::size_t digits = 0;
    for (; i < v.size() && digit(v[i]); ++i, ++digits) {
      if (digits == 18) return std::nullopt;
      n = n * 10 + static_cast<std::uint64_t>(v[i] - '0');
    }
    parts.push_back(n);
    if (i + 1 < v.size() && v[i] == '.' && digit(v[i + 1])) {
      ++i;
      continue;
    }
    return parts;
  }
}

}  // namespace

net::Request update_request(const std::string& url, double timeout_seconds) {
  net::Request req;
  req.url = url;
  req.headers.push_back("Cache-Control: no-cache");
  req.max_redirects = 5;
  req.timeouts.connect = timeout_seconds;
  req.timeouts.total = timeout_seconds;
  return req;
}

int compare_versions(std::string_view a, std::string_view b) {
  const auto pa = version_parts(a);
  const auto pb = version_parts(b);
  if (!pa || !pb) return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  const std::size_t n = std::max(pa->size(), pb->size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t x = i < pa->size() ? (*pa)[i] : 0;
    const std::uint64_t y = i < pb->size() ? (*pb)[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

Json UpdateInfo::to_json() const {
  Json j;
  j["has_update"] = has_update;
  j["version"] = version;
  j["size"] = size;
  j["notes"] = notes;
  j["force"] = force;
  j["download_url"] = download_url;
  return j;
}

std::optional<UpdateInfo> parse_version_answer(std::string_view body, const std::string& server,
                                               std::string_view current) {
  const Json doc = Json::parse(body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  Json data = Json::object();
  if (const auto it = doc.find("data"); it != doc.end() && it->is_object()) data = *it;

  UpdateInfo info;
  if (const auto it = data.find("version"); it != data.end() && !it->is_null())
    info.version = platform::trim(it->is_string() ? it->get<std::string>() : it->dump());
  const auto available = data.find("available");
  if (info.version.empty() || available == data.end() || !available->is_boolean() ||
      !available->get<bool>())
    return std::nullopt;

  // A label without a version number in it ("abc") is no version: compared
  // as text it would be offered at every check.
  if (!version_parts(info.version)) {
    _slog("update check: the server's version \"" + info.version + "\" is not a version");
    return std::nullopt;
  }
  // Only a newer version is offered: an older one on the server never
  // becomes a downgrade.
  info.has_update = compare_versions(info.version, current) > 0;

  // A size is only a hint (the download's limit and the dialog's text): a
  // negative one, or one too large for a file, is taken as not given.
  if (const auto it = data.find("size"); it != data.end() && !it->is_null()) {
    double size = 0;
    if (it->is_number()) {
      size = it->get<double>();
    } else if (it->is_string()) {
      const std::string s = platform::trim(it->get<std::string>());
      if (!s.empty()) {
        char* end = nullptr;
        size = std::strtod(s.c_str(), &end);
        if (end == s.c_str() || *end != '\0' || s.find_first_not_of("+-0123456789") != std::string::npos)
          return std::nullopt;
      }
    } else {
      return std::nullopt;
    }
    info.size = size > 0 && size < 9.0e18 ? static_cast<std::int64_t>(size) : 0;
  }
  if (const auto it = data.find("notes"); it != data.end() && it->is_string())
    info.notes = it->get<std::string>();
  // Mandatory only when the server says so plainly: JSON true, or the text
  // "true". "false" as text, 1 or "yes" is not a forced update.
  if (const auto it = data.find("force"); it != data.end()) {
    if (it->is_boolean()) info.force = it->get<bool>();
    else if (it->is_string()) info.force = platform::ascii_lower(platform::trim(it->get<std::string>())) == "true";
  }
  std::string url = "/download/client";
  if (const auto it = data.find("download_url"); it != data.end() && it->is_string() &&
                                                 !it->get<std::string>().empty())
    url = it->get<std::string>();
  info.download_url = url.front() == '/' ? server + url : url;
  return info;
}

std::optional<UpdateInfo> check_server_update(double timeout_seconds) {
  try {
    const std::string server = get_server_url();
    const auto r = net::send(update_request(server + "/api/client/version", timeout_seconds));
    if (!r.answered()) {
      _slog("update check failed: " + r.error.text);
      return std::nullopt;
    }
    if (r.status >= 400) {
      _slog("update check failed: HTTP " + std::to_string(r.status));
      return std::nullopt;
    }
    return parse_version_answer(r.body, server, APP_VERSION);
  } catch (const std::exception& e) {
    _slog(std::string("update check failed: ") + e.what());
    return std::nullopt;
  }
}

}  // namespace tramelo::core
