// The main window's views, its title-bar command, the navigation policy in the real web
// views, and Code windows, on the real client. Links handed to the desktop land in the
// recording test browser.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>

#include "harness.h"
#include "recording_browser.h"
#include "main/code_windows.h"
#include "main/navigation.h"
#include "main/states.h"
#include "main/titlebar_command.h"
#include "main/views.h"
#include "platform/net/url.h"
#include "pointer.h"

namespace vantor_desktop::testing {
namespace {

BeforeStart register_test_browser([] { register_recording_browser(); });

std::vector<std::string> opened() { return opened_in_browser(); }

// Calls the titlebar command as the bridge would, from the web view with this label.
std::pair<bool, nlohmann::json> titlebar(const std::string& label, nlohmann::json args) {
  auto result = std::make_shared<std::promise<std::pair<bool, nlohmann::json>>>();
  platform::Invoke call;
  call.command = "titlebar";
  call.args = std::move(args);
  call.webview_label = label;
  if (auto view = app().get_webview(label)) {
    call.webview = *view;
    call.window_label = view->window_label();
  }
  call.reply = platform::InvokeReply([result](bool ok, nlohmann::json v) { result->set_value({ok, std::move(v)}); });
  app().tasks().spawn([call = std::move(call)]() mutable { titlebar_command(app(), std::move(call)); });
  return result->get_future().get();
}
bool action(const std::string& label, const std::string& word) {
  auto [ok, reply] = titlebar(label, {{"action", word}});
  return ok && reply.is_null();
}

// Records what the host pushes into a title bar, which has no page script of its own here.
// Every push but the theme's alone: the chat site reports its theme at a time of its own,
// which also reaches the title bars.
void record_pushes(const std::string& label) {
  js(label, "window.__pushes = []; window.__vtTitle = function (s) { if (Object.keys(s).join() !== 'theme') window.__pushes.push(s); }; true");
}
nlohmann::json pushes(const std::string& label) { return js(label, "window.__pushes"); }

uint64_t switches() { return app().state<SwitchCount>().count.load(); }
ViewKind view() { return app().state<CurrentView>().view.get(); }

bool visible(const platform::WindowHandle& w) {
  auto v = w.is_visible();
  return v && v.value();
}

// The chat view on the test chat site.
void load_chat_site() {
  auto chat = app().get_webview("chat");
  ASSERT_TRUE(chat);
  // The start page forwards to the chat site by itself; wait for that, or its late forward
  // would replace the page that the test loads next.
  ASSERT_TRUE(wait_for_js("chat", "location.href.indexOf('" + chat_site_url() + "') === 0", 15s));
  // Mark the document that is there now, so that the wait below sees the new one.
  js("chat", "window.__replaced = true; true");
  ASSERT_TRUE(chat->navigate(chat_site_url() + "/"));
  ASSERT_TRUE(wait_for_js(
      "chat", "!window.__replaced && document.getElementById('main') && document.readyState === 'complete'"));
}

TEST(Views, WithoutARuntimeSwitchingToCodeChangesNothing) {
  ASSERT_FALSE(app().state<CodeSide>().code_url);
  ASSERT_TRUE(wait_loaded("titlebar"));
  record_pushes("titlebar");
  const uint64_t before = switches();
  switch_view(app(), true);
  EXPECT_TRUE(action("titlebar", "code"));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(switches(), before);
  EXPECT_EQ(view(), ViewKind::Chat);
  EXPECT_FALSE(app().get_webview("code"));
  // The title bar hears of no view change.
  EXPECT_EQ(pushes("titlebar"), nlohmann::json::array());
  EXPECT_EQ(current_view_name(app()), "chat");
}

TEST(Views, SwitchingToChatBeforeACodeViewExistsTellsTheTitleBarAndRunsNoVeil) {
  ASSERT_TRUE(wait_loaded("chat"));
  record_pushes("titlebar");
  const uint64_t before = switches();
  EXPECT_TRUE(action("titlebar", "chat"));
  EXPECT_EQ(switches(), before + 1);
  EXPECT_EQ(view(), ViewKind::Chat);
  ASSERT_TRUE(wait_for_js("titlebar", "window.__pushes.length === 1"));
  EXPECT_EQ(pushes("titlebar")[0], (nlohmann::json{{"view", "chat"}, {"code", false}, {"maximized", false}}));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(js("chat", "!!document.getElementById('__vt_veil')"), false);
}

TEST(Views, ZoomStepsStopAtTheLimitsAndActualSizeResets) {
  auto chat = app().get_webview("chat");
  auto titlebar_view = app().get_webview("titlebar");
  zoom_by(app(), 1.1);
  EXPECT_DOUBLE_EQ(chat->zoom().value(), 1.1);
  zoom_by(app(), 1.1);
  EXPECT_DOUBLE_EQ(chat->zoom().value(), 1.21);
  for (int i = 0; i < 20; ++i) zoom_by(app(), 1.1);
  EXPECT_EQ(chat->zoom().value(), 3.0);
  EXPECT_EQ(app().state<ZoomLevel>().level.get(), 3.0);
  for (int i = 0; i < 40; ++i) zoom_by(app(), 0.9090909090909091);
  EXPECT_EQ(chat->zoom().value(), 0.5);
  apply_zoom(app(), 1.0);
  EXPECT_EQ(chat->zoom().value(), 1.0);
  EXPECT_EQ(app().state<ZoomLevel>().level.get(), 1.0);
  // The next step starts from Actual size, and the title bar is never zoomed.
  zoom_by(app(), 1.1);
  EXPECT_DOUBLE_EQ(chat->zoom().value(), 1.1);
  EXPECT_EQ(titlebar_view->zoom().value(), 1.0);
  apply_zoom(app(), 1.0);
}

TEST(Views, MaximiseAndRestoreFromTheTitleBarTellTheTitleBarAndReLayTheViews) {
  auto window = app().get_window("main");
  ASSERT_TRUE(wait_until([&] { return visible(*window); }));
  record_pushes("titlebar");
  ASSERT_TRUE(action("titlebar", "maximize"));
  ASSERT_TRUE(wait_until([&] { return window->is_maximized().value(); }));
  ASSERT_TRUE(wait_for_js("titlebar", "window.__pushes.some(function (p) { return p.maximized === true; })"));
  auto size = logical_inner_size(*window);
  EXPECT_GT(size.width, 1120);
  EXPECT_TRUE(wait_until([&] {
    auto c = app().get_webview("chat")->bounds().value();
    auto t = app().get_webview("titlebar")->bounds().value();
    return c.width == size.width && c.height == size.height - 40 && c.y == 40 && t.width == size.width;
  }));
  ASSERT_TRUE(action("titlebar", "maximize"));
  ASSERT_TRUE(wait_until([&] { return !window->is_maximized().value(); }));
  EXPECT_TRUE(wait_for_js("titlebar", "window.__pushes[window.__pushes.length - 1].maximized === false"));
}

TEST(Views, DragFromTheTitleBarMovesTheWindowWithThePointer) {
  auto window = app().get_window("main");
  ASSERT_TRUE(wait_until([&] { return visible(*window); }));
  const std::string id = x_window("Vantor");
  ASSERT_FALSE(id.empty());
  auto position = [&] {
    auto at = geometry(id).value_or(Geometry{});
    return std::pair(at.x, at.y);
  };
  auto [x0, y0] = position();
  sh("xdotool mousemove " + std::to_string(x0 + 600) + " " + std::to_string(y0 + 20) + " mousedown 1");
  ASSERT_TRUE(action("titlebar", "drag"));
  std::this_thread::sleep_for(300ms);
  for (int step = 1; step <= 5; ++step) {
    sh("xdotool mousemove " + std::to_string(x0 + 600 + step * 12) + " " + std::to_string(y0 + 20 + step * 10));
    std::this_thread::sleep_for(50ms);
  }
  sh("xdotool mouseup 1");
  EXPECT_TRUE(wait_until([&] {
    auto [x, y] = position();
    return x == x0 + 60 && y == y0 + 50;
  }, 3s)) << position().first << "," << position().second << " from " << x0 << "," << y0;
}

TEST(Views, KeysFromTheMainTitleBarActInTheChatViewAndOtherWordsDoNothing) {
  load_chat_site();
  js("chat", "document.title = 'start'; true");
  EXPECT_TRUE(action("titlebar", "new"));
  EXPECT_TRUE(wait_for_js("chat", "document.title === 'new chat'"));
  EXPECT_TRUE(action("titlebar", "sidebar"));
  EXPECT_TRUE(wait_for_js("chat", "document.title === 'collapsed'"));

  js("chat", "document.title = 'start'; true");
  auto window = app().get_window("main");
  const uint64_t before = switches();
  for (const char* word : {"New", "SIDEBAR", "Chat", "CODE", "Close", "Maximize", "minimise", "", "reload"})
    EXPECT_TRUE(action("titlebar", word)) << word;
  // A caller that is no title bar gets null and nothing happens.
  for (const char* word : {"new", "close", "maximize", "chat"}) EXPECT_TRUE(action("chat", word)) << word;
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(js("chat", "document.title"), "start");
  EXPECT_EQ(switches(), before);
  EXPECT_TRUE(visible(*window));
  EXPECT_FALSE(window->is_maximized().value());

  // Without the action the call is refused.
  auto [ok, reply] = titlebar("titlebar", nlohmann::json::object());
  EXPECT_FALSE(ok);
  EXPECT_TRUE(reply.is_string());
  auto [ok2, reply2] = titlebar("titlebar", {{"action", 3}});
  EXPECT_FALSE(ok2);
}

TEST(Views, NewChatWithoutTheButtonGoesToTheSiteRoot) {
  load_chat_site();
  auto chat = app().get_webview("chat");
  ASSERT_TRUE(chat->navigate(chat_site_url() + "/page/one"));
  ASSERT_TRUE(wait_for_js("chat", "location.pathname === '/page/one' && document.readyState === 'complete'"));
  js("chat", "document.querySelectorAll('[aria-label=\"New chat\"]').forEach(function (e) { e.remove(); }); true");
  EXPECT_TRUE(action("titlebar", "new"));
  EXPECT_TRUE(wait_for_js("chat", "location.pathname === '/' && document.readyState === 'complete'"));
}

TEST(Views, MinimiseAndCloseFromTheMainTitleBarKeepTheClientRunning) {
  auto window = app().get_window("main");
  ASSERT_TRUE(action("titlebar", "minimize"));
  EXPECT_TRUE(wait_until([&] { return window->is_minimized().value(); }));
  show_main_window(app());
  EXPECT_TRUE(wait_until([&] { return !window->is_minimized().value() && visible(*window); }));

  ASSERT_TRUE(action("titlebar", "close"));
  EXPECT_TRUE(wait_until([&] { return !visible(*window); }));
  show_main_window(app());
  ASSERT_TRUE(wait_until([&] { return visible(*window); }));
  // The window manager's close hides it too while the client is not quitting.
  ASSERT_TRUE(window->close());
  EXPECT_TRUE(wait_until([&] { return !visible(*window); }));
  EXPECT_TRUE(window->alive());
  show_main_window(app());
  EXPECT_TRUE(wait_until([&] { return visible(*window); }));
}

TEST(Navigation, ChatViewKeepsItsSiteAndHandsTheRestToTheBrowser) {
  load_chat_site();
  clear_opened_in_browser();
  // A link to another site: the chat view stays, the browser gets the address.
  js("chat", "document.getElementById('external').click(); true");
  ASSERT_TRUE(wait_until([] { return opened().size() == 1; }));
  EXPECT_EQ(opened()[0], "https://example.com/");
  // Windows the chat site opens go to the browser, its own addresses included.
  js("chat", "window.open('" + chat_site_url() + "/page/two'); true");
  ASSERT_TRUE(wait_until([] { return opened().size() == 2; }));
  EXPECT_EQ(opened()[1], chat_site_url() + "/page/two");
  js("chat", "window.open('https://example.com/popup', '_blank', 'noreferrer'); true");
  ASSERT_TRUE(wait_until([] { return opened().size() == 3; }));
  EXPECT_EQ(opened()[2], "https://example.com/popup");
  // Addresses of other schemes open nothing anywhere. A new window to another program's
  // address names no page as the one that asked, so it needs the person's own click (the
  // hostile-page tests click one).
  js("chat", "var a = document.createElement('a'); a.href = 'mailto:someone@example.com'; a.target = '_blank';"
             "document.body.appendChild(a); a.click(); true");
  for (const char* url : {"smb://server/share", "file:///etc/hostname", "vantor://app/index.html"})
    js("chat", std::string("window.open('") + url + "'); true");
  js("chat", "location.href = 'file:///etc/hostname'; true");
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(opened().size(), 3u);
  EXPECT_TRUE(wait_for_js("chat", "location.pathname === '/' && !!document.getElementById('main')"));
}

TEST(Navigation, SignInAndCodeLinksWithoutARuntimeLeaveTheChatViewWhereItWas) {
  load_chat_site();
  clear_opened_in_browser();
  auto window = app().get_window("main");
  ASSERT_TRUE(window->hide());
  const uint64_t before = switches();
  js("chat", "window.__stay = 1; document.getElementById('sign-in').click(); true");
  js("chat", "document.getElementById('code').click(); true");
  // The Code link still shows the main window, but nothing loads and nothing switches.
  EXPECT_TRUE(wait_until([&] { return visible(*window); }));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(js("chat", "window.__stay"), 1);
  EXPECT_EQ(switches(), before);
  EXPECT_FALSE(app().get_webview("code"));
  // The sign-in went to the browser; the Code link went nowhere.
  ASSERT_TRUE(wait_until([] { return !opened().empty(); }));
  EXPECT_EQ(opened().size(), 1u);
  EXPECT_EQ(opened()[0].rfind(chat_site_url() + "/auth/link?provider=google&state=", 0), 0u) << opened()[0];
}

// Code windows can be opened on any Code URL; the local Code start page needs no runtime.
TEST(CodeWindows, NumberedFromTwoWithTheirTitleBarAndCodeViewAtTheZoomOfTheMoment) {
  apply_zoom(app(), 1.5);
  // The chat view reports its theme by itself; the window takes the theme of the moment.
  ASSERT_TRUE(wait_until([] { return app().state<ChatTheme>().theme.get().has_value(); }, 15s));
  auto reported = app().state<ChatTheme>().theme.get();
  nlohmann::json theme = reported ? nlohmann::json(*reported) : nlohmann::json(nullptr);
  auto url = platform::parse_url("vantor://app/code-start.html").value();
  app().tasks().spawn([url] { open_code_window(app(), url); });
  ASSERT_TRUE(wait_until([] { return app().get_webview("code-2").has_value(); }));
  auto window = app().get_window("code-window-2");
  ASSERT_TRUE(window);
  EXPECT_EQ(window->title().value(), "Vantor Code");
  EXPECT_FALSE(window->is_decorated().value());
  auto views = window->webviews();
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[0].label(), "titlebar-2");
  EXPECT_EQ(views[1].label(), "code-2");
  auto t = views[0].bounds().value(), c = views[1].bounds().value();
  EXPECT_EQ(std::tuple(t.x, t.y, t.width, t.height), std::tuple(0.0, 0.0, 1040.0, 40.0));
  EXPECT_EQ(std::tuple(c.x, c.y, c.width, c.height), std::tuple(0.0, 40.0, 1040.0, 720.0));
  EXPECT_EQ(views[1].zoom().value(), 1.5);
  EXPECT_EQ(views[0].zoom().value(), 1.0);
  ASSERT_TRUE(wait_loaded("titlebar-2"));
  EXPECT_EQ(js("titlebar-2", "window.__VT_TITLE__"),
            (nlohmann::json{{"view", "code"}, {"code", true}, {"maximized", false}, {"single", true}, {"theme", theme}}));
  ASSERT_TRUE(wait_loaded("code-2"));
  EXPECT_EQ(js("code-2", "[window.__VT_THEME__, window.__VT_CODE_URL__]"), (nlohmann::json{theme, ""}));
  // Later zoom steps change the main window's views only.
  zoom_by(app(), 1.1);
  EXPECT_EQ(views[1].zoom().value(), 1.5);
  apply_zoom(app(), 1.0);

