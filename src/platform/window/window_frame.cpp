// The pointer side of undecorated windows: the title bar's move, armed by the page and begun
// once the pointer passes the drag threshold, and resize borders along the window's edges.
//
// The borders are eight input-only event boxes above the web views in the window's overlay, so
// that they take the pointer before a web view does, show the resize cursors, and begin the
// window manager's resize with the real press. That works the same with or without a
// compositor and on Wayland, where only the press's own serial may start a resize.

#include <memory>

#include "platform/window/frame_rules.h"
#include "platform/window/window_internal.h"

namespace vantor_desktop::platform {

using detail::WindowImpl;

namespace {

constexpr const char* kFrameKey = "vantor-window-frame";
constexpr const char* kEdgeKey = "vantor-frame-edge";

struct FrameState {
  GtkWindow* window = nullptr;
  GtkOverlay* overlay = nullptr;
  std::vector<GtkWidget*> borders;  // in the order of FrameEdge
  MoveArm arm;
  // The device of the latest pointer event, which a move begun later must name.
  GdkDevice* device = nullptr;
  bool maximized = false;
  bool fullscreen = false;
};

FrameState* frame_of(GtkWindow* window) {
  return static_cast<FrameState*>(g_object_get_data(G_OBJECT(window), kFrameKey));
}

int drag_threshold(GtkWindow* window) {
  int threshold = 8;
  g_object_get(gtk_widget_get_settings(GTK_WIDGET(window)), "gtk-dnd-drag-threshold", &threshold, nullptr);
  return threshold;
}

PointerSample sample(const GdkEvent* event) {
  double x = 0, y = 0;
  gdk_event_get_root_coords(event, &x, &y);
  return {x, y, gdk_event_get_time(event)};
}

void begin_move(FrameState& frame, const MoveStart& start) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(frame.window));
  if (!gdk_window || !frame.device) return;
  gdk_window_begin_move_drag_for_device(gdk_window, frame.device, 1, static_cast<int>(start.x_root),
                                        static_cast<int>(start.y_root), start.time);
}

// Sees the pointer events of a web view before the view does, and lets them through: the view
// still gets its presses, motions and releases.
gboolean watch_pointer(GtkWidget*, GdkEvent* event, gpointer data) {
  auto& frame = *static_cast<FrameState*>(data);
  switch (event->type) {
    case GDK_BUTTON_PRESS:
      if (event->button.button == 1) {
        frame.device = gdk_event_get_device(event);
        frame.arm.press(sample(event), drag_threshold(frame.window));
      }
      break;
    case GDK_BUTTON_RELEASE:
      if (event->button.button == 1) frame.arm.release();
      break;
    // A motion that takes the pointer from one view into another comes as crossing events
    // only: the toolkit reports no motion for it. Their position counts as the motion's, so
    // that a quick flick from the title bar onto the page below begins the move at once.
    case GDK_ENTER_NOTIFY:
    case GDK_LEAVE_NOTIFY:
    case GDK_MOTION_NOTIFY:
      if (frame.arm.held()) {
        frame.device = gdk_event_get_device(event);
        if (auto start = frame.arm.motion(sample(event))) begin_move(frame, *start);
      }
      break;
    default:
      break;
  }
  return FALSE;
}

void update_borders(FrameState& frame) {
  const bool wanted = frame_wanted(gtk_window_get_decorated(frame.window), gtk_window_get_resizable(frame.window),
                                   frame.maximized, frame.fullscreen);
  for (GtkWidget* border : frame.borders) gtk_widget_set_visible(border, wanted);
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto& frame = *static_cast<FrameState*>(data);
  frame.maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
  frame.fullscreen = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
  update_borders(frame);
  return FALSE;
}

void on_window_property(GObject*, GParamSpec*, gpointer data) { update_borders(*static_cast<FrameState*>(data)); }

FrameEdge edge_of(GtkWidget* border) {
  return static_cast<FrameEdge>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(border), kEdgeKey)) - 1);
}

