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
  ASSERT_TRUE(wait_loaded("chat", 20s));
  // Frames are drawn only for a surface the compositor shows: each page gets one.
  for (const char* label : {"titlebar", "chat"}) {
    SCOPED_TRACE(label);
    js(label, "window.__framed = false; requestAnimationFrame(function () { window.__framed = true; }); true");
    EXPECT_TRUE(wait_for_js(label, "window.__framed && document.visibilityState === 'visible'"));
  }
  EXPECT_TRUE(wait_until([] { return client_stderr().find("[shortcut] plugin unavailable: ") != std::string::npos; }))
      << client_stderr();

  std::istringstream lines(client_stderr());
  for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.find("-CRITICAL"), std::string::npos) << line;
}

}  // namespace
}  // namespace vantor_desktop::testing
