// The code_start command: is the code runtime ready, and if not, why.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "code_runtime/code_runtime.h"
#include "main/settings.h"
#include "platform/core/app.h"
#include "platform/web/ipc.h"

namespace vantor_desktop {

// Whether a TCP connection to 127.0.0.1 on the port is established within the time-out. The
// connection is closed at once, without sending or reading anything.
bool probe_loopback(uint16_t port, std::chrono::milliseconds timeout);

// Whether a web view of this label may ask: "code" and every "code-..." view.
bool is_code_caller(std::string_view label);

// The command's body for a caller and a decoded retry flag: the reply {down, log, ready}.
// A missing record counts as a runtime without a port.
nlohmann::json code_start(code_runtime::CodeRuntime* runtime, std::string_view caller, bool retry,
                          const std::optional<std::filesystem::path>& log_path,
                          std::chrono::milliseconds probe_timeout = kRuntimeProbeTimeout);

// Decodes the arguments, then runs the command on a task of the shared runtime, which answers
// the call.
void code_start_command(platform::App& app, platform::Invoke& call);

}  // namespace vantor_desktop
