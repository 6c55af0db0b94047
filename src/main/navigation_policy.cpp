// The navigation policy's pure part: the class of a URL and whether it belongs in a Code view.
// No toolkit and no shared state, so that unit tests and the fuzzer call it directly.
#include <algorithm>

#include "main/navigation.h"
#include "platform/local_pages.h"
#include "platform/url.h"

namespace vantor_desktop {

namespace {

bool is_loopback_host(std::string_view host) {
  return host == "::1" || host == "[::1]" || host == "localhost" || host == "127.0.0.1" ||
         host.ends_with(".localhost");
}

}  // namespace

NavigationKind classify_navigation(std::string_view url, const std::vector<std::string>& hosts,
                                   const std::vector<std::string>& sign_in_hosts) {
  auto parsed = platform::parse_url(url);
  if (!parsed) return NavigationKind::Refuse;
  const std::string& scheme = parsed->scheme;
  if (scheme == platform::kLocalScheme) return NavigationKind::Stay;
  if (scheme != "http" && scheme != "https") return NavigationKind::Browser;
  if (!parsed->host) return NavigationKind::Stay;
  std::string host = *parsed->host;
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  // Plain http stays inside only on this machine, and never reaches a sign-in provider.
  if (scheme == "http" && !is_loopback_host(host)) return NavigationKind::Browser;
  if (std::find(sign_in_hosts.begin(), sign_in_hosts.end(), host) != sign_in_hosts.end())
    return NavigationKind::SignIn;
  std::optional<std::string> host_port;
  if (parsed->port) host_port = host + ":" + std::to_string(*parsed->port);
  bool matched = std::any_of(hosts.begin(), hosts.end(),
                             [&](const std::string& entry) { return entry == host || (host_port && entry == *host_port); });
  if (!matched) return NavigationKind::Browser;
  return parsed->path == "/sign-in/google" ? NavigationKind::SignIn : NavigationKind::Stay;
}

bool is_code_view_url(std::string_view url, std::optional<uint16_t> port) {
  auto parsed = platform::parse_url(url);
  if (!parsed) return false;
  const std::optional<std::string>& host = parsed->host;
  if (port && host == "127.0.0.1" && parsed->port == port) return true;
  if ((parsed->scheme == platform::kLocalScheme || host == platform::kLocalHost) && parsed->path == "/code-start.html")
    return true;
  return parsed->path == "/code/connect" || parsed->path.starts_with("/code/connect/");
}

}  // namespace vantor_desktop
