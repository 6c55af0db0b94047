// The navigation policy: where each URL that a web view wants to open belongs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.h"
#include "platform/window.h"

namespace vantor_desktop {

// Stay inside the client, hand to the desktop's default browser, or start a browser sign-in.
enum class NavigationKind { Stay, Browser, SignIn };

// Classifies a URL against the hosts that stay inside the client (bare hosts or host:port),
// with the given sign-in provider hosts.
NavigationKind classify_navigation(std::string_view url, const std::vector<std::string>& hosts,
                                   const std::vector<std::string>& sign_in_hosts);
// The same with the built-in sign-in provider hosts.
NavigationKind classify_navigation(std::string_view url, const std::vector<std::string>& hosts);

// Whether the URL belongs in a Code view: the runtime's own address, the local Code start
// page, or a "/code/connect" link.
bool is_code_view_url(std::string_view url, std::optional<uint16_t> port);

platform::NavigationHandler chat_navigation_handler(platform::App& app, std::vector<std::string> hosts,
                                                    std::optional<uint16_t> port);
platform::NewWindowHandler chat_new_window_handler(platform::App& app, std::vector<std::string> hosts);
platform::NavigationHandler code_navigation_handler(platform::App& app, std::vector<std::string> hosts,
                                                    std::optional<uint16_t> port);
platform::NewWindowHandler code_new_window_handler(platform::App& app, std::vector<std::string> hosts,
                                                   std::optional<uint16_t> port);

// Loads the URL in the right view of the main window, switches to it and shows the window.
void open_in_view(platform::App& app, const std::string& url);
// Opens the URL with the desktop's default browser.
void open_in_browser(platform::App& app, const std::string& url);

// Tasks on the shared runtime that load a URL moved out of another view; nobody waits.
void open_code_url_task(platform::App& app, std::string url);
void open_chat_url_task(platform::App& app, std::string url);

}  // namespace vantor_desktop
