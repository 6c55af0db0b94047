// Menus of the window shell: items with ids, labels, enabled flags and accelerators, check
// items, the standard edit and full-screen items, submenus and menus; the application menu
// that windows carry; and the one application-wide handler that receives the id of every
// chosen item, of the application menu and of tray menus alike.
//
// Item handles are cheap to copy and may be used from any thread: the shell carries every
// change out on the UI thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/core/result.h"
#include "platform/window/window.h"

namespace vantor_desktop::platform {

class App;

namespace detail {
struct MenuItemImpl;
}  // namespace detail

// An accelerator in the usual text form ("CmdOrCtrl+Shift+N", "CmdOrCtrl+Plus", "F11"), read
// into its modifiers and the name of its key as the desktop's key tables spell it ("n",
// "plus", "minus", "0", "F11", "space"). CmdOrCtrl and CommandOrControl mean the Ctrl key.
struct Accelerator {
  bool control = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
  std::string key;
};
Result<Accelerator> parse_accelerator(std::string_view text);

class MenuItem {
 public:
  MenuItem() = default;
  explicit MenuItem(std::shared_ptr<detail::MenuItemImpl> impl) : impl_(std::move(impl)) {}

  const std::string& id() const;
  std::string text() const;
  Status set_text(const std::string& text) const;
  bool is_enabled() const;
  Status set_enabled(bool enabled) const;
  bool is_check() const;
  // Fails for an item without a check mark.
  Result<bool> is_checked() const;
  Status set_checked(bool checked) const;

  const std::shared_ptr<detail::MenuItemImpl>& impl() const { return impl_; }

 private:
  std::shared_ptr<detail::MenuItemImpl> impl_;
};

// Items whose labels, accelerators and actions are the shell's own. The edit actions act on
// the web view that has the keyboard focus; the full-screen toggle on the window.
enum class StandardItem { Separator, Undo, Redo, Cut, Copy, Paste, SelectAll, Fullscreen };

struct Submenu;
using MenuEntry = std::variant<MenuItem, StandardItem, Submenu>;

struct Submenu {
  std::string label;
  bool enabled = true;
  std::vector<MenuEntry> entries;
};

struct Menu {
  std::vector<MenuEntry> entries;
};

// A plain item. Fails on an empty id or an accelerator that cannot be read.
Result<MenuItem> make_menu_item(const std::string& id, const std::string& label, bool enabled,
                                const std::optional<std::string>& accelerator = std::nullopt);
// An item with a check mark, which flips when the person chooses the item, before its menu
// event arrives.
Result<MenuItem> make_check_item(const std::string& id, const std::string& label, bool enabled, bool checked,
                                 const std::optional<std::string>& accelerator = std::nullopt);
// Adds a key that chooses the item beside its accelerator, shown nowhere: the variants that
// people press for the same thing (Ctrl+= and the keypad's plus for Ctrl+Plus). Only before the
// item's menu is installed. Fails on an accelerator that cannot be read.
Status add_accelerator_alias(const MenuItem& item, const std::string& accelerator);
Result<Submenu> make_submenu(const std::string& label, bool enabled, std::vector<MenuEntry> entries);
// A menu of submenus (an application menu) or of items (a tray menu).
Result<Menu> make_menu(std::vector<MenuEntry> entries);

// Sends the item's events to `handler`, on the UI thread, instead of to the application-wide
// handler: items that pages make must never pass for the application's own items.
void set_menu_item_handler(const MenuItem& item, std::function<void()> handler);

// Installs the application menu: every existing window that has no menu of its own gets it
// as a menu bar, with its accelerators. UI thread or not; waits until it is done.
Status set_application_menu(App& app, const Menu& menu);

// The one handler of every menu's events; called on the UI thread with the item's id.
using MenuEventHandler = std::function<void(App&, const std::string& id)>;
void set_menu_event_handler(App& app, MenuEventHandler handler);

// Hides or shows a window's menu bar. The menu and its accelerators stay installed.
Status set_menu_bar_visible(const WindowHandle& window, bool visible);
// Fails for a window without a menu.
Result<bool> is_menu_bar_visible(const WindowHandle& window);

}  // namespace vantor_desktop::platform
