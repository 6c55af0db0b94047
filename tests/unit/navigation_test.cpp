// The navigation policy's two pure functions, over the URLs WebKit hands over and the
// parser's traps.
#include <gtest/gtest.h>

#include <algorithm>

#include "main/navigation.h"
#include "main/settings.h"
#include "main/views.h"
#include "platform/desktop/opener.h"
#include "platform/net/url.h"

namespace vantor_desktop {
namespace {

const std::vector<std::string> kHosts = {"app", "app.halvex.ai", "halvex.ai", "www.halvex.ai", "secure.test:8443",
                                         "127.0.0.1:4123"};
const std::vector<std::string> kProviders = {"accounts.google.com", "accounts.youtube.com"};
constexpr uint16_t kPort = 4123;

struct Case {
  const char* url;
  NavigationKind kind;
  bool code;  // is_code_view_url with the runtime's port
};

using K = NavigationKind;
const Case kCases[] = {
    // The chat site's own pages stay; only its Google sign-in path starts a sign-in.
    {"https://app.halvex.ai/", K::Stay, false},
    {"https://app.halvex.ai/chat/123?q=1#x", K::Stay, false},
    {"https://app.halvex.ai/sign-in/google", K::SignIn, false},
    {"https://app.halvex.ai/sign-in/google?next=/x", K::SignIn, false},
    {"https://app.halvex.ai/sign-in/google/", K::Stay, false},
    {"https://app.halvex.ai/sign-in/Google", K::Stay, false},
    {"https://www.halvex.ai/about", K::Stay, false},
    // The parser lowers scheme and host and drops the default port.
    {"HTTPS://APP.HALVEX.AI/Chat", K::Stay, false},
    {"https://app.halvex.ai:443/", K::Stay, false},
    // A bare entry matches its host on any port (the allowed-hosts list carries no ports,
    // also for a chat site on a port of its own); a host:port entry only that port.
    {"https://app.halvex.ai:8443/", K::Stay, false},
    {"https://secure.test:8443/", K::Stay, false},
    {"https://secure.test:443/", K::Browser, false},
    {"https://secure.test/", K::Browser, false},
    // Sign-in providers: over https whatever the path, over http never.
    {"https://accounts.google.com/o/oauth2/auth?x=1", K::SignIn, false},
    {"https://ACCOUNTS.YOUTUBE.COM/", K::SignIn, false},
    {"http://accounts.google.com/", K::Browser, false},
    {"https://accounts.google.com.evil.test/", K::Browser, false},
    // Plain http stays only on a loopback host of the list.
    {"http://app.halvex.ai/", K::Browser, false},
    {"http://localhost:3000/", K::Browser, false},
    {"http://127.0.0.1:4123/", K::Stay, true},
    {"http://127.0.0.1:4123/any/path?x", K::Stay, true},
    {"http://127.0.0.1:4124/", K::Browser, false},
    {"http://[::1]:4123/", K::Browser, false},
    {"http://x.localhost:4123/", K::Browser, false},
    // The runtime's address counts as a Code URL whatever the scheme, once the host matches.
    {"https://127.0.0.1:4123/", K::Stay, true},
    // User-info before the host: the host is what follows it.
    {"https://app.halvex.ai@evil.test/", K::Browser, false},
    {"https://user:pw@app.halvex.ai/", K::Stay, false},
    // A trailing dot is another host text; percent-escapes in a host are decoded first.
    {"https://app.halvex.ai./", K::Browser, false},
    {"https://app%2Ehalvex.ai/", K::Stay, false},
    // The host as the engine reads it: "\" ends it, IPv4 in any number form, no slashes
    // needed, and a stray "%" in the path changes nothing.
    {"https://evil.example\\@app.halvex.ai/", K::Browser, false},
    {"https://app.halvex.ai\\@evil.example/", K::Stay, false},
    {"http://127.1:4123/", K::Stay, true},
    {"http://0x7f.0.0.1:4123/x", K::Stay, true},
    {"http://2130706433:4123/", K::Stay, true},
    {"https:app.halvex.ai/chat", K::Stay, false},
    {"http://localhost:8099/%zz?phish=1", K::Browser, false},
    {"https://evil.example/%zz#%", K::Browser, false},
    {"https://app.halvex.ai/%zz", K::Stay, false},
    // Other schemes go to the browser (where the opener takes only web, mail and phone).
    {"mailto:someone@halvex.ai", K::Browser, false},
    {"tel:+15551234", K::Browser, false},
    {"file:///etc/passwd", K::Browser, false},
    {"about:blank", K::Browser, false},
    {"data:text/html,hi", K::Browser, false},
    {"blob:https://app.halvex.ai/1234", K::Browser, false},
    {"javascript:alert(1)", K::Browser, false},
    {"smb://server/share", K::Browser, false},
    // The local pages stay; only the Code start page is a Code URL.
    {"vantor://app/index.html", K::Stay, false},
    {"vantor://app/code-start.html", K::Stay, true},
    {"VANTOR://APP/code-start.html", K::Stay, true},
    {"https://app/code-start.html", K::Stay, true},
    // "/code/connect" links belong to a Code view on any host.
    {"https://app.halvex.ai/code/connect?x=1", K::Stay, true},
    {"https://app.halvex.ai/code/connect/abc", K::Stay, true},
    {"https://app.halvex.ai/code", K::Stay, false},
    {"https://app.halvex.ai/code/connection", K::Stay, false},
    {"https://app.halvex.ai/code/connect/../x", K::Stay, false},
    {"https://app.halvex.ai/x/..%2F../code/connect", K::Stay, false},
    {"https://app.halvex.ai/x/%2e%2e/code/connect", K::Stay, true},
    {"https://evil.test/code/connect", K::Browser, true},
    // Text that is no URL is refused outright, and is no Code URL.
    {"", K::Refuse, false},
    {"not a url", K::Refuse, false},
    {"https://", K::Refuse, false},
    {"http://[::1/", K::Refuse, false},
    {"https://halvex.ai%2F.evil.example/", K::Refuse, false},
    {"http://127.0.0.1:65536/", K::Refuse, false},
};

TEST(NavigationPolicy, ClassifiesEveryCase) {
  for (const Case& c : kCases) {
    EXPECT_EQ(classify_navigation(c.url, kHosts, kProviders), c.kind) << c.url;
    EXPECT_EQ(is_code_view_url(c.url, kPort), c.code) << c.url;
  }
}

TEST(NavigationPolicy, WithoutARuntimeNoLoopbackAddressIsACodeUrlAndAnEmptyListKeepsNothing) {
  EXPECT_FALSE(is_code_view_url("http://127.0.0.1:4123/", std::nullopt));
  EXPECT_TRUE(is_code_view_url("https://app.halvex.ai/code/connect", std::nullopt));
  EXPECT_EQ(classify_navigation("https://app.halvex.ai/", {}, kProviders), K::Browser);
  EXPECT_EQ(classify_navigation("https://accounts.google.com/", {}, kProviders), K::SignIn);
  // The first matching entry decides; a bare host matches any explicit port of it.
  EXPECT_EQ(classify_navigation("https://halvex.ai:9000/", {"halvex.ai"}, kProviders), K::Stay);
}

struct FrameCase {
  const char* url;
  const char* document;
  FrameNavigation verdict;
};

using F = FrameNavigation;
const FrameCase kFrameCases[] = {
    // Third-party widgets, sign-in buttons and generated documents load in any page.
    {"https://frames.example.net/widget", "https://app.halvex.ai/", F::Load},
    {"https://accounts.google.com/gsi/button", "https://app.halvex.ai/", F::Load},
    {"http://plain.example/", "https://app.halvex.ai/", F::Load},
    {"data:text/html,hi", "https://app.halvex.ai/", F::Load},
    {"blob:https://app.halvex.ai/0f3c", "https://app.halvex.ai/", F::Load},
    {"about:blank", "https://app.halvex.ai/", F::Load},
    {"about:srcdoc", "vantor://app/index.html", F::Load},
    // This machine's servers, and the runtime's port on any host, only inside a page of this
    // machine: a page from elsewhere must not frame or probe them.
    {"http://127.0.0.1:4123/", "https://app.halvex.ai/", F::Loopback},
    {"http://localhost:3000/", "https://app.halvex.ai/", F::Loopback},
    // The holder is the document that the frame's request names; when nothing names it, the
    // frame is refused, and a frame named as its own holder is judged by its own host.
    {"http://127.0.0.1:4123/", "", F::Loopback},
    {"http://127.0.0.1:4124/", "http://127.0.0.1:4124/", F::Load},
    {"http://192.168.1.5:4123/", "http://192.168.1.5:4123/", F::Loopback},
    {"http://LOCALHOST:3000/", "https://app.halvex.ai/", F::Loopback},
    {"http://api.localhost/", "https://app.halvex.ai/", F::Loopback},
    {"http://[::1]:8080/", "https://app.halvex.ai/", F::Loopback},
    {"http://2130706433:4123/", "https://app.halvex.ai/", F::Loopback},
    {"http://127.8.9.10/", "https://app.halvex.ai/", F::Loopback},
    {"http://0.0.0.0:3000/", "https://app.halvex.ai/", F::Loopback},
    {"http://0/", "https://app.halvex.ai/", F::Loopback},
    {"http://[::]:3000/", "https://app.halvex.ai/", F::Loopback},
    {"http://[0:0:0:0:0:0:0:1]/", "https://app.halvex.ai/", F::Loopback},
    {"http://[::ffff:127.0.0.1]:3000/", "https://app.halvex.ai/", F::Loopback},
    {"http://[::ffff:127.1.2.3]/", "https://app.halvex.ai/", F::Loopback},
    {"http://[::ffff:0.0.0.0]/", "https://app.halvex.ai/", F::Loopback},
    {"http://localhost.:3000/", "https://app.halvex.ai/", F::Loopback},
    {"http://API.Localhost./", "https://app.halvex.ai/", F::Loopback},
    {"http://128.0.0.1/", "https://app.halvex.ai/", F::Load},
    {"http://0.0.0.1/", "https://app.halvex.ai/", F::Load},
    {"http://[::2]/", "https://app.halvex.ai/", F::Load},
    {"http://[::ffff:10.0.0.1]/", "https://app.halvex.ai/", F::Load},
    {"http://localhost.example/", "https://app.halvex.ai/", F::Load},
    {"http://notlocalhost/", "https://app.halvex.ai/", F::Load},
    {"https://127.0.0.1/", "https://app.halvex.ai/", F::Loopback},
    {"http://192.168.1.5:4123/", "https://app.halvex.ai/", F::Loopback},
    {"http://192.168.1.5:4124/", "https://app.halvex.ai/", F::Load},
    {"http://127.0.0.1:4123/", "vantor://app/code-start.html", F::Loopback},
    {"http://127.0.0.1:4123/", "not a url", F::Loopback},
    {"http://127.0.0.1:4123/", "", F::Loopback},
    {"http://127.0.0.1:4123/", "https://localhost.example/", F::Loopback},
    // A page of this machine (the runtime's, the test site's) frames its own origin and others.
    {"http://127.0.0.1:4123/preview", "http://127.0.0.1:4123/", F::Load},
    {"http://localhost:3000/", "http://127.0.0.1:4123/", F::Load},
    {"http://127.0.0.1:4123/", "http://x.localhost:9/", F::Load},
    {"http://127.0.0.1:4123/", "http://[::ffff:127.0.0.1]:9/", F::Load},
    // Local pages and addresses that are no web page never load in a frame.
    {"vantor://app/index.html", "https://app.halvex.ai/", F::LocalPage},
    {"VANTOR://app/index.html", "vantor://app/index.html", F::LocalPage},
    {"file:///etc/passwd", "http://127.0.0.1:4123/", F::Scheme},
    {"mailto:a@b.example", "https://app.halvex.ai/", F::Scheme},
    {"javascript:alert(1)", "https://app.halvex.ai/", F::Scheme},
    {"ws://127.0.0.1:4123/", "http://127.0.0.1:4123/", F::Scheme},
    {"zoommtg://join", "https://app.halvex.ai/", F::Scheme},
    {"not a url", "https://app.halvex.ai/", F::Scheme},
};

TEST(FramePolicy, JudgesEveryCase) {
  for (const FrameCase& c : kFrameCases)
    EXPECT_EQ(classify_frame_navigation(c.url, c.document, kPort), c.verdict) << c.url << " in " << c.document;
}

TEST(FramePolicy, WithoutARuntimeOnlyLoopbackHostsAreThisMachines) {
  EXPECT_EQ(classify_frame_navigation("http://192.168.1.5:4123/", "https://app.halvex.ai/", std::nullopt), F::Load);
  EXPECT_EQ(classify_frame_navigation("http://127.0.0.1:4123/", "https://app.halvex.ai/", std::nullopt), F::Loopback);
}

// A navigation not known to be the view's own goes ahead to be judged at its response, unless
// nothing may request it; either way it starts no sign-in, opens no browser and moves nothing.
TEST(NavigationPolicy, WhatIsNotKnownToBeTheViewsOwnGoesAheadOnlyWhereARequestIsHarmless) {
  platform::App app;
  auto chat = chat_navigation_handler(app, kHosts, kPort);
  auto code = code_navigation_handler(app, kHosts, kPort);
  using U = UndecidedNavigation;
  const struct {
    const char* url;
    U in_chat, in_code;
  } cases[] = {
      {"https://app.halvex.ai/", U::GoAhead, U::OtherView},
      {"https://app.halvex.ai/code/connect?pair=1", U::OtherView, U::GoAhead},
      {"https://example.com/code/connect/x", U::GoAhead, U::GoAhead},
      {"https://example.com/", U::GoAhead, U::GoAhead},
      {"http://plain.example/", U::GoAhead, U::GoAhead},
      {"https://accounts.google.com/gsi/button", U::GoAhead, U::GoAhead},
      {"http://127.0.0.1:4123/", U::OtherView, U::GoAhead},
      {"http://127.0.0.1:4123/sign-in/google", U::SignInPath, U::SignInPath},
      {"vantor://app/index.html", U::GoAhead, U::OtherView},
      {"vantor://app/code-start.html", U::OtherView, U::GoAhead},
      {"data:text/html,x", U::GoAhead, U::GoAhead},
      {"blob:https://app.halvex.ai/1", U::GoAhead, U::GoAhead},
      {"about:blank", U::GoAhead, U::GoAhead},
      {"https://app.halvex.ai/sign-in/google", U::SignInPath, U::SignInPath},
      {"HTTPS://APP.HALVEX.AI/sign-in/google?next=/", U::SignInPath, U::SignInPath},
      {"https://example.com/sign-in/google", U::GoAhead, U::GoAhead},
      {"mailto:a@b.example", U::NoResponse, U::NoResponse},
      {"tel:+15550100", U::NoResponse, U::NoResponse},
      {"file:///etc/passwd", U::NoResponse, U::NoResponse},
      {"not a url", U::NotAUrl, U::NotAUrl},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(judge_undecided(c.url, kHosts, kPort, false), c.in_chat) << c.url;
    EXPECT_EQ(judge_undecided(c.url, kHosts, kPort, true), c.in_code) << c.url;
    for (bool gesture : {false, true}) {
      platform::NavigationRequest request{c.url, gesture};
      request.undecided = true;
      testing::internal::CaptureStderr();
      EXPECT_EQ(chat(request), c.in_chat == U::GoAhead) << c.url;
      EXPECT_EQ(code(request), c.in_code == U::GoAhead) << c.url;
      // A refusal is one line each, never a hand-off (which would need the app's services).
      const std::string said = testing::internal::GetCapturedStderr();
      const size_t lines = (c.in_chat != U::GoAhead) + (c.in_code != U::GoAhead);
      EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), static_cast<long>(lines)) << said;
    }
  }
  platform::NavigationRequest code_link{"https://app.halvex.ai/code/connect/once", true};
  code_link.undecided = true;
  testing::internal::CaptureStderr();
  chat(code_link);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "refused an address of the Code view that the view's page did not ask for itself: "
            "https://app.halvex.ai/code/connect/once\n");
}

