// The code_notify command: a Code view asks for a desktop notification, shown unless the person
// is already looking at that view.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "main/notify_rate_limit.h"
#include "platform/core/app.h"

namespace vantor_desktop {

inline constexpr size_t kNotifyTitleMax = 80;
inline constexpr size_t kNotifyBodyMax = 300;

// Runs on the UI thread. Only "code" and the "code-N" views are served; each may show
// kNotifyBurst notifications in any kNotifyWindow (NotifyLimits), and the rest are dropped.
void code_notify(platform::App& app, const platform::WebViewHandle& caller, const std::string& title,
                 const std::string& body);

// Whether a notification from this caller is skipped: "code" when its window is focused and
// shows the Code view, "code-N" when its Code window is focused.
bool skip_code_notification(const std::string& caller_label, bool window_focused, bool main_shows_code);

// Trims Unicode white space from both ends; a text longer than `max` characters (scalar
// values) becomes its first max-1 characters, trimmed at the end, and "…".
std::string shorten_text(std::string_view text, size_t max);

}  // namespace vantor_desktop
