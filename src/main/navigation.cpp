#include "main/navigation.h"

#include "main/views.h"

namespace vantor_desktop {

platform::NavigationHandler chat_navigation_handler(platform::App&, std::vector<std::string>, std::optional<uint16_t>) {
  return [](const std::string&) { return true; };
}
platform::NewWindowHandler chat_new_window_handler(platform::App&, std::vector<std::string>) {
  return [](const std::string&) { return platform::NewWindowResponse::Deny; };
}
platform::NavigationHandler code_navigation_handler(platform::App&, std::vector<std::string>, std::optional<uint16_t>) {
  return [](const std::string&) { return true; };
}
platform::NewWindowHandler code_new_window_handler(platform::App&, std::vector<std::string>, std::optional<uint16_t>) {
  return [](const std::string&) { return platform::NewWindowResponse::Deny; };
}

void open_in_view(platform::App& app, const std::string& url) {
  if (auto chat = app.get_webview("chat")) (void)chat->navigate(url);
  switch_view(app, false);
  show_main_window(app);
}

void open_in_browser(platform::App&, const std::string&) {}

}  // namespace vantor_desktop
