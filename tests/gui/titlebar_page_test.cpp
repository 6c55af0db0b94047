// The title-bar page in the real web engine: its state, pushes, the actions its clicks and
// presses send, and its colours.
#include <gtest/gtest.h>

#include "harness.h"
#include "page_support.h"
#include "pointer.h"

namespace vantor_desktop::testing {
namespace {

// Dispatches a real mouse event in the page: a press with the given button and click count
// on the element, at its centre.
std::string press(const std::string& selector, int button, int detail) {
  return "(function () { var el = document.querySelector('" + selector +
         "'); var r = el.getBoundingClientRect();"
         "el.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, view: window, button: " +
         std::to_string(button) + ", buttons: 1, detail: " + std::to_string(detail) +
         ", clientX: r.left + r.width / 2, clientY: r.top + r.height / 2 })); return true; })()";
}

nlohmann::json actions(const std::string& label) {
  return js(label, "window.__calls.map(function (c) { return c.command + ':' + c.args.action; })");
}

const char* kVisible = "function (id) { var el = document.getElementById(id); return getComputedStyle(el).display !== 'none'; }";

std::string visible(const std::string& id) { return std::string("(") + kVisible + ")('" + id + "')"; }

TEST(TitleBarPage, WithoutInitialStateShowsTheChatDefaults) {
  open_view("tb-plain", "/titlebar.html");
  EXPECT_EQ(js("tb-plain", "document.title"), "Vantor");
  EXPECT_EQ(js("tb-plain", "document.documentElement.lang"), "en");
  EXPECT_EQ(js("tb-plain", visible("switch")), false);
  EXPECT_EQ(js("tb-plain", "document.getElementById('new').getAttribute('aria-label')"), "New chat");
  EXPECT_EQ(js("tb-plain", "document.getElementById('new').title"), "New chat");
  EXPECT_EQ(js("tb-plain", visible("maximize")), true);
  EXPECT_EQ(js("tb-plain", visible("restore")), false);
  EXPECT_EQ(js("tb-plain", "document.documentElement.hasAttribute('data-theme')"), false);
  EXPECT_EQ(js("tb-plain", "typeof window.__vtTitle"), "function");
  // Without the IPC object the buttons still work locally and nothing fails.
  EXPECT_EQ(js("tb-plain", "document.querySelector('.close').click(); document.getElementById('code').click(); "
                           "document.getElementById('chat').getAttribute('aria-pressed')"),
            "true");
}


TEST(TitleBarPage, InitialStateAndPushesMergeFieldByField) {
  // A Code window's title bar as the host initialises it.
  open_view("tb-single", "/titlebar.html",
            "window.__VT_TITLE__ = { view: 'chat', code: true, maximized: false, single: true, theme: 'light' };");
  EXPECT_EQ(js("tb-single", "document.documentElement.getAttribute('data-theme')"), "light");
  EXPECT_EQ(js("tb-single", "document.body.classList.contains('single')"), true);
  // A single window never shows the switch, and its new button starts a session.
  EXPECT_EQ(js("tb-single", visible("switch")), false);
  EXPECT_EQ(js("tb-single", "document.getElementById('new').getAttribute('aria-label')"), "New session");

  open_view("tb-push", "/titlebar.html", "window.__VT_TITLE__ = { view: 'code', code: true, theme: 'dark' };");
  EXPECT_EQ(js("tb-push", visible("switch")), true);
  EXPECT_EQ(js("tb-push", "document.getElementById('code').getAttribute('aria-pressed')"), "true");
  EXPECT_EQ(js("tb-push", "document.getElementById('chat').getAttribute('aria-pressed')"), "false");
  EXPECT_EQ(js("tb-push", "document.getElementById('new').title"), "New session");

  // Only the named field changes.
  js("tb-push", "window.__vtTitle({ maximized: true })");
  EXPECT_EQ(js("tb-push", visible("maximize")), false);
  EXPECT_EQ(js("tb-push", visible("restore")), true);
  EXPECT_EQ(js("tb-push", "document.getElementById('code').getAttribute('aria-pressed')"), "true");
  EXPECT_EQ(js("tb-push", "document.documentElement.getAttribute('data-theme')"), "dark");
  EXPECT_EQ(js("tb-push", visible("switch")), true);

  // Nothing, or null, only re-renders.
  js("tb-push", "window.__vtTitle(); window.__vtTitle(null)");
  EXPECT_EQ(js("tb-push", visible("restore")), true);
  EXPECT_EQ(js("tb-push", "document.documentElement.getAttribute('data-theme')"), "dark");

  // A theme other than light or dark hands the choice back to the system.
  js("tb-push", "window.__vtTitle({ theme: 'sepia' })");
  EXPECT_EQ(js("tb-push", "document.documentElement.hasAttribute('data-theme')"), false);

  js("tb-push", "window.__vtTitle({ view: 'chat', code: false, maximized: false })");
  EXPECT_EQ(js("tb-push", visible("switch")), false);
  EXPECT_EQ(js("tb-push", visible("maximize")), true);
  EXPECT_EQ(js("tb-push", "document.getElementById('new').title"), "New chat");
}

TEST(TitleBarPage, ClicksSendTheirActionsAndTheSwitchTurnsAtOnce) {
  open_view("tb-click", "/titlebar.html", fake_ipc_script() + "window.__VT_TITLE__ = { code: false };");
  js("tb-click",
     "['sidebar', 'new', 'code'].forEach(function (id) { document.getElementById(id).click(); });"
     "document.querySelectorAll('.controls button').forEach(function (b) { b.click(); }); true");
  EXPECT_EQ(actions("tb-click"), nlohmann::json({"titlebar:sidebar", "titlebar:new", "titlebar:code",
                                                 "titlebar:minimize", "titlebar:maximize", "titlebar:maximize",
                                                 "titlebar:close"}));
  // Without the Code view the switch does not turn, though the action is sent.
  EXPECT_EQ(js("tb-click", "document.getElementById('code').getAttribute('aria-pressed')"), "false");

  js("tb-click", "window.__vtTitle({ code: true }); document.getElementById('code').click(); true");
  EXPECT_EQ(js("tb-click", "document.getElementById('code').getAttribute('aria-pressed')"), "true");
  EXPECT_EQ(js("tb-click", "document.getElementById('new').title"), "New session");
  EXPECT_EQ(actions("tb-click").back(), "titlebar:code");

  // A refused call changes nothing: the switch stays where the click put it.
  js("tb-click", "window.__fakeAnswer = function () { return { __reject: true }; };"
                 "document.getElementById('chat').click(); true");
  EXPECT_EQ(js("tb-click", "document.getElementById('chat').getAttribute('aria-pressed')"), "true");
  EXPECT_EQ(actions("tb-click").back(), "titlebar:chat");
}

TEST(TitleBarPage, PressesOutsideButtonsDragAndDoubleClickMaximises) {
  open_view("tb-press", "/titlebar.html", fake_ipc_script());
  struct Case {
    const char* selector;
    int button, detail;
    const char* sent;  // nullptr: nothing
  };
  const Case cases[] = {
      {"#drag", 0, 1, "drag"},        {"#drag", 0, 2, "maximize"},   {"#drag", 0, 3, "drag"},
      {".mark path", 0, 1, "drag"},   {".mark", 0, 2, "maximize"},   {"#bar", 0, 1, "drag"},
      {"#drag", 2, 1, nullptr},       {"#drag", 1, 1, nullptr},      {"#new", 0, 1, nullptr},
      {"#new svg path", 0, 2, nullptr}, {".close", 0, 1, nullptr},  {"#chat .word", 0, 1, nullptr},
  };
  for (const auto& c : cases) {
    js("tb-press", "window.__calls.length = 0");
    js("tb-press", press(c.selector, c.button, c.detail));
    auto sent = actions("tb-press");
    if (c.sent)
      EXPECT_EQ(sent, nlohmann::json({std::string("titlebar:") + c.sent})) << c.selector << " " << c.detail;
    else
      EXPECT_EQ(sent, nlohmann::json::array()) << c.selector << " " << c.button << " " << c.detail;
  }
}

TEST(TitleBarPage, ColoursFollowTheThemeOrTheSystem) {
  open_view("tb-colours", "/titlebar.html");
  auto bg = [] { return js("tb-colours", "getComputedStyle(document.body).backgroundColor"); };
  auto fg = [] { return js("tb-colours", "getComputedStyle(document.getElementById('new')).color"); };
  auto scheme = [] { return js("tb-colours", "getComputedStyle(document.documentElement).colorScheme"); };
  const char* dark = "rgb(9, 9, 11)";
  const char* light = "rgb(245, 247, 242)";

  set_system_prefers_light(false);
  EXPECT_TRUE(wait_until([&] { return bg() == dark; }, 3s));
  EXPECT_TRUE(wait_until([&] { return fg() == "rgb(139, 144, 136)"; }, 3s)) << fg();
  EXPECT_EQ(scheme(), "dark");
  set_system_prefers_light(true);
  EXPECT_TRUE(wait_until([&] { return bg() == light; }, 3s));
  EXPECT_TRUE(wait_until([&] { return fg() == "rgb(93, 98, 91)"; }, 3s)) << fg();
  EXPECT_EQ(scheme(), "light");

  // A pinned theme wins over the system, both ways.
  js("tb-colours", "window.__vtTitle({ theme: 'dark' })");
  EXPECT_EQ(bg(), dark);
  set_system_prefers_light(false);
  js("tb-colours", "window.__vtTitle({ theme: 'light' })");
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(bg(), light);
  js("tb-colours", "window.__vtTitle({ theme: null })");
  EXPECT_TRUE(wait_until([&] { return bg() == dark; }, 3s));
  // The bar's bottom line, the mark's stem and the focus ring use the application's colours.
  EXPECT_EQ(js("tb-colours", "getComputedStyle(document.getElementById('bar')).boxShadow"),
            "rgba(245, 247, 242, 0.06) 0px -1px 0px 0px inset");
  EXPECT_EQ(js("tb-colours", "getComputedStyle(document.querySelector('.mark .stem')).stroke"), "rgb(214, 255, 75)");
  EXPECT_EQ(js("tb-colours", "getComputedStyle(document.getElementById('bar')).height"), "40px");
}

TEST(TitleBarPage, SwitchWordsOpenWithoutMotionWhenReduced) {
  open_view("tb-motion", "/titlebar.html", "window.__VT_TITLE__ = { code: true };");
  const std::string word = "getComputedStyle(document.querySelector('#chat .word'))";
  EXPECT_EQ(js("tb-motion", word + ".transitionDuration"), "0.16s, 0.18s, 0.14s");
  EXPECT_EQ(js("tb-motion", word + ".maxWidth"), "0px");
  EXPECT_EQ(js("tb-motion", "document.getElementById('chat').getBoundingClientRect().width"), 31);
  // The engine applies a changed preference to style sheets when a page loads.
  set_reduced_motion(true);
  open_view("tb-still", "/titlebar.html", "window.__VT_TITLE__ = { code: true };");
  EXPECT_EQ(js("tb-still", word + ".transitionDuration"), "0s");
  set_reduced_motion(false);
}

// Real pointer input through the X server: the newest web view lies on top of the test window.
TEST(TitleBarPage, RealDoubleClickOnTheDragAreaMaximises) {
  open_view("tb-real", "/titlebar.html", fake_ipc_script());
  const std::string id = x_window("page tests");
  ASSERT_FALSE(id.empty());
  ASSERT_EQ(sh("xdotool mousemove --window " + id + " 500 20 click --repeat 2 --delay 60 1"), 0);
  ASSERT_TRUE(wait_until([] { return actions("tb-real").size() >= 2; }, 3s)) << actions("tb-real");
  EXPECT_EQ(actions("tb-real"), nlohmann::json({"titlebar:drag", "titlebar:maximize"}));
  // The secondary button sends nothing.
  js("tb-real", "window.__calls.length = 0");
  ASSERT_EQ(sh("xdotool mousemove --window " + id + " 500 20 click 3"), 0);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(actions("tb-real"), nlohmann::json::array());
}

}  // namespace
}  // namespace vantor_desktop::testing
