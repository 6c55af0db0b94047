/*
 * Starts the test chat site, runs every registered BeforeStart hook, installs the test settings
 * and then hands the main thread to the client, whose start callback records the App and launches
 * RUN_ALL_TESTS on a task thread that ends the app with the result. The helpers serve the tests
 * from that thread: polling with deadlines, script evaluation in named web views, child processes
 * tied to this one, a copy of standard error, and finding which WebKit process renders a view by
 * stopping candidates one at a time.
 */
#include "harness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "main/app_main.h"
#include "main/settings.h"
#include "platform/core/paths.h"
#include "platform/core/task_runtime.h"
#include "test_settings.h"

namespace vantor_desktop::testing {

namespace {
// Null until the client's start callback sets it, so app() may only be called from the tests or
// later, never from a BeforeStart hook.
platform::App* the_app = nullptr;
// A function-local static, so BeforeStart objects at namespace scope in any test file can register
// whatever the order of static initialisation.
std::vector<std::function<void()>>& before_start() {
  static std::vector<std::function<void()>> list;
  return list;
}
}  // namespace

platform::App& app() { return *the_app; }

BeforeStart::BeforeStart(std::function<void()> fn) { before_start().push_back(std::move(fn)); }

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
                std::chrono::milliseconds every) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is checked before the deadline on every pass, so a condition that already holds
  // returns true even with a zero timeout.
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(every);
  }
}

size_t code_windows() {
  size_t n = 0;
  // The bool from starts_with adds one per matching window.
  for (auto& w : app().windows()) n += w.label().starts_with("code-window-");
  return n;
}

void close_code_windows() {
  for (auto& w : app().windows())
    if (w.label().starts_with("code-window-")) (void)w.destroy();
  ASSERT_TRUE(wait_until([] { return code_windows() == 0; }));
}

nlohmann::json js(const std::string& label, const std::string& script) {
  auto view = app().get_webview(label);
  if (!view) return nullptr;
  auto result = view->evaluate_for_result(script);
  // A missing view, a failed evaluation and an "undefined" result all give null; text that is not
  // JSON gives nlohmann's discarded value, since exceptions are turned off.
  if (!result || result.value() == "undefined") return nullptr;
  return nlohmann::json::parse(result.value(), nullptr, false);
}

bool wait_for_js(const std::string& label, const std::string& expression, std::chrono::milliseconds timeout) {
  // Wrapping in "!!(...)" makes the result a JSON bool, so only a truthy expression compares equal
  // to true; null or discarded results keep it polling.
  return wait_until([&] { return js(label, "!!(" + expression + ")") == true; }, timeout, 30ms);
}

bool wait_loaded(const std::string& label, std::chrono::milliseconds timeout) {
  return wait_for_js(label, "location.href !== 'about:blank' && document.readyState === 'complete'", timeout);
}

std::string build_dir() { return platform::executable_dir().string(); }

std::string start_helper(const std::vector<std::string>& argv) {
  int out[2], in[2];
  // O_CLOEXEC keeps these ends out of other children; dup2 below clears the flag on the copies at
  // 0 and 1, so the helper keeps them across exec.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) std::abort();
  pid_t pid = fork();
  if (pid == 0) {
    // The helper gets SIGTERM when its parent dies, in addition to seeing its input close.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[1]);
    close(out[0]);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  // The write end of its input stays open (and unused) for the life of this process.
  close(in[0]);
  close(out[1]);
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  return line;
}

int sh(const std::string& command) {
  int status = std::system(command.c_str());
  // A command killed by a signal, or one that system could not run, gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string sh_output(const std::string& command) {
  FILE* p = popen(command.c_str(), "r");
  std::string out;
  char buffer[512];
  while (p && fgets(buffer, sizeof buffer, p)) out += buffer;
  if (p) pclose(p);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

namespace {
std::mutex stderr_mutex;
std::string stderr_text;
}  // namespace

void capture_stderr() {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  int original = dup(2);
  // From here on, everything written to descriptor 2, including the test framework's own output,
  // goes through the pipe; the thread below copies it to the real stderr and appends it under the
  // mutex.
  dup2(fds[1], 2);
  close(fds[1]);
  std::thread([fd = fds[0], original] {
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
      (void)!write(original, buffer, n);
      std::lock_guard lock(stderr_mutex);
      stderr_text.append(buffer, n);
    }
  }).detach();
}

// Returns a copy, so tests can take its size as an offset and search only what came after.
std::string client_stderr() {
  std::lock_guard lock(stderr_mutex);
  return stderr_text;
}

namespace {
// The state letter of /proc/PID/stat ('R' running, 'S' sleeping, 'T' stopped, ...).
char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  // The last ')' is used because the command name inside the parentheses may itself contain ')' or
  // spaces; '?' means the file was missing or unreadable, as for a process that has gone.
  auto close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}
}  // namespace

