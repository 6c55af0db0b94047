// The script texts that the views and the title-bar command hand to their pages: the veil
// around a view switch, the title-bar keys of each view, and the chat theme as a script value.
#pragma once

#include <string>
#include <string_view>

#include "platform/app.h"

namespace vantor_desktop::view_scripts {

// Covers the view being left: fades its veil in over 90 ms.
extern const char* const kVeilFadeIn;
// Covers the target view at once.
extern const char* const kVeilInstant;
// Uncovers the target view over 170 ms.
extern const char* const kVeilFadeOut;

// The chat theme as a script value: 'dark', 'light' or null.
std::string theme_literal(platform::App& app);

// The script of a title-bar key ("sidebar", anything else meaning "new") in a view ("chat"
// or "code").
const char* view_key_script(std::string_view view, std::string_view action);

}  // namespace vantor_desktop::view_scripts
