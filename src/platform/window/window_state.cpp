#include "platform/window/window_state.h"

#include <variant>

#include "platform/window/window_internal.h"
#include "platform/core/paths.h"
#include "platform/core/read_file.h"

namespace vantor_desktop::platform {

using nlohmann::json;

namespace {
// Far more than any number of windows' state needs.
constexpr size_t kMaxStateFileBytes = 1 << 20;
}  // namespace

std::map<std::string, SavedWindowState> parse_window_states(const std::string& text) {
  std::map<std::string, SavedWindowState> out;
  json doc = json::parse(text, nullptr, false);
  if (!doc.is_object()) return out;
  for (auto& [label, entry] : doc.items()) {
    if (!entry.is_object()) continue;
    SavedWindowState s;
    auto number = [&](const char* key, int& field) {
      if (entry.contains(key) && entry[key].is_number_integer()) field = entry[key].get<int>();
    };
    auto flag = [&](const char* key, bool& field) {
      if (entry.contains(key) && entry[key].is_boolean()) field = entry[key].get<bool>();
    };
    number("width", s.width);
    number("height", s.height);
    if (entry.contains("x") && entry["x"].is_number_integer() && entry.contains("y") &&
        entry["y"].is_number_integer()) {
      s.x = entry["x"].get<int>();
      s.y = entry["y"].get<int>();
      s.has_position = true;
    }
    flag("maximized", s.maximized);
    flag("visible", s.visible);
    flag("decorated", s.decorated);
    flag("fullscreen", s.fullscreen);
    out[label] = s;
  }
  return out;
}

std::string format_window_states(const std::map<std::string, SavedWindowState>& states) {
  json doc = json::object();
  for (const auto& [label, s] : states) {
    json entry = {{"width", s.width},         {"height", s.height},   {"maximized", s.maximized},
                  {"visible", s.visible},     {"decorated", s.decorated}, {"fullscreen", s.fullscreen}};
    if (s.has_position) {
      entry["x"] = s.x;
      entry["y"] = s.y;
    }
    doc[label] = entry;
  }
  return doc.dump(2) + "\n";
}

WindowStateService::WindowStateService(std::string file_name, StateFlags flags)
    : file_name_(std::move(file_name)), flags_(flags) {}

Status WindowStateService::initialize(App& app) {
  path_ = config_dir(app.config().identifier) / file_name_;
  // Read before any window exists, on the UI thread: a named pipe, a device or a huge file in
  // its place restores nothing, as a missing file does, rather than holding the start.
  auto read = read_file(path_, kMaxStateFileBytes);
  if (auto* text = std::get_if<std::string>(&read)) {
    std::lock_guard lock(mutex_);
    states_ = parse_window_states(*text);
  }
  return Ok{};
}

Status WindowStateService::restore(const WindowHandle& handle, StateFlags flags) {
  SavedWindowState saved;
  {
    std::lock_guard lock(mutex_);
    auto it = states_.find(handle.label());
    if (it == states_.end()) return make_error("no saved state");
    saved = it->second;
  }
  auto impl = handle.impl();
  if (!impl) return make_error("no window");
  return impl->app->run_on_ui([&]() -> Status {
    GtkWindow* w = impl->window;
    if (!w) return make_error("the window no longer exists");
    if ((flags.decorations && flags_.decorations)) gtk_window_set_decorated(w, saved.decorated);
    if (flags.size && flags_.size && saved.width > 0 && saved.height > 0) {
      // A saved size never undercuts the window's minimum.
      gtk_window_resize(w, std::max(saved.width, impl->min_width), std::max(saved.height, impl->min_height));
    }
    if (flags.position && flags_.position && saved.has_position) gtk_window_move(w, saved.x, saved.y);
    if (flags.maximized && flags_.maximized && saved.maximized) gtk_window_maximize(w);
    if (flags.fullscreen && flags_.fullscreen && saved.fullscreen) gtk_window_fullscreen(w);
    if (flags.visible && flags_.visible && saved.visible) {
      gtk_widget_show(GTK_WIDGET(w));
      gtk_window_present(w);
    }
    return Ok{};
  });
}

void WindowStateService::record(const WindowHandle& handle) {
  auto impl = handle.impl();
  if (!impl || !impl->window) return;
  GtkWindow* w = impl->window;
  std::lock_guard lock(mutex_);
  SavedWindowState& s = states_[impl->label];
  s.maximized = gtk_window_is_maximized(w);
  s.fullscreen = impl->fullscreen;
  s.visible = gtk_widget_get_visible(GTK_WIDGET(w));
  s.decorated = gtk_window_get_decorated(w);
  // The size and place to come back to are those of the normal window, as it was last seen
  // on screen: a hidden window reports the place it was first given, not where it was moved.
  detail::note_shown_geometry(*impl);
  if (!s.maximized && !s.fullscreen && !impl->minimized && impl->shown_width > 0) {
    s.width = impl->shown_width;
    s.height = impl->shown_height;
    s.x = impl->shown_x;
    s.y = impl->shown_y;
    s.has_position = true;
  }
}

void WindowStateService::write() {
  std::string text;
  {
    std::lock_guard lock(mutex_);
    text = format_window_states(states_);
  }
  write_file_atomically(path_, text);
}

bool WindowStateService::saved_for_good() {
  std::lock_guard lock(mutex_);
  return final_;
}

void WindowStateService::on_window_destroyed(const WindowHandle& window) {
  if (saved_for_good()) return;
  record(window);
  write();
}

void WindowStateService::save(App& app) {
  if (saved_for_good()) return;
  app.run_on_ui([&] {
    for (auto& w : app.windows()) record(w);
  });
  write();
}

void WindowStateService::save_final(App& app) {
  save(app);
  std::lock_guard lock(mutex_);
  final_ = true;
}

void WindowStateService::on_exit(App& app) { save(app); }

}  // namespace vantor_desktop::platform
