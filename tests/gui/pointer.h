// A person's pointer on the test display, through xdotool at human pace (presses of 90 to
// 150 ms, gaps of 120 to 200 ms), and what the window manager says of a window in return.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantor_desktop::testing {

// The X window id of the window whose title is exactly `title`, once the window manager has it:
// listed in its _NET_CLIENT_LIST and viewable on the screen (without a window manager, once it is
// viewable). A window that the toolkit has just shown is not there yet, so this waits for it, at
// most `timeout`; then the test fails with a line naming the title and what the display holds
// under it, and the result is empty. Of several such windows, the newest (the one listed last).
std::string x_window(const std::string& title, std::chrono::milliseconds timeout = std::chrono::seconds(15));
// Has the window manager raise and focus that window (found as x_window finds it), and waits
// until it has the focus, at most 15 s; the test fails with a line saying so when it does not.
bool activate_window(const std::string& title);

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Geometry&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Geometry& g);

// Where the window manager has the window, from xdotool.
std::optional<Geometry> geometry(const std::string& window);
// Whether the window manager has it maximised both ways (_NET_WM_STATE).
bool wm_maximized(const std::string& window);
// Its _NET_WM_STATE as xprop prints it.
std::string wm_state(const std::string& window);

// Gestures at a point on the screen. `n` varies the timing within the human ranges, so that a
// series of gestures is not one fixed rhythm.
void click_at(int x, int y, int n = 0);
void double_click_at(int x, int y, int n = 0);
// Presses at (x, y), moves by (dx, dy) in small steps and releases.
void drag_from(int x, int y, int dx, int dy, int n = 0);
// A flick: presses at (x, y), jumps by each (dx, dy) in turn, one gap apart, and releases one
// gap after the last jump, with no motion in between.
void flick_from(int x, int y, const std::vector<std::pair<int, int>>& jumps, int n = 0);

}  // namespace vantor_desktop::testing