  app().tasks().spawn([url] { open_code_window(app(), url); });
  ASSERT_TRUE(wait_until([] { return app().get_window("code-window-3").has_value(); }));
  EXPECT_TRUE(wait_until([] { return app().get_webview("code-3").has_value(); }));
}

TEST(CodeWindows, TitleBarActsOnItsOwnWindowAndCodeView) {
  ASSERT_TRUE(wait_until([] { return app().get_webview("code-3").has_value(); }));
  auto window = app().get_window("code-window-3");
  ASSERT_TRUE(wait_loaded("code-3"));
  ASSERT_TRUE(wait_loaded("titlebar-3"));
  js("code-3", "window.__calls = []; window.__vtCode = { newSession: function () { __calls.push('new'); },"
               "toggleSidebar: function () { __calls.push('sidebar'); } }; true");
  js("chat", "document.title = 'start'; true");
  record_pushes("titlebar-3");
  const uint64_t before = switches();
  EXPECT_TRUE(action("titlebar-3", "sidebar"));
  EXPECT_TRUE(action("titlebar-3", "new"));
  for (const char* word : {"chat", "code", "New", "Sidebar", "CLOSE", "bogus"}) EXPECT_TRUE(action("titlebar-3", word));
  ASSERT_TRUE(wait_for_js("code-3", "window.__calls.length === 2"));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(js("code-3", "window.__calls"), (nlohmann::json{"sidebar", "new"}));
  EXPECT_EQ(switches(), before);
  EXPECT_EQ(js("chat", "document.title"), "start");
  EXPECT_TRUE(visible(*window));

  // Maximise re-lays its views and tells its own title bar.
  ASSERT_TRUE(action("titlebar-3", "maximize"));
  ASSERT_TRUE(wait_until([&] { return window->is_maximized().value(); }));
  ASSERT_TRUE(wait_for_js("titlebar-3", "window.__pushes.some(function (p) { return p.maximized === true; })"));
  auto size = logical_inner_size(*window);
  EXPECT_TRUE(wait_until([&] {
    auto c = app().get_webview("code-3")->bounds().value();
    return c.width == size.width && c.height == size.height - 40;
  }));
  EXPECT_FALSE(app().get_window("main")->is_maximized().value());
  ASSERT_TRUE(action("titlebar-3", "maximize"));
  EXPECT_TRUE(wait_until([&] { return !window->is_maximized().value(); }));
  EXPECT_TRUE(wait_for_js("titlebar-3", "window.__pushes[window.__pushes.length - 1].maximized === false"));

  // Close closes this Code window only, whatever Quitting says.
  ASSERT_TRUE(action("titlebar-3", "close"));
  EXPECT_TRUE(wait_until([] { return !app().get_window("code-window-3"); }));
  EXPECT_FALSE(app().get_webview("code-3"));
  EXPECT_TRUE(app().get_window("code-window-2"));
  EXPECT_TRUE(visible(*app().get_window("main")));
}

TEST(CodeWindows, ALinkToTheChatSiteFromACodeWindowMovesToTheMainChatView) {
  ASSERT_TRUE(wait_loaded("code-2"));
  load_chat_site();
  auto main = app().get_window("main");
  ASSERT_TRUE(main->hide());
  js("code-2", "location.href = '" + chat_site_url() + "/page/moved'; true");
  EXPECT_TRUE(wait_for_js("chat", "location.pathname === '/page/moved' && document.readyState === 'complete'"));
  EXPECT_TRUE(wait_until([&] { return visible(*main); }));
  EXPECT_EQ(view(), ViewKind::Chat);
  EXPECT_EQ(js("code-2", "location.href"), "vantor://app/code-start.html");
  // The window manager's close closes a Code window too.
  ASSERT_TRUE(app().get_window("code-window-2")->close());
  EXPECT_TRUE(wait_until([] { return !app().get_window("code-window-2"); }));
}

}  // namespace
}  // namespace vantor_desktop::testing
