// The self-update record shared with the menus and the shell.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/window/menu.h"
#include "platform/release/release_manifest.h"
#include "platform/core/state_store.h"

namespace vantor_desktop::updates {

// A downloaded, signature-checked update waiting to be installed.
struct PendingUpdate {
  platform::Release update;
  std::string bytes;
};

struct UpdateState {
  std::optional<PendingUpdate> pending;
  // The version last refused with "Not now"; mutes quiet checks for exactly that version.
  std::optional<std::string> declined;
  // The tray menu's "Check for updates…" item, whose text changes while an update is held,
  // and its "Install updates automatically" check item; stored by the set-up.
  std::optional<platform::MenuItem> check_item;
  std::optional<platform::MenuItem> auto_item;
  // A check is between its busy test and its end.
  bool checking = false;
  // An offer or the ready prompt waits for the main window to be shown.
  bool prompt_waiting = false;
};

struct Updates {
  platform::Guarded<UpdateState> state{"update state"};
  // Held by an install from taking the update until the updater has answered, on the thread
  // that installs. The client's exit waits for it, so that it never ends in the middle of an
  // install: with the runtime taken out but not yet stopped, or a package half written.
  std::mutex installing;
};

// Returns once no install is in progress; the exit calls it before the process ends.
void wait_for_install(platform::App& app);

}  // namespace vantor_desktop::updates
