// Supervision, stop and relaunch of the code runtime.
#pragma once

#include "platform/app.h"

namespace vantor_desktop::code_runtime {

// Stops the running code runtime, if any, and waits for it.
void stop_runtime(platform::App& app);

}  // namespace vantor_desktop::code_runtime
