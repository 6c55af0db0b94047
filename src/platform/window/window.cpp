// Windows: a GtkWindow holding an overlay whose children are the window's web views, each
// placed at explicit logical bounds. Web views added later lie above those added earlier.

#include "platform/window/window.h"

#include <algorithm>
#include <cmath>

#include "platform/core/app.h"
#include "platform/core/gtk_internal.h"
#include "platform/window/theme.h"
#include "platform/window/window_internal.h"

namespace vantor_desktop::platform {

using detail::WebViewImpl;
using detail::WindowImpl;

namespace {

// Callers wrap it as a failed Result, which every operation returns once the window has been
// destroyed or when a handle was never bound to one.
Error gone() { return make_error("the window no longer exists"); }

// Runs fn(GtkWindow*) on the UI thread when the window still exists.
template <class F>
auto on_window(const std::shared_ptr<WindowImpl>& impl, F fn) -> Result<std::invoke_result_t<F, GtkWindow*>> {
  using R = std::invoke_result_t<F, GtkWindow*>;
  // A default-constructed handle has no impl; it fails here, before any app pointer is
  // dereferenced.
  if (!impl) return gone();
  App* app = impl->app;
  return app->run_on_ui([&]() -> Result<R> {
    // on_destroy clears impl->window while handles keep the WindowImpl alive, so a handle that
    // outlives its window gets this error instead of a destroyed GtkWindow.
    if (!impl->window) return gone();
    return fn(impl->window);
  });
}

// For operations with nothing to return: fn is wrapped to yield Ok{}, and the Result from
// on_window is handed back as the Status, failing in the same cases.
template <class F>
Status do_on_window(const std::shared_ptr<WindowImpl>& impl, F fn) {
  auto r = on_window(impl, [&](GtkWindow* w) {
    fn(w);
    return Ok{};
  });
  return r;
}

// The overlay asks this for each overlay child. A web view gets its stored bounds rounded to whole
// pixels, e.g. x 10.6 and width -3.2 give x 11 and width 0, as negative sizes are clamped. FALSE
// for any other child (the frame's borders) lets a later handler of the signal place it.
gboolean child_position(GtkOverlay*, GtkWidget* widget, GdkRectangle* allocation, gpointer data) {
  auto* window = static_cast<WindowImpl*>(data);
  for (auto& v : window->webviews) {
    if (v->view && GTK_WIDGET(v->view) == widget) {
      allocation->x = static_cast<int>(std::lround(v->bounds.x));
      allocation->y = static_cast<int>(std::lround(v->bounds.y));
      allocation->width = std::max(0, static_cast<int>(std::lround(v->bounds.width)));
      allocation->height = std::max(0, static_cast<int>(std::lround(v->bounds.height)));
      return TRUE;
    }
  }
  return FALSE;
}

// The window's handler may call prevent_close, which writes through the pointer into prevented;
// returning TRUE then stops GTK from destroying the window.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* window = static_cast<WindowImpl*>(data);
  bool prevented = false;
  detail::emit_window_event(*window, WindowEvent(WindowEventKind::CloseRequested, &prevented));
  return prevented ? TRUE : FALSE;
}

// Configure events arrive for many moves and resizes, so the last seen size and position are kept
// and Resized or Moved is emitted only on a real change. Resized is in physical pixels: 400x300
// logical at scale 2 reports 800x600.
gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
  auto* window = static_cast<WindowImpl*>(data);
  int scale = gtk_widget_get_scale_factor(widget);
  if (event->width != window->last_width || event->height != window->last_height) {
    window->last_width = event->width;
    window->last_height = event->height;
    WindowEvent e(WindowEventKind::Resized);
    e.size = {static_cast<uint32_t>(event->width * scale), static_cast<uint32_t>(event->height * scale)};
    detail::emit_window_event(*window, e);
  }
  if (event->x != window->last_x || event->y != window->last_y) {
    window->last_x = event->x;
    window->last_y = event->y;
    detail::emit_window_event(*window, WindowEvent(WindowEventKind::Moved));
  }
  // Runs after every configure, so the recorded normal geometry follows each move and resize made
  // in the normal state.
  detail::note_shown_geometry(*window);
  return FALSE;
}

gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* window = static_cast<WindowImpl*>(data);
  bool was_maximized = window->maximized;
  bool was_fullscreen = window->fullscreen;
  // Each flag is rewritten from the event's full new state, so it always reflects the latest
  // window-state event.
  window->maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
  window->fullscreen = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
  window->minimized = event->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
  // A maximise or full screen, or their end, reaches the handler, which tells the title bar,
  // also when the size stays (a window already as large as the work area) and when the new
  // size came before the new state.
  if (was_maximized != window->maximized || was_fullscreen != window->fullscreen) {
    // This Resized may repeat an unchanged size and leaves last_width and last_height as they are,
    // so the next configure still compares against what it last saw.
    int w = 0, h = 0;
    gtk_window_get_size(window->window, &w, &h);
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window->window));
    WindowEvent e(WindowEventKind::Resized);
    e.size = {static_cast<uint32_t>(w * scale), static_cast<uint32_t>(h * scale)};
    detail::emit_window_event(*window, e);
  }
  return FALSE;
}

// Serves both focus-in and focus-out; event->in tells which.
gboolean on_focus(GtkWidget*, GdkEventFocus* event, gpointer data) {
  auto* window = static_cast<WindowImpl*>(data);
  WindowEvent e(WindowEventKind::Focused);
  e.focused = event->in;
  detail::emit_window_event(*window, e);
  return FALSE;
}

// The notification may come without a new value; comparing with last_scale, seeded at creation,
// keeps ScaleFactorChanged to real changes.
void on_scale(GObject* object, GParamSpec*, gpointer data) {
  auto* window = static_cast<WindowImpl*>(data);
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(object));
  if (scale == window->last_scale) return;
  window->last_scale = scale;
  detail::emit_window_event(*window, WindowEvent(WindowEventKind::ScaleFactorChanged));
}

// Recovers the registry's shared owner of raw, so the WindowImpl stays alive through the services'
// and handler's callbacks even after it is erased. A window not in the registry is ignored.
void on_destroy(GtkWidget*, gpointer data) {
  auto* raw = static_cast<WindowImpl*>(data);
  App& app = *raw->app;
  std::shared_ptr<WindowImpl> self;
  {
    auto& in = app.internals();
    std::lock_guard lock(in.registry_mutex);
    auto it = std::find_if(in.windows.begin(), in.windows.end(), [raw](auto& w) { return w.get() == raw; });
    if (it == in.windows.end()) return;
    self = *it;
  }
  WindowHandle handle(self);
  for (auto& service : app.services()) service->on_window_destroyed(handle);
  detail::emit_window_event(*self, WindowEvent(WindowEventKind::Destroyed));
  bool last = false;
  {
    auto& in = app.internals();
    std::lock_guard lock(in.registry_mutex);
    // Cleared under the lock after the Destroyed event: from here on every handle's operation sees
    // no window and no views.
    std::erase(in.windows, self);
    last = in.windows.empty();
    self->window = nullptr;
    for (auto& v : self->webviews) v->view = nullptr;
  }
  // Like every desktop shell: when the last window is gone, the application ends.
  if (last) app.exit(0);
}

}  // namespace

// Records size and position only while the window is mapped and in its normal state, so
// maximising, full screen or minimising leaves the last normal geometry untouched. Called on each
// configure and just before hide.
void detail::note_shown_geometry(WindowImpl& window) {
  GtkWindow* w = window.window;
  if (!w || !gtk_widget_get_mapped(GTK_WIDGET(w)) || window.maximized || window.fullscreen || window.minimized) return;
  gtk_window_get_size(w, &window.shown_width, &window.shown_height);
  gtk_window_get_position(w, &window.shown_x, &window.shown_y);
}

// Events are dropped while no handler is set; emission and on_event's replacement both run on the
// UI thread.
void detail::emit_window_event(WindowImpl& window, const WindowEvent& event) {
  if (window.handler) window.handler(event);
}

