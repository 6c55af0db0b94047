// Code windows: extra windows that each hold a title bar and one Code view.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/core/app.h"
#include "platform/net/url.h"
#include "platform/window/window.h"

namespace vantor_desktop {

// The next Code window's number; the first window of a run is number 2.
inline std::atomic<uint64_t> code_window_counter{2};

// At most this many Code windows are open at once.
inline constexpr size_t kMaxCodeWindows = 8;

// Builds Code window N on the requested Code URL. Runs as a task; reports nothing.
void open_code_window(platform::App& app, platform::ParsedUrl url);

// Keeps the window's views laid out and tells its title bar whether it is maximised.
void code_window_event_handler(const platform::WindowHandle& window, const platform::WindowEvent& event);
// Tells the window's title bar whether the window is maximised.
void push_maximized_state(const platform::WindowHandle& window);

}  // namespace vantor_desktop
