// Update checks started from the menus.
#pragma once

#include "platform/app.h"

namespace vantor_desktop::updates {

// A manual check, run as a task of the shared task runtime. The check itself comes with the
// self-update; until then the task does nothing.
void manual_update_check_task(platform::App& app);

}  // namespace vantor_desktop::updates
