// The application menu, the one menu-event handler of both menus, and Quit.

#include "main/menus.h"

#include <unistd.h>

#include <cstdio>

#include "code_runtime/supervisor.h"
#include "main/chat_url.h"
#include "main/navigation.h"
#include "main/settings.h"
#include "main/states.h"
#include "main/view_recovery.h"
#include "main/views.h"
#include "platform/window/dialogs.h"
#include "platform/window/menu.h"
#include "platform/window/window_state.h"
#include "updates/auto_setting.h"
#include "updates/download_install.h"
#include "updates/update_check.h"
#include "updates/updates.h"

namespace vantor_desktop {

using platform::App;
using platform::make_error;
using platform::MenuEntry;
using platform::MenuItem;
using platform::StandardItem;
using platform::Status;

namespace {

struct ItemSpec {
  const char* id;  // null for a separator
  const char* label;
  const char* accelerator;
};

// Makes the items of one submenu in order; the first failure ends it.
platform::Result<std::vector<MenuEntry>> make_items(std::initializer_list<ItemSpec> specs) {
  std::vector<MenuEntry> entries;
  for (const auto& spec : specs) {
    if (!spec.id) {
      entries.emplace_back(StandardItem::Separator);
      continue;
    }
    auto accel = spec.accelerator ? std::optional<std::string>(spec.accelerator) : std::nullopt;
    auto item = platform::make_menu_item(spec.id, spec.label, true, accel);
    if (!item) return make_error(item.error());
    entries.emplace_back(item.value());
  }
  return entries;
}

platform::Result<platform::Submenu> make_submenu(const char* label, platform::Result<std::vector<MenuEntry>> items) {
  if (!items) return make_error(items.error());
  return platform::make_submenu(label, true, std::move(items.value()));
}

// Quit's install step: a held update is installed without a restart, unless a deb or rpm
// installation's package tool would have to ask for permission while the client goes away.
void install_held_update_at_quit(App& app) {
  const bool held =
      app.state<updates::Updates>().state.with([](updates::UpdateState& s) { return s.pending.has_value(); });
  if (held && updates::installs_at_quit(app)) updates::install_update(app, false);
}

}  // namespace

std::vector<const char*> zoom_key_aliases(const std::string& id) {
  if (id == "zoom_in") return {"CmdOrCtrl+=", "CmdOrCtrl+numadd"};
  if (id == "zoom_out") return {"CmdOrCtrl+numsub"};
  if (id == "zoom_reset") return {"CmdOrCtrl+num0"};
  return {};
}

Status build_app_menu(App& app) {
  auto file = make_submenu("File", make_items({{"new_chat", "New chat", "CmdOrCtrl+N"},
                                               {"reconnect", "Reconnect", "CmdOrCtrl+R"},
                                               {nullptr, nullptr, nullptr},
                                               {"hide", "Hide to tray", "CmdOrCtrl+W"},
                                               {"quit", "Quit Vantor", "CmdOrCtrl+Q"}}));
  if (!file) return make_error(file.error());
  auto edit = platform::make_submenu(
      "Edit", true,
      {StandardItem::Undo, StandardItem::Redo, StandardItem::Separator, StandardItem::Cut, StandardItem::Copy,
       StandardItem::Paste, StandardItem::SelectAll});
  if (!edit) return make_error(edit.error());
  auto view = make_items({{"show_chat", "Chat", "CmdOrCtrl+1"},
                          {"show_code", "Code", "CmdOrCtrl+2"},
                          {nullptr, nullptr, nullptr},
                          {"zoom_in", "Zoom in", "CmdOrCtrl+Plus"},
                          {"zoom_out", "Zoom out", "CmdOrCtrl+-"},
                          {"zoom_reset", "Actual size", "CmdOrCtrl+0"},
                          {nullptr, nullptr, nullptr}});
  if (!view) return make_error(view.error());
  // The keys people press for the zoom items beside the menu's own, as GNOME applications
  // accept them: Ctrl+= (the unshifted key of "Ctrl +") and the keypad's plus, minus and 0.
  for (auto& entry : view.value()) {
    auto* item = std::get_if<MenuItem>(&entry);
    if (!item) continue;
    for (const char* alias : zoom_key_aliases(item->id()))
      if (auto added = platform::add_accelerator_alias(*item, alias); !added) return added;
  }
  view.value().emplace_back(StandardItem::Fullscreen);
  auto view_menu = platform::make_submenu("View", true, std::move(view.value()));
  if (!view_menu) return make_error(view_menu.error());
  auto help = make_submenu("Help", make_items({{"open_docs", "Developer docs", nullptr},
                                               {"open_company", "About Halvex AI", nullptr},
                                               {nullptr, nullptr, nullptr},
                                               {"check_updates", "Check for updates…", nullptr}}));
  if (!help) return make_error(help.error());
  auto menu = platform::make_menu({file.value(), edit.value(), view_menu.value(), help.value()});
  if (!menu) return make_error(menu.error());

  if (auto installed = platform::set_application_menu(app, menu.value()); !installed) return installed;
  platform::set_menu_event_handler(app, menu_event_handler);
  // The title-bar page takes the menu bar's place; the menu and its accelerators stay.
  if (auto main = app.get_window("main")) (void)platform::set_menu_bar_visible(*main, false);
  return platform::Ok{};
}

void menu_event_handler(App& app, const std::string& id) {
  if (id == "hide") {
    if (auto main = app.get_window("main")) (void)main->hide();
  } else if (id == "quit") {
    quit_app(app);
  } else if (id == "zoom_in") {
    zoom_by(app, 1.1);
  } else if (id == "zoom_out") {
    zoom_by(app, 1 / 1.1);
  } else if (id == "zoom_reset") {
    app.state<ZoomLevel>().level.set(1.0);
    apply_zoom(app, 1.0);
  } else if (id == "new_chat") {
    open_in_view(app, chat_url());
  } else if (id == "show_chat") {
    switch_view(app, false);
  } else if (id == "show_code" || id == "open_code") {
    app.tasks().spawn([&app] { show_code_task(app); });
  } else if (id == "tray_open") {
    // The tray of Linux desktops reports no left click on its icon, so this item is the way
    // back to a hidden window.
    show_main_window(app);
  } else if (id == "reconnect") {
    open_in_view(app, app.state<Shell>().reconnect_url);
    // Views left as they were after their web process ended come back with the chat view.
    revive_view(app, "titlebar");
    revive_view(app, "code");
  } else if (id == "open_docs") {
    open_in_browser(app, "https://" + build_settings().docs_host + "/docs");
  } else if (id == "open_company") {
    open_in_browser(app, "https://" + build_settings().company_site + "/company");
  } else if (id == "auto_updates") {
    // The click has already flipped the mark; without an item to read, the new setting is the
    // opposite of the saved one.
    auto item = app.state<updates::Updates>().state.with([](updates::UpdateState& s) { return s.auto_item; });
    auto checked = item ? item->is_checked() : platform::Result<bool>(make_error("no item"));
    updates::on_auto_updates_toggled(app, checked ? checked.value() : !updates::automatic_updates_enabled(app));
  } else if (id == "check_updates") {
    app.tasks().spawn([&app] { updates::manual_update_check_task(app); });
  }
}

void quit_app(App& app) {
  // From now on closing the main window closes it.
  app.state<Quitting>().value.exchange(true);
  // The windows are saved as the person left them, before they go.
  if (auto* window_state = app.service<platform::WindowStateService>()) window_state->save_final(app);
  // Stopping the runtime can hold this thread for its whole grace: every window goes first, so
  // that Quit shows at once.
  for (const auto& window : app.windows()) (void)window.hide();
  // An open update dialog goes with them and answers as cancelled, so that no check is left
  // waiting for it; no new one is shown.
  if (auto* dialogs = app.service<platform::Dialogs>()) dialogs->close_all();
  code_runtime::stop_runtime_for_good(app);
  install_held_update_at_quit(app);
  if (!app.exit(0)) {
    // The event loop is not running, so no exit event will come: clean up and end here.
    for (auto& service : app.services()) service->on_exit(app);
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
  }
}

void show_code_task(App& app) {
  switch_view(app, true);
  show_main_window(app);
}

}  // namespace vantor_desktop