// New windows into a Code window, onto the sign-in path or to another program need the page;
// those to web pages and to a sign-in provider go on whoever asked (here to no browser: the
// app has no opener, and the refusals are all that is said).
TEST(NavigationPolicy, OnlyThePageOpensCodeWindowsSignInsAndOtherPrograms) {
  install_build_settings(builtin_settings());
  platform::App app;
  auto chat = chat_new_window_handler(app, kHosts);
  auto code = code_new_window_handler(app, kHosts, kPort);
  const struct {
    const char* url;
    bool page_only_in_chat, page_only_in_code;
  } cases[] = {
      {"https://example.com/popup", false, false},
      {"https://app.halvex.ai/chat/1", false, false},
      {"https://app.halvex.ai/code/connect/x", false, true},
      {"http://127.0.0.1:4123/anything", false, true},
      {"vantor://app/code-start.html", false, true},
      {"https://app.halvex.ai/sign-in/google", true, true},
      {"http://127.0.0.1:4123/sign-in/google", true, true},
      {"mailto:a@b.example?subject=x", true, true},
      {"tel:+15550100", true, true},
      {"file:///etc/passwd", true, true},
  };
  auto said_for = [&](const platform::NavigationRequest& request, bool in_code) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(in_code ? code(request) : chat(request), platform::NewWindowResponse::Deny);
    return testing::internal::GetCapturedStderr();
  };
  for (const auto& c : cases) {
    platform::NavigationRequest from_frame{c.url, true};
    for (bool in_code : {false, true}) {
      const bool refused = in_code ? c.page_only_in_code : c.page_only_in_chat;
      EXPECT_EQ(said_for(from_frame, in_code),
                refused ? "refused a new window that the view's page did not ask for itself: " + std::string(c.url) + "\n"
                        : "")
          << c.url << (in_code ? " in a Code view" : " in the chat view");
    }
  }
  // The page's own, to another program, goes on (to the opener that this app lacks).
  for (const char* url : {"mailto:a@b.example?subject=x", "tel:+15550100"}) {
    platform::NavigationRequest from_page{url, true};
    from_page.asked_by_page = true;
    EXPECT_EQ(said_for(from_page, false), "") << url;
    EXPECT_EQ(said_for(from_page, true), "") << url;
  }
}

