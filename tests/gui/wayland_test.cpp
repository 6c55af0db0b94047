// The client under a Wayland compositor (weston's headless backend, run-gui-test.sh --wayland):
// it starts, its window is shown and painted, the global shortcut says it is unavailable, and
// the toolkit reports no critical fault.
#include <gtest/gtest.h>

#include <sstream>

#include "harness.h"

namespace vantor_desktop::testing {
namespace {

BeforeStart capture([] { capture_stderr(); });

TEST(Wayland, TheWindowIsShownAndPaintedWithoutCriticalWarnings) {
  ASSERT_STREQ(std::getenv("GDK_BACKEND"), "wayland");
  auto window = app().get_window("main");
  ASSERT_TRUE(window);
  ASSERT_TRUE(wait_until([&] { return window->is_visible().value(); }));
  ASSERT_TRUE(wait_loaded("titlebar", 20s));
  // The start page forwards to the chat site; the check below runs on the site's page.
  ASSERT_TRUE(wait_for_js("chat", "location.href.indexOf('" + chat_site_url() + "') === 0 && document.readyState === 'complete'",
                          20s));
  // Frames are drawn only for a surface the compositor shows: each page gets one.
  for (const char* label : {"titlebar", "chat"}) {
    SCOPED_TRACE(label);
    js(label, "window.__framed = false; requestAnimationFrame(function () { window.__framed = true; }); true");
    EXPECT_TRUE(wait_for_js(label, "window.__framed && document.visibilityState === 'visible'"));
  }
  EXPECT_TRUE(wait_until([] { return client_stderr().find("[shortcut] plugin unavailable: ") != std::string::npos; }))
      << client_stderr();

  // Two criticals come from libraries, not from the client, and only because the headless
  // compositor has no seat (no keyboard, no pointer): GTK's and WebKit's own keyboard look-ups,
  // and the indicator library's idle callback asking for the scale of a widget it never made.
  const char* const not_ours[] = {"gdk_seat_get_keyboard: assertion 'GDK_IS_SEAT (seat)' failed",
                                  "gtk_widget_get_scale_factor: assertion 'GTK_IS_WIDGET (widget)' failed"};
  std::istringstream lines(client_stderr());
  for (std::string line; std::getline(lines, line);) {
    if (line.find("-CRITICAL") == std::string::npos) continue;
    bool known = false;
    for (const char* text : not_ours) known = known || line.find(text) != std::string::npos;
    EXPECT_TRUE(known) << line;
  }
}

}  // namespace
}  // namespace vantor_desktop::testing
