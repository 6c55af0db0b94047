// The chat view without a chat site to reach, worked by a person under openbox: New chat from
// the keyboard and from the title bar leaves the view on the start page's offline notice (never
// on the engine's error text or a "not found" page), the network coming and going moves it
// nowhere by itself, and Try again reaches the site once it answers. The test chat site drops
// every connection while the test says so.
#include <gtest/gtest.h>

#include "harness.h"
#include "pointer.h"

namespace vantor_desktop::testing {
namespace {

BeforeStart offline_at_start([] { chat_site_control("mode=close"); });

const char* kOfflineNotice =
    "location.protocol === 'vantor:' && location.pathname === '/index.html' && document.body &&"
    " document.body.className === 'offline' && document.querySelector('#offline h1').textContent ==="
    " 'Vantor is not reachable'";

// The point of the element on the screen: the view lies `top` px below the window's top.
std::pair<int, int> screen_point(const char* label, const std::string& selector, int top) {
  auto rect = js(label, "(function () { var r = document.querySelector('" + selector +
                            "').getBoundingClientRect(); return [Math.round(r.left + r.width / 2),"
                            " Math.round(r.top + r.height / 2)]; })()");
  auto at = geometry(x_window("Vantor"));
  if (!rect.is_array() || !at) return {-1, -1};
  return {at->x + rect[0].get<int>(), at->y + top + rect[1].get<int>()};
}

void click(const char* label, const std::string& selector, int top, int n) {
  auto point = screen_point(label, selector, top);
  ASSERT_GE(point.first, 0) << selector;
  click_at(point.first, point.second, n);
}

TEST(Offline, NewChatAndAComingAndGoingNetworkLeaveTheViewOnTheOfflineNotice) {
  ASSERT_TRUE(wait_until([] { return !x_window("Vantor").empty(); }));
  ASSERT_EQ(sh("xdotool windowactivate --sync " + x_window("Vantor")), 0);
  ASSERT_TRUE(wait_for_js("chat", kOfflineNotice, 15s));
  ASSERT_TRUE(wait_loaded("titlebar"));

  // Ctrl+N loads the chat site, which cannot be reached: the view comes back to the notice.
  js("chat", "window.__before = true; true");
  ASSERT_EQ(sh("xdotool key --clearmodifiers --delay 120 ctrl+n"), 0);
  ASSERT_TRUE(wait_for_js("chat", "!window.__before && location.search === '?offline' && (" +
                                      std::string(kOfflineNotice) + ")",
                          15s))
      << "the chat view shows " << js("chat", "location.href + ' ' + document.body.innerText");
  EXPECT_EQ(js("chat", "document.getElementById('detail').textContent"),
            "Could not reach " + chat_site_url().substr(chat_site_url().find("://") + 3) + ".");
  EXPECT_EQ(js("chat", "document.getElementById('retry').disabled"), false);

  // The network comes back and goes again: the notice stays until the person asks.
  js("chat", "window.__before = true; dispatchEvent(new Event('online')); true");
  chat_site_control("mode=normal");
  js("chat", "dispatchEvent(new Event('online')); true");
  chat_site_control("mode=close");

  // The title bar's New chat on the start page is its Try again: a new attempt, which fails.
  click("titlebar", "#new", 0, 1);
  ASSERT_TRUE(wait_for_js("chat", "!window.__before && (" + std::string(kOfflineNotice) + ")", 15s))
      << "the chat view shows " << js("chat", "location.href + ' ' + document.body.innerText");

  // Once the site answers, Try again reaches it.
  chat_site_control("mode=normal");
  click("chat", "#retry", 40, 2);
  EXPECT_TRUE(wait_for_js("chat", "location.href.indexOf('" + chat_site_url() +
                                      "') === 0 && document.readyState === 'complete'",
                          15s));
}

}  // namespace
}  // namespace vantor_desktop::testing
