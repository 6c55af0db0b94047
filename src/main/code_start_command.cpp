#include "main/code_start_command.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "code_runtime/supervisor.h"
#include "main/app_log.h"
#include "main/runtime_log_excerpt.h"

namespace vantor_desktop {

using std::chrono::steady_clock;

bool probe_loopback(uint16_t port, std::chrono::milliseconds timeout) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  if (!connected && errno == EINPROGRESS) {
    // One time limit for the whole attempt, also across interrupted waits.
    const auto deadline = steady_clock::now() + timeout;
    for (;;) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - steady_clock::now()).count();
      if (left <= 0) break;
      pollfd p{fd, POLLOUT, 0};
      int r = ::poll(&p, 1, static_cast<int>(left));
      if (r < 0 && errno == EINTR) continue;
      if (r > 0) {
        int error = 0;
        socklen_t len = sizeof error;
        connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
      }
      break;
    }
  }
  ::close(fd);
  return connected;
}

bool is_code_caller(std::string_view label) { return label == "code" || label.starts_with("code-"); }

nlohmann::json code_start(code_runtime::CodeRuntime* runtime, std::string_view caller, bool retry,
                          const std::optional<std::filesystem::path>& log_path,
                          std::chrono::milliseconds probe_timeout) {
  auto reply = [](bool down, std::vector<std::string> log, bool ready) {
    return nlohmann::json{{"down", down}, {"log", std::move(log)}, {"ready", ready}};
  };
  if (!is_code_caller(caller)) return reply(true, {}, false);

  // Exactly one retry acts on one give-up: the flag is taken with an exchange.
  if (retry && runtime && runtime->down.exchange(false)) {
    log_line("[code] starting the runtime again (Try again)");
    code_runtime::relaunch_runtime(*runtime);
  }

  if (runtime && runtime->port && probe_loopback(*runtime->port, probe_timeout))
    return reply(runtime->down.load(), {}, true);

  const bool down = runtime && runtime->down.load();
  return reply(down, runtime_log_excerpt(log_path), false);
}

void code_start_command(platform::App& app, platform::Invoke& call) {
  auto retry = platform::arg_bool(call, "retry");
  if (!retry) {
    call.reply.reject(retry.error());
    return;
  }
  // The probe may wait its whole time-out, the log is read from disk and Try again starts a
  // process: all of it on a task, so that the UI thread goes on serving clicks and pages
  // meanwhile, and on the waiting lane, so that several Code views polling a runtime that does
  // not answer never delay a title-bar click. The reply may be sent from any thread.
  app.tasks().spawn_waiting([&app, caller = call.webview_label, retry = retry.value(), reply = call.reply] {
    reply.resolve(code_start(app.states().try_get<code_runtime::CodeRuntime>(), caller, retry, log_file_path(),
                             build_settings().runtime_probe_timeout));
  });
}

}  // namespace vantor_desktop
