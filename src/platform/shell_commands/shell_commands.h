// The window shell's own page commands: small operations on the calling window and web view,
// and on objects (images, menus, tray icons, event listeners) that the calling page made.
// Each is named "<family>.<operation>" and has an allow and a deny permission; the shell's
// default permission set holds every allow permission. Which web views hold that set is the
// application's permission table's business.
#pragma once

#include <string>
#include <vector>

#include "platform/web/permissions.h"

namespace vantor_desktop::platform {

// Every built-in command's name, family by family.
const std::vector<std::string>& shell_command_names();

// "<family>:allow-<operation>" and "<family>:deny-<operation>" for every built-in command, the
// operation's underscores written as dashes ("window:allow-is-maximized").
std::vector<Permission> shell_permissions();

// The shell's default permission set: the allow permission of every built-in command.
std::vector<std::string> shell_default_permissions();

}  // namespace vantor_desktop::platform
