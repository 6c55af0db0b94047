// The main window's views: layout, the Code view, switching behind the veil, zoom, the title
// bar's state, showing the window, and the main window's events.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/app.h"
#include "platform/window/window.h"

namespace vantor_desktop {

inline constexpr double kTitleBarHeight = 40;
inline constexpr double kDefaultWidth = 1120;
inline constexpr double kDefaultHeight = 800;
inline constexpr double kMinZoom = 0.5;
inline constexpr double kMaxZoom = 3.0;

// The logical size from what the window could tell: physical size over the scale factor
// (1.0 when the factor is unknown or not positive; 1120 x 800, undivided, when the size is
// unknown).
platform::LogicalSize logical_size_from(std::optional<double> factor, std::optional<platform::PhysicalSize> size);
// The title bar's and the content views' bounds for a window of logical size w x h; the
// content never gets a negative height.
platform::Bounds title_bar_bounds(platform::LogicalSize size);
platform::Bounds content_bounds(platform::LogicalSize size);
// The zoom level after one step by the factor, held within 0.5 and 3.0.
double zoom_step(double level, double factor);

// The window's inner size in logical pixels.
platform::LogicalSize logical_inner_size(const platform::WindowHandle& window);

void layout_views(platform::App& app);

// The main window's Code view, made on first use; nothing without a runtime URL.
std::optional<platform::WebViewHandle> ensure_code_view(platform::App& app);
// A builder for a Code view (the main window's "code" or a Code window's "code-N").
platform::WebViewBuilder build_code_webview(platform::App& app, const std::string& label, const std::string& url);
void switch_view(platform::App& app, bool to_code);

// What a veil swap thread holds.
struct VeilSwap {
  platform::App* app;
  platform::WebViewHandle leaving;
  platform::WebViewHandle target;
  uint64_t switch_number;
  bool to_code;
};
void veil_swap_thread(VeilSwap swap);

// Whether the address is one of the code runtime's pages (127.0.0.1 on its port).
bool shows_runtime_page(const std::string& url, std::optional<uint16_t> port);
// Every Code view, of the main window and of each Code window, that shows one of the runtime's
// pages goes back to the Code start page; the supervisor calls it when it leaves the runtime
// down. Any thread.
void code_views_to_start_page(platform::App& app);

void zoom_by(platform::App& app, double factor);
void apply_zoom(platform::App& app, double level);
// "chat" or "code".
std::string current_view_name(platform::App& app);
// Whether the window's title bar offers Restore rather than Maximise: the window is maximised
// or full screen.
bool shows_restore(const std::optional<platform::WindowHandle>& window);
void update_title_bar(platform::App& app);
void show_main_window(platform::App& app);
void main_window_event_handler(platform::App& app, const platform::WindowEvent& event);

}  // namespace vantor_desktop