TEST(FramePolicy, ARefusedFrameGetsOneLine) {
  auto frames = frame_navigation_handler(kPort);
  testing::internal::CaptureStderr();
  platform::NavigationRequest widget{"https://frames.example.net/"}, runtime{"http://127.0.0.1:4123/", true};
  widget.document_url = runtime.document_url = "https://halvex.ai/";
  EXPECT_TRUE(frames(widget));
  EXPECT_FALSE(frames(runtime));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "refused an address on this machine in a page from elsewhere in a frame: http://127.0.0.1:4123/\n");
}

// At a decision, before anything is requested, only this machine's addresses asked for by a
// document elsewhere are stopped: the rest of the rule waits for the response.
TEST(FramePolicy, BeforeTheRequestOnlyThisMachineIsStopped) {
  auto frames = frame_navigation_handler(kPort);
  const struct {
    const char* url;
    const char* document;
    bool goes_on;
  } cases[] = {
      {"http://127.0.0.1:4123/x", "https://widget.example/", false},
      {"http://localhost:8080/", "https://widget.example/", false},
      {"http://127.0.0.1:4123/x", "", false},
      {"http://127.0.0.1:4123/x", "http://127.0.0.1:4123/page", true},
      {"vantor://app/index.html", "https://widget.example/", true},
      {"mailto:a@b.example", "https://widget.example/", true},
      {"https://example.com/", "https://widget.example/", true},
  };
  for (const auto& c : cases) {
    platform::NavigationRequest request{c.url};
    request.document_url = c.document;
    request.before_request = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(frames(request), c.goes_on) << c.url << " in " << c.document;
    EXPECT_EQ(testing::internal::GetCapturedStderr().empty(), c.goes_on) << c.url;
  }
  // The chat view's own site on this machine may be the main frame's move: it waits for its
  // response. A Code URL there does not.
  auto chat_frames = frame_navigation_handler(kPort, {"127.0.0.1:4123", "localhost:8080"});
  for (const auto& [url, goes_on] : {std::pair{"http://localhost:8080/chat/2", true},
                                     std::pair{"http://localhost:8080/code/connect/x", false},
                                     std::pair{"http://127.0.0.1:4123/", false}}) {
    platform::NavigationRequest request{url};
    request.document_url = "https://widget.example/";
    request.before_request = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(chat_frames(request), goes_on) << url;
    (void)testing::internal::GetCapturedStderr();
  }
}

