// The desktop's light or dark preference: the settings portal's colour scheme when a portal
// answers, otherwise the GTK theme's own preference.
#pragma once

#include "platform/core/app.h"
#include "platform/core/types.h"

namespace vantor_desktop::platform {

// UI thread only.
Theme current_theme();

// Starts following the portal and the GTK settings; every change is delivered to every window
// as a ThemeChanged event. UI thread only, once.
void watch_theme(App& app);

// Follows the desktop's theme (watch_theme) from the application's build on. Registered after
// every other service, so that the watch begins once they are all initialised.
class ThemeWatch : public Service {
 public:
  Status initialize(App& app) override;
};

}  // namespace vantor_desktop::platform
