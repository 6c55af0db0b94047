// The automatic-updates setting, kept in "updates.json" in the configuration folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/core/app.h"

namespace vantor_desktop::updates {

// The configuration folder joined with "updates.json".
std::optional<std::filesystem::path> updates_settings_path(platform::App& app);

// The reading rule on a file's content: on unless it is one JSON object whose "automatic" is
// the boolean false.
bool automatic_setting_from_text(std::string_view text);

// The reading rule on the file, read afresh each time: a missing or unreadable file is on.
bool automatic_updates_enabled(platform::App& app);

// The toggle of the tray's check item, with the item's new check mark: saves the setting
// ("updates.json", 19 bytes for on, 20 for off) and, when it is now on, starts a quiet check.
void on_auto_updates_toggled(platform::App& app, bool checked);

}  // namespace vantor_desktop::updates