// A main-frame load that nothing of the view's own asked for (a frame moved the top document)
// never goes on in a Code view, whatever its address; in the chat view it is judged as before.
TEST(NavigationPolicy, AFramesMoveOfTheTopDocumentNeverMovesACodeView) {
  install_build_settings(builtin_settings());
  platform::App app;
  auto code = code_navigation_handler(app, kHosts, kPort);
  auto chat = chat_navigation_handler(app, kHosts, kPort);
  for (const char* url : {"http://127.0.0.1:4123/chosen", "https://app.halvex.ai/code/connect/x"}) {
    platform::NavigationRequest moved{url, true};
    moved.judged_late = moved.unasked = true;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(code(moved)) << url;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "refused a navigation of the Code view that its page did not ask for itself: " + std::string(url) + "\n");
    moved.unasked = false;
    EXPECT_TRUE(code(moved)) << url;
  }
  platform::NavigationRequest in_chat{"https://app.halvex.ai/chat/2", true};
  in_chat.judged_late = in_chat.unasked = true;
  EXPECT_TRUE(chat(in_chat));
}

TEST(NavigationPolicy, SignInsAtMostOnceASecond) {
  using namespace std::chrono_literals;
  SignInThrottle throttle;
  const auto t0 = std::chrono::steady_clock::time_point{} + 100s;
  EXPECT_TRUE(throttle.allow(t0));
  EXPECT_FALSE(throttle.allow(t0));
  EXPECT_FALSE(throttle.allow(t0 + 999ms));
  // A refused attempt does not push the next interval further out.
  EXPECT_TRUE(throttle.allow(t0 + 1000ms));
  EXPECT_FALSE(throttle.allow(t0 + 1500ms));
  EXPECT_TRUE(throttle.allow(t0 + 5s));
}

