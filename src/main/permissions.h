// The command-permission table: which web views, on which pages, may call which command.
#pragma once

#include <memory>

#include "main/settings.h"

namespace vantor_desktop::platform {
class PermissionTable;
}

namespace vantor_desktop {

// Resolved once, before the first web view exists. The data lives in config/permissions.cpp.
std::shared_ptr<const platform::PermissionTable> build_permission_table(const BuildSettings& settings);

}  // namespace vantor_desktop
