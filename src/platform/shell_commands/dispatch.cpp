// The table of the shell's built-in commands, their permissions, and their dispatch.
#include "platform/shell_commands/dispatch.h"

#include <exception>
#include <unordered_map>

#include "platform/shell_commands/shell_commands.h"
#include "platform/shell_commands/command.h"

namespace vantor_desktop::platform {

namespace {

using shell::Command;

// Builds the table once, on first use, by joining the nine families in the order listed. The
// vector is never changed afterwards, so pointers to its elements stay valid for the life of the
// program, and by_name depends on that.
const std::vector<Command>& commands() {
  static const std::vector<Command> list = [] {
    std::vector<Command> all;
    for (auto family : {shell::app_commands(), shell::event_commands(), shell::image_commands(),
                        shell::menu_commands(), shell::path_commands(), shell::resource_commands(),
                        shell::tray_commands(), shell::webview_commands(), shell::window_commands()})
      all.insert(all.end(), family.begin(), family.end());
    return all;
  }();
  return list;
}

// The keys view each command's name instead of copying it. emplace keeps the first entry when two
// commands share a name, so dispatch finds the command from the family listed earlier.
const std::unordered_map<std::string_view, const Command*>& by_name() {
  static const auto map = [] {
    std::unordered_map<std::string_view, const Command*> m;
    for (const auto& c : commands()) m.emplace(c.name, &c);
    return m;
  }();
  return map;
}

// "window.is_maximized" -> "window:<effect>-is-maximized"
std::string permission_id(std::string_view command, const char* effect) {
  // Splits at the first dot only, so "image.from_bytes" with "allow" gives
  // "image:allow-from-bytes". A name without a dot gives npos, and npos + 1 wraps to 0, so "foo"
  // becomes "foo:allow-foo".
  size_t dot = command.find('.');
  std::string operation(command.substr(dot + 1));
  for (char& c : operation)
    if (c == '_') c = '-';
  return std::string(command.substr(0, dot)) + ":" + effect + "-" + operation;
}

}  // namespace

// Copies the names in table order, once, so permission ids can be built from them.
const std::vector<std::string>& shell_command_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const auto& c : commands()) out.emplace_back(c.name);
    return out;
  }();
  return names;
}

// Each command gets two entries, allow then deny, with the flag true and false respectively, so
// the list is twice as long as the table.
std::vector<Permission> shell_permissions() {
  std::vector<Permission> list;
  for (const auto& name : shell_command_names()) {
    list.push_back({permission_id(name, "allow"), name, true});
    list.push_back({permission_id(name, "deny"), name, false});
  }
  return list;
}

// The default set allows every built-in command; no deny id appears in it.
std::vector<std::string> shell_default_permissions() {
  std::vector<std::string> list;
  for (const auto& name : shell_command_names()) list.push_back(permission_id(name, "allow"));
  return list;
}

// An unknown name returns false without answering, so the caller can pass the call on. Every known
// name is answered exactly once and returns true.
bool detail::run_shell_command(App& app, Invoke& invoke) {
  auto it = by_name().find(invoke.command);
  if (it == by_name().end()) return false;
  shell::Reply reply = make_error("the command did not run");
  try {
    // Constructing the Call inside the try also turns an exception from its construction into a
    // rejection.
    shell::Call call(app, invoke);
    if (!call.webview()) {
      reply = make_error("the calling web view no longer exists");
    } else {
      reply = it->second->run(call);
    }
  } catch (const std::exception& e) {
    // The decoders check every value they hand out; this only keeps an oversight from taking
    // the client down with it.
    reply = make_error(std::string("command ") + invoke.command + " failed: " + e.what());
  }
  if (reply)
    invoke.reply.resolve(std::move(reply.value()));
  else
    invoke.reply.reject(reply.error());
  return true;
}

}  // namespace vantor_desktop::platform
