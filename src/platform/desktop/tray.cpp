// Tray icons over the application-indicator library, loaded with dlopen so that the client
// links no tray library and can say clearly which one is missing. The library exports the icon
// as a status-notifier item and its GtkMenu over the bus; it takes icons only as files, so
// each image is written as a PNG file into a private folder of this user and the indicator is
// pointed there. The indicator protocol has no tooltip: the text goes into the item's title,
// which panels show as the icon's name.

#include <dlfcn.h>
#include <libayatana-appindicator/app-indicator.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/core/app.h"
#include "platform/core/gtk_internal.h"
#include "platform/window/menu_gtk.h"
#include "platform/desktop/tray.h"

#include "platform/core/dynamic_library.h"

namespace vantor_desktop::platform {

namespace fs = std::filesystem;

struct detail::TrayIconImpl {
  App* app = nullptr;
  std::string id;
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  fs::path folder;
  TrayEventHandler on_event;
  mutable std::mutex mutex;
  std::string tooltip;
  std::string label;
  bool visible = true;
  // The image files written for the icon; UI thread only.
  std::vector<fs::path> files;
};

namespace {

using detail::TrayIconImpl;

constexpr const char* kLibrary = "libayatana-appindicator3.so.1";

// The few functions of the library that the shell uses; the header gives their types only.
struct IndicatorApi {
  decltype(&app_indicator_new_with_path) new_with_path = nullptr;
  decltype(&app_indicator_set_status) set_status = nullptr;
  decltype(&app_indicator_set_menu) set_menu = nullptr;
  decltype(&app_indicator_set_icon_full) set_icon_full = nullptr;
  decltype(&app_indicator_set_icon_theme_path) set_icon_theme_path = nullptr;
  decltype(&app_indicator_set_title) set_title = nullptr;
  decltype(&app_indicator_set_label) set_label = nullptr;
};

Result<const IndicatorApi*> indicator_api() {
  static IndicatorApi api;
  static std::string error;
  static std::once_flag once;
  std::call_once(once, [] {
    DynamicLibrary lib(kLibrary, std::string("the tray library ") + kLibrary);
    auto load = [&](auto& fn, const char* name) { lib.load(fn, name); };
    load(api.new_with_path, "app_indicator_new_with_path");
    load(api.set_status, "app_indicator_set_status");
    load(api.set_menu, "app_indicator_set_menu");
    load(api.set_icon_full, "app_indicator_set_icon_full");
    load(api.set_icon_theme_path, "app_indicator_set_icon_theme_path");
    load(api.set_title, "app_indicator_set_title");
    load(api.set_label, "app_indicator_set_label");
    error = lib.error();
  });
  if (!error.empty()) return make_error(error);
  return &api;
}

struct Registry {
  std::mutex mutex;
  std::vector<std::shared_ptr<TrayIconImpl>> icons;
};
Registry& registry() {
  static Registry r;
  return r;
}

// A folder that only this user can read: the runtime folder when the session has one, else
// the cache folder.
Result<fs::path> icon_folder(const std::string& identifier) {
  fs::path base;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && fs::path(runtime).is_absolute())
    base = runtime;
  else
    base = g_get_user_cache_dir();
  fs::path folder = base / identifier / "tray";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return make_error("could not create the tray icon folder " + folder.string() + ": " + ec.message());
  chmod(folder.c_str(), 0700);
  chmod(folder.parent_path().c_str(), 0700);
  return folder;
}

// Writes the image as "{id}-{hash}.png" and returns the icon name (the file name without its
// extension). A new name for new pixels keeps panels from showing a cached older image.
Result<std::string> write_icon(TrayIconImpl& impl, const RgbaImage& image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4)
    return make_error("the tray image is not 8-bit RGBA of its size");
  uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (uint8_t b : image.pixels) hash = (hash ^ b) * 1099511628211ull;
  char suffix[17];
  std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(hash));
  const std::string name = impl.id + "-" + suffix;
  const fs::path file = impl.folder / (name + ".png");
  std::error_code ec;
  if (fs::exists(file, ec)) return name;

  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(image.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                                               image.height, image.width * 4, nullptr, nullptr);
  const fs::path partial = impl.folder / (name + ".png.part");
  GError* error = nullptr;
  const bool saved = gdk_pixbuf_save(pixbuf, partial.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    std::string why = error ? error->message : "unknown error";
    g_clear_error(&error);
    return make_error("could not write the tray icon " + file.string() + ": " + why);
  }
  fs::rename(partial, file, ec);
  if (ec) return make_error("could not write the tray icon " + file.string() + ": " + ec.message());
  impl.files.push_back(file);
  return name;
}

Error no_icon() { return make_error("the tray icon does not exist"); }

GtkWidget* new_menu_widget(const std::optional<Menu>& menu) {
  GtkWidget* widget = gtk_menu_new();
  g_object_ref_sink(widget);
  if (menu) detail::fill_menu_shell(GTK_MENU_SHELL(widget), menu->entries, nullptr, nullptr);
  gtk_widget_show_all(widget);
  return widget;
}

void drop_menu_widget(GtkWidget* widget) {
  if (!widget) return;
  gtk_widget_destroy(widget);
  g_object_unref(widget);
}

// Runs fn(api) on the UI thread while the icon is registered; removal clears the indicator
// there, so a removed icon's handles fail instead of touching a freed indicator.
template <class F>
Status on_indicator(const std::shared_ptr<TrayIconImpl>& impl, F fn) {
  if (!impl) return no_icon();
  auto api = indicator_api();
  if (!api) return make_error(api.error());
  return impl->app->run_on_ui([&]() -> Status {
    if (!impl->indicator) return no_icon();
    return fn(*api.value());
  });
}

}  // namespace

