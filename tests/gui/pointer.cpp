#include "pointer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <sstream>

#include "harness.h"

// Last: its macros (None, Bool) clash with names in the headers above.
#include <X11/Xlib.h>

namespace vantor_desktop::testing {

namespace {

// Seconds for xdotool's sleep, from a range in milliseconds and a variation number.
std::string pace(int low_ms, int high_ms, int n) {
  const int span = high_ms - low_ms + 1;
  const int ms = low_ms + (n * 37 + 11) % span;
  char text[16];
  std::snprintf(text, sizeof text, "%.3f", ms / 1000.0);
  return text;
}
std::string press_time(int n) { return pace(90, 150, n); }
std::string gap_time(int n) { return pace(120, 200, n); }

std::string point(int x, int y) { return std::to_string(x) + " " + std::to_string(y); }

// One xdotool process per gesture, so that its own sleeps set the rhythm.
void xdotool(const std::string& steps) { (void)sh("xdotool " + steps); }

// Whether another client holds the pointer grabbed: the window manager does from the start of a
// move or resize until it has taken the button's release.
bool pointer_grabbed_elsewhere() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const int result = XGrabPointer(display, DefaultRootWindow(display), False, 0, GrabModeAsync, GrabModeAsync, None,
                                  None, CurrentTime);
  if (result == GrabSuccess) XUngrabPointer(display, CurrentTime);
  XCloseDisplay(display);
  return result == AlreadyGrabbed || result == GrabFrozen;
}

// A drag on the title bar or a border hands the pointer to the window manager, which takes the
// release too. Until it has, the next presses go to it and not to the window, so the next
// gesture starts only once it has let go of the pointer, however long a loaded machine keeps it.
void window_manager_lets_go() {
  if (!wait_until([] { return !pointer_grabbed_elsewhere(); }, 10s))
    ADD_FAILURE() << "the window manager still holds the pointer after the release";
}

}  // namespace

std::string x_window(const std::string& title) {
  std::string id = sh_output("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null | head -1");
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

std::ostream& operator<<(std::ostream& out, const Geometry& g) {
  return out << g.width << "x" << g.height << "+" << g.x << "+" << g.y;
}

std::optional<Geometry> geometry(const std::string& window) {
  if (window.empty()) return std::nullopt;
  std::istringstream in(sh_output("xdotool getwindowgeometry --shell " + window + " 2>/dev/null"));
  Geometry g;
  int found = 0;
  for (std::string line; std::getline(in, line);) {
    auto value = [&](const char* key, int& field) {
      if (line.rfind(key, 0) == 0) {
        field = std::stoi(line.substr(std::string(key).size()));
        ++found;
      }
    };
    value("X=", g.x);
    value("Y=", g.y);
    value("WIDTH=", g.width);
    value("HEIGHT=", g.height);
  }
  if (found != 4) return std::nullopt;
  return g;
}

std::string wm_state(const std::string& window) {
  return window.empty() ? "" : sh_output("xprop -id " + window + " _NET_WM_STATE 2>/dev/null");
}

bool wm_maximized(const std::string& window) {
  const std::string state = wm_state(window);
  return state.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos &&
         state.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
}

void click_at(int x, int y, int n) {
  xdotool("mousemove " + point(x, y) + " sleep " + gap_time(n) + " mousedown 1 sleep " + press_time(n) +
          " mouseup 1");
}

void double_click_at(int x, int y, int n) {
  xdotool("mousemove " + point(x, y) + " sleep " + gap_time(n) + " mousedown 1 sleep " + press_time(n) +
          " mouseup 1 sleep " + gap_time(n + 1) + " mousedown 1 sleep " + press_time(n + 1) + " mouseup 1");
}

void drag_from(int x, int y, int dx, int dy, int n) {
  constexpr int kSteps = 12;
  std::string steps = "mousemove " + point(x, y) + " sleep " + gap_time(n) + " mousedown 1 sleep " + press_time(n);
  for (int i = 1; i <= kSteps; ++i)
    steps += " mousemove " + point(x + dx * i / kSteps, y + dy * i / kSteps) + " sleep 0.03";
  steps += " sleep " + gap_time(n + 1) + " mouseup 1";
  xdotool(steps);
  window_manager_lets_go();
}

void flick_from(int x, int y, const std::vector<std::pair<int, int>>& jumps, int n) {
  std::string steps = "mousemove " + point(x, y) + " sleep " + gap_time(n) + " mousedown 1 sleep " + press_time(n);
  for (size_t i = 0; i < jumps.size(); ++i) {
    steps += " mousemove_relative -- " + point(jumps[i].first, jumps[i].second);
    steps += " sleep " + gap_time(n + static_cast<int>(i) + 1);
  }
  steps += " mouseup 1";
  xdotool(steps);
  window_manager_lets_go();
}

}  // namespace vantor_desktop::testing
