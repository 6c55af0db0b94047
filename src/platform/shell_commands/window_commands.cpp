// Queries of the calling window: its state, geometry, monitors, theme and title, and the
// maximise toggle. Sizes and positions are physical pixels (logical pixels times the scale
// factor), as the desktop places them; positions are on the whole screen.
#include "platform/window/window_internal.h"
#include "platform/shell_commands/command.h"
#include "platform/window/theme.h"

namespace vantor_desktop::platform::shell {

using detail::WindowImpl;
using nlohmann::json;

namespace {

json xy(int x, int y) { return {{"x", x}, {"y", y}}; }
json wh(int w, int h) { return {{"width", w}, {"height", h}}; }

// Runs fn(GtkWindow*, WindowImpl&) on the calling window; the commands run on the UI thread.
template <class F>
Reply on_window(Call& call, F fn) {
  // call.window() can fail on its own, and its error is passed through unchanged.
  auto window = call.window();
  if (!window) return make_error(window.error());
  auto& impl = *window.value().impl();
  // The impl object can outlive its GTK window, so a null window pointer means the window has been
  // destroyed.
  if (!impl.window) return make_error("the calling window no longer exists");
  return fn(impl.window, impl);
}

// GTK 3 scale factors are whole numbers. At scale 2, a logical width of 800 is reported as 1600.
int scale_of(GtkWindow* w) { return gtk_widget_get_scale_factor(GTK_WIDGET(w)); }

GdkWindowState gdk_state(GtkWindow* w) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  // A window that is not yet realised has no GdkWindow. It reports no state bits, so every
  // state_bit query answers false.
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
}

template <GdkWindowState Bit>
Reply state_bit(Call& call) {
  // One instantiation per GDK state bit (fullscreen, above, sticky). The bitwise AND is turned
  // into a plain bool for the reply.
  return on_window(call, [](GtkWindow* w, auto&) -> Reply { return (gdk_state(w) & Bit) != 0; });
}

template <gboolean (*Get)(GtkWindow*)>
Reply window_flag(Call& call) {
  // Turns any non-FALSE gboolean into true, so the reply is always a JSON boolean.
  return on_window(call, [](GtkWindow* w, auto&) -> Reply { return Get(w) != FALSE; });
}

gboolean visible(GtkWindow* w) { return gtk_widget_get_visible(GTK_WIDGET(w)); }
gboolean enabled(GtkWindow* w) { return gtk_widget_get_sensitive(GTK_WIDGET(w)); }

Reply label(Call& call) {
  return on_window(call, [](GtkWindow*, WindowImpl& impl) -> Reply { return impl.label; });
}

Reply title(Call& call) {
  return on_window(call, [](GtkWindow* w, auto&) -> Reply {
    const char* t = gtk_window_get_title(w);
    return std::string(t ? t : "");
  });
}

Reply list(Call& call) {
  json labels = json::array();
  for (auto& w : call.app.windows()) labels.push_back(w.label());
  return labels;
}

Reply is_minimized(Call& call) {
  // Reads the flag kept in the impl object rather than the GDK iconified bit.
  return on_window(call, [](GtkWindow*, WindowImpl& impl) -> Reply { return impl.minimized; });
}

Reply scale_factor(Call& call) {
  return on_window(call, [](GtkWindow* w, auto&) -> Reply { return scale_of(w); });
}

Reply inner_size(Call& call) {
  return on_window(call, [](GtkWindow* w, auto&) -> Reply {
    int width = 0, height = 0;
    // gtk_window_get_size gives the logical size without the desktop's frame.
    gtk_window_get_size(w, &width, &height);
    return wh(width * scale_of(w), height * scale_of(w));
  });
}

// The window with the desktop's frame; the inner window alone while it has none.
GdkRectangle frame_of(GtkWindow* w) {
  // Stays all zero when the window is unrealised, so outer_size and outer_position then reply
  // zeros.
  GdkRectangle r{0, 0, 0, 0};
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w))) gdk_window_get_frame_extents(gdk, &r);
  return r;
}

Reply outer_size(Call& call) {
  return on_window(call, [](GtkWindow* w, auto&) -> Reply {
    GdkRectangle r = frame_of(w);
    return wh(r.width * scale_of(w), r.height * scale_of(w));
  });
}

Reply inner_position(Call& call) {
  return on_window(call, [](GtkWindow* w, auto&) -> Reply {
    int x = 0, y = 0;
    // The origin is the GdkWindow's top-left corner in screen coordinates. It stays at 0,0 before
    // the window is realised.
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w))) gdk_window_get_origin(gdk, &x, &y);
    return xy(x * scale_of(w), y * scale_of(w));
  });
}

Reply outer_position(Call& call) {
  return on_window(call, [](GtkWindow* w, auto&) -> Reply {
    GdkRectangle r = frame_of(w);
    return xy(r.x * scale_of(w), r.y * scale_of(w));
  });
}

Reply min_size(Call& call) {
  return on_window(call, [](GtkWindow* w, WindowImpl& impl) -> Reply {
    // Replies null only when neither minimum is positive. With min_width 300, min_height 0 and
    // scale 2, the reply is {600, 0}.
    if (impl.min_width <= 0 && impl.min_height <= 0) return json();
    return wh(impl.min_width * scale_of(w), impl.min_height * scale_of(w));
  });
}

