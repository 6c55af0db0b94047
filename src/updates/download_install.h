// Download and install of an update: the package download with its progress on the tray
// icon, holding the verified package, and installing it with or without a restart.
#pragma once

#include <string>

#include "platform/core/app.h"
#include "platform/release/release_manifest.h"

namespace vantor_desktop::updates {

// Downloads and verifies the release's package; called inside a check.
void download_update(platform::App& app, const platform::Release& release, bool manual);

// Installs the held update, if any: the code runtime stops first; on failure it runs again and
// nothing stays held. With `restart` a successful install starts the new version and does not
// return.
void install_update(platform::App& app, bool restart);

// Tells the person that the held version could not be installed.
void install_failed_notice(platform::App& app, const std::string& version);

// The tray icon's tooltip and the tray's update item's text; both wait for the UI thread.
void set_tray_text(platform::App& app, const std::string& text);
void set_update_menu_text(platform::App& app, const std::string& text);

// Whether Quit installs a held update: not for a deb or rpm installation, whose package tool
// needs the person at hand.
bool installs_at_quit(platform::App& app);

}  // namespace vantor_desktop::updates
