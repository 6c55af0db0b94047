#include "main/chat_offline.h"

#include "main/navigation.h"
#include "main/states.h"
#include "platform/net/url.h"

namespace vantor_desktop {

std::string offline_start_page(const std::string& reconnect_url) {
  // A query, not a fragment: the start page may already be shown, and a new fragment would
  // only scroll it rather than load it afresh.
  const size_t end = reconnect_url.find_first_of("?#");
  return reconnect_url.substr(0, end) + "?offline";
}

bool falls_back_to_start_page(const std::string& url, const std::vector<std::string>& hosts,
                              std::optional<uint16_t> port) {
  auto parsed = platform::parse_url(url);
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https")) return false;
  return classify_navigation(url, hosts) == NavigationKind::Stay && !is_code_view_url(url, port);
}

platform::LoadFailedHandler chat_load_failed_handler(platform::App& app, std::vector<std::string> hosts,
                                                     std::optional<uint16_t> port) {
  return [&app, hosts = std::move(hosts), port](const std::string& url) {
    if (!falls_back_to_start_page(url, hosts, port)) return false;
    // Loaded after the engine has finished with the failed load, never inside its signal.
    app.post_to_ui([&app] {
      const Shell* shell = app.states().try_get<Shell>();
      auto chat = app.get_webview("chat");
      if (shell && chat) (void)chat->navigate(offline_start_page(shell->reconnect_url));
    });
    return true;
  };
}

bool chat_view_on_start_page(platform::App& app) {
  auto chat = app.get_webview("chat");
  if (!chat) return false;
  auto url = chat->url();
  if (!url) return false;
  auto parsed = platform::parse_url(url.value());
  const Shell* shell = app.states().try_get<Shell>();
  auto start = shell ? platform::parse_url(shell->reconnect_url) : std::nullopt;
  return parsed && start && parsed->scheme == start->scheme && parsed->host == start->host &&
         parsed->path == start->path;
}

}  // namespace vantor_desktop
