/*
 * Sends desktop notifications by calling Notify on the freedesktop notification service over the
 * session bus. initialize takes the configured default icon and opens the bus connection, which
 * the destructor releases; until a connection exists, show sends nothing. Each show builds hints
 * for an optional sound name and for the icon as raw RGBA data, then sends without waiting for a
 * reply.
 */
#include "platform/notifications.h"

#include <gio/gio.h>

namespace vantor_desktop::platform {

namespace {
constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
}  // namespace

Notifications::Notifications(std::string app_name, std::string icon_name)
    : app_name_(std::move(app_name)), icon_name_(std::move(icon_name)) {}

Notifications::~Notifications() {
  // Releases the reference taken by g_bus_get_sync; bus_ stays null when no bus was found.
  if (bus_) g_object_unref(static_cast<GDBusConnection*>(bus_));
}

Status Notifications::initialize(App& app) {
  icon_ = app.config().default_icon;
  GError* error = nullptr;
  // A missing bus leaves the client without notifications, which is no reason not to start.
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  // The error is dropped, and a null bus_ is the only trace of the failure.
  g_clear_error(&error);
  return Ok{};
}

void Notifications::show(const Notification& n) const {
  if (!bus_) return;
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (n.sound) g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string(n.sound->c_str()));
  // The icon goes out as tightly packed RGBA, four bytes a pixel, and only when the buffer holds
  // at least height full rows.
  const size_t stride = static_cast<size_t>(icon_.width) * 4;
  if (icon_.width > 0 && icon_.height > 0 && icon_.pixels.size() >= stride * static_cast<size_t>(icon_.height)) {
    GVariant* pixels = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, icon_.pixels.data(),
                                                 stride * static_cast<size_t>(icon_.height), 1);
    // The image-data fields are width, height, row stride, has-alpha, bits per sample and channel
    // count, followed by the pixel bytes.
    g_variant_builder_add(&hints, "{sv}", "image-data",
                          g_variant_new("(iiibii@ay)", icon_.width, icon_.height, static_cast<int>(stride), TRUE, 8,
                                        4, pixels));
  }
  // The bus carries UTF-8 only; anything else would make the message invalid.
  gchar* title = g_utf8_make_valid(n.title.c_str(), static_cast<gssize>(n.title.size()));
  gchar* body = g_utf8_make_valid(n.body.c_str(), static_cast<gssize>(n.body.size()));
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  // Replaces id 0 asks for a new notification, the actions list stays empty, and a timeout of -1
  // leaves expiry to the server.
  GVariant* args = g_variant_new("(susssasa{sv}i)", app_name_.c_str(), 0u, icon_name_.c_str(), title, body, &actions,
                                 &hints, -1);
  g_free(title);
  g_free(body);
  // No callback is given, so the reply, including any error, is ignored.
  g_dbus_connection_call(static_cast<GDBusConnection*>(bus_), kName, kPath, kName, "Notify", args,
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

}  // namespace vantor_desktop::platform