TEST(NavigationPolicy, TitleBarsKeepTheirOwnPageOnly) {
  auto handler = own_page_navigation_handler("/titlebar.html");
  for (const char* url : {"vantor://app/titlebar.html", "VANTOR://app/titlebar.html", "vantor://app/titlebar.html?x#y"})
    EXPECT_TRUE(handler({url, true})) << url;
  for (const char* url : {"vantor://app/index.html", "vantor://APP/titlebar.html", "vantor://app:1/titlebar.html",
                          "https://app/titlebar.html", "https://evil.example/titlebar.html", "about:blank",
                          "not a url", ""})
    for (bool gesture : {false, true}) EXPECT_FALSE(handler({url, gesture})) << url;
  EXPECT_EQ(no_new_window_handler()({"vantor://app/titlebar.html", true}), platform::NewWindowResponse::Deny);
}

TEST(Opener, HandsOverOnlyWebMailAndPhoneAddresses) {
  for (const char* url : {"https://example.com/", "http://example.com/x?y", "mailto:a@b.c", "tel:+1555"})
    EXPECT_TRUE(platform::Opener::may_open(url)) << url;
  for (const char* url : {"file:///etc/passwd", "smb://host/share", "javascript:alert(1)", "data:text/html,x",
                          "vantor://app/index.html", "steam://run/1", "about:blank", "not a url", "",
                          "https://example.com/\n--flag"})
    EXPECT_FALSE(platform::Opener::may_open(url)) << url;
}

