// The script texts that the host hands to its pages, and the helpers that build them.
//
// The host reaches its pages only through script text: initialisation scripts, fixed when a
// web view is created, and one-off evaluations whose results are never read. Every text here
// is fixed; templates mark their arguments with "{}", filled in order by fill_script. Only the
// two URLs are free text, and they go through js_string_literal; every other argument is one
// of a few fixed words (chat, code, dark, light, true, false, null, 'dark', 'light').
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "main/states.h"
#include "platform/core/app.h"

namespace vantor_desktop {

// The text as a double-quoted script string literal.
std::string js_string_literal(std::string_view text);

// The current chat theme as a script value: 'dark', 'light' (with the quotes) or null. Reads
// `ChatTheme` under its lock.
std::string theme_literal(platform::App& app);

// The script that a title-bar key ("new" or "sidebar") runs in the main window's view `view`.
// Any action other than "sidebar" counts as "new". The texts are constants.
std::string_view view_key_script(ViewKind view, std::string_view action);

// Fills the "{}" marks of a template with the arguments, in order. Inserted text is never
// scanned for further marks; marks without an argument are left as they are.
std::string fill_script(std::string_view templ, std::initializer_list<std::string_view> args);

// The word true or false.
inline const char* script_bool(bool value) { return value ? "true" : "false"; }

// Initialisation scripts.
// Chat view: the chat URL quoted by js_string_literal, then kThemeReportScript verbatim.
extern const char* const kChatInitTemplate;
// Main title bar: true or false for "the code runtime's URL is known".
extern const char* const kMainTitleBarInitTemplate;
// A Code window's title bar: theme_literal.
extern const char* const kCodeWindowTitleBarInitTemplate;
// A Code view: theme_literal, then the runtime's URL (or the empty text) quoted.
extern const char* const kCodeViewInitTemplate;

// The chat view's theme report, run by its initialisation script in every top-level document.
extern const char* const kThemeReportScript;

// Pushes.
// Main title bar: chat or code, then true/false for code, then true/false for maximized.
extern const char* const kTitleBarStatePushTemplate;
// Every title bar: dark or light.
extern const char* const kTitleBarThemePushTemplate;
// Every Code view: dark or light.
extern const char* const kCodeThemePushTemplate;
// A Code window's title bar: true or false.
extern const char* const kCodeWindowMaximizedPushTemplate;

// Title-bar keys. The chat view's keys press the chat site's own controls by their labels.
extern const char* const kNewChatPressScript;
extern const char* const kSidebarPressScript;
extern const char* const kCodeNewSessionScript;
extern const char* const kCodeToggleSidebarScript;

// Veil scripts around a view switch: cover the target at once, fade the view being left in
// over 90 ms, and uncover the target over 170 ms.
extern const char* const kInstantVeilScript;
extern const char* const kFadeInVeilScript;
extern const char* const kFadeOutVeilScript;

}  // namespace vantor_desktop