const std::string& TrayIcon::id() const {
  static const std::string none;
  return impl_ ? impl_->id : none;
}

std::string TrayIcon::tooltip() const {
  if (!impl_) return {};
  std::lock_guard lock(impl_->mutex);
  return impl_->tooltip;
}

std::string TrayIcon::label() const {
  if (!impl_) return {};
  std::lock_guard lock(impl_->mutex);
  return impl_->label;
}

bool TrayIcon::is_visible() const {
  if (!impl_) return false;
  std::lock_guard lock(impl_->mutex);
  return impl_->visible;
}

Status TrayIcon::set_image(const RgbaImage& image) const {
  return on_indicator(impl_, [&](const IndicatorApi& api) -> Status {
    auto name = write_icon(*impl_, image);
    if (!name) return make_error(name.error());
    api.set_icon_full(impl_->indicator, name.value().c_str(), tooltip().c_str());
    return Ok{};
  });
}

Status TrayIcon::set_tooltip(const std::string& text) const {
  if (impl_) {
    std::lock_guard lock(impl_->mutex);
    impl_->tooltip = text;
  }
  return on_indicator(impl_, [&](const IndicatorApi& api) -> Status {
    api.set_title(impl_->indicator, text.c_str());
    return Ok{};
  });
}

Status TrayIcon::set_menu(const std::optional<Menu>& menu) const {
  return on_indicator(impl_, [&](const IndicatorApi& api) -> Status {
    GtkWidget* old = impl_->menu;
    impl_->menu = new_menu_widget(menu);
    api.set_menu(impl_->indicator, GTK_MENU(impl_->menu));
    drop_menu_widget(old);
    return Ok{};
  });
}

Status TrayIcon::set_label(const std::string& text) const {
  if (impl_) {
    std::lock_guard lock(impl_->mutex);
    impl_->label = text;
  }
  return on_indicator(impl_, [&](const IndicatorApi& api) -> Status {
    api.set_label(impl_->indicator, text.c_str(), text.c_str());
    return Ok{};
  });
}

Status TrayIcon::set_visible(bool visible) const {
  if (impl_) {
    std::lock_guard lock(impl_->mutex);
    impl_->visible = visible;
  }
  return on_indicator(impl_, [&](const IndicatorApi& api) -> Status {
    api.set_status(impl_->indicator, visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
    return Ok{};
  });
}

Result<TrayIcon> TrayIconBuilder::build(App& app) const {
  if (id.empty()) return make_error("a tray icon needs an id");
  auto api = indicator_api();
  if (!api) return make_error(api.error());
  return app.run_on_ui([&]() -> Result<TrayIcon> {
    if (!app.internals().loop) return make_error("the application is not built");
    {
      std::lock_guard lock(registry().mutex);
      for (auto& icon : registry().icons)
        if (icon->id == id) return make_error("a tray icon with the id " + id + " already exists");
    }
    auto folder = icon_folder(app.config().identifier);
    if (!folder) return make_error(folder.error());

    auto impl = std::make_shared<TrayIconImpl>();
    impl->app = &app;
    impl->id = id;
    impl->folder = folder.value();
    impl->tooltip = tooltip;
    impl->on_event = on_event;
    auto icon_name = write_icon(*impl, image);
    if (!icon_name) return make_error(icon_name.error());

    // The bus id names the application as well, since panels remember items by it.
    const std::string bus_id = app.config().identifier + "-" + id;
    impl->indicator = api.value()->new_with_path(bus_id.c_str(), icon_name.value().c_str(),
                                                 APP_INDICATOR_CATEGORY_APPLICATION_STATUS, impl->folder.c_str());
    if (!impl->indicator) return make_error("could not create the tray icon " + id);
    api.value()->set_icon_full(impl->indicator, icon_name.value().c_str(), tooltip.c_str());
    api.value()->set_title(impl->indicator, tooltip.c_str());

    // An indicator without a menu is not shown at all; the panel opens the menu on clicks
    // itself, so `menu_on_left_click` cannot be honoured and nothing reports the clicks.
    impl->menu = new_menu_widget(menu);
    api.value()->set_menu(impl->indicator, GTK_MENU(impl->menu));
    api.value()->set_status(impl->indicator, APP_INDICATOR_STATUS_ACTIVE);

    std::lock_guard lock(registry().mutex);
    registry().icons.push_back(impl);
    return TrayIcon(impl);
  });
}

void remove_tray_icon(const TrayIcon& icon) {
  auto impl = icon.impl();
  if (!impl) return;
  {
    std::lock_guard lock(registry().mutex);
    std::erase(registry().icons, impl);
  }
  impl->app->run_on_ui([&] {
    if (!impl->indicator) return;
    // Releasing the indicator unexports its item and menu from the bus.
    g_object_unref(impl->indicator);
    impl->indicator = nullptr;
    drop_menu_widget(impl->menu);
    impl->menu = nullptr;
    std::error_code ec;
    for (const auto& file : impl->files) fs::remove(file, ec);
    impl->files.clear();
  });
}

std::vector<TrayIcon> tray_icons() {
  std::lock_guard lock(registry().mutex);
  std::vector<TrayIcon> out;
  for (auto& icon : registry().icons) out.emplace_back(icon);
  return out;
}

std::optional<TrayIcon> find_tray_icon(const std::string& id) {
  std::lock_guard lock(registry().mutex);
  for (auto& icon : registry().icons)
    if (icon->id == id) return TrayIcon(icon);
  return std::nullopt;
}

}  // namespace vantor_desktop::platform
