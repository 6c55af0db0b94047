// The program's entry point and the small pieces that belong to it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/core/app.h"
#include "platform/window/window.h"

namespace vantor_desktop {

// Starts the client with the built-in settings; never returns.
[[noreturn]] int app_main();
// The same, for settings that an executable installed itself. `on_ready`, when given, runs on
// the UI thread right after the ready event (test executables start their checks there).
[[noreturn]] int app_main_with_installed_settings(std::function<void(platform::App&)> on_ready = {});

void on_second_instance(platform::App& app, const std::vector<std::string>& arguments,
                        const std::string& working_folder);
void run_event_handler(platform::App& app, const platform::RunEvent& event);
platform::WindowBuilder set_min_window_size(platform::WindowBuilder builder);

inline constexpr double kMinWindowWidth = 380;
inline constexpr double kMinWindowHeight = 480;

}  // namespace vantor_desktop
