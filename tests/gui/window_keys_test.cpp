// Keys and controls of the main window as a person uses them under openbox:
//   the common zoom keys (Ctrl+=, the keypad's plus, minus and 0) zoom as the menu's own do;
//   the title bar's window controls take the keyboard (Tab, Return) and keep its focus when
//     Maximise and Restore swap, with a focus ring of at least 3:1 on screen in both themes;
//   VANTOR_TEST_SCENARIO=maximized: a window restored maximised shows Restore from the start.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness.h"
#include "pointer.h"

namespace vantor_desktop::testing {
namespace {

std::string scenario() {
  const char* s = std::getenv("VANTOR_TEST_SCENARIO");
  return s ? s : "";
}

BeforeStart seed([] {
  if (scenario() != "maximized") return;
  std::filesystem::path dir = std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "ai.halvex.vantor";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / ".window-state.json")
      << R"({"main":{"width":900,"height":700,"maximized":true,"visible":true,"decorated":false,"fullscreen":false}})";
});

std::string main_window() {
  std::string id;
  wait_until([&] { return !(id = x_window("Vantor")).empty(); });
  return id;
}

void focus_main() {
  ASSERT_EQ(sh("xdotool windowactivate --sync " + main_window()), 0);
  ASSERT_TRUE(wait_until([] { return app().get_window("main")->is_focused().value(); }));
}

double chat_zoom() { return app().get_webview("chat")->zoom().value(); }

void key(const std::string& keys) { ASSERT_EQ(sh("xdotool key --clearmodifiers --delay 150 " + keys), 0); }

TEST(WindowKeys, TheCommonZoomKeysZoomAsTheMenusOwnDo) {
  if (scenario() == "maximized") GTEST_SKIP();
  focus_main();
  ASSERT_TRUE(wait_loaded("chat"));
  struct Case {
    const char* keys;
    double level;
  };
  for (const Case& c : {Case{"ctrl+equal", 1.1}, Case{"ctrl+KP_Add", 1.1 * 1.1}, Case{"ctrl+KP_Subtract", 1.1},
                        Case{"ctrl+KP_0", 1.0}, Case{"ctrl+KP_Subtract", 1 / 1.1}, Case{"ctrl+0", 1.0}}) {
    key(c.keys);
    EXPECT_TRUE(wait_until([&] { return std::abs(chat_zoom() - c.level) < 1e-9; }, 5s))
        << c.keys << " left the zoom at " << chat_zoom();
  }
}

// The title bar's element on the screen: its middle, or the point `dx` px in from its left edge.
std::pair<int, int> title_bar_point(const std::string& selector, int dx = -1) {
  auto rect = js("titlebar", "(function () { var r = document.querySelector('" + selector +
                                 "').getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; })()");
  auto at = geometry(main_window());
  if (!rect.is_array() || !at) return {-1, -1};
  const double x = dx < 0 ? rect[0].get<double>() + rect[2].get<double>() / 2 : rect[0].get<double>() + dx;
  return {at->x + static_cast<int>(std::lround(x)),
          at->y + static_cast<int>(std::lround(rect[1].get<double>() + rect[3].get<double>() / 2))};
}

// The colour of a pixel of the screen, as 0 to 255 per channel.
std::array<int, 3> pixel(std::pair<int, int> at) {
  const std::string shot = std::string(std::getenv("VANTOR_TEST_TMP")) + "/screen.png";
  sh("import -window root " + shot);
  std::istringstream in(sh_output("convert " + shot + " -crop 1x1+" + std::to_string(at.first) + "+" +
                                  std::to_string(at.second) + " -depth 8 -format '%[fx:int(255*r)] %[fx:int(255*g)] "
                                  "%[fx:int(255*b)]' info:"));
  std::array<int, 3> rgb{-1, -1, -1};
  in >> rgb[0] >> rgb[1] >> rgb[2];
  return rgb;
}

double luminance(const std::array<int, 3>& rgb) {
  auto channel = [](int v) {
    double c = v / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(rgb[0]) + 0.7152 * channel(rgb[1]) + 0.0722 * channel(rgb[2]);
}

double contrast(const std::array<int, 3>& a, const std::array<int, 3>& b) {
  double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(WindowKeys, TheKeyboardReachesMaximiseAndKeepsItsFocusWhenRestoreTakesItsPlace) {
  if (scenario() == "maximized") GTEST_SKIP();
  focus_main();
  ASSERT_TRUE(wait_loaded("titlebar"));
  const std::string id = main_window();
  ASSERT_FALSE(wm_maximized(id));
  // A click on the sidebar button puts the keyboard in the title bar; Tab then walks on to
  // the new button, Minimise and Maximise (no Code view here, so no switch).
  auto sidebar = title_bar_point("#sidebar");
  click_at(sidebar.first, sidebar.second);
  ASSERT_TRUE(wait_for_js("titlebar", "document.hasFocus()")) << "the click left the keyboard elsewhere";
  // The engine may or may not give a clicked button the focus; Tab starts from there.
  const bool on_sidebar = js("titlebar", "document.activeElement.id === 'sidebar'") == true;
  key(on_sidebar ? "Tab Tab Tab" : "Tab Tab Tab Tab");
  ASSERT_TRUE(wait_for_js("titlebar", "document.activeElement && document.activeElement.id === 'maximize'", 3s))
      << "focus is on " << js("titlebar", "document.activeElement && document.activeElement.id") << " "
      << js("titlebar", "document.hasFocus()") << " " << js("chat", "document.hasFocus()");

  for (const char* theme : {"dark", "light"}) {
    js("titlebar", std::string("window.__vtTitle({ theme: '") + theme + "' }); true");
    ASSERT_TRUE(wait_for_js("titlebar", std::string("document.documentElement.dataset.theme === '") + theme + "'"));
    // The ring is drawn 2 px wide inside the button's edge; the bar's empty area is its ground.
    const auto ring = pixel(title_bar_point("#maximize", 1));
    const auto ground = pixel(title_bar_point("#drag"));
    EXPECT_GE(contrast(ring, ground), 3.0) << theme << ": ring " << ring[0] << "," << ring[1] << "," << ring[2]
                                           << " on " << ground[0] << "," << ground[1] << "," << ground[2];
  }

  key("Return");
  ASSERT_TRUE(wait_until([&] { return wm_maximized(id); }, 5s)) << "Return on Maximise did not maximise";
  ASSERT_TRUE(wait_for_js("titlebar", "document.body.classList.contains('maximized')"));
  // The keyboard is still on the control in Maximise's place: Return restores the window.
  key("Return");
  EXPECT_TRUE(wait_until([&] { return !wm_maximized(id); }, 5s)) << "Return after the swap reached nothing";
}

TEST(WindowKeys, AWindowRestoredMaximisedShowsRestore) {
  if (scenario() != "maximized") GTEST_SKIP();
  const std::string id = main_window();
  ASSERT_TRUE(wait_until([&] { return wm_maximized(id); }, 10s));
  ASSERT_TRUE(wait_loaded("titlebar"));
  EXPECT_TRUE(wait_for_js("titlebar", "getComputedStyle(document.getElementById('restore')).display !== 'none' &&"
                                      " getComputedStyle(document.getElementById('maximize')).display === 'none'",
                          5s))
      << "the title bar shows Maximise on a maximised window";
  // Its click restores the window.
  auto restore = title_bar_point("#restore");
  click_at(restore.first, restore.second);
  EXPECT_TRUE(wait_until([&] { return !wm_maximized(id); }, 5s));
}

}  // namespace
}  // namespace vantor_desktop::testing
