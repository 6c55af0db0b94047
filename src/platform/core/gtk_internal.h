// The GTK and WebKit side of the application, shared by the shell's own sources only: the
// event loop, the web context and the registry of windows. The windows' and web views' own
// side is the window wing's (platform/window/window_internal.h). Everything here is touched
// on the UI thread alone.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/core/app.h"

namespace vantor_desktop::platform::detail {

struct WebViewImpl;
struct WindowImpl;
struct WebViewRegistration;
struct ContentRules;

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
  // The content rules of the views that show remote pages, once installed (content_rules.cpp).
  std::shared_ptr<detail::ContentRules> content_rules;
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
// Tells the application's handler when the view's web process ends (web_process.cpp).
void watch_web_process(const std::shared_ptr<WebViewImpl>& webview);
// Content rules (content_rules.cpp): puts them in a new view that has a frame handler; whether
// they are still on their way; and runs `fn` once they are in place (at once when they are,
// or when none were installed).
void content_rules_for_view(App& app, const std::shared_ptr<WebViewImpl>& webview);
bool content_rules_pending(App& app);
void after_content_rules(App& app, std::function<void()> fn);
}  // namespace detail

}  // namespace vantor_desktop::platform
