// The GTK and WebKit side of windows and their web views, shared by the shell's own sources
// only. Everything here is touched on the UI thread alone.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/app.h"
#include "platform/web/navigation_tracker.h"
#include "platform/window/window.h"

namespace vantor_desktop::platform::detail {

struct WebViewImpl {
  std::weak_ptr<WebViewImpl> self;
  std::string label;
  std::string window_label;
  std::weak_ptr<WindowImpl> window;
  WebKitWebView* view = nullptr;  // null once destroyed
  WebKitUserContentManager* content_manager = nullptr;
  Bounds bounds;
  NavigationHandler on_navigation;
  FrameHandler on_frame_navigation;
  NewWindowHandler on_new_window;
  LoadFailedHandler on_load_failed;
  // Whose each navigation is, from the top document's reports and the main frame's load
  // (webview.cpp, navigation_reports.cpp).
  NavigationTracker navigation;
  // The address of the document the view shows, as of its last committed load. A frame is
  // judged by it: the view's own address already names a load that is only pending.
  std::string committed_url;
  // Whether the main frame's current load has had a response decision: an about: page has
  // none, so nothing judged it before it committed.
  bool main_response = false;
  bool hardware_acceleration = true;
  // Until when a download may start in this view: set by a navigation that a person's click
  // made, taken by the first download (downloads.cpp).
  std::chrono::steady_clock::time_point download_allowed_until{};
};

struct WindowImpl {
  App* app = nullptr;
  std::string label;
  GtkWindow* window = nullptr;  // null once destroyed
  GtkOverlay* overlay = nullptr;
  std::vector<std::shared_ptr<WebViewImpl>> webviews;  // in order of addition, lowest first
  std::function<void(const WindowEvent&)> handler;
  int last_width = -1, last_height = -1, last_x = INT32_MIN, last_y = INT32_MIN;
  // The normal window's size and place as last seen on screen: a hidden window no longer
  // reports where it was (window.cpp keeps them, the window state saves them).
  int shown_width = -1, shown_height = -1, shown_x = INT32_MIN, shown_y = INT32_MIN;
  int last_scale = 0;
  int min_width = 0, min_height = 0;
  bool maximized = false;
  bool fullscreen = false;
  bool minimized = false;
};

// Emits a window event to the window's handler.
void emit_window_event(WindowImpl& window, const WindowEvent& event);
// Keeps the normal window's size and place while it is on screen (see WindowImpl::shown_x).
void note_shown_geometry(WindowImpl& window);
// The title bar's move and the resize borders of a new window, and for each web view added:
// watching its pointer events and keeping the borders above it (window_frame.cpp).
void install_window_frame(WindowImpl& window);
void frame_view_added(WindowImpl& window, GtkWidget* view);

}  // namespace vantor_desktop::platform::detail
