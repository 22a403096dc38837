#include "core/net/server_url.h"

#include "core/config/app_config.h"
#include "core/config/build_info.h"
#include "platform/platform.h"

namespace tramelo::core {

std::optional<std::string> normalise_server_url(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && (blank(text.back()) || text.back() == '/')) text.remove_suffix(1);
  if (text.rfind("http", 0) != 0) return std::nullopt;
  return std::string(text);
}

namespace {

// A release speaks to its server encrypted: a configured plain http address
// would send the sign-in in the clear, so it is passed over. A development
// build takes any.
bool usable(const std::string& url, const char* from) {
  if (!is_release_build() || url.rfind("https://", 0) == 0) return true;
  _slog(std::string(from) + " ignored in a release (not https): " + url);
  return false;
}

}  // namespace

std::string resolve_server_url(ServerUrlSource source) {
  if (source == ServerUrlSource::environment_first)
    if (auto env = platform::current().get_env("TRAMELO_SERVER_URL"))
      if (auto url = normalise_server_url(*env); url && usable(*url, "TRAMELO_SERVER_URL"))
        return *url;
  const auto config = load_config();
  const auto it = config.find("server_url");
  if (it != config.end() && it->is_string())
    if (auto url = normalise_server_url(it->get<std::string>()); url && usable(*url, "server_url"))
      return *url;
#ifdef TRAMELO_DEFAULT_SERVER_URL
  return TRAMELO_DEFAULT_SERVER_URL;
#else
  return DEV_SERVER_URL;
#endif
}

}  // namespace tramelo::core
