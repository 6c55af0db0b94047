// The self-update record shared with the menus and the shell.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/menu.h"
#include "platform/state_store.h"

namespace vantor_desktop::updates {

struct UpdateState {
  // A downloaded update held for install: its version and bytes.
  std::optional<std::string> held_version;
  std::vector<uint8_t> held_bytes;
  std::optional<std::string> declined_version;
  bool busy = false;
  bool prompt_waiting = false;
  // The tray menu's "Check for updates…" item, whose text changes while an update is held,
  // and its "Install updates automatically" check item; stored by the set-up.
  std::optional<platform::MenuItem> check_item;
  std::optional<platform::MenuItem> auto_item;
};

struct Updates {
  platform::Guarded<UpdateState> state{"update state"};
};

}  // namespace vantor_desktop::updates
