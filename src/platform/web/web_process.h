// The web processes behind the web views: being told when one ends, and loading a view again.
#pragma once

#include <functional>
#include <string>

#include "platform/core/app.h"
#include "platform/window/window.h"

namespace vantor_desktop::platform {

// Why a web view's web process ended.
enum class WebProcessEnd { Crashed, MemoryLimit, Requested };

// Called on the UI thread for every web view of the application whose web process ended; the
// view stays, showing its last picture, until something is loaded in it again. One handler
// for the application; a later call replaces it.
void on_web_process_ended(App& app, std::function<void(const WebViewHandle&, WebProcessEnd)> handler);

// Whether the view's web process ended and nothing has been loaded in it since.
bool web_process_ended(const WebViewHandle& view);

// Calls on_loaded on the UI thread once the view's next load (or the one under way) has
// finished, whether or not it succeeded.
Status when_loaded(const WebViewHandle& view, std::function<void()> on_loaded);

// Loads the URL (a local path or an absolute URL, as for navigate) and calls on_loaded on the
// UI thread once that load has finished, whether or not it succeeded.
Status load_then(const WebViewHandle& view, const std::string& url, std::function<void()> on_loaded);

}  // namespace vantor_desktop::platform
