// The client's undecorated windows under a real window manager, handled as a person handles
// them: the title bar moved, double-clicked and clicked, and the edges and corners dragged, with
// the pointer at human pace. Every result is read back from the window manager.
#include <gtest/gtest.h>

#include <thread>

#include "harness.h"
#include "main/code_windows.h"
#include "platform/net/url.h"
#include "pointer.h"

namespace vantor_desktop::testing {
namespace {

// Gives the window a known place and size, away from the screen's edges, where the window
// manager would hold it back.
Geometry place(const std::string& id, Geometry want) {
  (void)sh("xdotool windowsize " + id + " " + std::to_string(want.width) + " " + std::to_string(want.height) +
           " windowmove " + id + " " + std::to_string(want.x) + " " + std::to_string(want.y));
  EXPECT_TRUE(wait_until([&] { return geometry(id) == want; }, 5s)) << geometry(id).value_or(Geometry{});
  return geometry(id).value_or(Geometry{});
}

bool settles_at(const std::string& id, Geometry want) {
  bool ok = wait_until([&] { return geometry(id) == want; }, 5s);
  if (!ok) ADD_FAILURE() << "the window is at " << geometry(id).value_or(Geometry{}) << ", not " << want;
  return ok;
}

// A point on the title bar's drag area: the empty middle of the bar.
std::pair<int, int> drag_area(const Geometry& g) { return {g.x + g.width / 2, g.y + 20}; }

// A person does not start the next gesture within a double click of the last one.
void pause_between_gestures() { std::this_thread::sleep_for(450ms); }

// Double clicks on the drag area toggle maximised and restored, every one of them.
void double_clicks_toggle(const std::string& id, int count) {
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE("double click " + std::to_string(i + 1));
    const bool was = wm_maximized(id);
    auto [x, y] = drag_area(geometry(id).value());
    double_click_at(x, y, i);
    ASSERT_TRUE(wait_until([&] { return wm_maximized(id) != was; }, 5s)) << wm_state(id);
    pause_between_gestures();
  }
}

// Dragging each edge or corner by (+120, +60) moves just that edge or corner with the pointer.
void borders_follow_the_pointer(const std::string& id, Geometry start, bool all_edges) {
  struct Case {
    const char* name;
    int px, py;  // where to press, from the window's top-left corner; negative from the far side
    Geometry change;
  };
  std::vector<Case> cases = {{"bottom-right corner", -3, -3, {0, 0, 120, 60}}};
  if (all_edges) {
    cases.push_back({"right edge", -2, 300, {0, 0, 120, 0}});
    cases.push_back({"bottom edge", 400, -2, {0, 0, 0, 60}});
    cases.push_back({"left edge", 2, 300, {120, 0, -120, 0}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Geometry g = place(id, start);
    const int x = c.px < 0 ? g.x + g.width + c.px : g.x + c.px;
    const int y = c.py < 0 ? g.y + g.height + c.py : g.y + c.py;
    drag_from(x, y, 120, 60);
    settles_at(id, {g.x + c.change.x, g.y + c.change.y, g.width + c.change.width, g.height + c.change.height});
    pause_between_gestures();
  }
}

class MainWindowPointer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(wait_loaded("titlebar"));
    id_ = x_window("Vantor");
    ASSERT_FALSE(id_.empty());
    if (wm_maximized(id_)) {
      ASSERT_TRUE(app().get_window("main")->unmaximize());
    }
    ASSERT_TRUE(wait_until([&] { return !wm_maximized(id_); }, 5s));
    g_ = place(id_, {60, 60, 900, 640});
  }
  std::string id_;
  Geometry g_;
};

TEST_F(MainWindowPointer, TenDoubleClicksOnTheDragAreaAlternateMaximisedAndRestored) {
  double_clicks_toggle(id_, 10);
  EXPECT_FALSE(wm_maximized(id_));
  EXPECT_TRUE(settles_at(id_, g_));
}

TEST_F(MainWindowPointer, ClicksThatAreNoDoubleClickOnTheDragAreaNeitherMoveNorMaximise) {
  // A double click on a button (the sidebar button) is two button clicks.
  double_click_at(g_.x + 48, g_.y + 20);
  pause_between_gestures();
  // A single click on the drag area.
  auto [x, y] = drag_area(g_);
  click_at(x, y);
  std::this_thread::sleep_for(800ms);
  EXPECT_FALSE(wm_maximized(id_));
  EXPECT_EQ(geometry(id_), g_);
}

TEST_F(MainWindowPointer, DraggingTheDragAreaMovesTheWindowWithThePointer) {
  auto [x, y] = drag_area(g_);
  drag_from(x, y, 100, 80);
  EXPECT_TRUE(settles_at(id_, {g_.x + 100, g_.y + 80, g_.width, g_.height}));
  // The title bar still takes clicks after the move: a double click maximises.
  pause_between_gestures();
  double_clicks_toggle(id_, 2);
}

// A flick: the first jump already passes the drag threshold and lands on the chat view below
// the title bar, and the release follows the next jump with no motion in between. The window
// follows the pointer from the press wherever the jumps land: on the page, or up and to the
// left out of the window.
TEST_F(MainWindowPointer, AFlickMovesTheWindowWithThePointer) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> jumps;
  };
  for (const Case& c : {Case{"down and right", {{50, 40}, {100, 80}}}, Case{"up and left", {{-50, -40}, {-100, -30}}},
                        Case{"three jumps", {{50, 40}, {100, 80}, {10, 10}}}}) {
    SCOPED_TRACE(c.name);
    Geometry g = place(id_, {200, 200, 900, 640});
    int dx = 0, dy = 0;
    for (auto [x, y] : c.jumps) dx += x, dy += y;
    auto [x, y] = drag_area(g);
    flick_from(x, y, c.jumps);
    settles_at(id_, {g.x + dx, g.y + dy, g.width, g.height});
    pause_between_gestures();
  }
}