std::vector<pid_t> web_processes() {
  // Every process's parent and name, from /proc; the web processes sit below bubblewrap.
  std::map<pid_t, pid_t> parent;
  std::map<pid_t, std::string> name;
  if (DIR* proc = opendir("/proc")) {
    while (dirent* e = readdir(proc)) {
      // atoi gives 0 for non-numeric entries such as "self", which are skipped.
      pid_t pid = atoi(e->d_name);
      if (pid <= 0) continue;
      std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
      std::string text((std::istreambuf_iterator<char>(stat)), {});
      auto open = text.find('('), close = text.rfind(')');
      if (open == std::string::npos || close == std::string::npos) continue;
      std::istringstream rest(text.substr(close + 2));
      char state;
      pid_t ppid = 0;
      rest >> state >> ppid;
      if (state == 'Z') continue;
      parent[pid] = ppid;
      name[pid] = text.substr(open + 1, close - open - 1);
    }
    closedir(proc);
  }
  const pid_t self = getpid();
  std::vector<pid_t> out;
  for (const auto& [pid, n] : name) {
    // The kernel cuts process names to 15 characters, hence the truncated prefix.
    if (n.rfind("WebKitWebProces", 0) != 0) continue;
    // Walks up the ancestry until pid 1 or an unknown parent, which gives 0 and ends the walk.
    for (pid_t up = parent[pid]; up > 1; up = parent.count(up) ? parent[up] : 0)
      if (up == self) {
        out.push_back(pid);
        break;
      }
  }
  return out;
}

std::optional<pid_t> web_process_of(const std::string& label) {
  auto view = app().get_webview(label);
  if (!view) return std::nullopt;
  std::set<pid_t> left;
  for (pid_t pid : web_processes()) left.insert(pid);
  // A process that is running but slow to answer only stays in the set for another round.
  for (std::chrono::milliseconds patience : {500ms, 3000ms}) {
    for (pid_t pid : std::set<pid_t>(left)) {
      // Stops as soon as one candidate remains, so that process is never stopped.
      if (left.size() <= 1) break;
      // Stopped first: an answer sent before the stop would rule the process out wrongly.
      kill(pid, SIGSTOP);
      wait_until([pid] { char c = process_state(pid); return c == 'T' || c == '?'; }, 2s, 1ms);
      // Asked on another thread so that the wait below can time out while the process is stopped.
      auto answered = std::async(std::launch::async, [view] { return view->evaluate_for_result("1").ok(); });
      // A failed evaluation does not rule the process out; get() is only called on a ready future.
      const bool while_stopped = answered.wait_for(patience) == std::future_status::ready && answered.get();
      kill(pid, SIGCONT);
      // After SIGCONT a pending evaluation is waited for, so it cannot be counted in a later
      // probe; valid() is false once get() has run.
      if (answered.valid()) answered.wait();
      if (while_stopped) left.erase(pid);
    }
  }
  if (left.size() != 1) return std::nullopt;
  return *left.begin();
}

namespace {
std::string chat_site;

// Starts the test chat site with node and reads the port it prints. The server ends when its
// standard input closes, which happens when this process ends.
void start_chat_site() {
  std::string script = std::string(VANTOR_SOURCE_DIR) + "/tests/fixtures/chat-site/server.js";
  std::string port = start_helper({"node", script});
  if (port.empty()) {
    std::fprintf(stderr, "the test chat site did not start\n");
    std::exit(1);
  }
  chat_site = "http://127.0.0.1:" + port;
  // With VANTOR_TEST_CHAT_HOST (a host under ".test") the client's chat site is that host over
  // https, elsewhere on the network: the same server, reached as the views' proxy once a test
  // routes them there (test_hosts.h).
  const char* remote = std::getenv("VANTOR_TEST_CHAT_HOST");
  // An empty VANTOR_TEST_CHAT_HOST counts as unset.
  const std::string chat_url = remote && *remote ? "https://" + std::string(remote) : chat_site;
  setenv("VANTOR_TEST_CHAT_URL", chat_url.c_str(), 1);
}
}  // namespace

const std::string& chat_site_url() { return chat_site; }

std::string start_second_site() {
  std::string port = start_helper(
      {"env", "CHAT_SITE_HOST=127.0.0.2", "node", std::string(VANTOR_SOURCE_DIR) + "/tests/fixtures/chat-site/server.js"});
  return port.empty() ? std::string() : "http://127.0.0.2:" + port;
}

nlohmann::json chat_site_control(const std::string& query) {
  // The query goes inside single quotes on a shell command line, so it must contain no quote; a
  // timeout or refusal leaves no text and yields a discarded JSON value.
  std::string command = "curl -s --max-time 5 '" + chat_site + "/__control?" + query + "'";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return nullptr;
  std::string text;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, p)) text.append(buffer, n);
  pclose(p);
  return nlohmann::json::parse(text, nullptr, false);
}

}  // namespace vantor_desktop::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  namespace vt = vantor_desktop;
  vt::testing::start_chat_site();
  // The hooks run once the chat site's address is known and before any settings or client exist.
  for (auto& fn : vt::testing::before_start()) fn();
  vt::install_build_settings(vt::testing::test_settings());
  vt::app_main_with_installed_settings([](vt::platform::App& app) {
    vt::testing::the_app = &app;
    // The tests need a thread of their own because the main thread runs the client's loop until
    // app.exit.
    vt::platform::TaskRuntime::start_thread([&app] {
      int rc = RUN_ALL_TESTS();
      app.exit(rc);
    });
  });
}
