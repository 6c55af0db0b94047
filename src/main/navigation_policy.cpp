// The navigation policy's pure part: the class of a URL and whether it belongs in a Code view.
// No toolkit and no shared state, so that unit tests and the fuzzer call it directly.
#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>

#include "main/navigation.h"
#include "platform/web/local_pages.h"
#include "platform/net/url.h"

namespace vantor_desktop {

namespace {

bool is_loopback_host(std::string_view host) {
  return host == "::1" || host == "[::1]" || host == "localhost" || host == "127.0.0.1" ||
         host.ends_with(".localhost");
}

std::string lowered(std::string host) {
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return host;
}

}  // namespace

bool is_loopback_address(std::string_view host) {
  std::string name = lowered(std::string(host));
  if (name.ends_with(".")) name.pop_back();
  if (name == "localhost" || name.ends_with(".localhost")) return true;
  auto loopback_v4 = [](const unsigned char* a) { return a[0] == 127 || (a[0] | a[1] | a[2] | a[3]) == 0; };
  unsigned char v4[4];
  if (inet_pton(AF_INET, name.c_str(), v4) == 1) return loopback_v4(v4);
  if (name.size() < 2 || name.front() != '[' || name.back() != ']') return false;
  in6_addr v6;
  if (inet_pton(AF_INET6, name.substr(1, name.size() - 2).c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6) || IN6_IS_ADDR_UNSPECIFIED(&v6)) return true;
  return IN6_IS_ADDR_V4MAPPED(&v6) && loopback_v4(v6.s6_addr + 12);
}

NavigationKind classify_navigation(std::string_view url, const std::vector<std::string>& hosts,
                                   const std::vector<std::string>& sign_in_hosts) {
  auto parsed = platform::parse_url(url);
  if (!parsed) return NavigationKind::Refuse;
  const std::string& scheme = parsed->scheme;
  if (scheme == platform::kLocalScheme) return NavigationKind::Stay;
  if (scheme != "http" && scheme != "https") return NavigationKind::Browser;
  if (!parsed->host) return NavigationKind::Stay;
  const std::string host = lowered(*parsed->host);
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

FrameNavigation classify_frame_navigation(std::string_view url, std::string_view document_url,
                                          std::optional<uint16_t> port) {
  auto parsed = platform::parse_url(url);
  if (!parsed) return FrameNavigation::Scheme;
  const std::string& scheme = parsed->scheme;
  if (scheme == platform::kLocalScheme) return FrameNavigation::LocalPage;
  if (scheme == "data" || scheme == "blob" || scheme == "about") return FrameNavigation::Load;
  if (scheme != "http" && scheme != "https") return FrameNavigation::Scheme;
  const bool local_target = (parsed->host && is_loopback_address(*parsed->host)) || (port && parsed->port == port);
  if (!local_target) return FrameNavigation::Load;
  auto document = platform::parse_url(document_url);
  const bool local_document = document && (document->scheme == "http" || document->scheme == "https") &&
                              document->host && is_loopback_address(*document->host);
  return local_document ? FrameNavigation::Load : FrameNavigation::Loopback;
}

namespace {

// A pattern of the engine's rule language (no alternation, so one pattern per kind of address)
// written as a JSON string.
std::string json_text(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string json_list(const std::vector<std::string>& patterns) {
  std::string out = "[";
  for (const auto& p : patterns) out += (out.size() > 1 ? "," : "") + json_text(p);
  return out + "]";
}

// Requests that a document makes besides frames of its own: everything but "document".
constexpr const char* kSubresources =
    R"(["image","style-sheet","script","font","raw","svg-document","media","ping","fetch","websocket","other"])";

// The rules that block every address of `targets` for documents elsewhere.
std::string blocking_rules(const std::vector<std::string>& targets, const std::vector<std::string>& here) {
  std::vector<std::string> first_loads = here;
  first_loads.push_back("^about:blank");
  std::string out;
  for (const std::string& target : targets) {
    const std::string filter = "\"url-filter\":" + json_text(target);
    const std::string block = "},\"action\":{\"type\":\"block\"}}";
    // What a document elsewhere asks for itself: images, fetches, beacons, scripts and the rest.
    out += (out.empty() ? "" : ",") + std::string("{\"trigger\":{") + filter + ",\"resource-type\":" + kSubresources +
           ",\"unless-frame-url\":" + json_list(here) + block;
    // A frame's load that a document elsewhere makes (a frame moving itself, a form it sends).
    out += ",{\"trigger\":{" + filter + ",\"resource-type\":[\"document\"],\"load-context\":[\"child-frame\"]," +
           "\"unless-frame-url\":" + json_list(first_loads) + block;
    // Anything in the frames of a top document elsewhere, whichever frame asks.
    out += ",{\"trigger\":{" + filter + ",\"load-context\":[\"child-frame\"],\"unless-top-url\":" + json_list(here) +
           block;
  }
  return "[" + out + "]";
}

// FNV-1a, so that a list's name changes with its rules.
std::string digest(std::string_view text) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
  return out;
}

}  // namespace

std::vector<platform::ContentRuleList> this_machine_content_rules(std::optional<uint16_t> port) {
  // Documents on this machine and the local pages, by their URL: an http(s) host of this
  // machine with an optional port and then the path, so that a user name before an "@" never
  // passes for one.
  const std::string to = "(:[0-9]+)?/";
  const std::vector<std::string> here = {
      "^" + std::string(platform::kLocalScheme) + "://",
      "^https?://localhost\\.?" + to,
      "^https?://[-_a-z0-9.]*\\.localhost\\.?" + to,
      "^https?://127\\.[0-9]+\\.[0-9]+\\.[0-9]+" + to,
      "^https?://0\\.0\\.0\\.0" + to,
      "^https?://\\[::1\\]" + to,
      "^https?://\\[::\\]" + to,
      "^https?://\\[::ffff:7f[0-9a-f]*:[0-9a-f]+\\]" + to,
      "^https?://\\[::ffff:0:0\\]" + to,
  };
  // Addresses on this machine, by any scheme that requests (http, https, ws, wss), with or
  // without a user name. The engine sends the addresses in their serialised form (127.1 is
  // 127.0.0.1, host names in lower case).
  const std::string any = "^[a-z]+://([^/]*@)?";
  const std::vector<std::string> machine = {
      any + "localhost\\.?[:/]",
      any + "[^/:@]*\\.localhost\\.?[:/]",
      any + "127\\.[0-9]+\\.[0-9]+\\.[0-9]+[:/]",
      any + "0\\.0\\.0\\.0[:/]",
      any + "\\[::1\\]",
      any + "\\[::\\]",
      any + "\\[::ffff:7f",
      any + "\\[::ffff:0:0\\]",
  };
  std::vector<platform::ContentRuleList> lists;
  std::string json = blocking_rules(machine, here);
  lists.push_back({"this-machine-" + digest(json), json});
  if (port) {
    json = blocking_rules({"^[a-z]+://[^/]*:" + std::to_string(*port) + "/"}, here);
    lists.push_back({"runtime-port-" + std::to_string(*port) + "-" + digest(json), json});
  }
  return lists;
}

UndecidedNavigation judge_undecided(std::string_view url, const std::vector<std::string>& hosts,
                                    std::optional<uint16_t> port, bool code_view) {
  using U = UndecidedNavigation;
  auto parsed = platform::parse_url(url);
  if (!parsed) return U::NotAUrl;
  const std::string& scheme = parsed->scheme;
  if (scheme == "data" || scheme == "blob" || scheme == "about") return U::GoAhead;
  if (scheme != "http" && scheme != "https" && scheme != platform::kLocalScheme) return U::NoResponse;
  // The sign-in providers do not matter here: their pages have a response to judge.
  switch (classify_navigation(url, hosts, {})) {
    case NavigationKind::SignIn: return U::SignInPath;
    case NavigationKind::Stay: return is_code_view_url(url, port) == code_view ? U::GoAhead : U::OtherView;
    default: return U::GoAhead;
  }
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
