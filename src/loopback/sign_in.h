// The browser sign-in: started when the navigation policy meets a sign-in address.
#pragma once

#include "platform/app.h"

namespace vantor_desktop {

// Starts a sign-in in the system browser. Until the loopback listener exists this does
// nothing, so a sign-in address is only refused in the web view.
void start_sign_in(platform::App& app);

}  // namespace vantor_desktop
