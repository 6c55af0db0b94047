#include "platform/desktop/opener.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include "platform/net/url.h"

namespace vantor_desktop::platform {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalInterface = "org.freedesktop.portal.OpenURI";

// One address on its way to the portal, from the request for the bus to the portal's answer.
struct PortalRequest {
  std::string url;
  // Why no application of the desktop took the address: the answer when there is no portal.
  std::string launch_error;
  Opener::Done done;
};

void finish(PortalRequest* request, Status status) {
  if (request->done) request->done(std::move(status));
  delete request;
}

// The portal takes the request (it lets the person pick an application after that) or
// refuses it; a portal that does not answer in time counts as a refusal.
void on_portal_answer(GObject* source, GAsyncResult* result, gpointer data) {
  auto* request = static_cast<PortalRequest*>(data);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply) {
    g_variant_unref(reply);
    finish(request, Ok{});
    return;
  }
  // The call is made without starting a portal: a bus on which no one owns the portal's name
  // has none, and the address simply has no application.
  if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN)) {
    g_clear_error(&error);
    finish(request, make_error(request->launch_error));
    return;
  }
  if (error) g_dbus_error_strip_remote_error(error);
  std::string message = "the desktop portal did not open it: " + std::string(error ? error->message : "no answer");
  g_clear_error(&error);
  finish(request, make_error(message));
}

void on_session_bus(GObject*, GAsyncResult* result, gpointer data) {
  auto* request = static_cast<PortalRequest*>(data);
  GDBusConnection* bus = g_bus_get_finish(result, nullptr);
  if (!bus) {
    finish(request, make_error(request->launch_error));
    return;
  }
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_dbus_connection_call(bus, kPortalName, kPortalPath, kPortalInterface, "OpenURI",
                         g_variant_new("(ssa{sv})", "", request->url.c_str(), &options), G_VARIANT_TYPE("(o)"),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, Opener::kPortalTimeoutMs, nullptr, on_portal_answer, request);
  g_object_unref(bus);
}

// On the UI thread: the desktop's own application for the address, else its portal, asked
// on the main loop so that nothing here waits for the bus.
void launch(const std::string& url, Opener::Done done) {
  GdkAppLaunchContext* context = gdk_display_get_app_launch_context(gdk_display_get_default());
  GError* error = nullptr;
  gboolean launched = g_app_info_launch_default_for_uri(url.c_str(), G_APP_LAUNCH_CONTEXT(context), &error);
  g_object_unref(context);
  if (launched) {
    if (done) done(Ok{});
    return;
  }
  std::string message = error ? error->message : "no application opens this address";
  g_clear_error(&error);
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_session_bus, new PortalRequest{url, std::move(message), std::move(done)});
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

void Opener::open_url(const std::string& requested, Done done) {
  if (!may_open(requested)) {
    if (done) done(make_error("only web, mail and telephone addresses are opened: " + requested));
    return;
  }
  if (!app_) {
    if (done) done(make_error("the opener is not initialised"));
    return;
  }
  std::string url = mailto_fields_only(requested);
  if (app_->on_ui_thread()) {
    launch(url, std::move(done));
    return;
  }
  app_->post_to_ui([url = std::move(url), done = std::move(done)] { launch(url, done); });
}

}  // namespace vantor_desktop::platform
