// The global shortcut Ctrl+Shift+Space, pressed on the display as a person presses it.
// VANTOR_TEST_SCENARIO=taken: another program holds the combination before the client starts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include "harness.h"
#include "pointer.h"

namespace vantor_desktop::testing {
namespace {

bool taken_scenario() {
  const char* s = std::getenv("VANTOR_TEST_SCENARIO");
  return s && std::string(s) == "taken";
}

BeforeStart setup([] {
  capture_stderr();
  if (taken_scenario()) {
    if (start_helper({build_dir() + "/hold_shortcut"}) != "ready") std::abort();
  }
});

platform::WindowHandle main_window() { return app().get_window("main").value(); }
bool visible() { return main_window().is_visible().value(); }
bool focused() { return main_window().is_focused().value(); }
void press(const std::string& keys) { ASSERT_EQ(sh("xdotool key --clearmodifiers " + keys), 0); }
std::string state() {
  return std::string(" (visible ") + (visible() ? "yes" : "no") + ", focused " + (focused() ? "yes" : "no") + ")";
}

// The toggle hides only a window that has the focus. The window manager may still move the focus
// for a moment after a window comes back, so each round starts from a window that has it.
void activate() {
  if (wait_until(focused, 1s)) return;
  ASSERT_TRUE(activate_window("Vantor"));
  ASSERT_TRUE(wait_until(focused)) << state();
}

TEST(Shortcut, TogglesTheMainWindowAlsoWithLockKeysOn) {
  if (taken_scenario()) GTEST_SKIP();
  ASSERT_TRUE(wait_until(visible));
  ASSERT_TRUE(activate_window("Vantor"));
  ASSERT_TRUE(wait_until(focused));
  EXPECT_EQ(client_stderr().find("[shortcut]"), std::string::npos) << client_stderr();

  for (const char* lock : {"", "Caps_Lock", "Num_Lock"}) {
    SCOPED_TRACE(lock);
    if (*lock) {
      ASSERT_EQ(sh(std::string("xdotool key ") + lock), 0);  // turns the lock on
    }
    activate();
    press("ctrl+shift+space");
    EXPECT_TRUE(wait_until([] { return !visible(); }, 3s)) << "a visible, focused window hides" << state();
    press("ctrl+shift+space");
    EXPECT_TRUE(wait_until([] { return visible() && focused(); }, 3s))
        << "a hidden window comes back focused" << state();
    if (*lock) {
      ASSERT_EQ(sh(std::string("xdotool key ") + lock), 0);  // and off again
    }
  }

  // A minimised window is brought back rather than hidden.
  ASSERT_TRUE(main_window().minimize());
  ASSERT_TRUE(wait_until([] { return main_window().is_minimized().value(); }, 3s));
  press("ctrl+shift+space");
  EXPECT_TRUE(wait_until([] { return !main_window().is_minimized().value() && visible() && focused(); }, 3s));
}

TEST(Shortcut, HeldByAnotherProgramTheClientRunsWithoutIt) {
  if (!taken_scenario()) GTEST_SKIP();
  ASSERT_TRUE(wait_until(visible));
  EXPECT_NE(client_stderr().find("[shortcut] Ctrl/Cmd+Shift+Space is taken by another app: "), std::string::npos)
      << client_stderr();
  EXPECT_EQ(client_stderr().find("[shortcut] plugin unavailable"), std::string::npos);
  // The press goes to the program that holds it.
  ASSERT_TRUE(activate_window("Vantor"));
  ASSERT_TRUE(wait_until(focused));
  press("ctrl+shift+space");
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(visible());
}

}  // namespace
}  // namespace vantor_desktop::testing
