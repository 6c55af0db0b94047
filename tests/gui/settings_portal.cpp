/*
 * Drives a helper program that takes the desktop settings portal's bus name on the session bus.
 * start_settings_portal launches the Python helper through start_helper and ends the whole process
 * unless its first line is "ready". Every other function calls a method of the helper's
 * test.SettingsPortal interface through control_call, which turns a D-Bus error into a non-fatal
 * gtest failure and a null reply. control keeps only whether the call succeeded, and texts unpacks
 * an "(as)" reply into strings.
 */
#include "settings_portal.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "harness.h"

namespace vantor_desktop::testing {

namespace {

// Blocks for up to 5000 ms. On success it returns a reply the caller must unref. The floating
// GVariant from g_variant_new is consumed by the call, so callers never unref their args.
GVariant* control_call(const char* method, GVariant* args) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                                "test.SettingsPortal", method, args, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                5000, nullptr, &error);
  // g_bus_get_sync hands out a reference to the shared session connection, so dropping it here
  // does not close the bus.
  g_object_unref(bus);
  if (error) {
    ADD_FAILURE() << method << ": " << error->message;
    g_error_free(error);
    return nullptr;
  }
  return reply;
}

// Reports only success; the reply's contents are thrown away.
bool control(const char* method, GVariant* args) {
  GVariant* reply = control_call(method, args);
  if (reply) g_variant_unref(reply);
  return reply != nullptr;
}

// The texts that a method without arguments answers ("(as)").
std::vector<std::string> texts(const char* method) {
  std::vector<std::string> out;
  GVariant* reply = control_call(method, nullptr);
  if (!reply) return out;
  GVariantIter* iter = nullptr;
  // "&s" in the loop borrows each string from the reply, which emplace_back copies before the next
  // step frees it.
  g_variant_get(reply, "(as)", &iter);
  const gchar* text = nullptr;
  while (g_variant_iter_loop(iter, "&s", &text)) out.emplace_back(text);
  g_variant_iter_free(iter);
  g_variant_unref(reply);
  return out;
}

}  // namespace

void start_settings_portal(uint32_t scheme) {
  std::string line = start_helper({"/usr/bin/python3", std::string(VANTOR_SOURCE_DIR) + "/tests/gui/settings_portal.py",
                                   std::to_string(scheme)});
  // Any other first line, including an empty one from a helper that died, exits with status 1
  // rather than letting every later test fail.
  if (line != "ready") {
    std::fprintf(stderr, "the stand-in settings portal did not start: %s\n", line.c_str());
    std::exit(1);
  }
}

bool set_color_scheme(uint32_t scheme) { return control("SetColorScheme", g_variant_new("(u)", scheme)); }

bool emit_setting_changed(const std::string& body) {
  return control("Emit", g_variant_new("(s)", body.c_str()));
}

bool refuse_open(bool refuse) { return control("RefuseOpen", g_variant_new("(b)", refuse)); }

bool hold_open(bool hold) { return control("HoldOpen", g_variant_new("(b)", hold)); }

std::vector<std::string> opened_by_portal() { return texts("Opened"); }
std::vector<std::string> held_by_portal() { return texts("Held"); }

}  // namespace vantor_desktop::testing
