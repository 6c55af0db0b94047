// Tray icons: a status-notifier item on the session bus with its menu, through the desktop's
// application-indicator library, which is loaded at run time. Icons are kept registered by
// their id for the whole run. Handles may be used from any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/window/menu.h"
#include "platform/core/result.h"
#include "platform/core/types.h"

namespace vantor_desktop::platform {

class App;

namespace detail {
struct TrayIconImpl;
}  // namespace detail

// What the tray reports about the pointer on the icon. The indicator protocol leaves clicks
// to the panel, which opens the menu itself, so the indicator delivers few of these.
enum class TrayEventKind { Click, DoubleClick, Enter, Move, Leave };
enum class MouseButton { Left, Right, Middle };
enum class MouseButtonState { Up, Down };
struct TrayEvent {
  TrayEventKind kind = TrayEventKind::Click;
  MouseButton button = MouseButton::Left;
  MouseButtonState state = MouseButtonState::Up;
};
using TrayEventHandler = std::function<void(App&, const TrayEvent&)>;

class TrayIcon {
 public:
  TrayIcon() = default;
  explicit TrayIcon(std::shared_ptr<detail::TrayIconImpl> impl) : impl_(std::move(impl)) {}

  const std::string& id() const;
  // Both wait until the UI thread has carried them out.
  Status set_image(const RgbaImage& image) const;
  Status set_tooltip(const std::string& text) const;
  std::string tooltip() const;
  // Replaces the icon's menu; without one the icon keeps an empty menu, as panels show no
  // icon that has none.
  Status set_menu(const std::optional<Menu>& menu) const;
  // A short text that panels show beside the icon.
  Status set_label(const std::string& text) const;
  std::string label() const;
  // A hidden icon stays registered but asks panels not to show it.
  Status set_visible(bool visible) const;
  bool is_visible() const;

  const std::shared_ptr<detail::TrayIconImpl>& impl() const { return impl_; }

 private:
  std::shared_ptr<detail::TrayIconImpl> impl_;
};

struct TrayIconBuilder {
  std::string id;
  RgbaImage image;
  std::string tooltip;
  std::optional<Menu> menu;
  bool menu_on_left_click = true;
  TrayEventHandler on_event;

  TrayIconBuilder& with_id(std::string v) { id = std::move(v); return *this; }
  TrayIconBuilder& with_image(RgbaImage v) { image = v; return *this; }
  TrayIconBuilder& with_tooltip(std::string v) { tooltip = std::move(v); return *this; }
  TrayIconBuilder& with_menu(Menu v) { menu = std::move(v); return *this; }
  TrayIconBuilder& with_menu_on_left_click(bool v) { menu_on_left_click = v; return *this; }
  TrayIconBuilder& with_event_handler(TrayEventHandler v) { on_event = std::move(v); return *this; }

  // Makes the icon and registers it by its id. Fails when the indicator library cannot be
  // loaded, the image is not RGBA of its size, or an icon with that id exists.
  Result<TrayIcon> build(App& app) const;
};

// The registered tray icons, in order of building; walked under the registry's lock.
std::vector<TrayIcon> tray_icons();
// The first registered icon whose id is exactly `id`, found under the registry's lock.
std::optional<TrayIcon> find_tray_icon(const std::string& id);
// Takes the icon off the session bus and out of the registry, and deletes its image files.
// Its handles then fail. Waits until the UI thread has carried it out.
void remove_tray_icon(const TrayIcon& icon);

}  // namespace vantor_desktop::platform
