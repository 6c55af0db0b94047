// Quit against a test code runtime that makes stopping slow or racy:
//   VANTOR_TEST_SCENARIO=ignores-input  the runtime ignores the end of its input, so Quit gives
//                                       it its whole grace; every window is gone at once
//   VANTOR_TEST_SCENARIO=restarting     Quit lands while the supervisor restarts the runtime
// Both end the process with status 0, which is ctest's pass; no_runtime_left.sh then checks
// that no runtime that this client started outlives it.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "code_runtime/code_runtime.h"
#include "harness.h"
#include "main/app_log.h"
#include "main/code_windows.h"
#include "main/menus.h"
#include "main/states.h"
#include "platform/net/url.h"
#include "pointer.h"

namespace vantor_desktop::testing {
namespace {

std::string scenario() {
  const char* s = std::getenv("VANTOR_TEST_SCENARIO");
  return s ? s : "";
}

std::string tmp(const std::string& name) { return std::string(std::getenv("VANTOR_TEST_TMP")) + "/" + name; }

// What the next start of the test runtime does; every start also leaves a helper process
// behind, as a runtime's tools do. no_runtime_left.sh knows the test's runtimes and their
// helpers by the variable that names this file.
void behave(nlohmann::json behaviour) {
  behaviour["helper"] = true;
  std::ofstream(tmp("behaviour.json")) << behaviour.dump();
}

BeforeStart runtime_behaviour([] {
  setenv("VANTOR_TEST_BEHAVIOUR", tmp("behaviour.json").c_str(), 1);
  if (scenario() == "restarting") behave({{"exit", 1}, {"exitAfterMs", 1500}});
  else behave({{"ignoreStdin", true}});
});

code_runtime::CodeRuntime& runtime() { return app().state<code_runtime::CodeRuntime>(); }

pid_t child_pid() {
  return runtime().child.with([](auto& slot) { return slot ? slot->process.pid() : pid_t(-1); });
}

std::string read_log(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool no_window_visible() { return sh("xdotool search --onlyvisible --name 'Vantor' >/dev/null") != 0; }

TEST(QuitWithRuntime, EveryWindowIsHiddenAtOnceWhileTheRuntimeGetsItsGrace) {
  if (scenario() != "ignores-input") GTEST_SKIP();
  ASSERT_TRUE(app().state<CodeSide>().code_url) << "the test code runtime did not start";
  auto main = app().get_window("main");
  ASSERT_TRUE(wait_until([&] { return main->is_visible().value(); }));
  const uint64_t n = code_window_counter.load();
  app().tasks().spawn([url = *platform::parse_url(*app().state<CodeSide>().code_url)] {
    open_code_window(app(), url);
  });
  ASSERT_FALSE(x_window("Vantor Code").empty());
  ASSERT_TRUE(app().get_window("code-window-" + std::to_string(n)));
  const pid_t pid = child_pid();
  ASSERT_GT(pid, 0);

  ASSERT_TRUE(activate_window("Vantor"));
  ASSERT_TRUE(wait_until([&] { return main->is_focused().value(); }));
  ASSERT_EQ(sh("xdotool key --clearmodifiers ctrl+q"), 0);
  // From here the UI thread is busy stopping the runtime: only the window manager is asked.
  EXPECT_TRUE(wait_until(no_window_visible, 200ms, 5ms)) << "a window was still shown 200 ms after Ctrl+Q";
  EXPECT_EQ(::kill(pid, 0), 0) << "the runtime should still be in its grace";
  std::this_thread::sleep_for(15s);
  FAIL() << "the client still runs 15 s after Quit";
}

TEST(QuitWithRuntime, QuitWhileTheSupervisorRestartsLeavesNoRuntimeBehind) {
  if (scenario() != "restarting") GTEST_SKIP();
  ASSERT_TRUE(app().state<CodeSide>().code_url) << "the test code runtime did not start";
  // The first runtime has read its behaviour once it announced itself: it ends by itself
  // 1.5 s after its start. The one started in its place would outlive a client that forgot it.
  ASSERT_TRUE(wait_until([] { return runtime().running.with([](auto& r) { return r && r->ready->load(); }); }));
  behave({{"ignoreStdin", true}});
  // The supervisor writes why it restarts and then starts the next one: Quit comes right then.
  const auto log = log_file_path();
  ASSERT_TRUE(log);
  ASSERT_TRUE(wait_until([&] { return read_log(*log).find("starting it again") != std::string::npos; }, 10s,
                         std::chrono::milliseconds(0)));
  app().post_to_ui([] { quit_app(app()); });
  std::this_thread::sleep_for(15s);
  FAIL() << "the client still runs 15 s after Quit";
}

}  // namespace
}  // namespace vantor_desktop::testing
