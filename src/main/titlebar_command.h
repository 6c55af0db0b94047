// The titlebar command: the title-bar page's buttons and presses.
#pragma once

#include "platform/core/app.h"
#include "platform/web/ipc.h"

namespace vantor_desktop {

// Runs on the shared task runtime; answers the call.
void titlebar_command(platform::App& app, platform::Invoke call);

}  // namespace vantor_desktop
