#include "main/navigation.h"

#include <algorithm>

#include "loopback/sign_in.h"
#include "main/code_windows.h"
#include "main/settings.h"
#include "main/states.h"
#include "main/views.h"
#include "platform/local_pages.h"
#include "platform/opener.h"
#include "platform/url.h"

namespace vantor_desktop {

using platform::App;

namespace {

bool is_loopback_host(std::string_view host) {
  return host == "::1" || host == "[::1]" || host == "localhost" || host == "127.0.0.1" ||
         host.ends_with(".localhost");
}

}  // namespace

NavigationKind classify_navigation(std::string_view url, const std::vector<std::string>& hosts,
                                   const std::vector<std::string>& sign_in_hosts) {
  auto parsed = platform::parse_url(url);
  if (!parsed) return NavigationKind::Stay;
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

NavigationKind classify_navigation(std::string_view url, const std::vector<std::string>& hosts) {
  return classify_navigation(url, hosts, build_settings().sign_in_provider_hosts);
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

platform::NavigationHandler chat_navigation_handler(App& app, std::vector<std::string> hosts,
                                                    std::optional<uint16_t> port) {
  return [&app, hosts = std::move(hosts), port](const std::string& url) {
    switch (classify_navigation(url, hosts)) {
      case NavigationKind::SignIn:
        start_sign_in(app);
        return false;
      case NavigationKind::Browser:
        open_in_browser(app, url);
        return false;
      case NavigationKind::Stay:
        break;
    }
    if (!is_code_view_url(url, port)) return true;
    app.tasks().spawn([&app, url] { open_code_url_task(app, url); });
    return false;
  };
}

platform::NewWindowHandler chat_new_window_handler(App& app, std::vector<std::string> hosts) {
  // Every new window of the chat view that is not a sign-in goes to the browser, the chat
  // site's own addresses included.
  return [&app, hosts = std::move(hosts)](const std::string& url) {
    if (classify_navigation(url, hosts) == NavigationKind::SignIn) start_sign_in(app);
    else open_in_browser(app, url);
    return platform::NewWindowResponse::Deny;
  };
}

platform::NavigationHandler code_navigation_handler(App& app, std::vector<std::string> hosts,
                                                    std::optional<uint16_t> port) {
  return [&app, hosts = std::move(hosts), port](const std::string& url) {
    switch (classify_navigation(url, hosts)) {
      case NavigationKind::SignIn:
        start_sign_in(app);
        return false;
      case NavigationKind::Browser:
        open_in_browser(app, url);
        return false;
      case NavigationKind::Stay:
        break;
    }
    if (is_code_view_url(url, port)) return true;
    app.tasks().spawn([&app, url] { open_chat_url_task(app, url); });
    return false;
  };
}

platform::NewWindowHandler code_new_window_handler(App& app, std::vector<std::string> hosts,
                                                   std::optional<uint16_t> port) {
  return [&app, hosts = std::move(hosts), port](const std::string& url) {
    switch (classify_navigation(url, hosts)) {
      case NavigationKind::SignIn:
        start_sign_in(app);
        break;
      case NavigationKind::Browser:
        open_in_browser(app, url);
        break;
      case NavigationKind::Stay:
        if (is_code_view_url(url, port)) {
          if (auto parsed = platform::parse_url(url))
            app.tasks().spawn([&app, parsed = *parsed] { open_code_window(app, parsed); });
        } else {
          open_in_browser(app, url);
        }
        break;
    }
    return platform::NewWindowResponse::Deny;
  };
}

void open_in_view(App& app, const std::string& url) {
  const bool code = is_code_view_url(url, app.state<CodeSide>().port);
  std::optional<platform::WebViewHandle> target = code ? ensure_code_view(app) : app.get_webview("chat");
  auto parsed = platform::parse_url(url);
  if (target && parsed) (void)target->navigate(url);
  switch_view(app, code);
  show_main_window(app);
}

void open_in_browser(App& app, const std::string& url) {
  if (auto* opener = app.service<platform::Opener>()) (void)opener->open_url(url);
}

void open_code_url_task(App& app, std::string url) { open_in_view(app, url); }
void open_chat_url_task(App& app, std::string url) { open_in_view(app, url); }

}  // namespace vantor_desktop
