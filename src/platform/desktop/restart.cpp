// Restarting the application: the ordinary exit, then the new program in this one's place.
#include <spawn.h>
#include <unistd.h>

#include <cstdio>

#include "platform/core/gtk_internal.h"

extern char** environ;

namespace vantor_desktop::platform {

namespace detail {

void start_program(const std::filesystem::path& program) {
  std::string path = program.string();
  char* argv[] = {path.data(), nullptr};
  pid_t pid = 0;
  // The new process outlives this one, which ends right after; it is not waited for.
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0)
    std::fprintf(stderr, "could not start %s again\n", path.c_str());
}

}  // namespace detail

void App::restart(const std::filesystem::path& program) {
  if (!on_ui_thread()) {
    bool queued = run_on_ui([&] {
      if (!internals_->running) return false;
      internals_->restart_program = program;
      internals_->exit_code = 0;
      g_main_loop_quit(internals_->loop);
      return true;
    });
    // The UI thread now ends the process.
    if (queued)
      for (;;) pause();
  }
  // On the UI thread (or without a running loop) the exit happens right here.
  internals_->running = false;
  if (internals_->run_handler) internals_->run_handler(*this, RunEvent{RunEventKind::Exit, 0});
  for (auto& service : services_) service->on_exit(*this);
  detail::start_program(program);
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(0);
}

}  // namespace vantor_desktop::platform
