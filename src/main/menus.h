// The client's controls outside its pages: the application menu, the tray icon with its menu,
// Quit, and the global shortcut that shows or hides the main window.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/core/app.h"
#include "platform/desktop/global_shortcut.h"
#include "platform/desktop/tray.h"

namespace vantor_desktop {

// Set-up: builds and installs the application menu (File, Edit, View, Help), installs
// `menu_event_handler` and hides the main window's menu bar.
platform::Status build_app_menu(platform::App& app);
// Set-up: makes the tray's two update items, stores them in `Updates`, and builds the tray
// icon "main" with its menu.
platform::Status build_tray(platform::App& app);

// The further keys of a View item beside its accelerator (Ctrl+= and the keypad's keys for the
// zoom items); none for the other items.
std::vector<const char*> zoom_key_aliases(const std::string& id);

// Serves every item of both menus by its id; UI thread.
void menu_event_handler(platform::App& app, const std::string& id);
// Quit: sets `Quitting`, stops the code runtime for good, installs a held update where that is
// done at quit, and ends the event loop with status 0. UI thread.
void quit_app(platform::App& app);
// Switches to the Code view, then shows the main window.
void show_code_task(platform::App& app);

void tray_click_handler(platform::App& app, const platform::TrayEvent& event);
// The tray glyph for the main window's theme: dark ink for a light theme, light ink otherwise.
platform::RgbaImage tray_icon_image(platform::App& app);
std::optional<platform::TrayIcon> main_tray_icon(platform::App& app);
platform::TrayIconBuilder tray_with_main_id(platform::TrayIconBuilder builder);
platform::TrayIconBuilder set_tray_tooltip(platform::TrayIconBuilder builder);

// Set-up: Ctrl+Shift+Space through the global-shortcut service; failures are written to
// standard error and the client runs on without the shortcut.
void register_global_shortcut(platform::App& app);
void toggle_shortcut_handler(platform::App& app, const platform::Shortcut& shortcut, platform::ShortcutState state);

}  // namespace vantor_desktop
