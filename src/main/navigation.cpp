#include "main/navigation.h"

#include <algorithm>
#include <cstdio>

#include "loopback/sign_in.h"
#include "main/code_windows.h"
#include "main/settings.h"
#include "main/states.h"
#include "main/views.h"
#include "platform/web/local_pages.h"
#include "platform/desktop/opener.h"
#include "platform/net/url.h"

namespace vantor_desktop {

using platform::App;

NavigationKind classify_navigation(std::string_view url, const std::vector<std::string>& hosts) {
  return classify_navigation(url, hosts, build_settings().sign_in_provider_hosts);
}

bool SignInThrottle::allow(std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (last_ && now - *last_ < kInterval) return false;
  last_ = now;
  return true;
}

namespace {

using platform::NavigationRequest;

// Long addresses are cut in the lines below: a page chooses them.
std::string shown(const std::string& url) { return url.size() > 200 ? url.substr(0, 200) + "…" : url; }

// A hand-off that leaves the view (to the browser, to the other view, into a Code window)
// happens only at the person's own click or key press; a page's script acting by itself
// gets one line on standard error and nothing else.
bool gesture_or_refuse(const NavigationRequest& request) {
  if (request.user_gesture) return true;
  std::fprintf(stderr, "ignored a navigation without a user gesture: %s\n", shown(request.url).c_str());
  return false;
}

SignInThrottle& sign_in_throttle() {
  static SignInThrottle throttle;
  return throttle;
}

// Sign-ins, browser addresses and texts that are no URL leave every view the same way; true
// when the URL was one of them (the view then stays where it is).
bool handed_off(App& app, NavigationKind kind, const NavigationRequest& request) {
  switch (kind) {
    case NavigationKind::Stay:
      return false;
    case NavigationKind::Refuse:
      std::fprintf(stderr, "ignored a navigation to a text that is no URL: %s\n", shown(request.url).c_str());
      return true;
    case NavigationKind::SignIn:
      // The site's own flow may start a sign-in from a script, so no gesture is needed; a frame
      // must never start one.
      if (request.judged_late)
        std::fprintf(stderr, "ignored a sign-in that the view's page did not start itself: %s\n", shown(request.url).c_str());
      else if (sign_in_throttle().allow(std::chrono::steady_clock::now())) start_sign_in(app);
      else std::fprintf(stderr, "ignored a sign-in within a second of the last one\n");
      return true;
    case NavigationKind::Browser:
      if (gesture_or_refuse(request)) open_in_browser(app, request.url);
      return true;
  }
  return true;
}

}  // namespace

platform::NavigationHandler own_page_navigation_handler(std::string path) {
  return [path = std::move(path)](const NavigationRequest& request) {
    auto parsed = platform::parse_url(request.url);
    return parsed && parsed->scheme == platform::kLocalScheme && parsed->host == platform::kLocalHost &&
           !parsed->port && parsed->path == path;
  };
}

platform::NewWindowHandler no_new_window_handler() {
  return [](const NavigationRequest&) { return platform::NewWindowResponse::Deny; };
}

platform::FrameHandler frame_navigation_handler(std::optional<uint16_t> port, std::vector<std::string> main_frame_hosts) {
  return [port, hosts = std::move(main_frame_hosts)](const NavigationRequest& request) {
    const char* why = nullptr;
    const FrameNavigation judged = classify_frame_navigation(request.url, request.document_url, port);
    // Before the request only this machine's addresses are stopped: the navigation may be the
    // main frame's, and the rest of the rule waits for the response that tells.
    if (request.before_request) {
      if (judged != FrameNavigation::Loopback ||
          (classify_navigation(request.url, hosts, {}) == NavigationKind::Stay && !is_code_view_url(request.url, port)))
        return true;
      std::fprintf(stderr, "refused an address on this machine that a page from elsewhere asked for: %s\n",
                   shown(request.url).c_str());
      return false;
    }
    switch (judged) {
      case FrameNavigation::Load: return true;
      case FrameNavigation::LocalPage: why = "a local page"; break;
      case FrameNavigation::Loopback: why = "an address on this machine in a page from elsewhere"; break;
      case FrameNavigation::Scheme: why = "an address that is no web page"; break;
    }
    std::fprintf(stderr, "refused %s in a frame: %s\n", why, shown(request.url).c_str());
    return false;
  };
}

namespace {

// A navigation not known to be the view's own goes ahead as far as judge_undecided lets it;
// one it stops gets one line on standard error and nothing else.
bool may_go_ahead_undecided(const NavigationRequest& request, const std::vector<std::string>& hosts,
                            std::optional<uint16_t> port, bool code_view) {
  const char* what = nullptr;
  switch (judge_undecided(request.url, hosts, port, code_view)) {
    case UndecidedNavigation::GoAhead: return true;
    case UndecidedNavigation::OtherView: what = code_view ? "an address of the chat view" : "an address of the Code view"; break;
    case UndecidedNavigation::SignInPath: what = "the sign-in path"; break;
    case UndecidedNavigation::NoResponse: what = "an address for another program"; break;
    case UndecidedNavigation::NotAUrl: what = "a text that is no URL"; break;
  }
  std::fprintf(stderr, "refused %s that the view's page did not ask for itself: %s\n", what, shown(request.url).c_str());
  return false;
}

}  // namespace

platform::NavigationHandler chat_navigation_handler(App& app, std::vector<std::string> hosts,
                                                    std::optional<uint16_t> port) {
  return [&app, hosts = std::move(hosts), port](const NavigationRequest& request) {
    const std::string& url = request.url;
    if (request.undecided) return may_go_ahead_undecided(request, hosts, port, false);
    if (handed_off(app, classify_navigation(url, hosts), request)) return false;
    if (!is_code_view_url(url, port)) return true;
    if (gesture_or_refuse(request)) app.tasks().spawn([&app, url] { open_code_url_task(app, url); });
    return false;
  };
}

namespace {

// New windows that only the view's page may open, never a frame of it: into a Code window,
// onto the allowed hosts' sign-in path, and to another program's address. A frame's new window
// to a web page goes to the browser, as a browser opens a new tab, and a sign-in provider's
// button in a frame starts a sign-in.
bool only_the_page(std::string_view url, NavigationKind kind, const std::vector<std::string>& hosts,
                   bool code_window) {
  switch (kind) {
    case NavigationKind::SignIn: return classify_navigation(url, hosts, {}) == NavigationKind::SignIn;
    case NavigationKind::Browser: {
      auto parsed = platform::parse_url(url);
      return !parsed || (parsed->scheme != "http" && parsed->scheme != "https");
    }
    case NavigationKind::Stay: return code_window;
    case NavigationKind::Refuse: return false;
  }
  return true;
}

bool page_or_refuse(const NavigationRequest& request) {
  if (request.asked_by_page) return true;
  std::fprintf(stderr, "refused a new window that the view's page did not ask for itself: %s\n",
               shown(request.url).c_str());
  return false;
}

}  // namespace

platform::NewWindowHandler chat_new_window_handler(App& app, std::vector<std::string> hosts) {
  // Every new window of the chat view that is not a sign-in goes to the browser, the chat
  // site's own addresses included.
  return [&app, hosts = std::move(hosts)](const NavigationRequest& request) {
    const NavigationKind kind = classify_navigation(request.url, hosts);
    if (only_the_page(request.url, kind, hosts, false) && !page_or_refuse(request))
      return platform::NewWindowResponse::Deny;
    if (!handed_off(app, kind, request) && gesture_or_refuse(request)) open_in_browser(app, request.url);
    return platform::NewWindowResponse::Deny;
  };
}

platform::NavigationHandler code_navigation_handler(App& app, std::vector<std::string> hosts,
                                                    std::optional<uint16_t> port) {
  return [&app, hosts = std::move(hosts), port](const NavigationRequest& request) {
    const std::string& url = request.url;
    if (request.undecided) return may_go_ahead_undecided(request, hosts, port, true);
    // A frame never moves a Code view: its pages' calls are granted by their address.
    if (request.judged_late && request.unasked) {
      std::fprintf(stderr, "refused a navigation of the Code view that its page did not ask for itself: %s\n",
                   shown(url).c_str());
      return false;
    }
    if (handed_off(app, classify_navigation(url, hosts), request)) return false;
    if (is_code_view_url(url, port)) return true;
    if (gesture_or_refuse(request)) app.tasks().spawn([&app, url] { open_chat_url_task(app, url); });
    return false;
  };
}

platform::NewWindowHandler code_new_window_handler(App& app, std::vector<std::string> hosts,
                                                   std::optional<uint16_t> port) {
  return [&app, hosts = std::move(hosts), port](const NavigationRequest& request) {
    const std::string& url = request.url;
    const NavigationKind kind = classify_navigation(url, hosts);
    const bool code_window = kind == NavigationKind::Stay && is_code_view_url(url, port);
    if (only_the_page(url, kind, hosts, code_window) && !page_or_refuse(request))
      return platform::NewWindowResponse::Deny;
    if (handed_off(app, kind, request)) return platform::NewWindowResponse::Deny;
    if (!gesture_or_refuse(request)) return platform::NewWindowResponse::Deny;
    if (!code_window) {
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
