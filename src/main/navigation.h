// The navigation policy: where each URL that a web view wants to open belongs.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/app.h"
#include "platform/window/window.h"

namespace vantor_desktop {

// Stay inside the client, hand to the desktop's default browser, start a browser sign-in, or
// refuse outright: a text that is no URL is neither loaded nor handed to anyone.
enum class NavigationKind { Stay, Browser, SignIn, Refuse };

// Classifies a URL against the hosts that stay inside the client (bare hosts or host:port),
// with the given sign-in provider hosts.
NavigationKind classify_navigation(std::string_view url, const std::vector<std::string>& hosts,
                                   const std::vector<std::string>& sign_in_hosts);
// The same with the built-in sign-in provider hosts.
NavigationKind classify_navigation(std::string_view url, const std::vector<std::string>& hosts);

// What a frame inside a view's page may load. Frames load under the engine's own rules except
// for local pages, the machine's own servers framed by a page from elsewhere, and schemes
// that are no web content.
enum class FrameNavigation { Load, LocalPage, Loopback, Scheme };

// Judges a frame's URL inside the document at `document_url` (the view's page). A frame on a
// loopback host, or on the runtime's port whatever its host, loads only inside a document that
// is itself on a loopback host.
FrameNavigation classify_frame_navigation(std::string_view url, std::string_view document_url,
                                          std::optional<uint16_t> port);

// Whether a navigation to the URL may go ahead before the engine has said whether it is the
// view's own or a frame's; the view's own is judged by the policy once its response or its
// failure shows it. Every address with a response qualifies, and blank documents, except a
// sign-in path of the allowed hosts, which the client must never request itself.
bool may_load_undecided(std::string_view url, const std::vector<std::string>& hosts);

// Whether the URL belongs in a Code view: the runtime's own address, the local Code start
// page, or a "/code/connect" link.
bool is_code_view_url(std::string_view url, std::optional<uint16_t> port);

// Sign-in attempts are carried out at most once a second: the chat site may start one from a
// script, and a page must not be able to open the browser in a loop through it.
class SignInThrottle {
 public:
  static constexpr std::chrono::milliseconds kInterval{1000};
  // Whether an attempt at `now` may go ahead; an allowed attempt starts the next interval.
  bool allow(std::chrono::steady_clock::time_point now);

 private:
  std::mutex mutex_;
  std::optional<std::chrono::steady_clock::time_point> last_;
};

// The navigation policy of the title-bar views: their own local page, nothing else (no link
// dropped on them, no script's navigation), and no new windows.
platform::NavigationHandler own_page_navigation_handler(std::string path);
platform::NewWindowHandler no_new_window_handler();

// The frame rule of the chat and Code views: a refused frame gets one line on standard error.
// The navigation handlers below answer a probe with may_load_undecided.
platform::FrameHandler frame_navigation_handler(std::optional<uint16_t> port);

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
