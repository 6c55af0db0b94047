#include "pointer.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <sstream>
#include <vector>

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

namespace {

// What the display holds of the windows with one title, read in one pass over XCB (whose errors
// come back as replies, so that a window destroyed during the pass costs nothing but itself).
struct TitledWindow {
  xcb_window_t id = 0;
  bool viewable = false;
  bool listed = false;  // in the window manager's _NET_CLIENT_LIST
  size_t order = 0;     // its place in that list, or in the window tree when it is not listed
};

using Connection = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>;

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr), free);
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The property's bytes, or nothing when the window has none (or is gone).
std::optional<std::string> property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t name, xcb_atom_t type) {
  if (name == XCB_ATOM_NONE) return std::nullopt;
  std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(
      xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, type, 0, 1 << 16), nullptr), free);
  if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
  const int bytes = xcb_get_property_value_length(reply.get());
  return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())), bytes > 0 ? bytes : 0);
}

std::vector<TitledWindow> windows_titled(const std::string& title) {
  Connection c(xcb_connect(nullptr, nullptr), xcb_disconnect);
  if (xcb_connection_has_error(c.get())) return {};
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data->root;
  const xcb_atom_t net_wm_name = intern(c.get(), "_NET_WM_NAME"), utf8 = intern(c.get(), "UTF8_STRING");
  auto titled = [&](xcb_window_t w) {
    auto name = property(c.get(), w, net_wm_name, utf8);
    if (!name) name = property(c.get(), w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY);
    return name && *name == title;
  };

  // The window manager's clients, and every window of the tree (the clients lie inside its
  // frames; without a window manager the toplevels are the root's children).
  std::vector<xcb_window_t> clients;
  if (auto list = property(c.get(), root, intern(c.get(), "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW)) {
    clients.resize(list->size() / sizeof(xcb_window_t));
    std::memcpy(clients.data(), list->data(), clients.size() * sizeof(xcb_window_t));
  }
  std::vector<xcb_window_t> tree;
  std::vector<xcb_window_t> below = {root};
  while (!below.empty()) {
    const xcb_window_t w = below.back();
    below.pop_back();
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&free)> reply(
        xcb_query_tree_reply(c.get(), xcb_query_tree(c.get(), w), nullptr), free);
    if (!reply) continue;
    const xcb_window_t* children = xcb_query_tree_children(reply.get());
    for (int i = xcb_query_tree_children_length(reply.get()) - 1; i >= 0; --i) below.push_back(children[i]);
    if (w != root) tree.push_back(w);
  }

  std::vector<TitledWindow> out;
  for (size_t i = 0; i < tree.size(); ++i) {
    if (!titled(tree[i])) continue;
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&free)> attributes(
        xcb_get_window_attributes_reply(c.get(), xcb_get_window_attributes(c.get(), tree[i]), nullptr), free);
    if (!attributes) continue;  // gone meanwhile
    TitledWindow t;
    t.id = tree[i];
    t.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    auto at = std::find(clients.begin(), clients.end(), tree[i]);
    t.listed = at != clients.end();
    t.order = t.listed ? static_cast<size_t>(at - clients.begin()) : clients.size() + i;
    out.push_back(t);
  }
  std::sort(out.begin(), out.end(), [](const TitledWindow& a, const TitledWindow& b) { return a.order < b.order; });
  return out;
}

bool under_window_manager() {
  const char* mode = std::getenv("VANTOR_TEST_MODE");
  return mode && std::string(mode) == "wm";
}

std::string hex(xcb_window_t id) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", id);
  return text;
}

}  // namespace

std::string x_window(const std::string& title, std::chrono::milliseconds timeout) {
  const bool managed = under_window_manager();
  std::vector<TitledWindow> seen;
  std::optional<xcb_window_t> found;
  wait_until(
      [&] {
        seen = windows_titled(title);
        for (auto it = seen.rbegin(); it != seen.rend(); ++it)
          if (it->viewable && (it->listed || !managed)) return (found = it->id), true;
        return false;
      },
      timeout, 50ms);
  if (found) return hex(*found);
  std::ostringstream held;
  for (const TitledWindow& t : seen)
    held << " " << hex(t.id) << " (" << (t.viewable ? "viewable" : "not viewable")
         << (managed ? t.listed ? ", listed" : ", not listed" : "") << ")";
  ADD_FAILURE() << "no window titled \"" << title << "\" that "
                << (managed ? "the window manager lists in _NET_CLIENT_LIST and shows" : "is viewable") << " within "
                << std::chrono::duration<double>(timeout).count() << " s; windows of that title:"
                << (seen.empty() ? std::string(" none") : held.str());
  return "";
}

bool activate_window(const std::string& title) {
  const std::string id = x_window(title);
  if (id.empty()) return false;
  if (sh("timeout 15 xdotool windowactivate --sync " + id) == 0) return true;
  ADD_FAILURE() << "the window manager did not give the window \"" << title << "\" (" << id
                << ") the focus within 15 s";
  return false;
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
