// Helpers for tests that run the test code runtime as a real child process: a private
// resource folder with its own behaviour file, a private application log, and waiting.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "code_runtime/code_runtime.h"
#include "code_runtime/launch.h"
#include "code_runtime/prepare.h"

namespace vantor_desktop::test {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Polls until the condition holds or the time is up; returns the condition's last value.
inline bool wait_until(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(10'000)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A process id that no longer exists: ended and reaped (a zombie still answers kill 0).
inline bool is_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// A temporary folder for one test, holding the application log ("VANTOR_HOME") and a copy of
// the test runtime with its behaviour file.
class RuntimeFixture : public ::testing::Test {
 public:
  void SetUp() override {
    char tmpl[] = "/tmp/vantor-runtime-XXXXXX";
    root_ = fs::path(mkdtemp(tmpl));
    const char* old = getenv("VANTOR_HOME");
    old_home_ = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("VANTOR_HOME", (root_ / "home").c_str(), 1);
    resources_ = root_ / "resources";
    const fs::path built = fs::path(VANTOR_TEST_RESOURCES) / "code-runtime";
    fs::create_directories(runtime_dir());
    fs::create_symlink(VANTOR_TEST_NODE, runtime_dir() / "node");
    fs::copy_file(built / "main.js", runtime_dir() / "main.js");
    fs::copy_file(built / "VERSION", runtime_dir() / "VERSION");
  }
  void TearDown() override {
    old_home_ ? setenv("VANTOR_HOME", old_home_->c_str(), 1) : unsetenv("VANTOR_HOME");
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  fs::path runtime_dir() const { return resources_ / "code-runtime"; }
  fs::path log_path() const { return root_ / "home" / "desktop" / "logs" / "app.log"; }
  std::string log_text() const { return read_file(log_path()); }
  bool log_has(const std::string& text) const { return log_text().find(text) != std::string::npos; }
  size_t log_count(const std::string& text) const {
    const std::string log = log_text();
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  bool wait_for_log(const std::string& text) const {
    return wait_until([&] { return log_has(text); });
  }

  void behave(const nlohmann::json& behaviour) { write_file(runtime_dir() / "behaviour.json", behaviour.dump()); }

  code_runtime::PrepareInputs inputs() const {
    code_runtime::PrepareInputs in;
    in.resource_dir = resources_;
    in.app_version = "0.2.0";
    in.service_url = "https://chat.test";
    return in;
  }

  code_runtime::RuntimeLaunch launch() const {
    code_runtime::RuntimeLaunch l;
    l.program = runtime_dir() / "node";
    l.builtin_main = runtime_dir() / "main.js";
    l.service_url = "https://chat.test";
    l.builtin_version = platform::Version::parse_or_zero("1.0.0");
    l.app_version = platform::Version::parse_or_zero("0.2.0");
    auto port = code_runtime::pick_free_loopback_port();
    l.port = port ? port.value() : 0;
    return l;
  }

  code_runtime::RuntimeChoice builtin(const code_runtime::RuntimeLaunch& l) const {
    return {l.builtin_main, l.builtin_version, false};
  }

  // A record that outlives the test: supervisor threads hold it until they notice a stop.
  static code_runtime::CodeRuntime& keep(code_runtime::PreparedRuntime prepared) {
    static auto* records = new std::vector<code_runtime::CodeRuntime*>;
    static std::mutex mutex;
    auto* record = new code_runtime::CodeRuntime(std::move(prepared));
    std::lock_guard lock(mutex);
    records->push_back(record);
    return *record;
  }

  static pid_t child_pid(code_runtime::CodeRuntime& runtime) {
    return runtime.child.with([](auto& slot) { return slot ? slot->process.pid() : pid_t(-1); });
  }

  static bool is_ready(code_runtime::CodeRuntime& runtime) {
    return runtime.running.with([](auto& r) { return r && r->ready->load(); });
  }

  fs::path root_;
  fs::path resources_;
  std::optional<std::string> old_home_;
};

}  // namespace vantor_desktop::test