// Every figure is scaled by that monitor's own scale factor, not the window's. The work area is
// the part of the monitor GDK reports as usable. The name is null when GDK gives no model.
json monitor_json(GdkMonitor* monitor) {
  if (!monitor) return json();
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle g, work;
  gdk_monitor_get_geometry(monitor, &g);
  gdk_monitor_get_workarea(monitor, &work);
  const char* model = gdk_monitor_get_model(monitor);
  return {{"name", model ? json(model) : json()},
          {"position", xy(g.x * scale, g.y * scale)},
          {"size", wh(g.width * scale, g.height * scale)},
          {"scale_factor", scale},
          {"work_area", {{"position", xy(work.x * scale, work.y * scale)}, {"size", wh(work.width * scale, work.height * scale)}}}};
}

GdkDisplay* display_of(GtkWindow* w) { return gtk_widget_get_display(GTK_WIDGET(w)); }

Reply current_monitor(Call& call) {
  return on_window(call, [](GtkWindow* w, auto&) -> Reply {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    // Null before the window is realised, because without a GdkWindow there is nothing to locate.
    return monitor_json(gdk ? gdk_display_get_monitor_at_window(display_of(w), gdk) : nullptr);
  });
}

Reply primary_monitor(Call& call) {
  return on_window(call, [](GtkWindow* w, auto&) -> Reply {
    return monitor_json(gdk_display_get_primary_monitor(display_of(w)));
  });
}

Reply available_monitors(Call& call) {
  return on_window(call, [](GtkWindow* w, auto&) -> Reply {
    json list = json::array();
    GdkDisplay* display = display_of(w);
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
      list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    return list;
  });
}

// The monitor that holds the point (physical pixels), or null when none does.
Reply monitor_from_point(Call& call) {
  // The arguments are read before on_window, so argument errors take precedence over a vanished
  // window.
  auto x = call.number("x");
  if (!x) return make_error(x.error());
  auto y = call.number("y");
  if (!y) return make_error(y.error());
  return on_window(call, [&](GtkWindow* w, auto&) -> Reply {
    GdkDisplay* display = display_of(w);
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      GdkMonitor* monitor = gdk_display_get_monitor(display, i);
      const int scale = gdk_monitor_get_scale_factor(monitor);
      GdkRectangle g;
      gdk_monitor_get_geometry(monitor, &g);
      // The physical point is divided by each monitor's own scale, then tested against its logical
      // geometry as a half-open box. For example, x 3000 at scale 2 becomes 1500, which falls
      // inside a monitor at x 0 with width 1920.
      const double px = x.value() / scale, py = y.value() / scale;
      if (px >= g.x && px < g.x + g.width && py >= g.y && py < g.y + g.height) return monitor_json(monitor);
    }
    return json();
  });
}

Reply cursor_position(Call& call) {
  return on_window(call, [](GtkWindow* w, auto&) -> Reply {
    GdkSeat* seat = gdk_display_get_default_seat(display_of(w));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return make_error("the desktop has no pointer");
    int x = 0, y = 0;
    // The pointer's screen position is multiplied by the window's scale, not by the scale of the
    // monitor under the pointer.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return xy(x * scale_of(w), y * scale_of(w));
  });
}

Reply theme(Call& call) {
  // The window is not consulted. Any theme other than Light is reported as "dark".
  return on_window(call, [](GtkWindow*, auto&) -> Reply { return current_theme() == Theme::Light ? "light" : "dark"; });
}

// Maximises the window, or restores it when it is maximised; the window manager carries it
// out after the reply.
Reply toggle_maximize(Call& call) {
  return on_window(call, [](GtkWindow* w, auto&) -> Reply {
    // The choice depends on the last maximised state GTK knows of. The reply is null at once,
    // before the window manager acts.
    gtk_window_is_maximized(w) ? gtk_window_unmaximize(w) : gtk_window_maximize(w);
    return json();
  });
}

// Most flag and state queries share the two templates above. Every name follows the
// "window.<operation>" form.
const Command kCommands[] = {
    {"window.label", label},
    {"window.title", title},
    {"window.list", list},
    {"window.is_maximized", window_flag<gtk_window_is_maximized>},
    {"window.is_minimized", is_minimized},
    {"window.is_fullscreen", state_bit<GDK_WINDOW_STATE_FULLSCREEN>},
    {"window.is_visible", window_flag<visible>},
    {"window.is_focused", window_flag<gtk_window_has_toplevel_focus>},
    {"window.is_decorated", window_flag<gtk_window_get_decorated>},
    {"window.is_resizable", window_flag<gtk_window_get_resizable>},
    {"window.is_closable", window_flag<gtk_window_get_deletable>},
    {"window.is_always_on_top", state_bit<GDK_WINDOW_STATE_ABOVE>},
    {"window.is_on_all_workspaces", state_bit<GDK_WINDOW_STATE_STICKY>},
    {"window.is_skip_taskbar", window_flag<gtk_window_get_skip_taskbar_hint>},
    {"window.is_enabled", window_flag<enabled>},
    {"window.scale_factor", scale_factor},
    {"window.inner_size", inner_size},
    {"window.outer_size", outer_size},
    {"window.inner_position", inner_position},
    {"window.outer_position", outer_position},
    {"window.min_size", min_size},
    {"window.current_monitor", current_monitor},
    {"window.primary_monitor", primary_monitor},
    {"window.available_monitors", available_monitors},
    {"window.monitor_from_point", monitor_from_point},
    {"window.cursor_position", cursor_position},
    {"window.theme", theme},
    {"window.toggle_maximize", toggle_maximize},
};

}  // namespace

// Returns a span over the static table, which stays valid for the whole run.
std::span<const Command> window_commands() { return kCommands; }

}  // namespace vantor_desktop::platform::shell
