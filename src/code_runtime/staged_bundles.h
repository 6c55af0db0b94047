// Staged code bundles: validation and the choice between them and the built-in runtime.
#pragma once

#include <filesystem>
#include <string>

#include "code_runtime/launch.h"

namespace vantor_desktop::code_runtime {

// Checks every staged folder afresh and picks the newest acceptable one, else the built-in
// runtime. Never fails.
RuntimeChoice choose_runtime(const RuntimeLaunch& launch);

// Adds a version to "bad.json" in the code-updates folder, written whole.
void add_to_bad_list(const std::filesystem::path& updates_dir, const std::string& version);

}  // namespace vantor_desktop::code_runtime
