// The shared record of the code runtime: its launch settings, its URL and port, the runtime
// started last, its child process, and the stopping, given-up and quitting flags.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "code_runtime/child_process.h"
#include "code_runtime/launch.h"
#include "platform/release/semver.h"
#include "platform/core/state_store.h"

namespace vantor_desktop::code_runtime {

enum class RuntimeOrigin { BuiltIn, Update };

// The runtime started last. Its ready flag is shared with the standard-output reader of that
// start, which sets it when the runtime announces itself.
struct RunningRuntime {
  platform::Version version;
  std::shared_ptr<std::atomic<bool>> ready;
  RuntimeOrigin origin = RuntimeOrigin::BuiltIn;
};

// The runtime's child process with the write end of its standard input; its output belongs
// to the two reader threads. Dropping it closes the standard input and never kills.
struct RuntimeProcess {
  ChildProcess process;
};

// What the preparation hands to the set-up step, which stores it as the CodeRuntime state.
struct PreparedRuntime {
  std::optional<RuntimeLaunch> launch;
  std::optional<std::string> code_url;
  std::optional<uint16_t> port;
  std::optional<RuntimeProcess> child;
  std::optional<RunningRuntime> running;
};

struct CodeRuntime {
  explicit CodeRuntime(PreparedRuntime prepared = {})
      : launch(std::move(prepared.launch)),
        code_url(std::move(prepared.code_url)),
        running("code runtime", std::move(prepared.running)),
        port(prepared.port),
        child("code runtime", std::move(prepared.child)) {}

  const std::optional<RuntimeLaunch> launch;
  const std::optional<std::string> code_url;
  platform::Guarded<std::optional<RunningRuntime>> running;
  const std::optional<uint16_t> port;
  platform::Guarded<std::optional<RuntimeProcess>> child;
  std::atomic<bool> stopping{false};
  std::atomic<bool> down{false};
  // Set by the stop at Quit and at exit, never cleared: no relaunch starts a runtime after it.
  // Written under the `child` lock.
  std::atomic<bool> quitting{false};
  // Called, on the supervisor's or the relaunching thread, each time the runtime is left down
  // (given up on, or a start that failed): the views that showed its pages have nothing left
  // to show. Set by the set-up before the first supervisor starts; never changed after.
  std::function<void()> on_left_down;
};

}  // namespace vantor_desktop::code_runtime
