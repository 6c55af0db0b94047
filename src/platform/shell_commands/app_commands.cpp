// Information about the application, and the calling page's event listeners.
#include <webkit2/webkit2.h>

#include "platform/shell_commands/command.h"

namespace vantor_desktop::platform::shell {

using nlohmann::json;

namespace {

Reply name(Call& call) { return call.app.config().product_name; }
Reply version(Call& call) { return call.app.config().version; }
Reply identifier(Call& call) { return call.app.config().identifier; }

Reply engine_version(Call&) {
  return "WebKitGTK " + std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) +
         "." + std::to_string(webkit_get_micro_version());
}

// The first of the user's languages, as GLib reads it from the environment ("C" when unset).
Reply locale(Call&) {
  const gchar* const* names = g_get_language_names();
  return std::string(names && names[0] ? names[0] : "C");
}

// A copy of the default window icon, as an image of the calling page; null without one.
Reply default_window_icon(Call& call) {
  const RgbaImage& icon = call.app.config().default_icon;
  if (icon.pixels.empty()) return json();
  auto image = std::make_shared<Image>();
  image->width = icon.width;
  image->height = icon.height;
  image->rgba.assign(icon.pixels.begin(), icon.pixels.end());
  return add_resource(call, image);
}

template <class F>
void each_own_listener(const Call& call, F fn) {
  for (const auto& [rid, resource] : all_resources())
    if (auto* l = dynamic_cast<Listener*>(resource.get()); l && l->owner == call.webview().get()) fn(*l);
}

Reply listeners(Call& call) {
  json list = json::array();
  each_own_listener(call, [&](const Listener& l) { list.push_back({{"listener", l.rid}, {"event", l.event}}); });
  return list;
}

// Removes the page's listeners of one event, or all of them; replies how many went.
Reply remove_listeners(Call& call) {
  auto event = call.optional_text("event");
  if (!event) return make_error(event.error());
  std::vector<ResourceId> ids;
  each_own_listener(call, [&](const Listener& l) {
    if (!event.value() || l.event == *event.value()) ids.push_back(l.rid);
  });
  for (ResourceId rid : ids) close_own(call, rid);
  return ids.size();
}

const Command kCommands[] = {
    {"app.name", name},
    {"app.version", version},
    {"app.identifier", identifier},
    {"app.engine_version", engine_version},
    {"app.locale", locale},
    {"app.default_window_icon", default_window_icon},
    {"app.listeners", listeners},
    {"app.remove_listeners", remove_listeners},
};

}  // namespace

std::span<const Command> app_commands() { return kCommands; }

}  // namespace vantor_desktop::platform::shell
