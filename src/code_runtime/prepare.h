// Preparing the code runtime at set-up: the shipped runtime's files, a free loopback port,
// the launch settings, and the first start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "code_runtime/code_runtime.h"
#include "platform/core/app.h"
#include "platform/core/result.h"

namespace vantor_desktop::code_runtime {

// What the preparation takes from the window shell and the built-in configuration.
struct PrepareInputs {
  std::optional<std::filesystem::path> resource_dir;
  std::optional<std::filesystem::path> data_dir;
  std::optional<std::string> update_key;
  std::string app_version;
  std::string service_url;
};

// Drops a verbatim prefix before a drive letter ("\\?\C:..." becomes "C:..."); every other
// path comes back unchanged. Resolves no links and makes nothing absolute.
std::filesystem::path simplify_path(const std::filesystem::path& path);

// Gives a file all three execute bits (old mode OR 0o755) unless it already has all three.
// Errors are ignored.
void ensure_executable(const std::filesystem::path& file);

// Binds 127.0.0.1 with port 0, reads the port the system picked and closes the listener.
platform::Result<uint16_t> pick_free_loopback_port();

// The trimmed text of the file parsed as a version; 0.0.0 when it cannot be read or parsed.
platform::Version read_version_file(const std::filesystem::path& file);

// Runs the preparation and the first start. Never fails: a failure gives a record without
// launch settings.
PreparedRuntime prepare_code_runtime(const PrepareInputs& inputs);

// The same with the folders and the key of this application.
PreparedRuntime prepare_code_runtime(platform::App& app, const std::string& chat_url);

}  // namespace vantor_desktop::code_runtime
