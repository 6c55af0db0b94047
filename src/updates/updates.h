// The self-update record shared with the menus and the shell.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/state_store.h"

namespace vantor_desktop::updates {

struct UpdateState {
  // A downloaded update held for install: its version and bytes.
  std::optional<std::string> held_version;
  std::vector<uint8_t> held_bytes;
  std::optional<std::string> declined_version;
  bool busy = false;
  bool prompt_waiting = false;
};

struct Updates {
  platform::Guarded<UpdateState> state{"update state"};
};

}  // namespace vantor_desktop::updates
