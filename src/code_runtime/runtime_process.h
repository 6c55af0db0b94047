// Starting one code-runtime process: its argument, its environment, its pipes and folder,
// and its two output readers.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "code_runtime/code_runtime.h"
#include "code_runtime/launch.h"

namespace vantor_desktop::code_runtime {

// The variables added for the runtime, in their order, as NAME and value.
std::vector<std::pair<std::string, std::string>> runtime_variables(const RuntimeLaunch& launch,
                                                                   const RuntimeChoice& choice);

// The client's own environment with the runtime's variables on top: an inherited variable of
// the same name gives way to the runtime's value.
std::vector<std::string> runtime_environment(const RuntimeLaunch& launch, const RuntimeChoice& choice);

// Starts the process and its two reader threads. Nothing when the process could not be
// started; the message has then been written to the log.
std::optional<std::pair<RuntimeProcess, RunningRuntime>> spawn_runtime(const RuntimeLaunch& launch,
                                                                        const RuntimeChoice& choice);

}  // namespace vantor_desktop::code_runtime
