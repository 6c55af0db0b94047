// The global-shortcut service: key combinations that reach the client wherever the keyboard
// focus is on the desktop. Under X11 it grabs the keys on the root window through libX11,
// loaded at run time; other sessions have no such service.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/core/result.h"

namespace vantor_desktop::platform {

class App;

struct Shortcut {
  bool control = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
  std::string key;  // the key's name in the desktop's key tables, as "space"

  bool operator==(const Shortcut&) const = default;
  std::string text() const;  // "Control+Shift+space"
};

enum class ShortcutState { Pressed, Released };
// Called on the UI thread. A key held down reports one press, not one per key repeat.
using ShortcutHandler = std::function<void(App&, const Shortcut&, ShortcutState)>;

class GlobalShortcuts {
 public:
  // Makes the service and adds it to the application for the rest of the run. Fails when the
  // session has no X11 display or libX11 cannot be loaded. UI thread.
  static Result<GlobalShortcuts*> add(App& app, ShortcutHandler handler);

  // Grabs the combination, also with Caps Lock and Num Lock on. Fails when another program
  // holds it; then nothing of it stays grabbed.
  Status register_shortcut(const Shortcut& shortcut);

  struct Impl;
  explicit GlobalShortcuts(std::unique_ptr<Impl> impl);
  ~GlobalShortcuts();

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantor_desktop::platform
