// Quit ends the client with status 0: from its accelerator (VANTOR_TEST_SCENARIO=keys) and
// from the tray menu (=tray). The process exits in the middle of the test, so ctest's
// expected status 0 is the pass; a Quit that does nothing runs into the failure below.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "harness.h"
#include "pointer.h"
#include "main/states.h"
#include "panel.h"

namespace vantor_desktop::testing {
namespace {

std::string scenario() {
  const char* s = std::getenv("VANTOR_TEST_SCENARIO");
  return s ? s : "";
}

BeforeStart watcher([] {
  if (scenario() == "tray") Panel::start_watcher();
});

TEST(Quit, EndsTheClientWithStatusZero) {
  auto window = app().get_window("main");
  ASSERT_TRUE(window);
  ASSERT_TRUE(wait_until([&] { return window->is_visible().value(); }));
  if (scenario() == "keys") {
    ASSERT_TRUE(activate_window("Vantor"));
    ASSERT_TRUE(wait_until([&] { return window->is_focused().value(); }));
    ASSERT_EQ(sh("xdotool key --clearmodifiers ctrl+q"), 0);
  } else {
    auto panel = Panel::find();
    ASSERT_TRUE(panel);
    auto quit = panel->item("Quit Vantor");
    ASSERT_TRUE(quit);
    ASSERT_TRUE(panel->click(quit->id));
  }
  std::this_thread::sleep_for(10s);
  FAIL() << "the client still runs after Quit (quitting flag: " << app().state<Quitting>().value.load() << ")";
}

}  // namespace
}  // namespace vantor_desktop::testing
