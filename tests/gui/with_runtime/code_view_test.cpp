// The main window's Code view against the test code runtime: made on the first switch,
// switches behind the veil, links between the chat and Code views, and Code windows opened
// from a Code view.
#include <gtest/gtest.h>

#include "harness.h"
#include "loopback/sign_in_request.h"
#include "main/states.h"
#include "main/titlebar_command.h"
#include "main/views.h"

namespace vantor_desktop::testing {
namespace {

uint64_t switches() { return app().state<SwitchCount>().count.load(); }
ViewKind view() { return app().state<CurrentView>().view.get(); }
bool shown(const char* label) {
  auto v = app().get_webview(label);
  return v && v->is_visible().value();
}
nlohmann::json veil(const char* label) {
  return js(label, "(function () { var v = document.getElementById('__vt_veil');"
                   "return v ? Number(getComputedStyle(v).opacity) : null; })()");
}

class CodeView : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(app().state<CodeSide>().code_url) << "the test code runtime did not start"; }
};

TEST_F(CodeView, FirstSwitchMakesItAboveTheChatViewShownAtOnceWithoutAVeil) {
  ASSERT_TRUE(wait_loaded("titlebar"));
  ASSERT_TRUE(wait_loaded("chat"));
  // Every push but the theme's alone: the chat site reports its theme at a time of its own.
  js("titlebar", "window.__pushes = []; window.__vtTitle = function (s) { if (Object.keys(s).join() !== 'theme') window.__pushes.push(s); }; true");
  zoom_by(app(), 1.1);
  const uint64_t before = switches();
  switch_view(app(), true);
  auto code = app().get_webview("code");
  ASSERT_TRUE(code);
  auto views = app().get_window("main")->webviews();
  ASSERT_EQ(views.size(), 3u);
  EXPECT_EQ(views[2].label(), "code");  // added last, so above the chat view
  auto b = code->bounds().value(), c = app().get_webview("chat")->bounds().value();
  EXPECT_EQ(std::tuple(b.x, b.y, b.width, b.height), std::tuple(c.x, c.y, c.width, c.height));
  EXPECT_DOUBLE_EQ(code->zoom().value(), 1.1);
  EXPECT_EQ(view(), ViewKind::Code);
  EXPECT_EQ(switches(), before + 1);
  EXPECT_TRUE(shown("code"));
  EXPECT_TRUE(shown("chat"));
  ASSERT_TRUE(wait_for_js("titlebar", "window.__pushes.length === 1"));
  EXPECT_EQ(js("titlebar", "window.__pushes[0]"),
            (nlohmann::json{{"view", "code"}, {"code", true}, {"maximized", false}}));
  ASSERT_TRUE(wait_loaded("code"));
  EXPECT_EQ(js("code", "window.__VT_CODE_URL__"), *app().state<CodeSide>().code_url);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(veil("chat"), nullptr);
  apply_zoom(app(), 1.0);
}

TEST_F(CodeView, LaterSwitchesRunTheVeilAndSwapAfter110Ms) {
  ASSERT_TRUE(app().get_webview("code"));
  // The start page forwards to the runtime once it answers; a forward during the checks below
  // would replace the document that holds the veil.
  ASSERT_TRUE(wait_for_js("code", "location.href.indexOf('" + *app().state<CodeSide>().code_url +
                                      "') === 0 && document.readyState === 'complete'", 30s));
  switch_view(app(), false);
  // At once: the Code view (being left) fades in its veil, the chat view is covered; the
  // Code view is still shown until the swap.
  EXPECT_TRUE(shown("code"));
  EXPECT_EQ(veil("chat"), 1);
  EXPECT_TRUE(wait_until([] { return !shown("code"); }, 20s));
  EXPECT_EQ(view(), ViewKind::Chat);
  EXPECT_TRUE(wait_until([] { return veil("chat") == 0; }, 20s));
  // The hidden Code view keeps its veil set to full cover (a hidden view does not animate, so
  // its set value is what counts).
  EXPECT_EQ(js("code", "document.getElementById('__vt_veil').style.opacity"), "1");

  switch_view(app(), true);
  EXPECT_TRUE(wait_until([] { return shown("code"); }, 20s));
  EXPECT_TRUE(wait_until([] { return veil("code") == 0; }, 20s));
}

TEST_F(CodeView, TwoSwitchesInside110MsLeaveTheSecondSwitchsState) {
  ASSERT_TRUE(shown("code"));
  switch_view(app(), false);
  switch_view(app(), true);
  // The Code view's veil covers it at once and fades only after the swap of the latest switch.
  EXPECT_TRUE(wait_until([] { return veil("code") == 0; }, 20s));
  EXPECT_TRUE(shown("code"));
  EXPECT_EQ(view(), ViewKind::Code);

  switch_view(app(), true);
  switch_view(app(), false);
  EXPECT_TRUE(wait_until([] { return !shown("code"); }, 20s));
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(shown("code"));
  EXPECT_EQ(view(), ViewKind::Chat);
}

