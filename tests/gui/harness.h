// In-process GUI tests: the real client runs on the main thread with test settings, under
// Xvfb and a private session bus (run-gui-test.sh); the tests run on a thread of their own
// once the set-up has finished, and the process exits with their result.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/app.h"

namespace vantor_desktop::testing {

using namespace std::chrono_literals;

platform::App& app();

// Registers work that runs before the application starts (seeding files, environment).
struct BeforeStart {
  explicit BeforeStart(std::function<void()> fn);
};

// Polls until the condition holds or the time is up; returns whether it held.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s,
                std::chrono::milliseconds every = 20ms);

// How many Code windows are open, and closing them all (waiting until they are gone).
size_t code_windows();
void close_code_windows();

// Evaluates a script in a web view and returns its result as JSON (null on failure).
nlohmann::json js(const std::string& label, const std::string& script);

// Waits until the expression is true in the web view.
bool wait_for_js(const std::string& label, const std::string& expression, std::chrono::milliseconds timeout = 10s);

// Waits until the web view's document has finished loading.
bool wait_loaded(const std::string& label, std::chrono::milliseconds timeout = 10s);

// The folder of the test executables (fixtures lie there).
std::string build_dir();

// Starts a helper program whose standard input and output are pipes to this process, and
// returns the first line it prints (empty when it printed none). The helper is ended with
// this process: its standard input closes then, and it gets SIGTERM.
std::string start_helper(const std::vector<std::string>& argv);

// Runs a shell command under the test's display (xdotool and friends); returns its status.
int sh(const std::string& command);
// The same, returning what it printed without the final line feeds.
std::string sh_output(const std::string& command);

// The WebKit web processes that this process started, directly or through the sandbox.
std::vector<pid_t> web_processes();

// The web process that renders the web view's current page. Each web process in turn is
// stopped while the view is asked for a value: an answer that arrives while a process is
// stopped rules that process out, so the one left is the view's own. Empty when none is
// left or more than one (the view did not answer at all).
std::optional<pid_t> web_process_of(const std::string& label);

// Keeps a copy of what the client writes to standard error from now on, still passing it
// through to the real one. Call it before the client starts (a BeforeStart).
void capture_stderr();
std::string client_stderr();

// The test chat site that the harness starts before the client ("http://127.0.0.1:PORT"; the
// client's chat site is "https://HOST" instead with VANTOR_TEST_CHAT_HOST=HOST),
// and a way to steer it: chat_site_control("mode=hang"), ("theme=light"), ("reset=1").
const std::string& chat_site_url();
nlohmann::json chat_site_control(const std::string& query);
// Another instance of the test site, on another address of this machine
// ("http://127.0.0.2:PORT"), which ends with this process; empty when it did not start.
std::string start_second_site();

}  // namespace vantor_desktop::testing