Result<WindowHandle> App::create_window(const WindowBuilder& b) {
  return run_on_ui([&]() -> Result<WindowHandle> {
    if (!internals_->loop) return make_error("the application is not built");
    // Labels are unique among registered windows; a destroyed window's label is free again once
    // on_destroy erases it.
    if (get_window(b.label)) return make_error("a window labelled " + b.label + " already exists");
    auto impl = std::make_shared<WindowImpl>();
    impl->app = this;
    impl->label = b.label;
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!widget) return make_error("could not create the window " + b.label);
    impl->window = GTK_WINDOW(widget);
    gtk_window_set_title(impl->window, b.title.c_str());
    gtk_window_set_default_size(impl->window, static_cast<int>(b.inner_size.width),
                                static_cast<int>(b.inner_size.height));
    gtk_window_set_decorated(impl->window, b.decorations);
    gtk_window_set_resizable(impl->window, b.resizable);
    if (b.min_inner_size) {
      GdkGeometry hints{};
      // Rounded up so the window is never smaller than asked: a minimum of 320.2 becomes 321.
      hints.min_width = static_cast<int>(std::ceil(b.min_inner_size->width));
      hints.min_height = static_cast<int>(std::ceil(b.min_inner_size->height));
      gtk_window_set_geometry_hints(impl->window, nullptr, &hints, GDK_HINT_MIN_SIZE);
      impl->min_width = hints.min_width;
      impl->min_height = hints.min_height;
    }

    // The overlay's main child asks for no size, so the window can shrink to its minimum
    // whatever the web views on top of it want.
    impl->overlay = GTK_OVERLAY(gtk_overlay_new());
    // The drawing area is the main child; web views and borders are overlay children placed
    // through get-child-position.
    gtk_container_add(GTK_CONTAINER(impl->overlay), gtk_drawing_area_new());
    gtk_container_add(GTK_CONTAINER(widget), GTK_WIDGET(impl->overlay));
    gtk_widget_show_all(GTK_WIDGET(impl->overlay));
    // Seeds last_scale so on_scale reports only changes from the scale at creation.
    impl->last_scale = gtk_widget_get_scale_factor(widget);

    // The signals carry the raw pointer; on_destroy looks up the shared owner in the registry when
    // the widget goes.
    WindowImpl* raw = impl.get();
    g_signal_connect(impl->overlay, "get-child-position", G_CALLBACK(child_position), raw);
    g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), raw);
    g_signal_connect(widget, "configure-event", G_CALLBACK(on_configure), raw);
    g_signal_connect(widget, "window-state-event", G_CALLBACK(on_state), raw);
    g_signal_connect(widget, "focus-in-event", G_CALLBACK(on_focus), raw);
    g_signal_connect(widget, "focus-out-event", G_CALLBACK(on_focus), raw);
    g_signal_connect(widget, "notify::scale-factor", G_CALLBACK(on_scale), raw);
    g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), raw);
    // Connected after these, so GTK runs on_state before the frame's window-state handler, and
    // child_position is asked before place_border.
    detail::install_window_frame(*impl);

    {
      // Registered only once fully set up, so windows() and get_window never return a window half
      // made.
      std::lock_guard lock(internals_->registry_mutex);
      internals_->windows.push_back(impl);
    }
    WindowHandle handle(impl);
    // Services see the window before it is shown, so what they attach is in place before its first
    // map.
    for (auto& service : services_) service->on_window_created(handle);
    if (b.visible) gtk_widget_show(widget);
    return handle;
  });
}

// A snapshot taken under the lock; the handles may be kept, and their operations fail once the
// window is destroyed.
std::vector<WindowHandle> App::windows() {
  std::lock_guard lock(internals_->registry_mutex);
  std::vector<WindowHandle> out;
  for (auto& w : internals_->windows) out.emplace_back(w);
  return out;
}

std::optional<WindowHandle> App::get_window(std::string_view label) {
  std::lock_guard lock(internals_->registry_mutex);
  for (auto& w : internals_->windows)
    if (w->label == label) return WindowHandle(w);
  return std::nullopt;
}

std::vector<WebViewHandle> App::webviews() {
  std::lock_guard lock(internals_->registry_mutex);
  std::vector<WebViewHandle> out;
  for (auto& w : internals_->windows)
    for (auto& v : w->webviews) out.emplace_back(v);
  return out;
}

std::optional<WebViewHandle> App::get_webview(std::string_view label) {
  std::lock_guard lock(internals_->registry_mutex);
  for (auto& w : internals_->windows)
    for (auto& v : w->webviews)
      if (v->label == label) return WebViewHandle(v);
  return std::nullopt;
}

// A handle without impl gets a static empty string, so the returned reference never dangles.
const std::string& WindowHandle::label() const {
  static const std::string none;
  return impl_ ? impl_->label : none;
}

// Read on the UI thread, where on_destroy clears the window pointer.
bool WindowHandle::alive() const {
  return impl_ && impl_->app->run_on_ui([&] { return impl_->window != nullptr; });
}

