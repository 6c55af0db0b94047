// What a desktop panel does with the client's tray icon: it runs a status-notifier watcher,
// finds the icon's item through it, reads the item's properties and its exported menu, and
// sends the menu's click events, all over the session bus.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vantor_desktop::testing {

struct PanelMenuItem {
  int id = 0;
  std::string label;
  bool separator = false;
  bool enabled = true;
  std::string toggle_type;  // "checkmark" for a check item
  int toggle_state = -1;
};

// What an icon image is drawn with: its size and how many of its pixels are fully transparent,
// fully opaque, and opaque in light ink (red above 128) or in dark ink.
struct GlyphInk {
  int width = 0, height = 0;
  bool alpha = false;
  int transparent = 0, opaque = 0, light = 0, dark = 0;
};
// None when the file cannot be read as an image.
std::optional<GlyphInk> glyph_ink(const std::string& file);

class Panel {
 public:
  // Starts the watcher; call before the client starts (a BeforeStart), so that the tray
  // registers with it.
  static void start_watcher();
  // Waits for the first registered item.
  static std::optional<Panel> find(int timeout_ms = 10000);
  // Waits for the registered item whose Id property is `id`.
  static std::optional<Panel> find_by_id(const std::string& id, int timeout_ms = 10000);
  // Whether the item is still on the bus.
  bool exists() const;

  std::string property(const std::string& name) const;  // a text property of the item
  // The icon's image file as a panel finds it: IconThemePath, then IconName with ".png".
  std::string icon_file() const;
  std::vector<PanelMenuItem> menu() const;               // the top level of its menu
  std::optional<PanelMenuItem> item(const std::string& label) const;
  bool click(int id) const;

  std::string bus_name, item_path, menu_path;
};

}  // namespace vantor_desktop::testing
