// The IPC bridge's hook for the shell's own page commands, which it tries before the
// application's command handler.
#pragma once

#include "platform/core/app.h"
#include "platform/web/ipc.h"

namespace vantor_desktop::platform::detail {

// Runs and answers the call when it names one of the shell's built-in commands; returns false
// for every other command. UI thread only.
bool run_shell_command(App& app, Invoke& call);

}  // namespace vantor_desktop::platform::detail
