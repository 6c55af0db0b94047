#include "platform/desktop/notifications.h"

#include <gio/gio.h>

#include <mutex>
#include <vector>

namespace vantor_desktop::platform {

namespace {
constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
}  // namespace

// The notification server as this client knows it. Whether it reads markup in bodies is asked
// once per owner of the server's bus name: the answer is kept until the name changes hands.
struct Notifications::Server {
  std::string app_name;
  std::string icon_name;
  RgbaImage icon;
  GDBusConnection* bus = nullptr;
  guint watch = 0;

  std::mutex mutex;
  std::string owner;               // the name's current owner; empty while it has none
  uint64_t generation = 0;         // counts changes of owner
  std::optional<bool> markup;      // the current owner's answer, once it has given one
  bool asking = false;             // a capability question is on its way
  std::vector<Notification> held;  // shown while the question was open, oldest first

  ~Server() {
    if (watch) g_bus_unwatch_name(watch);
    if (bus) g_object_unref(bus);
  }

  void send(const Notification& n, bool escape_body) const;
  void ask(const std::shared_ptr<Server>& self);
};

namespace {

// A callback's hold on the server, so that a late reply finds it alive.
using ServerRef = std::shared_ptr<Notifications::Server>;
void drop_ref(gpointer data) { delete static_cast<ServerRef*>(data); }

// The name watch belongs to the server and must not keep it alive: it holds a weak reference.
using WeakServerRef = std::weak_ptr<Notifications::Server>;
void drop_weak_ref(gpointer data) { delete static_cast<WeakServerRef*>(data); }

void on_owner(GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
  auto server = static_cast<WeakServerRef*>(data)->lock();
  if (!server) return;
  std::lock_guard lock(server->mutex);
  server->owner = owner ? owner : "";
  server->markup.reset();
  ++server->generation;
}

void on_vanished(GDBusConnection* bus, const gchar* name, gpointer data) { on_owner(bus, name, nullptr, data); }

}  // namespace

void Notifications::Server::send(const Notification& n, bool escape_body) const {
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (n.sound) g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string(n.sound->c_str()));
  const size_t stride = static_cast<size_t>(icon.width) * 4;
  if (icon.width > 0 && icon.height > 0 && icon.pixels.size() >= stride * static_cast<size_t>(icon.height)) {
    GVariant* pixels = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, icon.pixels.data(),
                                                 stride * static_cast<size_t>(icon.height), 1);
    g_variant_builder_add(&hints, "{sv}", "image-data",
                          g_variant_new("(iiibii@ay)", icon.width, icon.height, static_cast<int>(stride), TRUE, 8, 4,
                                        pixels));
  }
  // The bus carries UTF-8 only; anything else would make the message invalid.
  gchar* title = g_utf8_make_valid(n.title.c_str(), static_cast<gssize>(n.title.size()));
  gchar* body = g_utf8_make_valid(n.body.c_str(), static_cast<gssize>(n.body.size()));
  if (escape_body) {
    gchar* escaped = g_markup_escape_text(body, -1);
    g_free(body);
    body = escaped;
  }
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariant* args = g_variant_new("(susssasa{sv}i)", app_name.c_str(), 0u, icon_name.c_str(), title, body, &actions,
                                 &hints, -1);
  g_free(title);
  g_free(body);
  g_dbus_connection_call(bus, kName, kPath, kName, "Notify", args, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
                         nullptr, nullptr, nullptr);
}

// Asks the server for its capabilities and shows what was held once it answers. Runs on the
// main loop, which delivers the answer. Without an owner the question goes to the well-known
// name, which starts a server that is started on demand.
void Notifications::Server::ask(const std::shared_ptr<Server>& self) {
  std::string to;
  uint64_t asked_of;
  {
    std::lock_guard lock(mutex);
    to = owner.empty() ? kName : owner;
    asked_of = generation;
  }
  struct Question {
    ServerRef server;
    uint64_t generation;
  };
  auto on_reply = +[](GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Question> question(static_cast<Question*>(data));
    Server& server = *question->server;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    std::optional<bool> markup;
    if (reply) {
      GVariant* caps = g_variant_get_child_value(reply, 0);
      const gchar** list = g_variant_get_strv(caps, nullptr);
      markup = g_strv_contains(list, "body-markup");
      g_free(list);
      g_variant_unref(caps);
      g_variant_unref(reply);
    }
    std::vector<Notification> held;
    {
      std::lock_guard lock(server.mutex);
      // An answer from a server that has since given up the name is used only for what it
      // was asked for.
      if (markup && question->generation == server.generation) server.markup = markup;
      server.asking = false;
      held.swap(server.held);
    }
    // Without an answer the body is escaped: markup shown as text is the lesser harm.
    for (const auto& n : held) server.send(n, markup.value_or(true));
  };
  g_dbus_connection_call(bus, to.c_str(), kPath, kName, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
                         G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_reply, new Question{self, asked_of});
}

Notifications::Notifications(std::string app_name, std::string icon_name) : server_(std::make_shared<Server>()) {
  server_->app_name = std::move(app_name);
  server_->icon_name = std::move(icon_name);
}

Notifications::~Notifications() = default;

Status Notifications::initialize(App& app) {
  server_->icon = app.config().default_icon;
  GError* error = nullptr;
  // A missing bus leaves the client without notifications, which is no reason not to start.
  server_->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  g_clear_error(&error);
  if (!server_->bus) {
    server_.reset();
    return Ok{};
  }
  server_->watch = g_bus_watch_name_on_connection(server_->bus, kName, G_BUS_NAME_WATCHER_FLAGS_NONE, on_owner,
                                                  on_vanished, new WeakServerRef(server_), drop_weak_ref);
  return Ok{};
}

void Notifications::show(const Notification& n) const {
  if (!server_) return;
  std::optional<bool> markup;
  bool ask = false;
  {
    std::lock_guard lock(server_->mutex);
    markup = server_->markup;
    if (!markup) {
      server_->held.push_back(n);
      ask = !std::exchange(server_->asking, true);
    }
  }
  if (markup) {
    server_->send(n, *markup);
    return;
  }
  if (!ask) return;
  // The answer is delivered where the question was asked: on the main loop.
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        auto& server = *static_cast<ServerRef*>(data);
        server->ask(server);
        return G_SOURCE_REMOVE;
      },
      new ServerRef(server_), drop_ref);
}

}  // namespace vantor_desktop::platform
