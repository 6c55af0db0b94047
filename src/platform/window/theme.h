// The desktop's light or dark preference: the settings portal's colour scheme when a portal
// answers, otherwise the GTK theme's own preference.
#pragma once

#include "platform/core/types.h"

namespace vantor_desktop::platform {

class App;

// UI thread only.
Theme current_theme();

// Starts following the portal and the GTK settings; every change is delivered to every window
// as a ThemeChanged event. UI thread only, once.
void watch_theme(App& app);

}  // namespace vantor_desktop::platform
