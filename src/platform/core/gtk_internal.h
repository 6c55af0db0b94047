// The GTK and WebKit side of windows and web views, shared by the shell's own sources only.
// Everything here is touched on the UI thread alone.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <deque>
#include <vector>

#include "platform/core/app.h"
#include "platform/web/navigation_tracker.h"
#include "platform/window/window.h"

namespace vantor_desktop::platform::detail {

struct WebViewImpl {
  std::string label;
  std::string window_label;
  std::weak_ptr<WindowImpl> window;
  WebKitWebView* view = nullptr;  // null once destroyed
  WebKitUserContentManager* content_manager = nullptr;
  Bounds bounds;
  NavigationHandler on_navigation;
  FrameHandler on_frame_navigation;
  NewWindowHandler on_new_window;
  // Whose each navigation is, from the top document's reports and the main frame's load
  // (webview.cpp, navigation_reports.cpp).
  NavigationTracker navigation;
  // The address of the document the view shows, as of its last committed load. A frame is
  // judged by it: the view's own address already names a load that is only pending.
  std::string committed_url;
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

struct WebViewRegistration;

}  // namespace vantor_desktop::platform::detail

namespace vantor_desktop::platform {

struct App::Internals {
  GMainLoop* loop = nullptr;
  int exit_code = 0;
  bool running = false;
  WebKitWebContext* web_context = nullptr;
  std::unique_ptr<TaskRuntime> tasks;
  std::mutex registry_mutex;
  std::vector<std::shared_ptr<detail::WindowImpl>> windows;  // in order of creation
  GList* default_icon_list = nullptr;
  std::function<void(App&, const RunEvent&)> run_handler;
  // Set by a restart: started once the services have cleaned up, just before the process ends.
  std::optional<std::filesystem::path> restart_program;
};

namespace detail {
// The local scheme handler (local_pages.cpp).
void register_local_scheme(App& app, WebKitWebContext* context);
// Adds the page-side IPC object to a new web view (ipc_bridge.cpp).
void attach_ipc_bridge(App& app, const std::shared_ptr<WebViewImpl>& webview);
// Has the view's top document report the navigations it makes (navigation_reports.cpp).
void attach_navigation_reports(const std::shared_ptr<WebViewImpl>& webview, WebKitSettings* settings);
// Starts a program with this process's environment, without waiting for it (restart.cpp).
void start_program(const std::filesystem::path& program);
// Downloads: the context's handler, and the watch on each view's navigations (downloads.cpp).
void watch_downloads(App& app, WebKitWebContext* context);
void watch_view_for_downloads(WebViewImpl& view);
// Emits a window event to the window's handler.
void emit_window_event(WindowImpl& window, const WindowEvent& event);
// Keeps the normal window's size and place while it is on screen (see WindowImpl::shown_x).
void note_shown_geometry(WindowImpl& window);
// The title bar's move and the resize borders of a new window, and for each web view added:
// watching its pointer events and keeping the borders above it (window_frame.cpp).
void install_window_frame(WindowImpl& window);
void frame_view_added(WindowImpl& window, GtkWidget* view);
// Tells the application's handler when the view's web process ends (web_process.cpp).
void watch_web_process(const std::shared_ptr<WebViewImpl>& webview);
}  // namespace detail

}  // namespace vantor_desktop::platform
