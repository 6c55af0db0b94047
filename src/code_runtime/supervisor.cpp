#include "code_runtime/supervisor.h"

#include <functional>
#include <thread>
#include <utility>

#include "code_runtime/runtime_process.h"
#include "code_runtime/staged_bundles.h"
#include "main/app_log.h"
#include "platform/core/task_runtime.h"

namespace vantor_desktop::code_runtime {

using std::chrono::steady_clock;

namespace {

// The stop request and its grace: standard input closed, then up to 5 s polled every
// 50 ms, then the kill. The child is reaped in every case.
void stop_child(RuntimeProcess child) {
  child.process.close_stdin();
  const auto deadline = steady_clock::now() + kStopGrace;
  while (steady_clock::now() < deadline) {
    auto exited = child.process.try_wait();
    if (exited.ok() && exited.value()) return;
    std::this_thread::sleep_for(kStopPoll);
  }
  child.process.kill_and_wait();
}

// The flags are set under the child lock, so that a relaunch, which tests and clears them
// under the same lock, comes either wholly before the stop (which then stops what it started)
// or wholly after it.
void stop(CodeRuntime& runtime, bool for_good) {
  auto child = runtime.child.with([&](std::optional<RuntimeProcess>& slot) {
    if (for_good) runtime.quitting.exchange(true);
    runtime.stopping.exchange(true);
    return std::exchange(slot, std::nullopt);
  });
  if (child) stop_child(std::move(*child));
}

// A start that failed leaves no child behind: the runtime is marked down, as after giving up,
// so that the Code start page offers Try again and Try again relaunches it.
void mark_down_after_failed_start(CodeRuntime& runtime) {
  runtime.down.exchange(true);
  if (runtime.on_left_down) runtime.on_left_down();
}

// Chooses and starts a runtime for a supervisor's restart. The bundle is chosen (which reads
// and hashes files) before the lock; the test of `stopping` and the start with its storing
// happen in one critical section, so that a stop either comes first and no runtime is started,
// or finds the new child in the slot and stops it itself before the client goes on.
CheckOutcome restart(CodeRuntime& runtime) {
  const RuntimeChoice choice = choose_runtime(*runtime.launch);
  std::optional<RunningRuntime> started_running;
  const CheckOutcome outcome = runtime.child.with([&](std::optional<RuntimeProcess>& slot) {
    // A child in the slot was started by a relaunch that came in while the bundle was being
    // chosen; that relaunch has a supervisor of its own, so this one ends.
    if (runtime.stopping.load() || slot) return CheckOutcome::End;
    auto started = spawn_runtime(*runtime.launch, choice);
    if (!started) return CheckOutcome::RestartFailed;
    slot = std::move(started->first);
    started_running = std::move(started->second);
    return CheckOutcome::Restarted;
  });
  if (outcome == CheckOutcome::RestartFailed) mark_down_after_failed_start(runtime);
  if (started_running)
    runtime.running.with([&](std::optional<RunningRuntime>& running) { running = std::move(started_running); });
  return outcome;
}

void supervise(const std::function<CodeRuntime*()>& find) {
  Supervisor supervisor;
  for (;;) {
    std::this_thread::sleep_for(kCheckInterval);
    CodeRuntime* runtime = find();
    if (!runtime) return;
    CheckOutcome outcome = supervisor.check(*runtime, steady_clock::now());
    if (outcome == CheckOutcome::End || outcome == CheckOutcome::GaveUp || outcome == CheckOutcome::RestartFailed)
      return;
  }
}

}  // namespace

bool StopHistory::record(SteadyTime now) {
  std::erase_if(stops_, [&](SteadyTime t) { return std::chrono::duration_cast<std::chrono::seconds>(now - t) >= kStopWindow; });
  const bool give_up = stops_.size() >= kStopLimit;
  stops_.push_back(now);
  return give_up;
}

ExitDecision decide_after_exit(int wait_status, const std::optional<EndedRuntime>& ended, StopHistory& history,
                               SteadyTime now) {
  const bool was_ready = ended && ended->was_ready;
  const bool asked = exited_with(wait_status, kRestartExitCode);
  const bool asked_again_before_ready = asked && !was_ready && history.last_asked_before_ready;
  history.last_asked_before_ready = asked && !was_ready;
  if (asked && !asked_again_before_ready) return ExitDecision::RestartForUpdate;
  if (ended && ended->origin == RuntimeOrigin::Update && !ended->was_ready) return ExitDecision::FallBackFromUpdate;
  return history.record(now) ? ExitDecision::GiveUp : ExitDecision::RestartAfterStop;
}

CheckOutcome Supervisor::check(CodeRuntime& runtime, SteadyTime now) {
  if (runtime.stopping.load() || !runtime.launch) return CheckOutcome::End;

  // The child is taken out under the lock only once it has ended; a stop may take it first.
  std::optional<int> status;
  bool held = runtime.child.with([&](std::optional<RuntimeProcess>& slot) {
    if (!slot) return false;
    auto exited = slot->process.try_wait();
    if (exited.ok() && exited.value()) {
      status = exited.value();
      slot.reset();
    }
    return true;
  });
  if (!held) return CheckOutcome::NoChild;
  if (!status) return CheckOutcome::Running;
  if (runtime.stopping.load()) return CheckOutcome::End;

  std::optional<EndedRuntime> ended;
  std::string version;
  runtime.running.with([&](std::optional<RunningRuntime>& running) {
    if (!running) return;
    ended = EndedRuntime{running->origin, running->ready && running->ready->load()};
    version = running->version.to_string();
  });

  switch (decide_after_exit(*status, ended, stops_, now)) {
    case ExitDecision::RestartForUpdate:
      log_line("[code] restarting to pick up an update");
      break;
    case ExitDecision::FallBackFromUpdate:
      log_line("[code] update " + version + " failed to start; falling back to the newest runtime that can");
      if (runtime.launch->updates_dir) add_to_bad_list(*runtime.launch->updates_dir, version);
      break;
    case ExitDecision::RestartAfterStop:
      log_line("[code] the runtime stopped (" + describe_wait_status(*status) + "); starting it again");
      break;
    case ExitDecision::GiveUp:
      log_line("[code] the runtime keeps stopping (" + describe_wait_status(*status) +
               "); leaving it down until Vantor restarts or the person presses Try again");
      runtime.down.exchange(true);
      if (runtime.on_left_down) runtime.on_left_down();
      return CheckOutcome::GaveUp;
  }
  return restart(runtime);
}

void supervise_code_runtime(CodeRuntime& runtime) {
  supervise([&runtime] { return &runtime; });
}

void supervise_code_runtime(platform::App& app) {
  supervise([&app] { return app.states().try_get<CodeRuntime>(); });
}

void spawn_supervisor_thread(CodeRuntime& runtime) {
  platform::TaskRuntime::start_thread([&runtime] { supervise_code_runtime(runtime); });
}

void spawn_supervisor_thread(platform::App& app) {
  platform::TaskRuntime::start_thread([&app] { supervise_code_runtime(app); });
}

void stop_runtime(CodeRuntime& runtime) { stop(runtime, false); }

void stop_runtime(platform::App& app) {
  if (auto* runtime = app.states().try_get<CodeRuntime>()) stop_runtime(*runtime);
}

void stop_runtime_for_good(CodeRuntime& runtime) { stop(runtime, true); }

void stop_runtime_for_good(platform::App& app) {
  if (auto* runtime = app.states().try_get<CodeRuntime>()) stop_runtime_for_good(*runtime);
}

void relaunch_runtime(CodeRuntime& runtime) {
  if (!runtime.launch) return;
  // Chosen before the lock, so that hashing a staged bundle never holds the child slot.
  const RuntimeChoice choice = choose_runtime(*runtime.launch);
  enum class Relaunch { Refused, Started, Failed };
  const Relaunch outcome = runtime.child.with([&](std::optional<RuntimeProcess>& slot) {
    // A runtime that is held needs no relaunch; once the client quits, none may start.
    if (slot || runtime.quitting.load()) return Relaunch::Refused;
    runtime.down.exchange(false);
    auto started = spawn_runtime(*runtime.launch, choice);
    // Cleared inside the lock, where a stop sets it: a stop that comes later is never undone.
    runtime.stopping.exchange(false);
    if (!started) return Relaunch::Failed;
    slot = std::move(started->first);
    runtime.running.with([&](std::optional<RunningRuntime>& running) { running = std::move(started->second); });
    return Relaunch::Started;
  });
  if (outcome == Relaunch::Refused) return;
  // Without a child there is nothing to supervise: the runtime stays down until the next Try
  // again, which starts a supervisor of its own.
  if (outcome == Relaunch::Failed) {
    mark_down_after_failed_start(runtime);
    return;
  }
  spawn_supervisor_thread(runtime);
}

void relaunch_runtime(platform::App& app) {
  if (auto* runtime = app.states().try_get<CodeRuntime>()) relaunch_runtime(*runtime);
}

}  // namespace vantor_desktop::code_runtime
