// The global shortcut Ctrl+Shift+Space, which shows or hides the main window.

#include "main/menus.h"
#include "main/views.h"
#include "platform/core/fatal.h"

namespace vantor_desktop {

using platform::App;

namespace {
// The handler compares each event against this whole value, so a change here changes both what is
// registered and what is acted on.
platform::Shortcut toggle_shortcut() {
  platform::Shortcut s;
  s.control = true;
  s.shift = true;
  s.key = "space";
  return s;
}
}  // namespace

void register_global_shortcut(App& app) {
  auto service = platform::GlobalShortcuts::add(app, toggle_shortcut_handler);
  if (!service) {
    platform::print_line("[shortcut] plugin unavailable: " + service.error());
    return;
  }
  auto registered = service.value()->register_shortcut(toggle_shortcut());
  if (!registered) platform::print_line("[shortcut] Ctrl/Cmd+Shift+Space is taken by another app: " + registered.error());
}

void toggle_shortcut_handler(App& app, const platform::Shortcut& shortcut, platform::ShortcutState state) {
  // Only a press of this very combination acts; releases and any other shortcut return at once.
  if (state != platform::ShortcutState::Pressed || !(shortcut == toggle_shortcut())) return;
  auto main = app.get_window("main");
  if (!main) return;
  auto visible = main->is_visible();
  const bool shown = visible && visible.value();
  auto focused = main->is_focused();
  if (!focused) {
    show_main_window(app);
    return;
  }
  // Hides only a window that is both visible and focused; a hidden window, a visible one without
  // focus, or one whose focus cannot be read is shown instead.
  if (shown && focused.value())
    (void)main->hide();
  else
    show_main_window(app);
}

}  // namespace vantor_desktop