Status WindowHandle::show() const { return do_on_window(impl_, [](GtkWindow* w) { gtk_widget_show(GTK_WIDGET(w)); }); }
Status WindowHandle::hide() const {
  return do_on_window(impl_, [impl = impl_](GtkWindow* w) {
    detail::note_shown_geometry(*impl);
    gtk_widget_hide(GTK_WIDGET(w));
    // Sent at once: a caller that goes on to block the UI thread (Quit stopping the runtime)
    // would otherwise leave the request in the client's buffer and the window on screen.
    gdk_display_flush(gtk_widget_get_display(GTK_WIDGET(w)));
  });
}
// The current event's time lets the window manager treat the raise as a response to input.
Status WindowHandle::set_focus() const {
  return do_on_window(impl_, [](GtkWindow* w) { gtk_window_present_with_time(w, gtk_get_current_event_time()); });
}
Status WindowHandle::minimize() const { return do_on_window(impl_, [](GtkWindow* w) { gtk_window_iconify(w); }); }
Status WindowHandle::unminimize() const { return do_on_window(impl_, [](GtkWindow* w) { gtk_window_deiconify(w); }); }
Status WindowHandle::maximize() const { return do_on_window(impl_, [](GtkWindow* w) { gtk_window_maximize(w); }); }
Status WindowHandle::unmaximize() const { return do_on_window(impl_, [](GtkWindow* w) { gtk_window_unmaximize(w); }); }
// Goes through delete-event, so on_delete's CloseRequested can keep the window open; destroy below
// skips that.
Status WindowHandle::close() const { return do_on_window(impl_, [](GtkWindow* w) { gtk_window_close(w); }); }
Status WindowHandle::destroy() const {
  return do_on_window(impl_, [](GtkWindow* w) { gtk_widget_destroy(GTK_WIDGET(w)); });
}
Status WindowHandle::set_fullscreen(bool on) const {
  return do_on_window(impl_, [on](GtkWindow* w) { on ? gtk_window_fullscreen(w) : gtk_window_unfullscreen(w); });
}

// Read from the flags on_state records rather than asked of GTK.
Result<bool> WindowHandle::is_fullscreen() const {
  return on_window(impl_, [&](GtkWindow*) { return impl_->fullscreen; });
}
Result<bool> WindowHandle::is_maximized() const {
  // The state as the last window-state event told it: GTK's own flag follows only after the
  // handlers of that event, which tell the title bar.
  return on_window(impl_, [&](GtkWindow*) { return impl_->maximized; });
}
Result<bool> WindowHandle::is_minimized() const {
  return on_window(impl_, [&](GtkWindow*) { return impl_->minimized; });
}
Result<bool> WindowHandle::is_visible() const {
  return on_window(impl_, [](GtkWindow* w) { return gtk_widget_get_visible(GTK_WIDGET(w)) != FALSE; });
}
Result<bool> WindowHandle::is_focused() const {
  return on_window(impl_, [](GtkWindow* w) { return gtk_window_has_toplevel_focus(w) != FALSE; });
}
// GTK's scale factor is a whole number, handed back as a double.
Result<double> WindowHandle::scale_factor() const {
  return on_window(impl_, [](GtkWindow* w) { return static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(w))); });
}
// Logical size times the integer scale, matching the physical sizes in Resized events.
Result<PhysicalSize> WindowHandle::inner_size() const {
  return on_window(impl_, [](GtkWindow* w) {
    int width = 0, height = 0;
    gtk_window_get_size(w, &width, &height);
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
    return PhysicalSize{static_cast<uint32_t>(width * scale), static_cast<uint32_t>(height * scale)};
  });
}
// The desktop's theme, the same for every window; the window only has to exist for this to
// succeed.
Result<Theme> WindowHandle::theme() const {
  return on_window(impl_, [](GtkWindow*) { return current_theme(); });
}

Result<std::string> WindowHandle::title() const {
  return on_window(impl_, [](GtkWindow* w) {
    const char* t = gtk_window_get_title(w);
    return std::string(t ? t : "");
  });
}
Result<bool> WindowHandle::is_decorated() const {
  return on_window(impl_, [](GtkWindow* w) { return gtk_window_get_decorated(w) != FALSE; });
}

// Copied under registry_mutex rather than on the UI thread.
std::vector<WebViewHandle> WindowHandle::webviews() const {
  if (!impl_) return {};
  std::lock_guard lock(impl_->app->internals().registry_mutex);
  std::vector<WebViewHandle> out;
  for (auto& v : impl_->webviews) out.emplace_back(v);
  return out;
}

// Replaced on the UI thread, so the handler never changes while an event is being emitted there.
void WindowHandle::on_event(std::function<void(const WindowEvent&)> handler) const {
  if (!impl_) return;
  impl_->app->run_on_ui([&] { impl_->handler = std::move(handler); });
}

}  // namespace vantor_desktop::platform
