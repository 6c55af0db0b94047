// The web views' side of the site warm-up (site_warmup.cpp), for the shell's own sources.
#pragma once

#include <webkit2/webkit2.h>

namespace vantor_desktop::platform::detail {

// Called by a web view's navigation decision (webview.cpp) once it let the navigation through:
// a warm-up waiting for that view hears where it goes.
void site_warmup_navigation(WebKitWebView* view, WebKitNavigationAction* action);

}  // namespace vantor_desktop::platform::detail