TEST_F(MainWindowPointer, EdgesAndCornersResizeWithThePointer) { borders_follow_the_pointer(id_, g_, true); }

TEST_F(MainWindowPointer, AResizeStopsAtTheMinimumSize) {
  drag_from(g_.x + 400, g_.y + g_.height - 2, 0, -400);
  EXPECT_TRUE(settles_at(id_, {g_.x, g_.y, g_.width, 480}));
  pause_between_gestures();
  drag_from(g_.x + g_.width - 2, g_.y + 300, -700, 0);
  EXPECT_TRUE(settles_at(id_, {g_.x, g_.y, 380, 480}));
}

TEST_F(MainWindowPointer, TheCloseButtonTakesAClickAtItsCentre) {
  click_at(g_.x + g_.width - 23, g_.y + 20);
  auto window = app().get_window("main");
  EXPECT_TRUE(wait_until([&] { return !window->is_visible().value(); }, 5s));
  ASSERT_TRUE(window->show());
  ASSERT_FALSE(x_window("Vantor").empty());
}

TEST(CodeWindowPointer, MovesMaximisesAndResizesLikeTheMainWindow) {
  // The main window out of the way, so that the window manager does not snap to its edges.
  ASSERT_TRUE(app().get_window("main")->hide());
  auto url = platform::parse_url("vantor://app/code-start.html").value();
  app().tasks().spawn([url] { open_code_window(app(), url); });
  ASSERT_TRUE(wait_until([] { return app().get_webview("titlebar-2").has_value(); }));
  ASSERT_TRUE(wait_loaded("titlebar-2"));
  const std::string id = x_window("Vantor Code");
  ASSERT_FALSE(id.empty());
  Geometry g = place(id, {60, 60, 900, 640});

  auto [x, y] = drag_area(g);
  drag_from(x, y, 100, 80);
  ASSERT_TRUE(settles_at(id, {g.x + 100, g.y + 80, g.width, g.height}));
  pause_between_gestures();
  double_clicks_toggle(id, 2);
  borders_follow_the_pointer(id, g, false);
}

}  // namespace
}  // namespace vantor_desktop::testing
