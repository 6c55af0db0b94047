/*
 * Plays the desktop panel's side of the tray over the session bus. find_item polls the watcher's
 * list of registered items, splits an entry into bus name and object path, and keeps it as a Panel
 * once its Menu path can be read. Property reads go through org.freedesktop.DBus.Properties.Get on
 * that item, and menu and click call the dbusmenu GetLayout and Event methods on the menu path.
 * start_watcher has to run before the client starts, and glyph_ink stands apart, counting the ink
 * of an icon file.
 */
#include "panel.h"

#include <algorithm>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <chrono>
#include <thread>

#include "harness.h"

namespace vantor_desktop::testing {

namespace {

GDBusConnection* bus() {
  // Opened on the first call and reused by every call after it.
  static GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  return connection;
}

GVariant* call(const std::string& name, const std::string& path, const char* iface, const char* method,
               GVariant* args, const char* reply_type) {
  GError* error = nullptr;
  // A null reply_type leaves the reply's type unchecked; each call waits at most 5000 ms.
  GVariant* reply = g_dbus_connection_call_sync(bus(), name.c_str(), path.c_str(), iface, method, args,
                                                reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  // A failed call adds a non-fatal test failure and returns null.
  if (error) {
    ADD_FAILURE() << method << ": " << error->message;
    g_error_free(error);
  }
  return reply;
}

GVariant* get_property(const std::string& name, const std::string& path, const char* iface, const char* prop) {
  GError* error = nullptr;
  // Unlike call, a failure here is silent and returns null, so that exists() and the polling in
  // find_item can treat a missing item or property as a plain false.
  GVariant* reply = g_dbus_connection_call_sync(bus(), name.c_str(), path.c_str(), "org.freedesktop.DBus.Properties",
                                                "Get", g_variant_new("(ss)", iface, prop), G_VARIANT_TYPE("(v)"),
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (error) {
    g_error_free(error);
    return nullptr;
  }
  GVariant* value = nullptr;
  // Unwraps the (v) reply, so the caller owns the inner value and must unref it.
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

}  // namespace

void Panel::start_watcher() {
  // start_helper's first output line must be "ready"; anything else ends the whole test process
  // with status 1.
  std::string line = start_helper({"/usr/bin/python3", std::string(VANTOR_SOURCE_DIR) + "/tests/gui/sni_watcher.py"});
  if (line != "ready") {
    std::fprintf(stderr, "the status-notifier watcher did not start: %s\n", line.c_str());
    std::exit(1);
  }
}

namespace {

// The registered item with this id, or with no id given the first one registered (the app's
// own tray, which registers before any page can make one).
std::optional<Panel> find_item(const std::optional<std::string>& id, int timeout_ms) {
  std::optional<Panel> found;
  wait_until(
      [&] {
        GVariant* items = get_property("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                       "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems");
        if (!items) return false;
        gsize n = 0;
        const gchar** list = g_variant_get_strv(items, &n);
        // With an id, every entry is checked; without one, only the first (three entries give a
        // bound of 1). The loop stops once an item is found.
        for (gsize i = 0; i < (id ? n : std::min<gsize>(n, 1)) && !found; ++i) {
          std::string entry = list[i];
          // An entry such as ":1.42/StatusNotifierItem" gives the bus name before the first slash
          // and the object path from the slash on.
          size_t slash = entry.find('/');
          Panel p;
          p.bus_name = entry.substr(0, slash);
          p.item_path = entry.substr(slash);
          if (id && p.property("Id") != *id) continue;
          // An item counts as found only once its Menu property reads, so a found Panel always has
          // a menu_path.
          if (GVariant* menu = get_property(p.bus_name, p.item_path, "org.kde.StatusNotifierItem", "Menu")) {
            p.menu_path = g_variant_get_string(menu, nullptr);
            g_variant_unref(menu);
            found = p;
          }
        }
        // g_free releases only the array; its strings belong to the variant, freed just after.
        g_free(list);
        g_variant_unref(items);
        return found.has_value();
      },
      std::chrono::milliseconds(timeout_ms), std::chrono::milliseconds(50));
  return found;
}

}  // namespace

std::optional<Panel> Panel::find(int timeout_ms) { return find_item(std::nullopt, timeout_ms); }

std::optional<Panel> Panel::find_by_id(const std::string& id, int timeout_ms) { return find_item(id, timeout_ms); }

bool Panel::exists() const {
  GVariant* value = get_property(bus_name, item_path, "org.kde.StatusNotifierItem", "Id");
  if (!value) return false;
  g_variant_unref(value);
  return true;
}

std::string Panel::property(const std::string& name) const {
  GVariant* value = get_property(bus_name, item_path, "org.kde.StatusNotifierItem", name.c_str());
  if (!value) return {};
  // Only string and object-path values give text; any other type comes back empty, just as a
  // missing property does.
  std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
                             g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)
                         ? g_variant_get_string(value, nullptr)
                         : "";
  g_variant_unref(value);
  return text;
}

// For example, IconThemePath "/tmp/icons" and IconName "tray-dark" give
// "/tmp/icons/tray-dark.png".
std::string Panel::icon_file() const { return property("IconThemePath") + "/" + property("IconName") + ".png"; }

std::optional<GlyphInk> glyph_ink(const std::string& file) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
  if (!pixbuf) return std::nullopt;
  GlyphInk ink;
  ink.width = gdk_pixbuf_get_width(pixbuf);
  ink.height = gdk_pixbuf_get_height(pixbuf);
  // Pixels are counted only for 4-channel images with alpha; otherwise every count stays 0.
  ink.alpha = gdk_pixbuf_get_has_alpha(pixbuf) && gdk_pixbuf_get_n_channels(pixbuf) == 4;
  if (ink.alpha) {
    const guchar* px = gdk_pixbuf_read_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < ink.height; ++y)
      for (int x = 0; x < ink.width; ++x) {
        // Rows are stepped by the rowstride, which may exceed width * 4.
        const guchar* p = px + y * stride + x * 4;
        if (p[3] == 0) ++ink.transparent;
        if (p[3] != 255) continue;
        ++ink.opaque;
        // Partly transparent pixels count as neither; ink is judged by red alone, so red 200 is
        // light and red 128 is dark.
        ++(p[0] > 128 ? ink.light : ink.dark);
      }
  }
  g_object_unref(pixbuf);
  return ink;
}

std::vector<PanelMenuItem> Panel::menu() const {
  std::vector<PanelMenuItem> out;
  // Asks for the layout from the root (id 0) at full depth (-1) with no property filter; the reply
  // is (revision, (id, properties, children)).
  GVariant* reply = call(bus_name, menu_path, "com.canonical.dbusmenu", "GetLayout",
                         g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), "(u(ia{sv}av))");
  if (!reply) return out;
  GVariant* layout = g_variant_get_child_value(reply, 1);
  // Child 1 of the reply is the root node, and its child 2 is the array of boxed child nodes.
  GVariant* children = g_variant_get_child_value(layout, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    PanelMenuItem item;
    GVariant* props = nullptr;
    // Each child's own children are not read, so only the top level comes back.
    g_variant_get(child, "(i@a{sv}@av)", &item.id, &props, nullptr);
    const gchar* text = nullptr;
    if (g_variant_lookup(props, "label", "&s", &text)) item.label = text;
    if (g_variant_lookup(props, "type", "&s", &text)) item.separator = std::string(text) == "separator";
    gboolean enabled = TRUE;
    // Absent keys keep the defaults: enabled stays true and toggle_state stays -1.
    if (g_variant_lookup(props, "enabled", "b", &enabled)) item.enabled = enabled;
    gboolean visible = TRUE;
    g_variant_lookup(props, "visible", "b", &visible);
    if (g_variant_lookup(props, "toggle-type", "&s", &text)) item.toggle_type = text;
    g_variant_lookup(props, "toggle-state", "i", &item.toggle_state);
    // Hidden items are left out, so the list matches what a panel would show.
    if (visible) out.push_back(item);
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  g_variant_unref(reply);
  return out;
}

std::optional<PanelMenuItem> Panel::item(const std::string& label) const {
  // The menu is fetched again on each call, and the first item with that label wins.
  for (auto& i : menu())
    if (i.label == label) return i;
  return std::nullopt;
}

bool Panel::click(int id) const {
  // Sends Event(id, "clicked", int32 0, timestamp 0); true only when the call got a reply.
  GVariant* reply = call(bus_name, menu_path, "com.canonical.dbusmenu", "Event",
                         g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

}  // namespace vantor_desktop::testing
