// The titlebar command: the title-bar page's buttons and presses.
#pragma once

#include "platform/app.h"
#include "platform/ipc.h"

namespace vantor_desktop {

// Runs on the shared task runtime; answers the call.
void titlebar_command(platform::App& app, platform::Invoke call);

}  // namespace vantor_desktop
