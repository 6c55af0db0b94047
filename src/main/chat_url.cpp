/*
 * Turns the build's service address into the chat site's base URL, then builds from that URL the
 * sorted list of hosts that stay inside the client.
 */
#include "main/chat_url.h"

#include <algorithm>

#include "platform/web/local_pages.h"
#include "platform/core/text.h"
#include "platform/net/url.h"

namespace vantor_desktop {

std::string chat_url_from(std::string_view service_address) {
  std::string url(platform::trim_unicode_space(service_address));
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
    // The dot before the suffix is required: with domain "d.io", "a.d.io" qualifies but "ad.io"
    // does not.
    bool in_domain = host == domain ||
                     (host.size() > domain.size() + 1 && host.ends_with(domain) &&
                      host[host.size() - domain.size() - 1] == '.');
    if (in_domain) {
      hosts.push_back(domain);
      hosts.push_back(settings.www_host);
      hosts.push_back(settings.docs_host);
    }
  }
  // Sorting lets unique drop repeats, such as a chat host equal to the domain.
  std::sort(hosts.begin(), hosts.end());
  hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());
  return hosts;
}

}  // namespace vantor_desktop
