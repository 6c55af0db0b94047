// Window-state persistence: each window's size, position, maximised, visible, decorations
// and full-screen state, kept per window label in one JSON file of the configuration folder.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/core/app.h"

namespace vantor_desktop::platform {

struct StateFlags {
  bool size = true;
  bool position = true;
  bool maximized = true;
  bool visible = true;
  bool decorations = true;
  bool fullscreen = true;
  static StateFlags all() { return {}; }
};

// What the file holds for one window. A key that is missing, or that holds a value of another
// type or out of range, is absent here and leaves that property as the window was created.
struct SavedWindowState {
  std::optional<int> width, height;
  // A position is a pair: either both or neither.
  std::optional<int> x, y;
  std::optional<bool> maximized, visible, decorated, fullscreen;
};

// Reads the file's text; anything that is not a valid state object restores nothing.
std::map<std::string, SavedWindowState> parse_window_states(const std::string& text);
std::string format_window_states(const std::map<std::string, SavedWindowState>& states);

class WindowStateService : public Service {
 public:
  WindowStateService(std::string file_name, StateFlags flags);

  Status initialize(App& app) override;
  void on_window_destroyed(const WindowHandle& window) override;
  void on_exit(App& app) override;

  // Applies the saved state of the window's label, as far as the flags allow.
  Status restore(const WindowHandle& window, StateFlags flags = StateFlags::all());
  // Records every window's current state and writes the file.
  void save(App& app);
  // Saves as save does and keeps that record from then on: what the windows do afterwards
  // (Quit hides and closes them) is not saved.
  void save_final(App& app);

  const std::filesystem::path& path() const { return path_; }

 private:
  void record(const WindowHandle& window);
  void write();
  // After save_final nothing is recorded or written again.
  bool saved_for_good();

  std::string file_name_;
  StateFlags flags_;
  std::filesystem::path path_;
  std::mutex mutex_;
  std::map<std::string, SavedWindowState> states_;
  bool final_ = false;
};

}  // namespace vantor_desktop::platform
