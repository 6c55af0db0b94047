/*
 * Turns a RuntimeLaunch and a RuntimeChoice into a running process. runtime_variables lists the
 * VANTOR_ settings, runtime_environment lays them over the inherited environment, and
 * spawn_runtime starts the program with the chosen script as its only argument. The child's stderr
 * and stdout each go to a thread started through TaskRuntime. The stdout reader shares the ready
 * flag that the returned RunningRuntime holds.
 */
#include "code_runtime/runtime_process.h"

#include <set>

#include "code_runtime/output_readers.h"
#include "main/app_log.h"
#include "platform/core/task_runtime.h"

extern char** environ;

namespace vantor_desktop::code_runtime {

std::vector<std::pair<std::string, std::string>> runtime_variables(const RuntimeLaunch& launch,
                                                                   const RuntimeChoice& choice) {
  std::vector<std::pair<std::string, std::string>> vars = {
      {"VANTOR_URL", launch.service_url},
      {"VANTOR_PORT", std::to_string(launch.port)},
      {"VANTOR_RUNTIME_VERSION", choice.version.to_string()},
      {"VANTOR_APP_VERSION", launch.app_version.to_string()},
      {"VANTOR_SUPERVISED", "1"},
      {"VANTOR_CHANNEL", "stable"},
  };
  // Update variables appear only when staged bundles are enabled; a service URL S gives S +
  // "/download/code/latest.json".
  if (launch.updates_dir) {
    vars.emplace_back("VANTOR_CODE_UPDATES_DIR", launch.updates_dir->string());
    vars.emplace_back("VANTOR_CODE_UPDATE_URL", launch.service_url + "/download/code/latest.json");
  }
  return vars;
}

std::vector<std::string> runtime_environment(const RuntimeLaunch& launch, const RuntimeChoice& choice) {
  auto vars = runtime_variables(launch, choice);
  std::set<std::string> ours;
  for (const auto& [name, value] : vars) ours.insert(name);
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    // The name is the text before the first '='; an entry without one is matched whole. An
    // inherited VANTOR_PORT=1 is dropped here and replaced below.
    if (!ours.contains(std::string(entry.substr(0, entry.find('='))))) env.emplace_back(entry);
  }
  // Runtime variables go last, in runtime_variables' order.
  for (const auto& [name, value] : vars) env.push_back(name + "=" + value);
  return env;
}

std::optional<std::pair<RuntimeProcess, RunningRuntime>> spawn_runtime(const RuntimeLaunch& launch,
                                                                        const RuntimeChoice& choice) {
  SpawnRequest request;
  request.program = launch.program;
  request.args = {choice.main_js.string()};
  request.env = runtime_environment(launch, choice);
  // The working folder is the chosen script's folder, set only when main_js has a parent.
  if (choice.main_js.has_parent_path()) request.working_dir = choice.main_js.parent_path();

  auto started = ChildProcess::spawn(request);
  if (!started) {
    log_line("[code] could not start " + launch.program.string() + ": " + started.error());
    return std::nullopt;
  }

  // Each descriptor is held through a shared_ptr so the lambda captures a copyable pointer; the
  // thread then moves the descriptor out and owns it.
  auto err = std::make_shared<OwnedFd>(std::move(started->stderr_fd));
  platform::TaskRuntime::start_thread([err] { log_runtime_stderr(std::move(*err)); });

  auto ready = std::make_shared<std::atomic<bool>>(false);
  auto out = std::make_shared<OwnedFd>(std::move(started->stdout_fd));
  platform::TaskRuntime::start_thread([out, ready, version = choice.version, port = launch.port] {
    watch_runtime_ready(std::move(*out), ready, version, port);
  });

  // The origin follows choice.from_update, so a staged bundle reports Update and the built-in
  // script BuiltIn.
  RunningRuntime running{choice.version, ready, choice.from_update ? RuntimeOrigin::Update : RuntimeOrigin::BuiltIn};
  return std::make_pair(RuntimeProcess{std::move(started->child)}, std::move(running));
}

}  // namespace vantor_desktop::code_runtime
