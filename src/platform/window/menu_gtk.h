// The GTK side of menus, shared by the menu and tray sources of the shell only.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/window/menu.h"

namespace vantor_desktop::platform::detail {

struct MenuItemImpl {
  std::string id;
  bool check = false;
  std::optional<Accelerator> accelerator;
  // Further keys that choose the item without being shown beside it (Ctrl+= beside Ctrl+Plus).
  std::vector<Accelerator> aliases;

  // Read from any thread; the widgets below follow them on the UI thread.
  mutable std::mutex mutex;
  std::string label;
  bool enabled = true;
  bool checked = false;
  // When set, the item's events go here instead of to the application-wide handler.
  std::function<void()> own_handler;

  // Every GtkMenuItem built for this item (one per menu it appears in). UI thread only.
  std::vector<GtkWidget*> widgets;
};

// Builds the widgets of the entries into a menu shell. Accelerators are connected to the
// accel group when one is given; the standard items act on `target` when it is given, else
// on the window that is active when they fire.
void fill_menu_shell(GtkMenuShell* shell, const std::vector<MenuEntry>& entries, GtkAccelGroup* accel_group,
                     GtkWindow* target);

}  // namespace vantor_desktop::platform::detail
