// The navigation policy: where each URL that a web view wants to open belongs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/window.h"

namespace vantor_desktop {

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

}  // namespace vantor_desktop
