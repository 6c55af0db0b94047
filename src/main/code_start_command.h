// The code_start command: is the code runtime ready, and if not, why.
#pragma once

#include "platform/app.h"
#include "platform/ipc.h"

namespace vantor_desktop {

// Decodes the arguments, runs the command on the calling (UI) thread and answers the call.
void code_start_command(platform::App& app, platform::Invoke& call);

}  // namespace vantor_desktop
