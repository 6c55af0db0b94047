#include "updates/auto_setting.h"

#include <nlohmann/json.hpp>

#include <variant>

#include "platform/core/fatal.h"
#include "platform/core/paths.h"
#include "platform/core/read_file.h"
#include "updates/update_check.h"

namespace vantor_desktop::updates {

namespace {
// The file holds one flag; anything larger is not the client's.
constexpr size_t kMaxSettingsFileBytes = 64 * 1024;
}  // namespace

std::optional<std::filesystem::path> updates_settings_path(platform::App& app) {
  const std::string& identifier = app.config().identifier;
  if (identifier.empty()) return std::nullopt;
  return platform::config_dir(identifier) / "updates.json";
}

bool automatic_setting_from_text(std::string_view text) {
  auto value = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded() || !value.is_object()) return true;
  auto it = value.find("automatic");
  if (it == value.end()) return true;
  return !(it->is_boolean() && it->get<bool>() == false);
}

bool automatic_updates_enabled(platform::App& app) {
  auto path = updates_settings_path(app);
  if (!path) return true;
  // Read on the UI thread too: anything but a small regular file counts as a missing one.
  auto read = platform::read_file(*path, kMaxSettingsFileBytes);
  auto* content = std::get_if<std::string>(&read);
  return content ? automatic_setting_from_text(*content) : true;
}

void on_auto_updates_toggled(platform::App& app, bool on) {
  if (auto path = updates_settings_path(app)) {
    // Written whole (a temporary file, then a rename), so a crash never leaves half a file.
    auto saved = platform::write_file_whole(*path, on ? "{\"automatic\":true}\n" : "{\"automatic\":false}\n");
    if (!saved) platform::print_line("[updates] could not save the preference: " + saved.error());
  }
  // The check reads the setting from the file, like every check.
  if (on) auto_update_check_task(app);
}

}  // namespace vantor_desktop::updates
