// Zooming on the UI thread while a worker builds Code windows: the worker reads the zoom level
// and the UI thread writes it, and neither may wait for the other while it holds the lock.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "harness.h"
#include "main/code_windows.h"
#include "main/views.h"
#include "platform/net/url.h"

namespace vantor_desktop::testing {
namespace {

struct ZoomTimer {
  std::atomic<int> steps{0};
};

gboolean zoom_tick(gpointer data) {
  auto* timer = static_cast<ZoomTimer*>(data);
  const int n = timer->steps.fetch_add(1);
  zoom_by(app(), n % 2 ? 1 / 1.1 : 1.1);
  return G_SOURCE_CONTINUE;
}

TEST(ZoomWhileCodeWindowsOpen, NeitherThreadWaitsForTheOther) {
  constexpr int kWindows = 40;
  ZoomTimer timer;
  const guint source = app().run_on_ui([&] { return g_timeout_add(3, zoom_tick, &timer); });

  std::atomic<int> built{0};
  app().tasks().spawn([&] {
    const auto url = platform::parse_url("vantor://app/code-start.html");
    for (int i = 0; i < kWindows; ++i) {
      const uint64_t n = code_window_counter.load();
      open_code_window(app(), *url);
      // Closed again at once, so that forty windows never live side by side.
      if (auto window = app().get_window("code-window-" + std::to_string(n))) (void)window->destroy();
      built.fetch_add(1);
    }
  });

  // A client that froze cannot end this test the ordinary way: every way out goes through
  // the UI thread. Progress is watched instead, and a stall ends the process.
  while (built.load() < kWindows) {
    const int now = built.load();
    if (!wait_until([&] { return built.load() != now; }, 20s, 10ms)) {
      std::fprintf(stderr, "frozen after %d of %d Code windows and %d zoom steps\n", now, kWindows,
                   timer.steps.load());
      std::fflush(stderr);
      _exit(1);
    }
  }
  app().run_on_ui([&] { g_source_remove(source); });
  EXPECT_EQ(built.load(), kWindows);
  // The two threads did overlap: the timer kept zooming while the windows were built.
  EXPECT_GT(timer.steps.load(), kWindows);
}

}  // namespace
}  // namespace vantor_desktop::testing
