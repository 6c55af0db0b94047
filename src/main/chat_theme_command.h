// The chat_theme command: the chat view reports the chat site's light or dark theme, which
// the title bars and the Code views follow.
#pragma once

#include <string>

#include "platform/core/app.h"

namespace vantor_desktop {

// Runs on the UI thread. Only the web view "chat" is served and only "dark" or "light" is
// taken; anything else changes nothing.
void chat_theme(platform::App& app, const std::string& caller_label, const std::string& theme);

// Whether the label is the base label or one of its family ("titlebar", "titlebar-3").
bool is_label_family(const std::string& label, const char* base);

}  // namespace vantor_desktop
