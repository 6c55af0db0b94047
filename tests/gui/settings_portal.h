// A stand-in for the desktop's settings portal on the test's private session bus
// (settings_portal.py), steered by the test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantor_desktop::testing {

// Starts the portal with a colour scheme (0 no preference, 1 dark, 2 light) and waits until it
// owns the portal's bus name. Call it before the client starts (a BeforeStart), so that the
// client's first read finds it; ends the process when the portal does not start.
void start_settings_portal(uint32_t scheme);

// Changes the scheme; the portal emits a well-formed SettingChanged.
bool set_color_scheme(uint32_t scheme);

// Has the portal emit SettingChanged with this body, given in GVariant text form, which need
// not fit the signal's signature: "('org.freedesktop.appearance', 'color-scheme', 'dark')".
bool emit_setting_changed(const std::string& body);

// Makes OpenURI refuse every request from now on (true), or take them (false, as it starts).
bool refuse_open(bool refuse);
// Makes OpenURI leave every request from now on without an answer (true), as a stuck portal
// does, or answer them again (false, as it starts).
bool hold_open(bool hold);
// The addresses of the OpenURI requests the portal took, and of those it left unanswered.
std::vector<std::string> opened_by_portal();
std::vector<std::string> held_by_portal();

}  // namespace vantor_desktop::testing
