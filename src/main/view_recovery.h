// Web views whose web process ended (a crash, the kernel's out-of-memory killer, the engine's
// memory limit) come back: each loads its first page again, a few times a minute at most.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/core/app.h"
#include "platform/web/web_process.h"

namespace vantor_desktop {

inline constexpr size_t kMaxReloadsPerView = 3;
inline constexpr std::chrono::seconds kReloadWindow{60};

// Whether one more reload fits the limit: fewer than kMaxReloadsPerView reloads of this view
// within kReloadWindow before `now`. `recent` holds the times of the view's reloads; this
// forgets those outside the window and records `now` when the reload fits.
bool take_reload(std::vector<std::chrono::steady_clock::time_point>& recent, std::chrono::steady_clock::time_point now);

// "crashed" or "over its memory limit".
const char* web_process_end_text(platform::WebProcessEnd end);

// Installs the handler that reloads the views of every window; the set-up calls it before the
// first view exists.
void install_view_recovery(platform::App& app);

// Loads the view's first page again when its web process ended and it was left as it was;
// Reconnect and a switch to the view call it. Nothing for a view that is alive.
void revive_view(platform::App& app, const std::string& label);

}  // namespace vantor_desktop
