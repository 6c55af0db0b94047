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

NavigationKind classify_navigation(std::string_view url, const std::vector<std::string>& hosts) {
  return classify_navigation(url, hosts, build_settings().sign_in_provider_hosts);
}

namespace {

// Sign-ins and browser addresses leave every view the same way; true when the URL was one.
bool handed_off(App& app, NavigationKind kind, const std::string& url) {
  if (kind == NavigationKind::SignIn) start_sign_in(app);
  else if (kind == NavigationKind::Browser) open_in_browser(app, url);
  return kind != NavigationKind::Stay;
}

}  // namespace

platform::NavigationHandler chat_navigation_handler(App& app, std::vector<std::string> hosts,
                                                    std::optional<uint16_t> port) {
  return [&app, hosts = std::move(hosts), port](const std::string& url) {
    if (handed_off(app, classify_navigation(url, hosts), url)) return false;
    if (!is_code_view_url(url, port)) return true;
    app.tasks().spawn([&app, url] { open_code_url_task(app, url); });
    return false;
  };
}

platform::NewWindowHandler chat_new_window_handler(App& app, std::vector<std::string> hosts) {
  // Every new window of the chat view that is not a sign-in goes to the browser, the chat
  // site's own addresses included.
  return [&app, hosts = std::move(hosts)](const std::string& url) {
    if (!handed_off(app, classify_navigation(url, hosts), url)) open_in_browser(app, url);
    return platform::NewWindowResponse::Deny;
  };
}

platform::NavigationHandler code_navigation_handler(App& app, std::vector<std::string> hosts,
                                                    std::optional<uint16_t> port) {
  return [&app, hosts = std::move(hosts), port](const std::string& url) {
    if (handed_off(app, classify_navigation(url, hosts), url)) return false;
    if (is_code_view_url(url, port)) return true;
    app.tasks().spawn([&app, url] { open_chat_url_task(app, url); });
    return false;
  };
}

platform::NewWindowHandler code_new_window_handler(App& app, std::vector<std::string> hosts,
                                                   std::optional<uint16_t> port) {
  return [&app, hosts = std::move(hosts), port](const std::string& url) {
    if (handed_off(app, classify_navigation(url, hosts), url)) return platform::NewWindowResponse::Deny;
    if (!is_code_view_url(url, port)) {
      open_in_browser(app, url);
    } else if (auto parsed = platform::parse_url(url)) {
      app.tasks().spawn([&app, parsed = *parsed] { open_code_window(app, parsed); });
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
