#include "platform/window/theme.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include "platform/core/app.h"
#include "platform/window/window_internal.h"

namespace vantor_desktop::platform {

namespace {

// The portal's "color-scheme": 0 no preference, 1 prefers dark, 2 prefers light; -1 unknown.
int portal_scheme = -1;
App* watched_app = nullptr;

Theme gtk_theme() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return Theme::Light;
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
  bool dark = prefer_dark || (name && g_str_has_suffix(name, "-dark")) || (name && g_str_has_suffix(name, ":dark"));
  g_free(name);
  return dark ? Theme::Dark : Theme::Light;
}

void broadcast() {
  if (!watched_app) return;
  Theme theme = current_theme();
  for (auto& window : watched_app->windows()) {
    WindowEvent e(WindowEventKind::ThemeChanged);
    e.theme = theme;
    detail::emit_window_event(*window.impl(), e);
  }
}

void take_scheme(GVariant* value) {
  // The value arrives as a variant, sometimes wrapped twice by older portals.
  while (value && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(value);
    g_variant_unref(value);
    value = inner;
  }
  if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
    int scheme = static_cast<int>(g_variant_get_uint32(value));
    if (scheme != portal_scheme) {
      portal_scheme = scheme;
      broadcast();
    }
  }
  if (value) g_variant_unref(value);
}

void on_read(GObject* source, GAsyncResult* result, gpointer) {
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (!reply) return;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  take_scheme(value);
}

// Only the portal's own signals arrive here: the subscription names its bus name, and GDBus
// follows that name's owner and drops signals from any other sender, also those sent to us
// alone. Their contents are still outside input: a body of another type is ignored, and so is
// a colour scheme that is not a number (take_scheme).
void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer) {
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const gchar* ns = nullptr;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
  if (g_str_equal(ns, "org.freedesktop.appearance") && g_str_equal(key, "color-scheme"))
    take_scheme(value);
  else
    g_variant_unref(value);
}

}  // namespace

Theme current_theme() {
  if (portal_scheme == 1) return Theme::Dark;
  if (portal_scheme == 2) return Theme::Light;
  return gtk_theme();
}

void watch_theme(App& app) {
  watched_app = &app;
  if (GtkSettings* settings = gtk_settings_get_default()) {
    auto changed = +[](GObject*, GParamSpec*, gpointer) { broadcast(); };
    g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(changed), nullptr);
    g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(changed), nullptr);
  }
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return;
  g_dbus_connection_signal_subscribe(bus, "org.freedesktop.portal.Desktop", "org.freedesktop.portal.Settings",
                                     "SettingChanged", "/org/freedesktop/portal/desktop", nullptr,
                                     G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, nullptr, nullptr);
  g_dbus_connection_call(bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                         "org.freedesktop.portal.Settings", "Read",
                         g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, on_read, nullptr);
  g_object_unref(bus);
}

Status ThemeWatch::initialize(App& app) {
  watch_theme(app);
  return Ok{};
}

}  // namespace vantor_desktop::platform
