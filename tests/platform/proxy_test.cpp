// The user's proxy setting as Windows keeps it, applied to one URL.
#include <gtest/gtest.h>

#include "platform/proxy_config.h"

namespace tramelo::platform {
namespace {

TEST(ProxyConfig, PicksTheSchemesProxyUnlessTheHostIsBypassed) {
  struct Case {
    const char* list;
    const char* bypass;
    const char* url;
    // Empty means a direct connection.
    const char* proxy;
  } cases[] = {
      {"proxy:8080", "", "https://api.example.com/api", "http://proxy:8080"},
      {"http=p1:80;https=p2:443", "", "https://api.example.com", "http://p2:443"},
      {"http=p1:80;https=p2:443", "", "http://api.example.com:8000/x", "http://p1:80"},
      {"ftp=p3:21", "", "http://api.example.com", ""},
      {"", "", "http://api.example.com", ""},
      {"proxy:8080", "<local>", "http://intranet/x", ""},
      {"proxy:8080", "<local>", "http://api.example.com", "http://proxy:8080"},
      {"proxy:8080", "*.EXAMPLE.com;10.*", "https://api.example.com", ""},
      {"proxy:8080", "*.example.com;10.*", "http://10.1.2.3:8000", ""},
      {"proxy:8080", "", "http://127.0.0.1:8000/api", ""},
      {"proxy:8080", "", "http://localhost:8000", ""},
      {"proxy:8080", "", "http://[::1]:8000", ""},
      {"socks=s:1080 https=http://p:3128", "", "https://x.example.com", "http://p:3128"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pick_proxy(c.list, c.bypass, c.url), c.proxy) << c.list << " | " << c.bypass << " | " << c.url;
}

}  // namespace
}  // namespace tramelo::platform
