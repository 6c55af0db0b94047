// The engine's context menus of the web views: only the items that act inside the client.
#pragma once

#include <webkit2/webkit2.h>

namespace vantor_desktop::platform::detail {

// Whether the engine's item stays in a web view's context menu. The client is no browser: its
// views have no history to move through, open no windows of their own and download only what a
// click asks for, so the history items, the items that open a new window or download, and
// "Open Link" (which would load the link as no click of the person's does, past the rules that
// frames' links meet) go; the edit, spelling, copy and media items stay. Items the engine adds
// later go too, until someone has looked at them.
bool keeps_context_menu_action(WebKitContextMenuAction action);

// Connects the view's context-menu signal: without `menu`, the view shows no context menu at
// all (a title bar); otherwise the menu keeps only the items above, and none when nothing is
// left.
void attach_context_menu(WebKitWebView* view, bool menu);

}  // namespace vantor_desktop::platform::detail
