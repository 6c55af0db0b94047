// Views whose web process is killed, as a crash or the kernel's out-of-memory killer would end
// it, on the real client: each comes back on its first page, a few times a minute at most.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include "harness.h"
#include "main/code_windows.h"
#include "platform/net/url.h"
#include "platform/web/web_process.h"
#include "pointer.h"

namespace vantor_desktop::testing {
namespace {

BeforeStart capture([] { capture_stderr(); });

// The web processes this client started (they run below a sandbox launcher), with the CPU
// time each has used so far, in clock ticks.
std::map<pid_t, long> web_processes() {
  std::map<pid_t, pid_t> parent;
  std::map<pid_t, std::string> name;
  std::map<pid_t, long> ticks;
  DIR* proc = opendir("/proc");
  while (dirent* entry = proc ? readdir(proc) : nullptr) {
    const pid_t pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    name[pid] = text.substr(open + 1, close - open - 1);
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    std::vector<std::string> fields;
    while (rest >> field) fields.push_back(field);
    if (fields.size() < 13) continue;
    parent[pid] = std::atoi(fields[1].c_str());
    ticks[pid] = std::atol(fields[11].c_str()) + std::atol(fields[12].c_str());
  }
  if (proc) closedir(proc);
  std::map<pid_t, long> out;
  for (auto& [pid, n] : name) {
    // The kernel keeps 15 characters of a process's name.
    if (n != std::string("WebKitWebProcess").substr(0, 15)) continue;
    for (pid_t p = parent[pid]; p > 1; p = parent.count(p) ? parent[p] : 0)
      if (p == getpid()) {
        out[pid] = ticks[pid];
        break;
      }
  }
  return out;
}

// The web process that runs the view's page: the one that spends the CPU time of a busy loop
// run in the page. 0 when none stands out.
pid_t web_process_of(const std::string& label) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto before = web_processes();
    js(label, "var t = Date.now(); while (Date.now() - t < 700) {} true");
    auto after = web_processes();
    pid_t best = 0;
    long most = 0, second = 0;
    for (auto& [pid, n] : after) {
      const long used = n - (before.count(pid) ? before[pid] : n);
      if (used > most) {
        second = most;
        most = used;
        best = pid;
      } else if (used > second) {
        second = used;
      }
    }
    if (most >= 10 && second * 3 < most) return best;
  }
  return 0;
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::string reloading_line(const std::string& label, const char* reason = "crashed") {
  return "[shell] the " + label + " view's web process ended (" + reason + "); reloading\n";
}
std::string left_line(const std::string& label) {
  return "[shell] the " + label + " view's web process ended (crashed) again; left as it is after 3 reloads within 60 s\n";
}

// Kills the view's web process and waits for the client to say that it noticed.
void kill_web_process_of(const std::string& label) {
  const std::string ended = "[shell] the " + label + " view's web process ended";
  const size_t before = count(client_stderr(), ended);
  const pid_t pid = web_process_of(label);
  ASSERT_GT(pid, 0) << "no web process of " << label;
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  ASSERT_TRUE(wait_until([&] { return count(client_stderr(), ended) > before; }, 10s)) << client_stderr();
}

// Waits until the view shows a new document (the old one was marked) that passes the test.
bool back_with(const std::string& label, const std::string& expression) {
  return wait_for_js(label, "!window.__old && document.readyState === 'complete' && (" + expression + ")", 15s);
}

bool on_chat_site() {
  return wait_for_js("chat", "location.href.indexOf('" + chat_site_url() + "') === 0 && !!document.getElementById('main')",
                     15s);
}

TEST(ViewRecovery, TheChatViewComesBackOnTheChatSiteWithItsScriptsRunning) {
  ASSERT_TRUE(on_chat_site());
  js("chat", "window.__old = true; true");
  kill_web_process_of("chat");
  EXPECT_NE(client_stderr().find(reloading_line("chat")), std::string::npos) << client_stderr();
  // The start page again, which checks the site and forwards to it, as at start-up.
  ASSERT_TRUE(back_with("chat", "location.href.indexOf('" + chat_site_url() + "') === 0 && !!document.getElementById('main')"));
  chat_site_control("reset=1");
  js("chat", "fetch('/after-reload').catch(function () {}); true");
  EXPECT_TRUE(wait_until([] {
    auto requests = chat_site_control("x=1")["requests"];
    return std::find(requests.begin(), requests.end(), "/after-reload") != requests.end();
  }));
}

TEST(ViewRecovery, TheTitleBarComesBackWithTheWindowsStateAndAnswersClicks) {
  ASSERT_TRUE(wait_loaded("titlebar"));
  const std::string id = x_window("Vantor");
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(app().get_window("main")->maximize());
  ASSERT_TRUE(wait_until([&] { return wm_maximized(id); }, 5s));
  ASSERT_TRUE(wait_for_js("titlebar", "document.body.classList.contains('maximized')"));
  js("titlebar", "window.__old = true; true");
  kill_web_process_of("titlebar");
  EXPECT_NE(client_stderr().find(reloading_line("titlebar")), std::string::npos) << client_stderr();
  // Its page starts from the first values; the host pushes the window's state again.
  ASSERT_TRUE(back_with("titlebar", "document.body.classList.contains('maximized')"));
  // Restore, the second control from the right, 46 px wide each.
  auto g = geometry(id).value();
  ASSERT_TRUE(wait_for_js("titlebar", "getComputedStyle(document.getElementById('restore')).display !== 'none'"));
  click_at(g.x + g.width - 46 - 23, g.y + 20);
  EXPECT_TRUE(wait_until([&] { return !wm_maximized(id); }, 5s)) << wm_state(id);
}

TEST(ViewRecovery, ACodeViewComesBackThreeTimesAMinuteAndIsLeftAfterTheFourthEnd) {
  auto url = platform::parse_url("vantor://app/code-start.html").value();
  app().tasks().spawn([url] { open_code_window(app(), url); });
  ASSERT_TRUE(wait_until([] { return app().get_webview("code-2").has_value(); }));
  ASSERT_TRUE(wait_loaded("code-2"));
  for (int end = 1; end <= 3; ++end) {
    SCOPED_TRACE(end);
    js("code-2", "window.__old = true; true");
    kill_web_process_of("code-2");
    EXPECT_EQ(count(client_stderr(), reloading_line("code-2")), static_cast<size_t>(end));
    ASSERT_TRUE(back_with("code-2", "location.href === 'vantor://app/code-start.html'"));
  }
  kill_web_process_of("code-2");
  EXPECT_EQ(count(client_stderr(), reloading_line("code-2")), 3u);
  EXPECT_EQ(count(client_stderr(), left_line("code-2")), 1u) << client_stderr();
  // Nothing loads it: it keeps its ended process.
  auto view = app().get_webview("code-2");
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(platform::web_process_ended(*view));
}

TEST(ViewRecovery, AChatViewLeftAsItWasComesBackWithReconnect) {
  // The chat view's earlier ends count towards its limit (with the title bar's, while the two
  // share a web process): end it until the client leaves it.
  for (int end = 0; end < 4 && count(client_stderr(), left_line("chat")) == 0; ++end) {
    ASSERT_TRUE(on_chat_site());
    kill_web_process_of("chat");
  }
  ASSERT_EQ(count(client_stderr(), left_line("chat")), 1u) << client_stderr();
  EXPECT_EQ(count(client_stderr(), reloading_line("chat")), 3u);
  auto chat = app().get_webview("chat");
  EXPECT_TRUE(platform::web_process_ended(*chat));

  // Reconnect, pressed on the keyboard, loads the start page, which forwards to the site.
  ASSERT_TRUE(activate_window("Vantor"));
  ASSERT_EQ(sh("xdotool key --clearmodifiers ctrl+r"), 0);
  EXPECT_TRUE(on_chat_site());
  EXPECT_FALSE(platform::web_process_ended(*chat));
  // The title bar, when it was left with it, came back too.
  EXPECT_TRUE(wait_loaded("titlebar"));
}

}  // namespace
}  // namespace vantor_desktop::testing
