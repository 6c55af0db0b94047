// Helpers for the tests of the local pages and the injected scripts: web views of their own
// in a window of their own, a stand-in for the page-side IPC object, and the desktop's colour
// scheme and motion preference.
#pragma once

#include <string>

#include "harness.h"

namespace vantor_desktop::testing {

// A document-start script that defines window.__vtIpc as a recorder: every call is kept in
// window.__calls as { command, args }, and answered by window.__fakeAnswer(command, args)
// when the page or the test defines it (null otherwise); an answer { __reject: true } rejects
// the call. `answer` is the source of an initial __fakeAnswer function, or empty. The property
// cannot be replaced, so that nothing else installs its own object over the recorder.
std::string fake_ipc_script(const std::string& answer = "");

// Adds a web view on `url` (a local page path or an absolute URL) with the initialisation
// script to a hidden test window, and waits until its document has loaded. Labels must be
// unique for the whole run.
platform::WebViewHandle open_view(const std::string& label, const std::string& url, const std::string& init = "");

// The number of recorded calls of `command` in the view's current document.
int call_count(const std::string& label, const std::string& command);

// The desktop's preferences, as the web views see them through the GTK settings: a light or
// dark colour scheme, and reduced motion (animations off).
void set_system_prefers_light(bool light);
void set_reduced_motion(bool reduced);

}  // namespace vantor_desktop::testing
