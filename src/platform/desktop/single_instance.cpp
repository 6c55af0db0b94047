/*
 * Keeps one process per application identifier as owner of a session-bus name and turns every
 * later launch into a message to it. initialize first registers an object with an Activate method
 * in a private main context, then asks the bus daemon for the name without queueing. The owner
 * keeps the connection and starts a thread that runs that context's loop, so handle_call and the
 * callback run there. A process that does not get the name calls Activate on the owner with its
 * arguments and working folder, flushes and ends with _exit(0). on_exit releases the name so that
 * a successor can claim it.
 */
#include "platform/desktop/single_instance.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <thread>

#include "platform/core/task_runtime.h"

namespace vantor_desktop::platform {

namespace {

constexpr const char* kInterface = "ai.halvex.SingleInstance";
// Describes the one method Activate(as arguments, s cwd); handle_call unpacks its parameters by
// exactly this signature.
constexpr const char* kIntrospection =
    "<node><interface name='ai.halvex.SingleInstance'>"
    "<method name='Activate'><arg type='as' name='arguments' direction='in'/>"
    "<arg type='s' name='cwd' direction='in'/></method>"
    "</interface></node>";

// Passed to the bus as the object's user data with no free function, so it stays alive as long as
// the process does.
struct Context {
  App* app;
  SingleInstance::Callback callback;
};

// Dots become slashes and any other character that is not an ASCII letter or digit becomes an
// underscore; for example "com.example.my-app" gives "/com/example/my_app".
std::string object_path(const std::string& identifier) {
  std::string path = "/" + identifier;
  for (char& c : path) {
    if (c == '.') c = '/';
    else if (!g_ascii_isalnum(c) && c != '/') c = '_';
  }
  return path;
}

// The reply goes out before the callback runs, so the second launch's synchronous call returns
// without waiting for the callback's work.
void handle_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                 GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* context = static_cast<Context*>(data);
  if (g_strcmp0(method, "Activate") != 0) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "unknown method");
    return;
  }
  GVariantIter* iter = nullptr;
  const gchar* cwd = nullptr;
  // cwd and each "&s" string borrow from parameters, which belong to the invocation, so they are
  // copied before the invocation is answered.
  g_variant_get(parameters, "(as&s)", &iter, &cwd);
  std::vector<std::string> arguments;
  const gchar* arg = nullptr;
  while (g_variant_iter_loop(iter, "&s", &arg)) arguments.emplace_back(arg);
  g_variant_iter_free(iter);
  std::string folder = cwd ? cwd : "";
  g_dbus_method_invocation_return_value(invocation, nullptr);
  context->callback(*context->app, arguments, folder);
}

// Only method calls are served; the object has no properties to get or set.
const GDBusInterfaceVTable vtable = {handle_call, nullptr, nullptr, {}};

}  // namespace

SingleInstance::SingleInstance(Callback callback, std::vector<std::string> arguments)
    : callback_(std::move(callback)), arguments_(std::move(arguments)) {}

std::string SingleInstance::bus_name(const std::string& identifier) { return identifier + ".SingleInstance"; }

Status SingleInstance::initialize(App& app) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::string message = std::string("no session bus: ") + (error ? error->message : "unknown error");
    if (error) g_error_free(error);
    return make_error(message);
  }
  const std::string identifier = app.config().identifier;
  const std::string name = bus_name(identifier);
  const std::string path = object_path(identifier);

  // The object is registered in a main context of its own, which a dedicated thread runs, so
  // that a second launch is answered even while the UI thread is busy.
  GMainContext* bus_context = g_main_context_new();
  // Registering while the new context is this thread's default makes the bus deliver the object's
  // calls to that context, not to the UI thread's loop.
  g_main_context_push_thread_default(bus_context);
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  auto* context = new Context{&app, callback_};
  guint registration = g_dbus_connection_register_object(bus, path.c_str(), info->interfaces[0], &vtable, context,
                                                         nullptr, &error);
  g_dbus_node_info_unref(info);
  g_main_context_pop_thread_default(bus_context);
  if (!registration) {
    std::string message = std::string("cannot register on the session bus: ") + (error ? error->message : "");
    if (error) g_error_free(error);
    return make_error(message);
  }

  // DO_NOT_QUEUE: either this process becomes the owner or another one already is.
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", name.c_str(), 4u), G_VARIANT_TYPE("(u)"),
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (!reply) {
    std::string message = std::string("cannot claim the bus name: ") + (error ? error->message : "");
    if (error) g_error_free(error);
    return make_error(message);
  }
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  g_variant_unref(reply);

  // Any other reply, such as 3 when the name already has an owner, takes the hand-off path below.
  if (result == 1 || result == 4) {  // primary owner (or already the owner)
    bus_ = bus;
    name_ = name;
    // The loop is never quit, so the thread serves calls until the process ends.
    TaskRuntime::start_thread([bus_context] {
      GMainLoop* loop = g_main_loop_new(bus_context, FALSE);
      g_main_context_push_thread_default(bus_context);
      g_main_loop_run(loop);
    });
    return Ok{};
  }

  // Another instance runs: hand it this launch and end.
  std::error_code ec;
  // If the folder cannot be read, ec is set and an empty path is sent.
  std::string cwd = std::filesystem::current_path(ec).string();
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("as"));
  for (const auto& a : arguments_) g_variant_builder_add(&args, "s", a.c_str());
  // Waits up to ten seconds for the owner; a failed or timed-out call is ignored and this process
  // exits all the same.
  GVariant* done = g_dbus_connection_call_sync(bus, name.c_str(), path.c_str(), kInterface, "Activate",
                                               g_variant_new("(ass)", &args, cwd.c_str()), nullptr,
                                               G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  if (done) g_variant_unref(done);
  if (error) g_error_free(error);
  // _exit skips destructors and atexit handlers, so queued messages and output are flushed first.
  g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(0);
}

// bus_ is cleared before the call, so a second call does nothing; the release waits at most two
// seconds.
void SingleInstance::on_exit(App&) {
  if (!bus_) return;
  auto* bus = static_cast<GDBusConnection*>(bus_);
  bus_ = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "ReleaseName",
                                                g_variant_new("(s)", name_.c_str()), G_VARIANT_TYPE("(u)"),
                                                G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (reply) g_variant_unref(reply);
}

}  // namespace vantor_desktop::platform
