#include "main/chat_theme_command.h"

#include "main/states.h"

namespace vantor_desktop {

bool is_label_family(const std::string& label, const char* base) {
  std::string_view b(base);
  if (label == b) return true;
  return label.size() > b.size() && label.compare(0, b.size(), b) == 0 && label[b.size()] == '-';
}

void chat_theme(platform::App& app, const std::string& caller_label, const std::string& theme) {
  if (caller_label != "chat") return;
  if (theme != "dark" && theme != "light") return;
  // The lock is held only for the replacement, never while scripts run.
  app.state<ChatTheme>().theme.set(theme);
  for (const auto& view : app.webviews()) {
    const std::string& label = view.label();
    // Only the two accepted words reach the scripts, so they go in unquoted otherwise.
    if (is_label_family(label, "titlebar"))
      (void)view.evaluate("window.__vtTitle && window.__vtTitle({ theme: '" + theme + "' })");
    else if (is_label_family(label, "code"))
      (void)view.evaluate("window.__vtTheme && window.__vtTheme('" + theme + "')");
  }
}

}  // namespace vantor_desktop
