// The page commands: one handler that dispatches by name.
#pragma once

#include "platform/core/app.h"
#include "platform/web/ipc.h"

namespace vantor_desktop {

// Returns whether the call was handled; an unhandled call is answered by the shell as a
// command that was not found.
bool invoke_handler(platform::App& app, platform::Invoke& call);

}  // namespace vantor_desktop
