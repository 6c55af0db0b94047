// The context menus of the views, opened with the real pointer under openbox and worked with
// the keyboard, as a person does: a link's menu leads with "Copy Link Location" (no item that
// opens or downloads the link), a page's blank area and the title bar show no menu at all (no
// Back, Forward, Stop or Reload), so the keys pressed next reach the page itself.
#include <gtest/gtest.h>

#include "harness.h"
#include "pointer.h"

namespace vantor_desktop::testing {
namespace {

// The point of the element on the screen: the view lies `top` px below the window's top.
std::pair<int, int> screen_point(const char* label, const std::string& selector, int top) {
  auto rect = js(label, "(function () { var r = document.querySelector('" + selector +
                            "').getBoundingClientRect(); return [Math.round(r.left + Math.min(r.width / 2, 20)),"
                            " Math.round(r.top + r.height / 2)]; })()");
  auto at = geometry(x_window("Vantor"));
  if (!rect.is_array() || !at) return {-1, -1};
  return {at->x + rect[0].get<int>(), at->y + top + rect[1].get<int>()};
}

void right_click_at(std::pair<int, int> point) {
  ASSERT_GE(point.first, 0);
  ASSERT_EQ(sh("xdotool mousemove " + std::to_string(point.first) + " " + std::to_string(point.second) +
               " sleep 0.15 mousedown 3 sleep 0.12 mouseup 3 sleep 0.3"),
            0);
}

// Down and Return at human pace: with a menu open they choose its first item; without one
// they reach the page.
void down_and_return() { ASSERT_EQ(sh("xdotool key --delay 150 Down Return"), 0); }

// The page counts the Return presses it sees.
const char* kCountReturns =
    "window.__returns = 0; addEventListener('keydown', function (e) { if (e.key === 'Enter') __returns++; }, true); true";

class ContextMenu : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(wait_until([] { return !x_window("Vantor").empty(); }));
    ASSERT_EQ(sh("xdotool windowactivate --sync " + x_window("Vantor")), 0);
    ASSERT_TRUE(wait_for_js("chat", "location.href.indexOf('" + chat_site_url() +
                                        "') === 0 && document.readyState === 'complete'",
                            15s));
    js("chat", std::string("document.body.innerHTML = '<p><a id=\"link\" href=\"") + chat_site_url() +
                   "/linked-page\">a link</a></p><p id=\"blank\">&nbsp;</p><p><input id=\"field\"></p>'; " +
                   kCountReturns);
  }
};

TEST_F(ContextMenu, ALinksMenuOffersCopyLinkLocationFirstAndNothingThatOpensOrDownloadsIt) {
  right_click_at(screen_point("chat", "#link", 40));
  down_and_return();
  // The chosen item copied the link; the person pastes it into the page's field.
  auto field = screen_point("chat", "#field", 40);
  click_at(field.first, field.second, 1);
  ASSERT_EQ(sh("xdotool key --clearmodifiers --delay 150 ctrl+v"), 0);
  EXPECT_TRUE(wait_for_js("chat", "document.getElementById('field').value === '" + chat_site_url() + "/linked-page'"))
      << "the link's menu did not lead with Copy Link Location: the field holds "
      << js("chat", "document.getElementById('field').value");
  EXPECT_EQ(js("chat", "location.pathname"), "/") << "a menu item opened the link";
}

TEST_F(ContextMenu, ThePagesBlankAreaShowsNoMenuWithoutItsBrowserItems) {
  js("chat", "window.__returns = 0; true");
  right_click_at(screen_point("chat", "#blank", 40));
  down_and_return();
  // Without a menu the Return reaches the page; a Reload chosen from one would have replaced it.
  EXPECT_TRUE(wait_for_js("chat", "window.__returns === 1", 5s)) << "a menu took the keys";
}

TEST_F(ContextMenu, TheTitleBarShowsNoMenu) {
  ASSERT_TRUE(wait_loaded("titlebar"));
  js("titlebar", kCountReturns);
  right_click_at(screen_point("titlebar", "#drag", 0));
  down_and_return();
  EXPECT_TRUE(wait_for_js("titlebar", "window.__returns === 1", 5s)) << "a menu took the keys";
}

}  // namespace
}  // namespace vantor_desktop::testing
