/*
 * Chooses the proxy for one URL from a proxy list and a bypass list. pick_proxy cuts the host out
 * of the URL, returns empty (a direct connection) for loopback and bypassed hosts, and then lets
 * an entry for the URL's scheme win over a general one.
 */
#include "platform/proxy_config.h"

#include <vector>

#include "platform/text.h"

namespace tramelo::platform {

namespace {

std::vector<std::string> split(std::string_view s) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == ';' || c == ' ' || c == '\t' || c == ',') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// "*" matches any run of characters; everything else is compared without case.
bool wildcard(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return text.empty();
  if (pattern.front() == '*') {
    for (std::size_t i = 0; i <= text.size(); ++i)
      if (wildcard(pattern.substr(1), text.substr(i))) return true;
    return false;
  }
  // Compares exactly, so callers must pass both sides in lower case, as pick_proxy does.
  return !text.empty() && pattern.front() == text.front() &&
         wildcard(pattern.substr(1), text.substr(1));
}

}  // namespace

std::string pick_proxy(std::string_view proxy_list, std::string_view bypass_list,
                       std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return {};
  const auto scheme = ascii_lower(url.substr(0, scheme_end));
  auto host = url.substr(scheme_end + 3);
  host = host.substr(0, host.find_first_of("/?#"));
  if (const auto at = host.rfind('@'); at != std::string_view::npos) host = host.substr(at + 1);
  // The brackets keep an IPv6 address's colons from being taken for the port: "[::1]:8080" gives
  // "::1".
  if (!host.empty() && host.front() == '[') host = host.substr(1, host.find(']') - 1);
  else host = host.substr(0, host.find(':'));
  const auto h = ascii_lower(host);
  if (h == "localhost" || h.rfind("127.", 0) == 0 || h == "::1") return {};
  for (const auto& b : split(bypass_list)) {
    const auto pattern = ascii_lower(b);
    // The <local> entry stands for host names without a dot.
    if (pattern == "<local>" ? h.find('.') == std::string::npos : wildcard(pattern, h)) return {};
  }
  std::string any;
  // For an https URL, "proxy:80;https=secure:443" first stores proxy:80, then replaces it with
  // secure:443; an http URL keeps proxy:80.
  for (const auto& entry : split(proxy_list)) {
    const auto eq = entry.find('=');
    if (eq == std::string::npos) {
      if (any.empty()) any = entry;
    } else if (ascii_lower(entry.substr(0, eq)) == scheme) {
      any = entry.substr(eq + 1);
      break;
    }
  }
  if (any.empty()) return {};
  return any.find("://") == std::string::npos ? "http://" + any : any;
}

}  // namespace tramelo::platform