TEST_F(CodeView, KeysOfTheMainTitleBarFollowTheViewShown) {
  switch_view(app(), true);
  ASSERT_TRUE(wait_until([] { return shown("code"); }, 20s));
  js("code", "window.__calls = []; window.__vtCode = { newSession: function () { __calls.push('new'); },"
             "toggleSidebar: function () { __calls.push('sidebar'); } }; true");
  for (const char* word : {"new", "sidebar"}) {
    platform::Invoke call;
    call.command = "titlebar";
    call.args = {{"action", word}};
    call.webview_label = "titlebar";
    call.webview = *app().get_webview("titlebar");
    call.window_label = "main";
    titlebar_command(app(), call);
  }
  EXPECT_TRUE(wait_for_js("code", "window.__calls.join() === 'new,sidebar'"));
}

TEST_F(CodeView, LinksMoveBetweenTheChatAndCodeViews) {
  // A "/code/connect" link in the chat view opens in the Code view.
  auto chat = app().get_webview("chat");
  switch_view(app(), false);
  ASSERT_TRUE(chat->navigate(chat_site_url() + "/"));
  ASSERT_TRUE(wait_for_js("chat", "!!document.getElementById('code') && document.readyState === 'complete'"));
  js("chat", "window.__stay = 1; document.getElementById('code').click(); true");
  EXPECT_TRUE(wait_until([] { return view() == ViewKind::Code; }));
  EXPECT_TRUE(wait_for_js("code", "location.pathname === '/code/connect' && location.search === '?x=1'"));
  EXPECT_EQ(js("chat", "window.__stay"), 1);

  // A link to the chat site from the Code view loads in the chat view, which comes forward.
  js("code", "location.href = '" + chat_site_url() + "/page/from-code'; true");
  EXPECT_TRUE(wait_for_js("chat", "location.pathname === '/page/from-code'"));
  EXPECT_TRUE(wait_until([] { return view() == ViewKind::Chat && !shown("code"); }));
  EXPECT_EQ(js("code", "location.pathname"), "/code/connect");
}

TEST_F(CodeView, WindowOpenOfACodeUrlFromACodeViewOpensNumberedCodeWindows) {
  const std::string runtime = *app().state<CodeSide>().code_url;
  js("code", "window.open('" + runtime + "'); true");
  ASSERT_TRUE(wait_until([] { return app().get_webview("code-2").has_value(); }));
  EXPECT_TRUE(wait_for_js("code-2", "location.href === '" + runtime + "'"));
  // The request names the Code view's page as the one that asked (a script the host runs has
  // no click of the person's to go by).
  js("code", "window.open('" + chat_site_url() + "/code/connect/second'); true");
  ASSERT_TRUE(wait_until([] { return app().get_webview("code-3").has_value(); }));
  EXPECT_TRUE(app().get_window("code-window-3"));
  // The main window's Code view stays where it was.
  EXPECT_EQ(js("code", "location.pathname"), "/code/connect");
}

TEST_F(CodeView, ARuntimePageFramesItsOwnOrigin) {
  const std::string runtime = *app().state<CodeSide>().code_url;
  ASSERT_TRUE(app().get_webview("code")->navigate(runtime + "?frame"));
  EXPECT_TRUE(wait_for_js("code", "window.__vtTest && window.__vtTest.framed === '" + runtime + "preview?inner'"));
  EXPECT_EQ(js("code", "location.href"), runtime + "?frame");
}

// Frames of the runtime in a runtime page keep loading: one that redirects within the
// runtime, and one that the page's own script makes.
TEST_F(CodeView, ARuntimePagesOwnFramesLoadAlsoWhenTheyRedirectWithinTheRuntime) {
  const std::string runtime = *app().state<CodeSide>().code_url;
  ASSERT_TRUE(ensure_code_view(app()));
  for (const std::string& query : {"src=" + percent_encode(runtime + "redirect?to=" + percent_encode(runtime + "widget?x=1")),
                                   "made=" + percent_encode(runtime + "widget?x=2")}) {
    ASSERT_TRUE(app().get_webview("code")->navigate(runtime + "frames?" + query));
    const std::string framed = runtime + "widget?x=" + (query.starts_with("src") ? "1" : "2");
    EXPECT_TRUE(wait_for_js("code", "!!window.__messages && window.__messages.some(function (m) { return m.widget === '" +
                                        framed + "'; })"))
        << query;
  }
}

}  // namespace
}  // namespace vantor_desktop::testing
