#include "main/chat_url.h"

#include <glib.h>

#include <algorithm>

#include "platform/local_pages.h"
#include "platform/url.h"

namespace vantor_desktop {

namespace {

// Unicode White_Space at either end (UTF-8).
std::string_view trim_unicode_space(std::string_view text) {
  auto space_at_start = [](std::string_view t) -> size_t {
    if (t.empty()) return 0;
    gunichar c = g_utf8_get_char_validated(t.data(), static_cast<gssize>(t.size()));
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return 0;
    if (!(g_unichar_isspace(c) || c == 0x85 || c == 0x200e)) return 0;
    return static_cast<size_t>(g_utf8_next_char(t.data()) - t.data());
  };
  while (size_t n = space_at_start(text)) text.remove_prefix(n);
  while (!text.empty()) {
    const char* end = text.data() + text.size();
    const char* prev = g_utf8_find_prev_char(text.data(), end);
    if (!prev) break;
    gunichar c = g_utf8_get_char_validated(prev, end - prev);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) break;
    if (!(g_unichar_isspace(c) || c == 0x85)) break;
    text.remove_suffix(static_cast<size_t>(end - prev));
  }
  return text;
}

}  // namespace

std::string chat_url_from(std::string_view service_address) {
  std::string url(trim_unicode_space(service_address));
  if (url.find("://") == std::string::npos) url = "https://" + url;
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

std::string chat_url() { return chat_url_from(build_settings().service_address); }

std::vector<std::string> allowed_hosts(const std::string& chat_url, const BuildSettings& settings) {
  std::vector<std::string> hosts{std::string(platform::kLocalHost)};
  auto parsed = platform::parse_url(chat_url);
  if (parsed && parsed->host && !parsed->host->empty()) {
    const std::string& host = *parsed->host;
    hosts.push_back(host);
    const std::string& domain = settings.service_domain;
    bool in_domain = host == domain ||
                     (host.size() > domain.size() + 1 && host.ends_with(domain) &&
                      host[host.size() - domain.size() - 1] == '.');
    if (in_domain) {
      hosts.push_back(domain);
      hosts.push_back(settings.www_host);
      hosts.push_back(settings.docs_host);
    }
  }
  std::sort(hosts.begin(), hosts.end());
  hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());
  return hosts;
}

}  // namespace vantor_desktop
