// The script texts that the host hands to its pages, and the helpers that build them.
#pragma once

#include <string>
#include <string_view>

namespace vantor_desktop {

// The text as a double-quoted script string literal.
std::string js_string_literal(std::string_view text);

// The chat view's theme report, run by its initialisation script in every top-level document.
extern const char* const kThemeReportScript;

}  // namespace vantor_desktop
