// The command-permission table of the built-in configuration: the client's own permissions
// and the capabilities that grant them to web views by label and page origin.
#include "main/permissions.h"

#include "platform/core/fatal.h"
#include "platform/web/permissions.h"
#include "platform/shell_commands/shell_commands.h"

namespace vantor_desktop {

using platform::Capability;
using platform::Permission;
using platform::PermissionOrigin;

namespace {

// The application's own permission set: an allow and a deny permission per command. Only the
// allow permissions are granted below.
std::vector<Permission> app_permissions() {
  std::vector<Permission> list;
  for (const char* command : {"chat_theme", "code_notify", "code_start", "titlebar"}) {
    std::string id(command);
    for (char& c : id)
      if (c == '_') c = '-';
    list.push_back({"allow-" + id, command, true});
    list.push_back({"deny-" + id, command, false});
  }
  // Beside them, the permissions of the window shell's own page commands.
  auto shell = platform::shell_permissions();
  list.insert(list.end(), shell.begin(), shell.end());
  return list;
}

std::vector<Capability> app_capabilities(const BuildSettings& settings) {
  const std::vector<std::string> titlebars = {"titlebar", "titlebar-*"};
  const std::vector<std::string> code_views = {"code", "code-*"};
  std::vector<Capability> list;
  // The chat view reports the theme from its local start page and from the chat site's own
  // origins, nowhere else.
  list.push_back({PermissionOrigin::local(), {"chat"}, {}, {"allow-chat-theme"}});
  for (const auto& origin : settings.chat_origins)
    list.push_back({PermissionOrigin::remote(origin + "/*"), {"chat"}, {}, {"allow-chat-theme"}});
  // The Code views: the local Code start page asks for the runtime and notifies; the runtime's
  // own pages on the loopback address, whatever port it got, may only notify.
  list.push_back({PermissionOrigin::local(), code_views, {}, {"allow-code-notify", "allow-code-start"}});
  list.push_back({PermissionOrigin::remote("http://127.0.0.1:*/*"), code_views, {}, {"allow-code-notify"}});
  // The title bars on the local title-bar page: their own command and the window shell's
  // default set. No other view holds a shell command, and no view any command of the
  // platform services (dialogs, notifications, opener, updater, window state, single
  // instance, shortcut), which the client uses from its own code only.
  std::vector<std::string> titlebar_permissions = {"allow-titlebar"};
  for (auto& id : platform::shell_default_permissions()) titlebar_permissions.push_back(std::move(id));
  list.push_back({PermissionOrigin::local(), titlebars, {}, std::move(titlebar_permissions)});
  return list;
}

}  // namespace

std::shared_ptr<const platform::PermissionTable> build_permission_table(const BuildSettings& settings) {
  auto table = platform::PermissionTable::resolve(app_permissions(), app_capabilities(settings));
  if (!table) platform::fatal("the built-in permission table is invalid: " + table.error());
  return std::make_shared<const platform::PermissionTable>(std::move(table.value()));
}

}  // namespace vantor_desktop
