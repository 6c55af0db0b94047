// The Code start page's command against runtimes that do not answer: its probe never holds up
// the UI thread, and a runtime whose restart failed is offered again with Try again. This test
// has a resource folder of its own, because it takes the runtime's executable away.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "code_runtime/code_runtime.h"
#include "harness.h"
#include "main/code_start_command.h"
#include "main/states.h"
#include "main/views.h"
#include "pointer.h"

namespace vantor_desktop::testing {
namespace fs = std::filesystem;
namespace {

std::string tmp(const std::string& name) { return std::string(std::getenv("VANTOR_TEST_TMP")) + "/" + name; }

void behave(const nlohmann::json& behaviour) { std::ofstream(tmp("behaviour.json")) << behaviour.dump(); }

fs::path runtime_executable() { return fs::path(build_dir()) / "code-runtime" / "node"; }
fs::path runtime_executable_away() { return runtime_executable().string() + ".away"; }

// At first the runtime runs without listening, so that the test can hold its port. An
// executable that an earlier run left aside is put back.
BeforeStart runtime_behaviour([] {
  setenv("VANTOR_TEST_BEHAVIOUR", tmp("behaviour.json").c_str(), 1);
  behave({{"serve", false}});
  std::error_code ec;
  if (fs::is_symlink(runtime_executable_away(), ec)) fs::rename(runtime_executable_away(), runtime_executable(), ec);
});

// Puts the executable back however the test ends.
struct PutBack {
  ~PutBack() {
    std::error_code ec;
    if (fs::is_symlink(runtime_executable_away(), ec)) fs::rename(runtime_executable_away(), runtime_executable(), ec);
  }
};

code_runtime::CodeRuntime& runtime() { return app().state<code_runtime::CodeRuntime>(); }

// The main window's position on the screen, from the window manager.
std::pair<int, int> main_window_origin() {
  auto at = geometry(x_window("Vantor")).value_or(Geometry{});
  return {at.x, at.y};
}

// Moves the pointer to the centre of an element of a web view of the main window; the view
// lies at (0, top) in the window.
void point_at(const std::string& label, double top, const std::string& id) {
  auto rect = js(label, "(function () { var r = document.getElementById('" + id +
                            "').getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()");
  ASSERT_TRUE(rect.is_array()) << id;
  auto [x, y] = main_window_origin();
  ASSERT_EQ(sh("xdotool mousemove " + std::to_string(x + rect[0].get<int>()) + " " +
               std::to_string(y + static_cast<int>(top) + rect[1].get<int>())),
            0);
}

// A listener on the runtime's port whose accept queue is full and which never accepts: a
// further connection attempt neither succeeds nor is refused until the listener closes.
struct FullBacklog {
  int listener = -1;
  std::vector<int> clients;

  explicit FullBacklog(uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 0) != 0) return;
    for (int i = 0; i < 8; ++i) {
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      clients.push_back(fd);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) continue;
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 200) == 0) break;  // this one hangs: the queue is full
    }
  }
  // Closes the listener: an attempt still waiting is refused at its next try.
  void release() {
    if (listener >= 0) ::close(listener);
    listener = -1;
  }
  // Whether a connection attempt to the port other than this listener's own clients waits: a
  // socket in SYN-SENT (state 02 of /proc/net/tcp) towards the port.
  bool someone_else_waits(uint16_t port) const {
    std::vector<uint16_t> own;
    for (int fd : clients) {
      sockaddr_in local{};
      socklen_t len = sizeof local;
      if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0) own.push_back(ntohs(local.sin_port));
    }
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      const auto port_of = [](const std::string& address) {
        return static_cast<uint16_t>(std::stoul(address.substr(address.find(':') + 1), nullptr, 16));
      };
      if (state == "02" && port_of(remote) == port && std::find(own.begin(), own.end(), port_of(local)) == own.end())
        return true;
    }
    return false;
  }
  ~FullBacklog() {
    for (int fd : clients) ::close(fd);
    release();
  }
};

TEST(CodeStartThreads, TheProbeOfAStuckPortLeavesTheUiThreadFreeForATitleBarClick) {
  const auto port = app().state<CodeSide>().port;
  ASSERT_TRUE(port) << "the test code runtime did not start";
  FullBacklog stuck(*port);
  ASSERT_GE(stuck.listener, 0);
  const auto before = std::chrono::steady_clock::now();
  ASSERT_FALSE(probe_loopback(*port, kRuntimeProbeTimeout));
  ASSERT_GE(std::chrono::steady_clock::now() - before, 200ms) << "the connection was refused, not left hanging";

  auto main = app().get_window("main");
  ASSERT_TRUE(wait_until([&] { return main->is_visible().value(); }));
  switch_view(app(), true);
  ASSERT_TRUE(wait_loaded("code"));
  ASSERT_TRUE(wait_loaded("titlebar"));
  ASSERT_FALSE(main->is_maximized().value());
  js("titlebar", "var f = window.__vtTitle; window.__vtTitle = function (s) {"
                 "if (s.maximized) window.__maximized = true; f(s); }; true");
  point_at("titlebar", 0, "maximize");

  // One more question from the page while the pointer waits on the maximise button. The probe
  // of a stuck port waits far longer than a click takes (the test's time-out), and it ends only
  // when the port is let go of below: the click is served while it waits, whatever the load.
  js("code", "window.__vtIpc.invoke('code_start', { retry: false })"
             ".then(function () { window.__answered = true; }); true");
  ASSERT_TRUE(wait_until([&] { return stuck.someone_else_waits(*port); })) << "no probe waits on the port";
  ASSERT_EQ(sh("xdotool click 1"), 0);
  ASSERT_TRUE(wait_until([&] { return main->is_maximized().value(); }, 5s)) << "the click was not served";
  ASSERT_TRUE(wait_for_js("titlebar", "window.__maximized === true", 5s));
  EXPECT_EQ(js("code", "window.__answered === true"), false) << "the probe ended before the port was let go of";

  stuck.release();
  EXPECT_TRUE(wait_for_js("code", "window.__answered === true", 15s)) << "the probe did not end with the port";
}

TEST(CodeStartThreads, ARestartThatFailsIsOfferedAgainAndTryAgainStartsTheRuntime) {
  auto& record = runtime();
  const pid_t pid = record.child.with([](auto& slot) { return slot ? slot->process.pid() : pid_t(-1); });
  ASSERT_GT(pid, 0);
  // From now on starts serve again; but the executable is gone when the supervisor restarts.
  behave(nlohmann::json::object());
  PutBack put_back;
  fs::rename(runtime_executable(), runtime_executable_away());
  ::kill(pid, SIGKILL);
  ASSERT_TRUE(wait_until([&] { return record.down.load(); }, 10s)) << "the failed restart did not mark it down";
  ASSERT_TRUE(app().get_webview("code"));
  ASSERT_TRUE(wait_for_js("code", "document.body.className === 'problem' && !document.getElementById('retry').disabled",
                          10s));
  fs::rename(runtime_executable_away(), runtime_executable());

  point_at("code", kTitleBarHeight, "retry");
  ASSERT_EQ(sh("xdotool click 1"), 0);
  const std::string url = *app().state<CodeSide>().code_url;
  EXPECT_TRUE(wait_for_js("code", "location.href === '" + url + "'", 15s)) << "Try again did not start the runtime";
  EXPECT_FALSE(record.down.load());
  EXPECT_GT(record.child.with([](auto& slot) { return slot ? slot->process.pid() : pid_t(-1); }), 0);
}

}  // namespace
}  // namespace vantor_desktop::testing
