/*
 * Tracks when a web view's web process ends and runs a callback once a load finishes.
 * watch_web_process hooks each view: a termination marks the view with kEndedKey and hands its
 * handle and reason to the single application-wide handler, and the next load start clears the
 * mark that web_process_ended reads. when_loaded attaches a one-shot load-changed handler that
 * owns an AfterLoad, and load_then arms that handler before navigating.
 */
#include "platform/web/web_process.h"

#include <memory>

#include "platform/core/gtk_internal.h"
#include "platform/window/window_internal.h"

namespace vantor_desktop::platform {

using detail::WebViewImpl;

namespace {

// Object data on the WebKitWebView: non-null from a termination until the next
// WEBKIT_LOAD_STARTED.
constexpr const char* kEndedKey = "vantor-web-process-ended";

// One application per process, and the handler is set and called on the UI thread only.
std::function<void(const WebViewHandle&, WebProcessEnd)>& ended_handler() {
  // Empty until on_web_process_ended sets it, so terminations are only marked, not reported,
  // before then.
  static std::function<void(const WebViewHandle&, WebProcessEnd)> handler;
  return handler;
}

// Gives back the registered shared handle for a raw impl; nullopt once the window is gone or the
// view is no longer in its list.
std::optional<WebViewHandle> handle_of(WebViewImpl* raw) {
  auto window = raw->window.lock();
  if (!window) return std::nullopt;
  std::lock_guard lock(window->app->internals().registry_mutex);
  for (auto& v : window->webviews)
    if (v.get() == raw) return WebViewHandle(v);
  return std::nullopt;
}

void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  g_object_set_data(G_OBJECT(view), kEndedKey, GINT_TO_POINTER(1));
  auto handle = handle_of(static_cast<WebViewImpl*>(data));
  if (!handle || !ended_handler()) return;
  // Any reason other than a crash or the memory limit is reported as Requested.
  WebProcessEnd end = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? WebProcessEnd::Crashed
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? WebProcessEnd::MemoryLimit
                                                                           : WebProcessEnd::Requested;
  // A copy: the handler may replace itself.
  auto handler = ended_handler();
  handler(*handle, end);
}

// A new load brings a new web process.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_STARTED) g_object_set_data(G_OBJECT(view), kEndedKey, nullptr);
}

struct AfterLoad {
  std::function<void()> fn;
  gulong handler_id = 0;
};

// Fires on the first WEBKIT_LOAD_FINISHED only, since the handler disconnects itself there.
void on_load_for(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* after = static_cast<AfterLoad*>(data);
  // Moved out first because the disconnect below deletes `after` and its fn with it.
  auto fn = std::move(after->fn);
  // Frees `after` through the destroy notify; nothing of it is used below.
  g_signal_handler_disconnect(view, after->handler_id);
  if (fn) fn();
}

}  // namespace

void detail::watch_web_process(const std::shared_ptr<WebViewImpl>& view) {
  // The raw pointer is the signal data, so on_terminated resolves it back to a handle through the
  // registry rather than holding the view alive.
  g_signal_connect(view->view, "web-process-terminated", G_CALLBACK(on_terminated), view.get());
  g_signal_connect(view->view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

void on_web_process_ended(App& app, std::function<void(const WebViewHandle&, WebProcessEnd)> handler) {
  app.run_on_ui([&] { ended_handler() = std::move(handler); });
}

bool web_process_ended(const WebViewHandle& view) {
  auto impl = view.impl();
  if (!impl) return false;
  auto window = impl->window.lock();
  if (!window) return false;
  return window->app->run_on_ui(
      [&] { return impl->view && g_object_get_data(G_OBJECT(impl->view), kEndedKey) != nullptr; });
}

Status when_loaded(const WebViewHandle& view, std::function<void()> on_loaded) {
  auto impl = view.impl();
  auto window = impl ? impl->window.lock() : nullptr;
  if (!window) return make_error("the web view no longer exists");
  return window->app->run_on_ui([&]() -> Status {
    if (!impl->view) return make_error("the web view no longer exists");
    auto* after = new AfterLoad{std::move(on_loaded)};
    // The destroy notify owns `after`: it is deleted on disconnect, including when the view goes
    // before any load finishes.
    after->handler_id = g_signal_connect_data(
        impl->view, "load-changed", G_CALLBACK(on_load_for), after,
        [](gpointer data, GClosure*) { delete static_cast<AfterLoad*>(data); }, GConnectFlags(0));
    return Ok{};
  });
}

Status load_then(const WebViewHandle& view, const std::string& url, std::function<void()> on_loaded) {
  auto impl = view.impl();
  auto window = impl ? impl->window.lock() : nullptr;
  if (!window) return make_error("the web view no longer exists");
  return window->app->run_on_ui([&]() -> Status {
    // Watched before navigating, so the finish of the load that navigate starts cannot come first
    // and be missed.
    if (auto watching = when_loaded(view, std::move(on_loaded)); !watching) return watching;
    return view.navigate(url);
  });
}

}  // namespace vantor_desktop::platform
