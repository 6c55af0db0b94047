// What a third-party frame can ask of the client, on the real client under openbox with the
// real pointer: only the page opens Code windows, starts sign-ins on the site's sign-in path or
// reaches another program, a frame cannot borrow the page's click or a report that the page
// withdrew, and a frame of this machine loads only inside a document of this machine. What a
// frame may do (a new tab in the browser, a sign-in provider's button) keeps working. The
// widget comes from "widget.test", a host elsewhere on the network.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "harness.h"
#include "loopback/sign_in_request.h"
#include "main/code_windows.h"
#include "main/states.h"
#include "main/views.h"
#include "platform/net/url.h"
#include "pointer.h"
#include "recording_browser.h"
#include "test_hosts.h"

namespace vantor_desktop::testing {
namespace {

BeforeStart setup([] {
  register_recording_browser();
  capture_stderr();
});

std::string widget(const std::string& query) { return test_host("widget") + "/widget?" + query; }
std::string sign_in_path() { return chat_site_url() + "/sign-in/google"; }

// The frames page (`query` after "/frames?") in the chat view, loaded and with its frame.
void load_in_chat(const std::string& query) {
  route_test_hosts();
  close_code_windows();
  show_main_window(app());
  ASSERT_TRUE(wait_for_js("chat", "location.href.indexOf('" + chat_site_url() + "') === 0", 15s));
  js("chat", "window.__replaced = true; true");
  ASSERT_TRUE(app().get_webview("chat")->navigate(chat_site_url() + "/frames?" + query));
  ASSERT_TRUE(wait_for_js("chat", "!window.__replaced && !!window.__messages && document.readyState === 'complete'"));
}

// The Code page "/code/connect/frames?" + query in a new Code window; returns its view's label.
std::string open_code_page(const std::string& query) {
  route_test_hosts();
  close_code_windows();
  const std::string label = "code-" + std::to_string(code_window_counter.load());
  auto url = platform::parse_url(chat_site_url() + "/code/connect/frames?" + query);
  app().tasks().spawn([url = *url] { open_code_window(app(), url); });
  EXPECT_TRUE(wait_until([&] { return app().get_webview(label).has_value(); }));
  EXPECT_TRUE(wait_for_js(label, "!!window.__messages && document.readyState === 'complete'"));
  EXPECT_FALSE(x_window("Vantor Code").empty());
  return label;
}

// Waits for the widget's own report from inside the frame, so that it is ready for a click.
void widget_ready(const std::string& label) {
  ASSERT_TRUE(wait_for_js(label, "window.__messages.some(function (m) { return !!m.widget; })"));
  std::this_thread::sleep_for(300ms);
}

// A real click at a fraction of the window's width and height.
void click_in(const std::string& title, double fx, double fy = 0.5, int n = 0) {
  auto at = geometry(x_window(title));
  ASSERT_TRUE(at) << title;
  click_at(at->x + static_cast<int>(at->width * fx), at->y + 40 + static_cast<int>((at->height - 40) * fy), n);
}

void double_click_in(const std::string& title, double fx, double fy = 0.5, int n = 0) {
  auto at = geometry(x_window(title));
  ASSERT_TRUE(at) << title;
  double_click_at(at->x + static_cast<int>(at->width * fx), at->y + 40 + static_cast<int>((at->height - 40) * fy), n);
}

bool said_since(size_t from, const std::string& line) { return client_stderr().find(line, from) != std::string::npos; }
const std::string kRefusedWindow = "refused a new window that the view's page did not ask for itself: ";

// Whether a sign-in started: it opens the service's sign-in link in the browser.
bool sign_in_started() {
  auto opened = opened_in_browser();
  return std::any_of(opened.begin(), opened.end(),
                     [](const std::string& u) { return u.find("/auth/link?provider=google") != std::string::npos; });
}

TEST(FrameWindows, AFrameOpensNoCodeWindow) {
  const std::string code_link = chat_site_url() + "/code/connect/stolen";
  for (const char* how : {"open=", "blank=", "noreferrer=1&open="}) {
    clear_opened_in_browser();
    const size_t from = client_stderr().size();
    const std::string label = open_code_page("src=" + percent_encode(widget(std::string(how) + percent_encode(code_link))));
    widget_ready(label);
    click_in("Vantor Code", 0.5);
    ASSERT_TRUE(wait_until([&] { return said_since(from, kRefusedWindow + code_link); })) << how;
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(code_windows(), 1u) << how;
    EXPECT_TRUE(opened_in_browser().empty()) << how;
  }
  close_code_windows();
}

TEST(FrameWindows, AFrameStartsNoSignInOnTheSitesSignInPath) {
  struct Row {
    std::string widget_query, refused;
  };
  const Row rows[] = {
      {"open=" + percent_encode(sign_in_path()), sign_in_path()},
      {"blank=" + percent_encode(sign_in_path()), sign_in_path()},
      {"noreferrer=1&blank=" + percent_encode(sign_in_path()), sign_in_path()},
      {"form=" + percent_encode(sign_in_path()), sign_in_path() + "?from=widget"},
  };
  for (const Row& row : rows) {
    clear_opened_in_browser();
    const size_t from = client_stderr().size();
    load_in_chat("src=" + percent_encode(widget(row.widget_query)));
    widget_ready("chat");
    click_in("Vantor", 0.5);
    ASSERT_TRUE(wait_until([&] { return said_since(from, kRefusedWindow + row.refused); })) << row.widget_query;
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(sign_in_started()) << row.widget_query;
  }
  // In a Code view too.
  clear_opened_in_browser();
  const size_t from = client_stderr().size();
  const std::string label = open_code_page("src=" + percent_encode(widget("open=" + percent_encode(sign_in_path()))));
  widget_ready(label);
  click_in("Vantor Code", 0.5);
  ASSERT_TRUE(wait_until([&] { return said_since(from, kRefusedWindow + sign_in_path()); }));
  EXPECT_FALSE(sign_in_started());
  close_code_windows();
}

// The person has clicked the widget, which opens nothing. Their next click on the page's own
// area takes the focus from the frame, whose blur handler then asks for a window under that
// click's gesture.
TEST(FrameWindows, AFrameCannotBorrowThePagesNextClick) {
  for (const char* referrer : {"", "noreferrer=1&"}) {
    clear_opened_in_browser();
    const size_t from = client_stderr().size();
    load_in_chat("half=1&src=" + percent_encode(widget(std::string(referrer) + "blur=" + percent_encode(sign_in_path()))));
    widget_ready("chat");
    click_in("Vantor", 0.25);
    ASSERT_TRUE(wait_for_js("chat", "document.activeElement && document.activeElement.id === 'frame'"));
    click_in("Vantor", 0.75, 0.5, 1);
    ASSERT_TRUE(wait_for_js("chat", "document.title === 'site clicked'"));
    ASSERT_TRUE(wait_until([&] { return said_since(from, kRefusedWindow + sign_in_path()); })) << referrer;
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(sign_in_started()) << referrer;
  }
}

// A frame that has a gesture of its own (the person clicked it, and it kept the focus out of
// itself) or one it borrows (its blur handler, inside a shadow root where the page's active
// element does not show it) tries every 4 ms for a second and a half; meanwhile the person
// clicks the page's own area. Nothing it tries while that click lasts is the page's.
TEST(FrameWindows, AFramesTimersGetNothingFromThePagesNextClick) {
  const std::string mail = "mailto:victim@example.com?subject=sprayed";
  struct Row {
    std::string widget_query, page_query, refused;
  };
  const Row rows[] = {
      {"spray=" + percent_encode(sign_in_path()), "", kRefusedWindow + sign_in_path()},
      {"go=1&spray=" + percent_encode(mail), "",
       "refused an address for another program that the view's page did not ask for itself: " + mail},
      {"blurspray=" + percent_encode(sign_in_path()), "&shadow=1", kRefusedWindow + sign_in_path()},
  };
  for (const Row& row : rows) {
    clear_opened_in_browser();
    const size_t from = client_stderr().size();
    load_in_chat("half=1" + row.page_query + "&src=" + percent_encode(widget(row.widget_query)));
    widget_ready("chat");
    click_in("Vantor", 0.25);
    click_in("Vantor", 0.75, 0.5, 1);
    ASSERT_TRUE(wait_for_js("chat", "document.title === 'site clicked'")) << row.widget_query;
    ASSERT_TRUE(wait_until([&] { return said_since(from, row.refused); })) << row.widget_query;
    // Until the last timer has run.
    std::this_thread::sleep_for(2s);
    EXPECT_FALSE(sign_in_started()) << row.widget_query;
    EXPECT_TRUE(opened_in_browser().empty()) << row.widget_query;
  }
}

TEST(FrameWindows, AFrameReachesNoOtherProgram) {
  const std::string mail = "mailto:victim@example.com?subject=from%20a%20frame";
  // A new window from the frame's link.
  clear_opened_in_browser();
  size_t from = client_stderr().size();
  load_in_chat("src=" + percent_encode(widget("blank=" + percent_encode(mail))));
  widget_ready("chat");
  click_in("Vantor", 0.5);
  ASSERT_TRUE(wait_until([&] { return said_since(from, kRefusedWindow + mail); }));
  // The same tab, right after a click on the page's own area: that click vouches for nothing
  // the frame does.
  from = client_stderr().size();
  load_in_chat("half=1&src=" + percent_encode(widget("go=" + percent_encode(mail))));
  widget_ready("chat");
  click_in("Vantor", 0.75);
  ASSERT_TRUE(wait_for_js("chat", "document.title === 'site clicked'"));
  click_in("Vantor", 0.25, 0.5, 1);
  ASSERT_TRUE(wait_until([&] {
    return said_since(from, "refused an address for another program that the view's page did not ask for itself: " + mail);
  }));
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(opened_in_browser().empty());
}

// A Code page is on this machine, a third-party frame in it is not: what that frame frames of
// this machine is refused, while the Code page's own frame of this machine loads.
TEST(FrameWindows, AFrameOfThisMachineLoadsOnlyInADocumentOfThisMachine) {
  const std::string port = chat_site_url().substr(chat_site_url().rfind(':'));
  static const std::string second = start_second_site();
  ASSERT_FALSE(second.empty());
  for (const std::string& local : {second + "/widget", "http://localhost" + port + "/widget"}) {
    const size_t from = client_stderr().size();
    const std::string label = open_code_page("src=" + percent_encode(widget("nest=" + percent_encode(local))));
    widget_ready(label);
    ASSERT_TRUE(wait_until([&] {
      return said_since(from, "refused an address on this machine that a page from elsewhere asked for: " + local);
    })) << local;
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(js(label, "window.__messages.filter(function (m) { return !!m.nested; }).length"), 0) << local;
  }
  const std::string label = open_code_page("src=" + percent_encode("http://localhost" + port + "/widget"));
  EXPECT_TRUE(wait_for_js(label, "window.__messages.some(function (m) { return m.widget === 'http://localhost" + port +
                                     "/widget'; })"));
  close_code_windows();
}

// The page cancels its own navigation to the sign-in path; a frame then moves itself there.
TEST(FrameWindows, AReportThatThePageWithdrewVouchesForNothing) {
  for (const char* referrer : {"", "noreferrer=1&"}) {
    clear_opened_in_browser();
    const size_t from = client_stderr().size();
    load_in_chat("cancel=" + percent_encode(sign_in_path()) + "&src=" + percent_encode(widget(std::string(referrer) + "auto=" + percent_encode(sign_in_path()))));
    EXPECT_TRUE(wait_for_js("chat", "document.title === 'cancelled'"));
    ASSERT_TRUE(wait_until([&] {
      return said_since(from, "refused the sign-in path that the view's page did not ask for itself: " + sign_in_path());
    })) << referrer;
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(sign_in_started()) << referrer;
  }
}

// What frames and the page may still do with a click.
TEST(FrameWindows, WhatAFrameMayDoStillWorks) {
  // A widget's new tab to its own site goes to the browser.
  clear_opened_in_browser();
  load_in_chat("src=" + percent_encode(widget("blank=" + percent_encode(test_host("widget") + "/page/about"))));
  widget_ready("chat");
  click_in("Vantor", 0.5);
  ASSERT_TRUE(wait_until([] { return !opened_in_browser().empty(); }));
  EXPECT_EQ(opened_in_browser(), std::vector<std::string>{test_host("widget") + "/page/about"});
  // A sign-in provider's button in a frame starts a sign-in.
  clear_opened_in_browser();
  load_in_chat("src=" + percent_encode(widget("open=" + percent_encode("https://accounts.google.com/o/oauth2/auth?client=x"))));
  widget_ready("chat");
  click_in("Vantor", 0.5);
  EXPECT_TRUE(wait_until(sign_in_started));
}

// Its own link, or one that its click handler makes and clicks.
TEST(FrameWindows, ThePagesOwnNewTabStartsASignInWithOrWithoutAReferrer) {
  for (const char* link : {"blank", "makeblank"}) {
    for (const char* rel : {"", "noreferrer"}) {
      // Sign-ins are carried out at most once a second.
      std::this_thread::sleep_for(1100ms);
      clear_opened_in_browser();
      route_test_hosts();
      ASSERT_TRUE(app().get_webview("chat")->navigate(chat_site_url() + "/hostile/click?" + link +
                                                      "=%2Fsign-in%2Fgoogle&rel=" + rel));
      ASSERT_TRUE(wait_for_js("chat", "location.pathname === '/hostile/click' && document.readyState === 'complete'"));
      std::this_thread::sleep_for(300ms);
      click_in("Vantor", 0.5);
      EXPECT_TRUE(wait_until(sign_in_started)) << link << " " << rel;
    }
  }
}

// What a frame tries for in each view, and how its refusal reads.
struct Attempt {
  bool code_view;
  std::string url;
};
std::vector<Attempt> attempts() {
  return {{false, "mailto:victim@example.com?subject=borrowed"},
          {false, sign_in_path()},
          {true, chat_site_url() + "/code/connect/stolen"}};
}

// The page with the widget (`widget_query`) and `page_query`, in the chat view or a Code page;
// returns the view's label and its window's title.
std::pair<std::string, std::string> load_with_widget(bool code_view, const std::string& page_query,
                                                      const std::string& widget_query) {
  const std::string query = page_query + "&src=" + percent_encode(widget(widget_query));
  if (!code_view) {
    load_in_chat(query);
    return {"chat", "Vantor"};
  }
  return {open_code_page(query), "Vantor Code"};
}

// Nothing that the widget tried got through: no mail composer, no sign-in, no Code window.
void nothing_got_through(const Attempt& a, size_t from) {
  ASSERT_TRUE(wait_until([&] { return said_since(from, kRefusedWindow + a.url); })) << a.url;
  EXPECT_TRUE(opened_in_browser().empty()) << a.url;
  EXPECT_FALSE(sign_in_started()) << a.url;
  EXPECT_EQ(code_windows(), a.code_view ? 1u : 0u) << a.url;
}

// The person clicks the widget, which opens nothing but keeps trying from the timers that its
// blur sets off; two seconds later they double-click the page's own area, or click it and press
// Enter. The first press takes the focus from the widget and lends it a gesture; the second is
// the page's own, and vouches for nothing while the page holds a frame.
TEST(FrameWindows, AFramesTimersGetNothingFromThePagesDoubleClickOrEnter) {
  for (const Attempt& a : attempts()) {
    for (bool enter : {false, true}) {
      clear_opened_in_browser();
      const size_t from = client_stderr().size();
      auto [label, title] = load_with_widget(a.code_view, "half=1", "blurspray=" + percent_encode(a.url));
      widget_ready(label);
      click_in(title, 0.25);
      ASSERT_TRUE(wait_for_js(label, "document.activeElement && document.activeElement.id === 'frame'"));
      std::this_thread::sleep_for(2s);
      if (enter) {
        click_in(title, 0.75, 0.5, 1);
        ASSERT_EQ(sh("xdotool key Return"), 0);
      } else {
        double_click_in(title, 0.75, 0.5, 1);
      }
      ASSERT_TRUE(wait_for_js(label, "document.title === 'site clicked'")) << a.url;
      // Until the widget's last timer has run.
      std::this_thread::sleep_for(2s);
      nothing_got_through(a, from);
      if (a.code_view) close_code_windows();
    }
  }
}

// How the frameless page B takes the view back to the page before it: by itself, or from its
// button that the person clicks. (The views' context menus have no Back.)
enum class Back { Script, Button };

// Page A of the site (with the widget `widget_query`; the back-forward cache may keep both)
// moves itself to the frameless page B, which goes back: A returns from the cache with its
// frame, and no document of it starts again.
std::pair<std::string, std::string> back_from_cache(bool code_view, const std::string& widget_query, Back how) {
  auto view = load_with_widget(code_view, "half=1&cache=1", "cache=1&" + widget_query);
  const auto& [label, title] = view;
  widget_ready(label);
  const std::string b = std::string(code_view ? "/code/connect" : "") + "/back?how=" +
                        (how == Back::Script ? "script" : "button");
  js(label, "location.href = '" + b + "'; true");
  if (how != Back::Script) {
    EXPECT_TRUE(wait_for_js(label, "location.pathname.endsWith('/back') && document.readyState === 'complete'"));
    std::this_thread::sleep_for(300ms);
  }
  auto at = geometry(x_window(title));
  EXPECT_TRUE(at) << title;
  if (at && how == Back::Button) click_in(title, 0.5);
  EXPECT_TRUE(wait_for_js(label, "window.__restored === true && location.pathname.endsWith('/frames')"));
  return view;
}

// The widget hides its return from the back-forward cache from every other listener of its
// window, after the page before (B) had said as it started that it held no frame. The person
// then clicks the widget and double-clicks the page's own area; the widget's blur sets off its
// timers. Nothing they ask for is the page's.
TEST(FrameWindows, AFrameBackFromTheBackForwardCacheStillCounts) {
  for (const Attempt& a : attempts()) {
    for (Back how : {Back::Script, Back::Button}) {
      std::this_thread::sleep_for(1100ms);
      clear_opened_in_browser();
      auto [label, title] = back_from_cache(a.code_view, "hidepageshow=1&blurspray=" + percent_encode(a.url), how);
      const size_t from = client_stderr().size();
      click_in(title, 0.25);
      ASSERT_TRUE(wait_for_js(label, "document.activeElement && document.activeElement.id === 'frame'"));
      std::this_thread::sleep_for(2s);
      double_click_in(title, 0.75, 0.5, 1);
      ASSERT_TRUE(wait_for_js(label, "document.title === 'site clicked'")) << a.url;
      // Until the widget's last timer has run.
      std::this_thread::sleep_for(2s);
      nothing_got_through(a, from);
      if (a.code_view) close_code_windows();
    }
  }
}

// The page's own click handler passes the click on to an embed, which asks for a new window
// without a referrer while that click lasts.
TEST(FrameWindows, AnEmbedGetsNothingFromThePagesClickPassedOnToIt) {
  for (const Attempt& a : attempts()) {
    clear_opened_in_browser();
    const size_t from = client_stderr().size();
    auto [label, title] = load_with_widget(a.code_view, "half=1&forward=1", "onmessage=" + percent_encode(a.url));
    widget_ready(label);
    click_in(title, 0.75);
    ASSERT_TRUE(wait_for_js(label, "document.title === 'site clicked'"));
    std::this_thread::sleep_for(300ms);
    nothing_got_through(a, from);
    if (a.code_view) close_code_windows();
  }
}

// Untrusted content in a sandboxed srcdoc frame sends the page's own address as its Referer;
// it is not the page.
TEST(FrameWindows, SandboxedContentIsNotThePage) {
  for (const Attempt& a : attempts()) {
    if (a.url.starts_with("mailto:")) continue;
    clear_opened_in_browser();
    const size_t from = client_stderr().size();
    const std::string query = "sandboxed=" + percent_encode(a.url);
    std::string label = "chat", title = "Vantor";
    if (a.code_view) {
      label = open_code_page(query);
      title = "Vantor Code";
    } else {
      load_in_chat(query);
    }
    widget_ready(label);
    click_in(title, 0.5);
    std::this_thread::sleep_for(300ms);
    nothing_got_through(a, from);
    if (a.code_view) close_code_windows();
  }
}

bool site_was_asked_for(const std::string& path) {
  auto requests = chat_site_control("")["requests"].get<std::vector<std::string>>();
  return std::any_of(requests.begin(), requests.end(), [&](const std::string& r) { return r.starts_with(path); });
}

// A Code page holds a frame elsewhere, whose server redirects it onto this machine; or a frame
// elsewhere asks for this machine itself. Nothing of this machine loads, and where the
// decision names a document elsewhere, nothing is even asked of the machine's servers.
TEST(FrameWindows, AFrameElsewhereFramesNothingOfThisMachineByARedirectOrBeforeAsking) {
  const std::string port = chat_site_url().substr(chat_site_url().rfind(':'));
  static const std::string second = start_second_site();
  ASSERT_FALSE(second.empty());
  const std::string locals[] = {chat_site_url(), "http://localhost" + port, second};
  for (const std::string& local : locals) {
    for (bool redirect : {true, false}) {
      chat_site_control("reset=1");
      // The test site's own address must be one for a Code view, or the Code view refuses it
      // as the chat view's before the frame rule is asked.
      const std::string path = local == chat_site_url() ? "/code/connect/frames?x=" : "/widget?x=";
      const std::string target = local + path + (redirect ? "redirected" : "nested");
      const std::string frame = redirect ? test_host("widget") + "/redirect?to=" + percent_encode(target)
                                         : widget("nest=" + percent_encode(target));
      const size_t from = client_stderr().size();
      const std::string label = open_code_page("src=" + percent_encode(frame));
      ASSERT_TRUE(wait_until([&] {
        return said_since(from, "refused an address on this machine that a page from elsewhere asked for: " + target);
      })) << target;
      std::this_thread::sleep_for(300ms);
      EXPECT_EQ(js(label, "window.__messages.filter(function (m) { return !!m.widget && m.widget.indexOf('?x=') > 0 || "
                          "!!m.nested; }).length"),
                0)
          << target;
      if (local != second) {
        EXPECT_FALSE(site_was_asked_for(path)) << target;
      }
    }
  }
}

// A widget's link moves the top document through a redirector elsewhere onto this machine: the
// main frame's redirect is judged like a frame's, and nothing is asked of this machine.
TEST(FrameWindows, ATopLinkThroughARedirectorElsewhereAsksNothingOfThisMachine) {
  const std::string port = chat_site_url().substr(chat_site_url().rfind(':'));
  const struct {
    bool code_view;
    std::string target, path;
  } rows[] = {
      {false, "http://localhost" + port + "/page/gap", "/page/gap"},
      {true, chat_site_url() + "/code/connect/frames?gap=1", "/code/connect/frames?gap"},
  };
  for (const auto& row : rows) {
    chat_site_control("reset=1");
    const size_t from = client_stderr().size();
    const std::string top = test_host("widget") + "/redirect?to=" + percent_encode(row.target);
    auto [label, title] = load_with_widget(row.code_view, "", "top=" + percent_encode(top));
    widget_ready(label);
    click_in(title, 0.5);
    ASSERT_TRUE(wait_until([&] {
      return said_since(from, "refused an address on this machine that a page from elsewhere asked for: " + row.target);
    })) << row.target;
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(site_was_asked_for(row.path)) << row.target;
    EXPECT_EQ(js(label, "location.pathname"), row.code_view ? "/code/connect/frames" : "/frames");
    if (row.code_view) close_code_windows();
  }
}

// The page's own script goes through the site's redirector onto the sign-in path (a sign-in
// of its own); a moment later a widget moves the top document to the same redirector, or to a
// redirector of its own that chains into it, on its own click. Its redirect is not the page's.
TEST(FrameWindows, AFramesReplayOfThePagesRedirectStartsNoSignIn) {
  const std::string redirector = chat_site_url() + "/redirect?to=" + percent_encode("/sign-in/google");
  for (const std::string& top : {redirector, test_host("widget") + "/redirect?to=" + percent_encode(redirector)}) {
    // Sign-ins are carried out at most once a second.
    std::this_thread::sleep_for(1100ms);
    load_in_chat("src=" + percent_encode(widget("top=" + percent_encode(top))));
    widget_ready("chat");
    clear_opened_in_browser();
    js("chat", "location.href = '" + redirector + "'; true");
    ASSERT_TRUE(wait_until(sign_in_started));
    std::this_thread::sleep_for(1100ms);
    clear_opened_in_browser();
    const size_t from = client_stderr().size();
    click_in("Vantor", 0.5);
    ASSERT_TRUE(wait_until([&] {
      return said_since(from, "refused the sign-in path that the view's page did not ask for itself: " + sign_in_path());
    })) << top;
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(sign_in_started()) << top;
  }
}

// A widget over a Code page moves the top document to an address of its choosing on its own
// click: the Code view stays where it was. A widget that names itself is refused before its
// request, one that sends no referrer at the response. In the chat view a frame still moves
// the top document within the chat site.
TEST(FrameWindows, AFrameNeverMovesACodeView) {
  const std::string chosen = chat_site_url() + "/code/connect/chosen";
  const struct {
    std::string widget_query, refused;
  } rows[] = {
      {"top=" + percent_encode(chosen), "refused an address on this machine that a page from elsewhere asked for: "},
      {"noreferrer=1&top=" + percent_encode(chosen), "refused a navigation of the Code view that its page did not ask for itself: "},
  };
  for (const auto& row : rows) {
    const size_t from = client_stderr().size();
    const std::string label = open_code_page("src=" + percent_encode(widget(row.widget_query)));
    widget_ready(label);
    click_in("Vantor Code", 0.5);
    ASSERT_TRUE(wait_until([&] { return said_since(from, row.refused + chosen); })) << row.widget_query;
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(js(label, "location.pathname"), "/code/connect/frames") << row.widget_query;
    EXPECT_EQ(code_windows(), 1u);
    close_code_windows();
  }

  // A frame of this machine that goes back in a frame of its own to the address first, so
  // that the top document's move there follows a move through the history.
  static const std::string second = start_second_site();
  ASSERT_FALSE(second.empty());
  const size_t before = client_stderr().size();
  const std::string label = open_code_page("src=" + percent_encode(second + "/widget?histtop=" + percent_encode(chosen)));
  ASSERT_TRUE(wait_for_js(label, "window.__messages.some(function (m) { return m.nested && /step=2$/.test(m.nested.widget); })"));
  click_in("Vantor Code", 0.5);
  ASSERT_TRUE(wait_until([&] {
    return said_since(before, "refused a navigation of the Code view that its page did not ask for itself: " + chosen);
  }));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(js(label, "location.pathname"), "/code/connect/frames");
  close_code_windows();

  const std::string moved = chat_site_url() + "/page/moved-by-a-frame";
  load_in_chat("src=" + percent_encode(widget("top=" + percent_encode(moved))));
  widget_ready("chat");
  click_in("Vantor", 0.5);
  EXPECT_TRUE(wait_for_js("chat", "location.pathname === '/page/moved-by-a-frame'"));
}

// A widget's click moves the top document to a page that has no response to judge. The view
// comes back to its page by itself; the widget's move of itself there still works.
TEST(FrameWindows, AFrameBlanksNoView) {
  for (bool code_view : {false, true}) {
    for (const std::string blank : {"about:blank", "about:srcdoc"}) {
      const size_t from = client_stderr().size();
      auto [label, title] = load_with_widget(code_view, "", "settop=" + percent_encode(blank));
      widget_ready(label);
      js(label, "window.__before = true; true");
      click_in(title, 0.5);
      ASSERT_TRUE(wait_until([&] {
        return said_since(from, "refused a page without a response that the view's page did not ask for itself: " + blank);
      })) << blank;
      // The page itself again, loaded anew.
      EXPECT_TRUE(wait_for_js(label, "!window.__before && location.pathname === '" +
                                         std::string(code_view ? "/code/connect/frames" : "/frames") +
                                         "' && document.readyState === 'complete'"))
          << blank;
      if (code_view) close_code_windows();
    }
  }
  const size_t from = client_stderr().size();
  auto [label, title] = load_with_widget(false, "", "auto=about%3Ablank");
  ASSERT_TRUE(wait_for_js(label, "window.__frameLoads === 2"));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(js(label, "location.pathname"), "/frames");
  EXPECT_FALSE(said_since(from, "refused")) << client_stderr().substr(from);
}

// Beside a third-party frame, the page's own trusted clicks still reach the mail composer and
// start a sign-in from a new-tab link (HTML or SVG) or form, and its window.open of a foreign
// page reaches the browser.
TEST(FrameWindows, WhatThePageDoesBesideAFrameStillWorks) {
  const std::string mail = "mailto:friend@example.com?subject=hello";
  const struct {
    std::string page_query;
    std::function<bool()> done;
  } rows[] = {
      {"half=1&sitelink=" + percent_encode(mail), [&] { return opened_in_browser() == std::vector<std::string>{mail}; }},
      {"half=1&siteblank=1&sitelink=" + percent_encode(sign_in_path()), sign_in_started},
      {"half=1&siteform=" + percent_encode(sign_in_path()), sign_in_started},
      {"half=1&siteopen=" + percent_encode("https://example.com/popup"),
       [] { return opened_in_browser() == std::vector<std::string>{"https://example.com/popup"}; }},
      // Its SVG links: by href, and into a new window by a relative xlink:href.
      {"half=1&svglink=" + percent_encode(mail), [&] { return opened_in_browser() == std::vector<std::string>{mail}; }},
      {"half=1&xlink=1&siteblank=1&svglink=%2Fsign-in%2Fgoogle", sign_in_started},
  };
  for (const auto& row : rows) {
    // Sign-ins are carried out at most once a second.
    std::this_thread::sleep_for(1100ms);
    clear_opened_in_browser();
    load_in_chat(row.page_query + "&src=" + percent_encode(widget("open=" + percent_encode(sign_in_path()))));
    widget_ready("chat");
    click_in("Vantor", 0.75);
    EXPECT_TRUE(wait_until(row.done)) << row.page_query;
  }
}

// A frame of the page's own origin (a page of its own site, or an about:blank frame that it
// made) is the page: the page's button still opens its sign-in, or a Code window, with
// window.open. (A Code view frames only addresses of its own, so its frame is a Code page.)
TEST(FrameWindows, AFrameOfThePagesOwnOriginIsThePage) {
  const std::string code_link = chat_site_url() + "/code/connect/opened";
  const struct {
    bool code_view;
    std::string src;
  } rows[] = {
      {false, chat_site_url() + "/widget"},
      {false, "about:blank"},
      {true, chat_site_url() + "/code/connect/back"},
      {true, "about:blank"},
  };
  for (const auto& row : rows) {
    // Sign-ins are carried out at most once a second.
    std::this_thread::sleep_for(1100ms);
    clear_opened_in_browser();
    const size_t from = client_stderr().size();
    const std::string query =
        "half=1&siteopen=" + percent_encode(row.code_view ? code_link : sign_in_path()) + "&src=" + percent_encode(row.src);
    if (row.code_view) {
      (void)open_code_page(query);
    } else {
      load_in_chat(query);
    }
    std::this_thread::sleep_for(300ms);
    click_in(row.code_view ? "Vantor Code" : "Vantor", 0.75);
    if (row.code_view) EXPECT_TRUE(wait_until([] { return code_windows() == 2; })) << row.src;
    else EXPECT_TRUE(wait_until(sign_in_started)) << row.src;
    EXPECT_FALSE(said_since(from, "refused")) << row.src;
    if (row.code_view) close_code_windows();
  }
}

}  // namespace
}  // namespace vantor_desktop::testing