TEST(ViewLayout, LogicalSizeFallsBackAndContentNeverGoesNegative) {
  using platform::PhysicalSize;
  auto eq = [](platform::LogicalSize s, double w, double h) { return s.width == w && s.height == h; };
  EXPECT_TRUE(eq(logical_size_from(2.0, PhysicalSize{2240, 1600}), 1120, 800));
  EXPECT_TRUE(eq(logical_size_from(std::nullopt, PhysicalSize{900, 700}), 900, 700));
  EXPECT_TRUE(eq(logical_size_from(0.0, PhysicalSize{900, 700}), 900, 700));
  EXPECT_TRUE(eq(logical_size_from(2.0, std::nullopt), 1120, 800));

  struct Row {
    double w, h, content_height;
  };
  for (Row r : {Row{1120, 800, 760}, Row{380, 40, 0}, Row{380, 39, 0}, Row{380, 0, 0}, Row{500, 41, 1}}) {
    auto t = title_bar_bounds({r.w, r.h});
    auto c = content_bounds({r.w, r.h});
    EXPECT_EQ(std::tuple(t.x, t.y, t.width, t.height), std::tuple(0.0, 0.0, r.w, 40.0));
    EXPECT_EQ(std::tuple(c.x, c.y, c.width, c.height), std::tuple(0.0, 40.0, r.w, r.content_height)) << r.h;
  }
}

TEST(Zoom, StepsStopExactlyAtTheLimits) {
  double level = 1.0;
  level = zoom_step(level, 1.1);
  EXPECT_DOUBLE_EQ(level, 1.1);
  level = zoom_step(level, 1.1);
  EXPECT_DOUBLE_EQ(level, 1.21);
  for (int i = 0; i < 30; ++i) level = zoom_step(level, 1.1);
  EXPECT_EQ(level, 3.0);
  for (int i = 0; i < 30; ++i) level = zoom_step(level, 0.9090909090909091);
  EXPECT_EQ(level, 0.5);
}

}  // namespace
}  // namespace vantor_desktop
