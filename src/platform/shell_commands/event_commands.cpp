// Events between pages: listen, unlisten, emit to every listener, emit to one web view's.
// A page receives events through its function `window.__vtEvent`, which the shell calls once
// per listener with { event, listener, payload }.
#include "platform/window/window_internal.h"
#include "platform/shell_commands/command.h"

namespace vantor_desktop::platform::shell {

using nlohmann::json;

bool valid_event_name(std::string_view name) {
  if (name.empty() || name.size() > 100) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
              c == ':' || c == '/';
    if (!ok) return false;
  }
  return true;
}

bool is_shell_event(std::string_view name) { return name.starts_with("shell:"); }

std::string event_script(const std::string& event, ResourceId listener, const json& payload) {
  json message = {{"event", event}, {"listener", listener}, {"payload", payload}};
  // ASCII only: the text is script source, where some line separators would end a line.
  std::string literal = message.dump(-1, ' ', true, json::error_handler_t::replace);
  return "(function (m) { if (typeof window.__vtEvent === 'function') window.__vtEvent(m); })(" + literal + ");";
}

namespace {

// Hands the event to every listener that `to` accepts, each in its own web view.
template <class Filter>
void send(const std::string& event, const json& payload, Filter to) {
  struct Target {
    std::shared_ptr<detail::WebViewImpl> view;
    ResourceId listener;
  };
  std::vector<Target> targets;
  for (const auto& [rid, resource] : all_resources()) {
    auto* listener = dynamic_cast<Listener*>(resource.get());
    if (!listener || listener->event != event || listener->document != current_document(listener->owner)) continue;
    auto view = listener->view.lock();
    if (view && to(*listener, *view)) targets.push_back({view, rid});
  }
  // Evaluation runs no page script at once, so the table cannot change under the walk; the
  // targets are still gathered first.
  for (auto& t : targets) (void)WebViewHandle(t.view).evaluate(event_script(event, t.listener, payload));
}

Result<std::string> event_name(const Call& call, bool emitting) {
  auto name = call.text("event");
  if (!name) return name;
  if (!valid_event_name(name.value()))
    return make_error("invalid event name \"" + name.value().substr(0, 100) +
                      "\": use 1 to 100 letters, digits, '-', '_', ':' or '/'");
  if (emitting && is_shell_event(name.value()))
    return make_error("events named shell:… come from the shell only");
  return name;
}

Reply listen(Call& call) {
  auto name = event_name(call, false);
  if (!name) return make_error(name.error());
  auto listener = std::make_shared<Listener>();
  listener->event = name.value();
  return add_resource(call, listener);
}

Reply unlisten(Call& call) {
  auto rid = call.rid("listener");
  if (!rid) return make_error(rid.error());
  auto listener = own<Listener>(call, rid.value(), "listener");
  if (!listener) return make_error(listener.error());
  close_own(call, rid.value());
  return json();
}

Reply emit(Call& call) {
  auto name = event_name(call, true);
  if (!name) return make_error(name.error());
  send(name.value(), call.value("payload"), [](const Listener&, const detail::WebViewImpl&) { return true; });
  return json();
}

Reply emit_to(Call& call) {
  auto target = call.text("target");
  if (!target) return make_error(target.error());
  auto name = event_name(call, true);
  if (!name) return make_error(name.error());
  send(name.value(), call.value("payload"),
       [&](const Listener&, const detail::WebViewImpl& view) { return view.label == target.value(); });
  return json();
}

const Command kCommands[] = {
    {"event.listen", listen},
    {"event.unlisten", unlisten},
    {"event.emit", emit},
    {"event.emit_to", emit_to},
};

}  // namespace

void deliver_event(ViewKey view, uint64_t document, const std::string& event, const json& payload) {
  if (current_document(view) != document) return;
  send(event, payload, [view](const Listener& l, const detail::WebViewImpl&) { return l.owner == view; });
}

std::span<const Command> event_commands() { return kCommands; }

}  // namespace vantor_desktop::platform::shell