gboolean on_border_press(GtkWidget* border, GdkEventButton* event, gpointer data) {
  auto& frame = *static_cast<FrameState*>(data);
  if (event->type != GDK_BUTTON_PRESS || event->button != 1) return FALSE;
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(frame.window));
  if (!gdk_window) return FALSE;
  gdk_window_begin_resize_drag_for_device(gdk_window, static_cast<GdkWindowEdge>(edge_of(border)),
                                          gdk_event_get_device(reinterpret_cast<GdkEvent*>(event)), 1,
                                          static_cast<int>(event->x_root), static_cast<int>(event->y_root),
                                          event->time);
  return TRUE;
}

// A border without a window of its own draws nothing; the window the overlay made for it
// carries its cursor.
void on_border_realize(GtkWidget* border, gpointer) {
  GdkWindow* gdk_window = gtk_widget_get_window(border);
  if (!gdk_window) return;
  GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(border), frame_cursor_name(edge_of(border)));
  gdk_window_set_cursor(gdk_window, cursor);
  if (cursor) g_object_unref(cursor);
}

gboolean place_border(GtkOverlay* overlay, GtkWidget* widget, GdkRectangle* allocation, gpointer) {
  if (!g_object_get_data(G_OBJECT(widget), kEdgeKey)) return FALSE;
  const FrameEdge edge = edge_of(widget);
  for (const FrameRegion& region :
       frame_regions(gtk_widget_get_allocated_width(GTK_WIDGET(overlay)),
                     gtk_widget_get_allocated_height(GTK_WIDGET(overlay)))) {
    if (region.edge != edge) continue;
    *allocation = {region.x, region.y, region.width, region.height};
    return TRUE;
  }
  return FALSE;
}

}  // namespace

void detail::install_window_frame(WindowImpl& impl) {
  auto* frame = new FrameState;
  frame->window = impl.window;
  frame->overlay = impl.overlay;
  g_object_set_data_full(G_OBJECT(impl.window), kFrameKey, frame,
                         [](gpointer data) { delete static_cast<FrameState*>(data); });

  g_signal_connect(impl.window, "window-state-event", G_CALLBACK(on_window_state), frame);
  g_signal_connect(impl.window, "notify::decorated", G_CALLBACK(on_window_property), frame);
  g_signal_connect(impl.window, "notify::resizable", G_CALLBACK(on_window_property), frame);
  g_signal_connect(impl.overlay, "get-child-position", G_CALLBACK(place_border), frame);

  for (int edge = 0; edge < 8; ++edge) {
    GtkWidget* border = gtk_event_box_new();
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(border), FALSE);
    gtk_event_box_set_above_child(GTK_EVENT_BOX(border), TRUE);
    gtk_widget_add_events(border, GDK_BUTTON_PRESS_MASK);
    // Stored one up, so that no edge reads as "not a border".
    g_object_set_data(G_OBJECT(border), kEdgeKey, GINT_TO_POINTER(edge + 1));
    g_signal_connect(border, "button-press-event", G_CALLBACK(on_border_press), frame);
    g_signal_connect_after(border, "realize", G_CALLBACK(on_border_realize), nullptr);
    gtk_overlay_add_overlay(impl.overlay, border);
    frame->borders.push_back(border);
  }
  update_borders(*frame);
}

void detail::frame_view_added(WindowImpl& impl, GtkWidget* view) {
  if (!impl.window) return;
  FrameState* frame = frame_of(impl.window);
  if (!frame) return;
  for (const char* signal :
       {"button-press-event", "button-release-event", "motion-notify-event", "enter-notify-event", "leave-notify-event"})
    g_signal_connect(view, signal, G_CALLBACK(watch_pointer), frame);
  for (GtkWidget* border : frame->borders) gtk_overlay_reorder_overlay(impl.overlay, border, -1);
}

Status WindowHandle::start_dragging() const {
  if (!impl()) return make_error("the window no longer exists");
  return impl()->app->run_on_ui([&]() -> Status {
    if (!impl()->window) return make_error("the window no longer exists");
    FrameState* frame = frame_of(impl()->window);
    if (!frame) return make_error("the window has no frame");
    if (auto start = frame->arm.arm()) begin_move(*frame, *start);
    return Ok{};
  });
}

}  // namespace vantor_desktop::platform
