#include "platform/desktop/opener.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include "platform/net/url.h"

namespace vantor_desktop::platform {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalInterface = "org.freedesktop.portal.OpenURI";

// How long the portal may take to take the request. It answers at once with a request of its
// own and lets the person pick an application after that, so only a portal that is stuck
// comes near this.
constexpr int kPortalTimeoutMs = 3000;

// Hands the URI to the portal and waits for it to take the request (not for the application
// the person may still pick), so that a portal that refuses is reported as a failure.
Status open_with_portal(const std::string& uri) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::string message = error ? error->message : "no session bus";
    g_clear_error(&error);
    return make_error(message);
  }
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  GVariant* reply = g_dbus_connection_call_sync(bus, kPortalName, kPortalPath, kPortalInterface, "OpenURI",
                                                g_variant_new("(ssa{sv})", "", uri.c_str(), &options),
                                                G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, kPortalTimeoutMs,
                                                nullptr, &error);
  g_object_unref(bus);
  if (reply) {
    g_variant_unref(reply);
    return Ok{};
  }
  if (error) g_dbus_error_strip_remote_error(error);
  std::string message = "the desktop portal did not open it: " + std::string(error ? error->message : "no answer");
  g_clear_error(&error);
  return make_error(message);
}

}  // namespace

Status Opener::initialize(App& app) {
  app_ = &app;
  return Ok{};
}

bool Opener::may_open(std::string_view url) {
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7f) return false;
  auto parsed = parse_url(url);
  if (!parsed) return false;
  const std::string& s = parsed->scheme;
  if (s == "http" || s == "https") return parsed->host && !parsed->host->empty();
  return s == "mailto" || s == "tel";
}

std::string Opener::mailto_fields_only(std::string_view url) {
  constexpr std::string_view kScheme = "mailto:";
  if (url.size() < kScheme.size() || g_ascii_strncasecmp(url.data(), kScheme.data(), kScheme.size()) != 0)
    return std::string(url);
  std::string_view rest = url.substr(kScheme.size());
  rest = rest.substr(0, rest.find('#'));
  const size_t question = rest.find('?');
  std::string out = "mailto:" + std::string(rest.substr(0, question));
  if (question == std::string_view::npos) return out;
  std::string_view query = rest.substr(question + 1);
  char separator = '?';
  while (!query.empty()) {
    const size_t amp = query.find('&');
    std::string_view field = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    std::string name(field.substr(0, field.find('=')));
    for (char& c : name) c = g_ascii_tolower(c);
    if (name == "to" || name == "cc" || name == "bcc" || name == "subject" || name == "body") {
      out += separator;
      out += field;
      separator = '&';
    }
  }
  return out;
}

Status Opener::open_url(const std::string& requested) {
  if (!may_open(requested)) return make_error("only web, mail and telephone addresses are opened: " + requested);
  const std::string url = mailto_fields_only(requested);
  if (!app_) return make_error("the opener is not initialised");
  return app_->run_on_ui([&]() -> Status {
    GdkAppLaunchContext* context = gdk_display_get_app_launch_context(gdk_display_get_default());
    GError* error = nullptr;
    gboolean launched = g_app_info_launch_default_for_uri(url.c_str(), G_APP_LAUNCH_CONTEXT(context), &error);
    g_object_unref(context);
    if (launched) return Ok{};
    std::string message = error ? error->message : "no application opens this address";
    g_clear_error(&error);
    // Without a handler of its own the desktop may still answer through its portal.
    GError* owner_error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &owner_error);
    g_clear_error(&owner_error);
    bool portal = false;
    if (bus) {
      GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "NameHasOwner",
                                                    g_variant_new("(s)", kPortalName), G_VARIANT_TYPE("(b)"),
                                                    G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
      if (reply) {
        gboolean has = FALSE;
        g_variant_get(reply, "(b)", &has);
        portal = has;
        g_variant_unref(reply);
      }
      g_object_unref(bus);
    }
    if (portal) return open_with_portal(url);
    return make_error(message);
  });
}

}  // namespace vantor_desktop::platform
