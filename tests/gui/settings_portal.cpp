#include "settings_portal.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "harness.h"

namespace vantor_desktop::testing {

namespace {

bool control(const char* method, GVariant* args) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                                "test.SettingsPortal", method, args, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                5000, nullptr, &error);
  g_object_unref(bus);
  if (error) {
    ADD_FAILURE() << method << ": " << error->message;
    g_error_free(error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

}  // namespace

void start_settings_portal(uint32_t scheme) {
  std::string line = start_helper({"/usr/bin/python3", std::string(VANTOR_SOURCE_DIR) + "/tests/gui/settings_portal.py",
                                   std::to_string(scheme)});
  if (line != "ready") {
    std::fprintf(stderr, "the stand-in settings portal did not start: %s\n", line.c_str());
    std::exit(1);
  }
}

bool set_color_scheme(uint32_t scheme) { return control("SetColorScheme", g_variant_new("(u)", scheme)); }

bool emit_setting_changed(const std::string& body) {
  return control("Emit", g_variant_new("(s)", body.c_str()));
}

}  // namespace vantor_desktop::testing
