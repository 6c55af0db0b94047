// The tray icon "main" with its menu, and what its events do.

#include "main/icons.h"
#include "main/context.h"
#include "main/menus.h"
#include "main/states.h"
#include "main/views.h"
#include "updates/auto_setting.h"
#include "updates/updates.h"

namespace vantor_desktop {

using platform::App;
using platform::make_error;
using platform::MenuEntry;
using platform::StandardItem;
using platform::Status;

namespace {
constexpr const char* kTrayId = "main";
}

Status build_tray(App& app) {
  // The tray's update items first: the self-update reaches them through `Updates`.
  auto check = platform::make_menu_item("check_updates", "Check for updates…", true);
  if (!check) return make_error(check.error());
  auto automatic = platform::make_check_item("auto_updates", "Install updates automatically", true,
                                             updates::automatic_updates_enabled(app));
  if (!automatic) return make_error(automatic.error());
  // Both items are kept in the update state and also appended to the menu below; if either fails
  // to build, the function returns before anything is stored.
  app.state<updates::Updates>().state.with([&](updates::UpdateState& s) {
    s.check_item = check.value();
    s.auto_item = automatic.value();
  });

  // Vantor Code is offered only when the runtime started at set-up; that never changes.
  const bool has_code = app.state<CodeSide>().code_url.has_value();

  std::vector<MenuEntry> entries;
  // The four leading plain items; only Vantor Code can be built disabled, when set-up found no
  // runtime URL.
  struct Spec {
    const char* id;
    const char* label;
    bool enabled;
  };
  // Any item that fails to build returns its error at once, so no partial menu or icon is made.
  for (const Spec& spec : {Spec{"tray_open", "Open Vantor", true}, Spec{"new_chat", "New chat", true},
                           Spec{"open_code", "Vantor Code", has_code}, Spec{"reconnect", "Reconnect", true}}) {
    auto item = platform::make_menu_item(spec.id, spec.label, spec.enabled);
    if (!item) return make_error(item.error());
    entries.emplace_back(item.value());
  }
  // Separators split the menu into four groups: the four items, docs, the two update items, and
  // Quit.
  entries.emplace_back(StandardItem::Separator);
  auto docs = platform::make_menu_item("open_docs", "Developer docs", true);
  if (!docs) return make_error(docs.error());
  entries.emplace_back(docs.value());
  entries.emplace_back(StandardItem::Separator);
  entries.emplace_back(check.value());
  entries.emplace_back(automatic.value());
  entries.emplace_back(StandardItem::Separator);
  auto quit = platform::make_menu_item("quit", "Quit Vantor", true);
  if (!quit) return make_error(quit.error());
  entries.emplace_back(quit.value());
  auto menu = platform::make_menu(std::move(entries));
  if (!menu) return make_error(menu.error());

  // The id "main" lets main_tray_icon find the icon later; the tooltip is the product name.
  platform::TrayIconBuilder builder = set_tray_tooltip(tray_with_main_id({}));
  // A left click opens no menu and reaches tray_click_handler instead.
  builder.with_image(tray_icon_image(app))
      .with_menu(menu.value())
      .with_menu_on_left_click(false)
      .with_event_handler(tray_click_handler);
  // The icon stays registered by its id; the handle is not needed here.
  auto icon = builder.build(app);
  if (!icon) return make_error(icon.error());
  return platform::Ok{};
}

// Acts only on the release of a left click; the press, other buttons and other event kinds are
// ignored, so one click shows the window once.
void tray_click_handler(App& app, const platform::TrayEvent& event) {
  if (event.kind == platform::TrayEventKind::Click && event.button == platform::MouseButton::Left &&
      event.state == platform::MouseButtonState::Up)
    show_main_window(app);
}

platform::RgbaImage tray_icon_image(App& app) {
  // Stays false when there is no main window or its theme cannot be read, which picks the
  // light-ink image.
  bool light = false;
  if (auto main = app.get_window("main")) {
    auto theme = main->theme();
    light = theme && theme.value() == platform::Theme::Light;
  }
  // A light window theme takes the dark-ink image, and any other theme takes the light-ink one.
  const unsigned char* pixels = light ? icons::tray_dark_ink_rgba : icons::tray_light_ink_rgba;
  // 64 × 64 pixels × 4 bytes = 16384 bytes are read from the chosen table.
  return platform::RgbaImage{64, 64, std::span<const uint8_t>(pixels, 64 * 64 * 4)};
}

std::optional<platform::TrayIcon> main_tray_icon(App&) { return platform::find_tray_icon(kTrayId); }

platform::TrayIconBuilder tray_with_main_id(platform::TrayIconBuilder builder) {
  builder.id = kTrayId;
  return builder;
}

platform::TrayIconBuilder set_tray_tooltip(platform::TrayIconBuilder builder) {
  builder.tooltip = kProductName;
  return builder;
}

}  // namespace vantor_desktop
