// The application menu's accelerators, pressed as a person presses them while the chat view
// has the keyboard focus and the menu bar is hidden.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "harness.h"
#include "pointer.h"
#include "main/menus.h"
#include "main/states.h"
#include "platform/window/menu.h"

namespace vantor_desktop::testing {
namespace {

// Looked up afresh on each call, so every helper sees the window's current state.
platform::WindowHandle main_window() { return app().get_window("main").value(); }

// The first is_visible call guards against an error result before value() is read.
bool visible() { return main_window().is_visible().ok() && main_window().is_visible().value(); }

// Brings the main window to the front with the chat view focused, as after start.
void focus_chat() {
  ASSERT_TRUE(wait_until(visible));
  // The start page has forwarded to the chat site, so that no later document replaces the
  // one the test works in.
  ASSERT_TRUE(wait_for_js("chat", "location.href.indexOf('" + chat_site_url() + "') === 0 && "
                                  "document.readyState === 'complete'", 15s));
  ASSERT_TRUE(activate_window("Vantor"));
  ASSERT_TRUE(wait_until([] { return main_window().is_focused().value(); }));
  // A chat document without focus is recorded as a failure but does not stop the test; the message
  // shows both views' focus and the chat view's address and load state.
  bool ok = wait_for_js("chat", "document.hasFocus()", 3s);
  if (!ok) ADD_FAILURE() << "chat " << js("chat", "[document.hasFocus(), location.href, document.readyState]").dump()
      << " titlebar " << js("titlebar", "document.hasFocus()").dump();
}

// --clearmodifiers releases any held modifier keys, so only the keys named here take effect.
void key(const std::string& keys) { ASSERT_EQ(sh("xdotool key --clearmodifiers " + keys), 0); }

// Both read the application's state, not the page, so they show what the menu handler set.
ViewKind current_view() { return app().state<CurrentView>().view.get(); }
double zoom() { return app().state<ZoomLevel>().level.get(); }

TEST(Menus, MenuBarIsHiddenAndTheViewsKeepTheirPlaces) {
  ASSERT_TRUE(wait_until(visible));
  auto bar = platform::is_menu_bar_visible(main_window());
  ASSERT_TRUE(bar) << bar.error();
  EXPECT_FALSE(bar.value());
  auto tb = app().get_webview("titlebar")->bounds().value();
  EXPECT_EQ(tb.y, 0);
  EXPECT_EQ(tb.height, 40);
}

TEST(Menus, ViewAndZoomAcceleratorsReachTheHandler) {
  focus_chat();
  key("ctrl+2");
  EXPECT_TRUE(wait_until([] { return current_view() == ViewKind::Code; }, 3s));
  key("ctrl+1");
  EXPECT_TRUE(wait_until([] { return current_view() == ViewKind::Chat; }, 3s));

  struct Step {
    const char* keys;
    double level;
  };
  // Each step multiplies or divides by 1.1, starting from 1.0: plus gives 1.1, then 1.21; minus
  // returns to 1.1 and 1.0, then about 0.909; ctrl+0 resets to 1.0.
  for (const Step& step : {Step{"ctrl+plus", 1.1}, Step{"ctrl+plus", 1.21}, Step{"ctrl+minus", 1.1},
                           Step{"ctrl+minus", 1.0}, Step{"ctrl+minus", 1 / 1.1}, Step{"ctrl+0", 1.0}}) {
    SCOPED_TRACE(step.keys);
    key(step.keys);
    // A tolerance is needed because repeated multiplication by 1.1 is not exact in floating point.
    EXPECT_TRUE(wait_until([&] { return std::abs(zoom() - step.level) < 1e-9; }, 3s)) << zoom();
  }
  // The chat view carries the level that the accelerators set.
  key("ctrl+plus");
  ASSERT_TRUE(wait_until([] { return std::abs(zoom() - 1.1) < 1e-9; }, 3s));
  EXPECT_NEAR(app().get_webview("chat")->zoom().value(), 1.1, 1e-9);
  key("ctrl+0");
  // An exact comparison holds here because the reset sets 1.0 itself rather than computing it.
  ASSERT_TRUE(wait_until([] { return zoom() == 1.0; }, 3s));
}

TEST(Menus, EditAcceleratorsActOnTheFocusedWebView) {
  focus_chat();
  ASSERT_EQ(js("chat",
               "var t = document.createElement('textarea'); t.id = '__edit'; document.body.appendChild(t);"
               "t.focus(); document.activeElement === t"),
            true);
  ASSERT_EQ(sh("xdotool type --delay 20 'hello'"), 0);
  ASSERT_TRUE(wait_for_js("chat", "document.getElementById('__edit').value === 'hello'", 3s));
  key("ctrl+a");
  key("ctrl+x");
  EXPECT_TRUE(wait_for_js("chat", "document.getElementById('__edit').value === ''", 3s));
  key("ctrl+v");
  key("ctrl+v");
  EXPECT_TRUE(wait_for_js("chat", "document.getElementById('__edit').value === 'hellohello'", 3s));
  // Undo reverts only the second paste, and redo applies it again.
  key("ctrl+z");
  EXPECT_TRUE(wait_for_js("chat", "document.getElementById('__edit').value === 'hello'", 3s));
  key("ctrl+shift+z");
  EXPECT_TRUE(wait_for_js("chat", "document.getElementById('__edit').value === 'hellohello'", 3s));
  // Removing the textarea leaves the page as other tests expect it.
  js("chat", "document.getElementById('__edit').remove(); true");
}

TEST(Menus, ChatKeepsAHiddenWindowHiddenAndCodeShowsIt) {
  ASSERT_TRUE(main_window().hide());
  ASSERT_TRUE(wait_until([] { return !visible(); }));
  app().run_on_ui([] { menu_event_handler(app(), "show_code"); });
  EXPECT_TRUE(wait_until([] { return visible() && current_view() == ViewKind::Code; }, 3s));

  ASSERT_TRUE(main_window().hide());
  ASSERT_TRUE(wait_until([] { return !visible(); }));
  app().run_on_ui([] { menu_event_handler(app(), "show_chat"); });
  EXPECT_EQ(current_view(), ViewKind::Chat);
  // The wait gives a late show time to happen before the window is checked.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(visible());
  // An id that differs from a known one only in letter case changes nothing.
  app().run_on_ui([] { menu_event_handler(app(), "Hide"); });
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(visible());
  // Later tests expect the window to be visible again.
  ASSERT_TRUE(main_window().show());
}

TEST(Menus, HideToTrayHidesTheWindow) {
  focus_chat();
  key("ctrl+w");
  EXPECT_TRUE(wait_until([] { return !visible(); }, 3s));
  // Ctrl+W only hides the window: the application is not quitting.
  EXPECT_FALSE(app().state<Quitting>().value.load());
}

}  // namespace
}  // namespace vantor_desktop::testing
