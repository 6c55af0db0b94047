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
#include "platform/web/content_rules.h"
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

// Whether a URL's host (as the URL parser serialises it) names this machine: "localhost" and
// names ending in ".localhost" (a final dot allowed), the whole of 127.0.0.0/8, 0.0.0.0, ::1
// and ::, and the IPv4-mapped forms of those addresses.
bool is_loopback_address(std::string_view host);

// What a frame inside a view's page may load. Frames load under the engine's own rules except
// for local pages, the machine's own servers framed by a page from elsewhere, and schemes
// that are no web content.
enum class FrameNavigation { Load, LocalPage, Loopback, Scheme };

// Judges a frame's URL inside the document at `document_url`: the document that holds the
// frame, as its request names it, or empty when nothing does. A frame on a host of this machine
// (is_loopback_address), or on the runtime's port whatever its host, loads only inside a
// document that is itself on such a host, so that a page from elsewhere, or a third-party
// frame in a page of this machine, can neither frame nor probe the machine's servers.
FrameNavigation classify_frame_navigation(std::string_view url, std::string_view document_url,
                                          std::optional<uint16_t> port);

// The engine's content rules that keep documents elsewhere away from this machine's servers:
// every request to an address on this machine (is_loopback_address), or to the runtime's port
// on any host, is blocked before it is sent unless the document that makes it is itself on
// this machine or a local page. The engine judges each request by the URL of the frame that
// makes it and of the top document; a frame whose URL names no host (about:blank, about:srcdoc,
// data:, blob:, whatever origin it inherits) counts as elsewhere. Two exceptions, which the
// frame rule judges instead: the main frame's own loads (the navigation policy's), and a
// frame's first load from its initial about:blank, whose URL names nothing of the page that
// made it. Two lists: this machine's addresses, the same at every start, and the runtime's
// port.
std::vector<platform::ContentRuleList> this_machine_content_rules(std::optional<uint16_t> port);

// What a navigation that is not known to be the view's own may do before its response shows
// whose it is (a frame's, a redirect of one, a load through the history). It goes ahead,
// judged at its response, unless nothing may request it: an address that belongs in the
// other view than `code_view` says (a Code link may be good for one use), the allowed hosts'
// sign-in path, an address with no response to judge (mailto:, tel:, file:, other programs'),
// or a text that is no URL.
enum class UndecidedNavigation { GoAhead, OtherView, SignInPath, NoResponse, NotAUrl };
UndecidedNavigation judge_undecided(std::string_view url, const std::vector<std::string>& hosts,
                                    std::optional<uint16_t> port, bool code_view);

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

// The new-window handlers carry out a new window into a Code window, onto the allowed hosts'
// sign-in path or to another program's address only when the view's page asked for it
// (NavigationRequest::asked_by_page); any other one gets one line on standard error.
//
// The frame rule of the chat and Code views: a refused frame gets one line on standard error.
// The navigation handlers below answer a navigation not known to be theirs with
// judge_undecided, and one refused that way gets one line too.
// Before the request (NavigationRequest::before_request) the navigation may be the main
// frame's: one to an address that the view keeps (the chat view's `main_frame_hosts`, not a
// Code URL) waits for its response, so that a frame still moves the chat view within the chat
// site wherever that site is served.
platform::FrameHandler frame_navigation_handler(std::optional<uint16_t> port,
                                                std::vector<std::string> main_frame_hosts = {});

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
