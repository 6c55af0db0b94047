// The main window's views: layout, the Code view, switching behind the veil, zoom, the title
// bar's state, showing the window, and the main window's events.
#pragma once

#include <optional>
#include <string>

#include "platform/app.h"
#include "platform/window.h"

namespace vantor_desktop {

inline constexpr double kTitleBarHeight = 40;
inline constexpr double kDefaultWidth = 1120;
inline constexpr double kDefaultHeight = 800;

// The window's inner size in logical pixels: physical size over the scale factor (1.0 when
// the factor cannot be read; 1120 x 800 when the size cannot be read).
platform::LogicalSize logical_inner_size(const platform::WindowHandle& window);

void layout_views(platform::App& app);
void update_title_bar(platform::App& app);
void show_main_window(platform::App& app);
void main_window_event_handler(platform::App& app, const platform::WindowEvent& event);

}  // namespace vantor_desktop
