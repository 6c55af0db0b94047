#include "platform/window/window_state.h"

#include <algorithm>
#include <cstdint>
#include <variant>

#include "platform/window/window_internal.h"
#include "platform/core/paths.h"
#include "platform/core/read_file.h"

namespace vantor_desktop::platform {

using nlohmann::json;

namespace {
// Far more than any number of windows' state needs.
constexpr size_t kMaxStateFileBytes = 1 << 20;
// What a window's size and place can be on X11 (16-bit coordinates); a value beyond these is
// not a size or a place that any window had.
constexpr int64_t kMaxSize = 32767;
constexpr int64_t kMinPosition = -32768, kMaxPosition = 32767;

std::optional<int> integer(const json& entry, const char* key, int64_t low, int64_t high) {
  auto it = entry.find(key);
  if (it == entry.end() || !it->is_number_integer()) return std::nullopt;
  // Read as the widest type first: a value beyond int must not wrap into range.
  if (it->is_number_unsigned()) {
    uint64_t v = it->get<uint64_t>();
    if (v > static_cast<uint64_t>(high) || static_cast<int64_t>(v) < low) return std::nullopt;
    return static_cast<int>(v);
  }
  int64_t v = it->get<int64_t>();
  if (v < low || v > high) return std::nullopt;
  return static_cast<int>(v);
}

std::optional<bool> flag(const json& entry, const char* key) {
  auto it = entry.find(key);
  if (it == entry.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}
}  // namespace

std::map<std::string, SavedWindowState> parse_window_states(const std::string& text) {
  std::map<std::string, SavedWindowState> out;
  json doc = json::parse(text, nullptr, false);
  if (!doc.is_object()) return out;
  for (auto& [label, entry] : doc.items()) {
    if (!entry.is_object()) continue;
    SavedWindowState s;
    s.width = integer(entry, "width", 1, kMaxSize);
    s.height = integer(entry, "height", 1, kMaxSize);
    s.x = integer(entry, "x", kMinPosition, kMaxPosition);
    s.y = integer(entry, "y", kMinPosition, kMaxPosition);
    if (!s.x || !s.y) s.x = s.y = std::nullopt;
    s.maximized = flag(entry, "maximized");
    s.visible = flag(entry, "visible");
    s.decorated = flag(entry, "decorated");
    s.fullscreen = flag(entry, "fullscreen");
    out[label] = s;
  }
  return out;
}

std::string format_window_states(const std::map<std::string, SavedWindowState>& states) {
  json doc = json::object();
  for (const auto& [label, s] : states) {
    json entry = json::object();
    auto put = [&](const char* key, const auto& value) {
      if (value) entry[key] = *value;
    };
    put("width", s.width);
    put("height", s.height);
    put("maximized", s.maximized);
    put("visible", s.visible);
    put("decorated", s.decorated);
    put("fullscreen", s.fullscreen);
    if (s.x && s.y) {
      entry["x"] = *s.x;
      entry["y"] = *s.y;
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
    // Only what the entry holds is applied; everything else stays as the window was made.
    if (flags.decorations && flags_.decorations && saved.decorated) gtk_window_set_decorated(w, *saved.decorated);
    if (flags.size && flags_.size && (saved.width || saved.height)) {
      int width = 0, height = 0;
      gtk_window_get_size(w, &width, &height);  // as it was made, while it was never shown
      // A saved size never undercuts the window's minimum.
      gtk_window_resize(w, std::max(saved.width.value_or(width), impl->min_width),
                        std::max(saved.height.value_or(height), impl->min_height));
    }
    if (flags.position && flags_.position && saved.x && saved.y) gtk_window_move(w, *saved.x, *saved.y);
    if (flags.maximized && flags_.maximized && saved.maximized.value_or(false)) gtk_window_maximize(w);
    if (flags.fullscreen && flags_.fullscreen && saved.fullscreen.value_or(false)) gtk_window_fullscreen(w);
    if (flags.visible && flags_.visible && saved.visible.value_or(false)) {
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
  s.maximized = gtk_window_is_maximized(w) != FALSE;
  s.fullscreen = impl->fullscreen;
  s.visible = gtk_widget_get_visible(GTK_WIDGET(w)) != FALSE;
  s.decorated = gtk_window_get_decorated(w) != FALSE;
  // The size and place to come back to are those of the normal window, as it was last seen
  // on screen: a hidden window reports the place it was first given, not where it was moved.
  detail::note_shown_geometry(*impl);
  if (!*s.maximized && !*s.fullscreen && !impl->minimized && impl->shown_width > 0) {
    s.width = impl->shown_width;
    s.height = impl->shown_height;
    s.x = impl->shown_x;
    s.y = impl->shown_y;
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
