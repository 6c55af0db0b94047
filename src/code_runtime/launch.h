// The code runtime's launch settings and the choice of which runtime to start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/release/semver.h"

namespace vantor_desktop::code_runtime {

struct RuntimeLaunch {
  std::filesystem::path program;       // "node" in the runtime folder
  std::filesystem::path builtin_main;  // "main.js" in the runtime folder
  std::string service_url;             // the chat site's base URL
  std::optional<std::filesystem::path> updates_dir;  // present exactly when update_key is
  std::string update_key;
  platform::Version builtin_version;
  platform::Version app_version;
  uint16_t port = 0;
};

struct RuntimeChoice {
  std::filesystem::path main_js;
  platform::Version version;
  bool from_update = false;
};

}  // namespace vantor_desktop::code_runtime
