// Frames inside the chat view's page, on the real client under openbox: they load under the
// engine's own rules, start no sign-in, hand nothing to the desktop and never steer the view;
// a real click on a frame's link that leaves the page still goes to the browser. The test
// chat site serves the third-party widget from "localhost", another origin than its own
// "127.0.0.1".
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "harness.h"
#include "loopback/sign_in_request.h"
#include "main/states.h"
#include "pointer.h"
#include "recording_browser.h"

namespace vantor_desktop::testing {
namespace {

BeforeStart setup([] {
  register_recording_browser();
  capture_stderr();
});

// The chat site's origin under the other loopback name: a third party to the chat view.
std::string third_party() {
  const std::string own = chat_site_url();
  return "http://localhost" + own.substr(own.rfind(':'));
}

// Loads "/frames" with one frame on `src` in the chat view and waits for the page; `query`
// may be "embed" or "borrow", for a frame that a click makes.
void load_frame_page(const std::string& src, const std::string& query = "src") {
  auto main = app().get_window("main");
  ASSERT_TRUE(wait_until([&] { return main->is_visible().value(); }));
  ASSERT_TRUE(wait_for_js("chat", "location.href.indexOf('" + chat_site_url() + "') === 0", 15s));
  js("chat", "window.__replaced = true; true");
  ASSERT_TRUE(app().get_webview("chat")->navigate(chat_site_url() + "/frames?" + query + "=" + percent_encode(src)));
  ASSERT_TRUE(wait_for_js("chat", "!window.__replaced && !!window.__messages && document.readyState === 'complete'"));
}

// What the frames posted to the page: the widget's addresses, in order.
std::string widget_said() {
  return js("chat", "window.__messages.map(function (m) { return m.widget; }).join(' ')").get<std::string>();
}

// A real click in the middle of the chat view, which the frame fills.
void click_chat_view() {
  auto at = geometry(x_window("Vantor"));
  ASSERT_TRUE(at);
  click_at(at->x + at->width / 2, at->y + at->height / 2);
}

TEST(Frames, AThirdPartyFrameLoadsWithoutHandingAnythingOff) {
  clear_opened_in_browser();
  const size_t before = client_stderr().size();
  load_frame_page(third_party() + "/widget");
  EXPECT_TRUE(wait_for_js("chat", "window.__messages.length === 1"));
  EXPECT_EQ(widget_said(), third_party() + "/widget");
  EXPECT_TRUE(opened_in_browser().empty());
  EXPECT_EQ(client_stderr().find("ignored a navigation", before), std::string::npos) << client_stderr().substr(before);
  EXPECT_EQ(js("chat", "location.pathname"), "/frames");
}

TEST(Frames, AFrameOnASignInProviderStartsNoSignIn) {
  clear_opened_in_browser();
  load_frame_page("https://accounts.google.com/gsi/button");
  // The frame's load fails here, without a network; the sign-in would have started at once.
  std::this_thread::sleep_for(2s);
  EXPECT_TRUE(opened_in_browser().empty());
  EXPECT_EQ(app().state<PendingSignIn>().state.get(), std::nullopt);
  EXPECT_EQ(js("chat", "location.pathname"), "/frames");
}

TEST(Frames, AClickedLinkInAFrameStaysInTheFrame) {
  clear_opened_in_browser();
  load_frame_page(third_party() + "/widget");
  ASSERT_TRUE(wait_for_js("chat", "window.__messages.length === 1"));
  click_chat_view();
  EXPECT_TRUE(wait_for_js("chat", "window.__messages.length === 2"));
  EXPECT_EQ(widget_said(), third_party() + "/widget " + third_party() + "/widget?step=2");
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(opened_in_browser().empty());
  EXPECT_EQ(app().state<CurrentView>().view.get(), ViewKind::Chat);
  EXPECT_EQ(js("chat", "location.pathname"), "/frames");
}

TEST(Frames, AClickedLinkInAFrameToTheTopDocumentGoesThroughThePolicy) {
  clear_opened_in_browser();
  load_frame_page(third_party() + "/widget?top=" + percent_encode("https://example.com/from-frame"));
  ASSERT_TRUE(wait_for_js("chat", "window.__messages.length === 1"));
  click_chat_view();
  ASSERT_TRUE(wait_until([] { return !opened_in_browser().empty(); }));
  EXPECT_EQ(opened_in_browser(), std::vector<std::string>{"https://example.com/from-frame"});
  // The chat view stays where it was.
  EXPECT_TRUE(wait_for_js("chat", "location.pathname === '/frames' && window.__messages.length === 1"));
}

// What the test site was asked for so far (paths with their queries).
std::vector<std::string> site_requests() { return chat_site_control("")["requests"].get<std::vector<std::string>>(); }
bool site_was_asked_for(const std::string& path) {
  auto requests = site_requests();
  return std::any_of(requests.begin(), requests.end(), [&](const std::string& r) { return r.starts_with(path); });
}

TEST(Frames, AFramesClickRedirectedToACodeLinkLoadsNothingAndMovesNothing) {
  clear_opened_in_browser();
  chat_site_control("reset=1");
  const uint64_t switches = app().state<SwitchCount>().count.load();
  const std::string code_link = chat_site_url() + "/code/connect/stolen";
  load_frame_page(third_party() + "/widget?go=" + percent_encode(third_party() + "/redirect?to=" + percent_encode(code_link)));
  ASSERT_TRUE(wait_for_js("chat", "window.__messages.length === 1"));
  click_chat_view();
  ASSERT_TRUE(wait_until([] { return site_was_asked_for("/redirect"); }));
  ASSERT_TRUE(wait_until([] { return client_stderr().find("refused an address of the Code view") != std::string::npos; }));
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(site_was_asked_for("/code/connect/stolen"));
  EXPECT_EQ(app().state<CurrentView>().view.get(), ViewKind::Chat);
  EXPECT_EQ(app().state<SwitchCount>().count.load(), switches);
  EXPECT_FALSE(app().get_webview("code").has_value());
  EXPECT_TRUE(opened_in_browser().empty());
  EXPECT_EQ(js("chat", "location.pathname"), "/frames");
}

TEST(Frames, AFrameMovingItselfToTheSignInPathStartsNoSignIn) {
  clear_opened_in_browser();
  chat_site_control("reset=1");
  load_frame_page(third_party() + "/widget?auto=" + percent_encode(chat_site_url() + "/sign-in/google"));
  ASSERT_TRUE(wait_until([] { return client_stderr().find("refused the sign-in path") != std::string::npos; }));
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(opened_in_browser().empty());
  EXPECT_EQ(app().state<PendingSignIn>().state.get(), std::nullopt);
  EXPECT_FALSE(site_was_asked_for("/sign-in/google"));
}

// Once the person has clicked into a frame, the engine lets it move the top document. What
// it moves it to starts no sign-in: only the page's own navigations do.
TEST(Frames, AFrameThatMovesTheTopDocumentToASignInProviderStartsNoSignIn) {
  clear_opened_in_browser();
  const size_t before = client_stderr().size();
  load_frame_page(third_party() + "/widget?later=" + percent_encode("https://accounts.google.com/o/oauth2/auth"));
  ASSERT_TRUE(wait_for_js("chat", "window.__messages.length === 1"));
  click_chat_view();
  ASSERT_TRUE(wait_until([&] {
    return client_stderr().find("ignored a sign-in that the view's page did not start itself", before) != std::string::npos;
  }, 15s)) << client_stderr().substr(before);
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(opened_in_browser().empty());
  EXPECT_EQ(app().state<PendingSignIn>().state.get(), std::nullopt);
}

// The client's own load (a Code link opened from the chat view, Reconnect, the sign-in's
// completion) is the view's own: a server that sends it on to the sign-in path starts one.
TEST(Frames, TheClientsOwnLoadRedirectedToTheSignInPathStartsASignIn) {
  clear_opened_in_browser();
  ASSERT_TRUE(wait_for_js("chat", "location.href.indexOf('" + chat_site_url() + "') === 0", 15s));
  ASSERT_TRUE(app().get_webview("chat")->navigate(chat_site_url() + "/redirect?to=" + percent_encode("/sign-in/google")));
  ASSERT_TRUE(wait_until([] { return !opened_in_browser().empty(); }));
  EXPECT_NE(opened_in_browser().front().find("/auth/link?provider=google&state="), std::string::npos)
      << opened_in_browser().front();
  EXPECT_TRUE(app().state<PendingSignIn>().state.get().has_value());
}

TEST(Frames, APasswordChallengeInAFrameRaisesNoDialog) {
  const size_t before = client_stderr().size();
  load_frame_page(third_party() + "/auth401");
  // The frame shows the server's own answer, which it does only once the challenge has gone on
  // without credentials: a dialog would hold it until someone typed a password.
  EXPECT_TRUE(wait_for_js("chat", "window.__messages.some(function (m) { return m.widget === 'unauthorised'; })"));
  EXPECT_NE(client_stderr().find("refused a password request from localhost", before), std::string::npos);
}

TEST(Frames, AClickThatMakesAFrameLoadsItAndOpensNothing) {
  clear_opened_in_browser();
  load_frame_page(third_party() + "/widget", "embed");
  click_chat_view();
  EXPECT_TRUE(wait_for_js("chat", "window.__messages.length === 1"));
  EXPECT_EQ(widget_said(), third_party() + "/widget");
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(opened_in_browser().empty());
}

// A click makes a frame whose load never answers; later the page moves itself to the same
// address without a click. The frame's click is no gesture of the page's.
TEST(Frames, APageCannotBorrowAFramesClick) {
  clear_opened_in_browser();
  const size_t before = client_stderr().size();
  const std::string never = third_party() + "/hang/borrowed";
  load_frame_page(never, "borrow");
  click_chat_view();
  ASSERT_TRUE(wait_until([&] {
    return client_stderr().find("ignored a navigation without a user gesture: " + never, before) != std::string::npos;
  }));
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(opened_in_browser().empty());
  EXPECT_EQ(js("chat", "location.pathname"), "/frames");
}

}  // namespace
}  // namespace vantor_desktop::testing
