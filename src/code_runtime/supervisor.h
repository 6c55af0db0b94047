// Supervision, stop and relaunch of the code runtime.
#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "code_runtime/code_runtime.h"
#include "platform/core/app.h"

namespace vantor_desktop::code_runtime {

using SteadyTime = std::chrono::steady_clock::time_point;

inline constexpr std::chrono::milliseconds kCheckInterval{500};
inline constexpr int kRestartExitCode = 75;
inline constexpr std::chrono::seconds kStopWindow{300};
inline constexpr size_t kStopLimit = 3;
inline constexpr std::chrono::seconds kStopGrace{5};
inline constexpr std::chrono::milliseconds kStopPoll{50};

// The unexpected stops one supervisor remembers, and whether the start that ended last asked
// for a restart (exit code 75) before it was ready.
class StopHistory {
 public:
  // Forgets stops 300 whole seconds old or older, then adds this one. True when 3 or more
  // were still remembered: this stop is one too many.
  bool record(SteadyTime now);
  size_t size() const { return stops_.size(); }

  bool last_asked_before_ready = false;

 private:
  std::vector<SteadyTime> stops_;
};

enum class ExitDecision { RestartForUpdate, FallBackFromUpdate, RestartAfterStop, GiveUp };

// What the runtime that ended was, as far as the decision needs it.
struct EndedRuntime {
  RuntimeOrigin origin = RuntimeOrigin::BuiltIn;
  bool was_ready = false;
};

// The supervisor's rule for a process that ended with this wait status. Exit code 75 asks for
// a restart at once, uncounted, when the runtime had become ready or when the start before it
// did not also end that way; a 75 before ready right after another is decided like any other
// end, so that a runtime that asks at every start is bounded. Only an unexpected stop is
// recorded in the history.
ExitDecision decide_after_exit(int wait_status, const std::optional<EndedRuntime>& ended, StopHistory& history,
                               SteadyTime now);

enum class CheckOutcome { End, NoChild, Running, Restarted, RestartFailed, GaveUp };

// One supervisor's checks, with the time passed in so that the 300 s window can be tested.
class Supervisor {
 public:
  // One check of the loop, everything after its sleep. End, GaveUp and RestartFailed end the
  // thread; after GaveUp and RestartFailed the runtime is down.
  CheckOutcome check(CodeRuntime& runtime, SteadyTime now);

 private:
  StopHistory stops_;
};

// The thread body: a check every 500 ms until the supervisor ends.
void supervise_code_runtime(CodeRuntime& runtime);
void supervise_code_runtime(platform::App& app);

// Starts one detached supervisor thread.
void spawn_supervisor_thread(CodeRuntime& runtime);
void spawn_supervisor_thread(platform::App& app);

// Stops the running code runtime, if any, and waits for it: its standard input is closed,
// then it gets 5 s before it is killed. A relaunch may start it again (after a failed update
// install).
void stop_runtime(CodeRuntime& runtime);
void stop_runtime(platform::App& app);

// The stop at Quit and at the client's exit: as stop_runtime, and from then on no relaunch
// starts anything, so that a Try again that lands during Quit leaves no runtime behind.
void stop_runtime_for_good(CodeRuntime& runtime);
void stop_runtime_for_good(platform::App& app);

// Starts the runtime again when none is held and the client is not quitting, with a fresh
// supervisor. When the start fails, the runtime is left down (no supervisor), so that Try
// again can relaunch it.
void relaunch_runtime(CodeRuntime& runtime);
void relaunch_runtime(platform::App& app);

}  // namespace vantor_desktop::code_runtime
