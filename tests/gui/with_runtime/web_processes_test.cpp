// Which web process renders which page: the title bars only ever share processes with local
// pages, and the views that go to the chat site or the code runtime's pages change process on
// the way there and back. Killing the process of the chat site or of a runtime page leaves
// the title bar answering real clicks.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "harness.h"
#include "pointer.h"
#include "code_runtime/supervisor.h"
#include "main/code_windows.h"
#include "main/states.h"
#include "platform/net/url.h"

namespace vantor_desktop::testing {
namespace {

// How the chat site answers the start page when the client starts: it hangs (the default: the
// start page waits until a test lets it through), it drops every connection ("offline": the
// start page shows its offline notice), or it answers ("shown": the start page forwards).
std::string scenario() {
  const char* s = std::getenv("VANTOR_TEST_SCENARIO");
  return s ? s : "";
}
BeforeStart hold_the_start_page([] {
  chat_site_control(scenario() == "offline" ? "mode=close" : scenario() == "shown" ? "mode=normal" : "mode=hang");
});

bool local(const std::string& url) { return url.rfind("vantor:", 0) == 0; }

// What the test has seen of each web process so far.
struct Seen {
  bool local = false;
  bool other = false;
};
std::map<pid_t, Seen> seen;

// Finds every view's web process and checks the rule on all of them at once: no process
// holds a local page beside a page from anywhere else, and no process that has shown a page
// from elsewhere gets a local page later. Returns each view's process.
std::map<std::string, pid_t> check_processes() {
  std::map<std::string, pid_t> of;
  std::map<pid_t, std::vector<std::string>> holds;
  for (const auto& view : app().webviews()) {
    // A view whose process a test killed has none until it loads again.
    if (!view.evaluate_for_result("1").ok()) continue;
    auto url = view.url();
    auto pid = web_process_of(view.label());
    EXPECT_TRUE(url && pid) << "no process found for " << view.label();
    if (!url || !pid) continue;
    of[view.label()] = *pid;
    holds[*pid].push_back(view.label() + " " + url.value());
  }
  for (const auto& [pid, pages] : holds) {
    std::ostringstream list;
    bool has_local = false, has_other = false;
    for (const auto& page : pages) {
      list << page << "; ";
      (local(page.substr(page.find(' ') + 1)) ? has_local : has_other) = true;
    }
    EXPECT_FALSE(has_local && has_other) << "process " << pid << " holds " << list.str();
    Seen& before = seen[pid];
    EXPECT_FALSE(has_local && before.other) << "process " << pid << " showed another site and now holds " << list.str();
    before.local |= has_local;
    before.other |= has_other;
  }
  return of;
}

// Moves the real pointer to the middle of the element in the title-bar view, at a person's
// pace, and clicks.
void click(const std::string& titlebar, const std::string& x_id, const std::string& selector) {
  auto box = js(titlebar, "(function () { var r = document.querySelector('" + selector +
                              "').getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()");
  ASSERT_TRUE(box.is_array()) << titlebar << " does not answer";
  const int x = static_cast<int>(box[0].get<double>()), y = static_cast<int>(box[1].get<double>());
  ASSERT_EQ(sh("xdotool mousemove --window " + x_id + " " + std::to_string(x) + " " + std::to_string(y)), 0);
  std::this_thread::sleep_for(150ms);
  ASSERT_EQ(sh("xdotool click 1"), 0);
}

// Kills the process with SIGKILL and waits until it is gone.
void kill_process(pid_t pid) {
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  EXPECT_TRUE(wait_until([pid] {
    auto all = web_processes();
    return std::find(all.begin(), all.end(), pid) == all.end();
  }));
}

// The title bar's maximise and restore buttons, pressed with the real pointer, still work:
// the window manager maximises the window and restores it.
void expect_title_bar_answers_clicks(const std::string& titlebar, const std::string& window_label,
                                     const std::string& title) {
  auto window = app().get_window(window_label);
  ASSERT_TRUE(window);
  const std::string id = x_window(title);
  ASSERT_FALSE(id.empty());
  ASSERT_FALSE(window->is_maximized().value());
  click(titlebar, id, "#maximize");
  ASSERT_TRUE(wait_until([&] { return window->is_maximized().value(); }, 5s)) << "the maximise click did nothing";
  ASSERT_TRUE(wait_for_js(titlebar, "getComputedStyle(document.getElementById('restore')).display !== 'none'"));
  // The state reaches the page before its view has taken the maximised width: the button is
  // where it will be clicked only once the page is as wide as the window.
  ASSERT_TRUE(wait_until([&] {
    auto at = geometry(id);
    return at && js(titlebar, "window.innerWidth") == at->width;
  })) << "the title bar never took the maximised width";
  click(titlebar, id, "#restore");
  EXPECT_TRUE(wait_until([&] { return !window->is_maximized().value(); }, 5s)) << "the restore click did nothing";
}

bool chat_shows_the_site() {
  return wait_for_js("chat", "location.href.indexOf('" + chat_site_url() + "') === 0 && "
                             "document.readyState === 'complete' && !!document.getElementById('main')", 15s);
}

// When the process started, in clock ticks since boot.
unsigned long long start_time(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  for (int i = 3; i < 22 && rest >> field; ++i) {
  }
  unsigned long long ticks = 0;
  rest >> ticks;
  return ticks;
}

// The web processes that no view shows a page in.
std::vector<pid_t> spare_processes() {
  std::set<pid_t> views;
  for (const auto& view : app().webviews())
    if (auto pid = web_process_of(view.label())) views.insert(*pid);
  std::vector<pid_t> spares;
  for (pid_t pid : web_processes())
    if (!views.count(pid)) spares.push_back(pid);
  return spares;
}

// The paths that the chat site was asked for since the client started.
std::vector<std::string> site_requests() {
  auto state = chat_site_control("");
  if (!state.is_object() || !state.contains("requests") || !state["requests"].is_array()) {
    ADD_FAILURE() << "the test chat site did not say what it was asked for";
    return {};
  }
  return state["requests"].get<std::vector<std::string>>();
}

// The chat site's process is readied while the start page probes, and no process is left over
// at rest: once the site is shown, only the views' own processes and the engine's one process
// for the next swap remain, and it was launched after the site's; when the start page waits
// for a site that hangs, or shows its offline notice, only the title bars' process remains.
// The readied process asked the site for nothing.
TEST(WebProcesses, NoSpareProcessStaysAtRest) {
  if (scenario() == "shown") {
    ASSERT_TRUE(chat_shows_the_site());
    pid_t site = 0;
    EXPECT_TRUE(wait_until([&] {
      auto pid = web_process_of("chat");
      site = pid.value_or(0);
      if (!pid) return false;
      auto spares = spare_processes();
      return spares.size() <= 1 && std::all_of(spares.begin(), spares.end(), [&](pid_t spare) {
               return start_time(spare) > start_time(site);
             });
    })) << "a spare process older than the chat site's (" << site << ") stays at rest";
    // The probe and the document.
    EXPECT_EQ(site_requests(), (std::vector<std::string>{"/", "/"}));
    return;
  }
  // The title bars' process and the readied one, while the start page loads and probes.
  EXPECT_TRUE(wait_until([] { return web_processes().size() == 2; }, 10s, 5ms));
  ASSERT_TRUE(wait_for_js("chat", "location.href === 'vantor://app/index.html' && document.readyState === 'complete'"));
  if (scenario() == "offline") {
    ASSERT_TRUE(wait_for_js("chat", "document.body.className === 'offline'"));
  }
  // The start page waits up to 10 s before it gives up on a site that hangs: the spare must go
  // well before that.
  EXPECT_TRUE(wait_until([] { return web_processes().size() == 1; }, 7s)) << web_processes().size() << " web processes";
  EXPECT_TRUE(spare_processes().empty());
  EXPECT_EQ(site_requests(), (std::vector<std::string>{"/"}));
}

TEST(WebProcesses, ChatViewLeavesTheTitleBarsProcessForTheChatSiteAndBackOnReconnect) {
  if (!scenario().empty()) GTEST_SKIP() << "the start page is held only in the default scenario";
  ASSERT_TRUE(wait_loaded("titlebar"));
  ASSERT_TRUE(wait_for_js("chat", "location.href === 'vantor://app/index.html' && document.readyState === 'complete'"));
  auto start = check_processes();
  const pid_t titlebar = start["titlebar"];
  // The start page, a local page, starts in the title bar's process: one launch fewer.
  EXPECT_EQ(start["chat"], titlebar);

  // The start page forwards to the chat site.
  chat_site_control("mode=normal");
  js("chat", "location.replace(window.__VANTOR_APP_URL__); true");
  ASSERT_TRUE(chat_shows_the_site());
  auto site = check_processes();
  EXPECT_NE(site["chat"], titlebar);
  EXPECT_NE(site["chat"], start["chat"]);
  EXPECT_EQ(site["titlebar"], titlebar);

  // Reconnect (Ctrl+R) brings the start page back, in a process that never showed the site.
  chat_site_control("mode=hang");
  ASSERT_TRUE(activate_window("Vantor"));
  ASSERT_TRUE(wait_for_js("chat", "document.hasFocus()", 5s));
  ASSERT_EQ(sh("xdotool key --clearmodifiers ctrl+r"), 0);
  ASSERT_TRUE(wait_for_js("chat", "location.href === 'vantor://app/index.html' && document.readyState === 'complete'"));
  auto again = check_processes();
  EXPECT_NE(again["chat"], site["chat"]);

  // And to the site once more, where killing its process leaves the title bar working.
  chat_site_control("mode=normal");
  js("chat", "location.replace(window.__VANTOR_APP_URL__); true");
  ASSERT_TRUE(chat_shows_the_site());
  auto back = check_processes();
  ASSERT_NE(back["chat"], titlebar);
  kill_process(back["chat"]);
  expect_title_bar_answers_clicks("titlebar", "main", "Vantor");
  EXPECT_EQ(web_process_of("titlebar"), titlebar);
}

TEST(WebProcesses, CodeViewOnTheRuntimesPageRunsApartFromTheTitleBar) {
  if (!scenario().empty()) GTEST_SKIP() << "run in the default scenario";
  const std::string runtime = app().state<CodeSide>().code_url.value_or("");
  ASSERT_FALSE(runtime.empty()) << "the test code runtime did not start";
  ASSERT_TRUE(wait_for_js("titlebar", "document.getElementById('switch').classList.contains('on')"));
  // The runtime is down for a moment, so that the Code start page waits for it.
  code_runtime::stop_runtime(app());
  // The person presses Code in the title bar.
  click("titlebar", x_window("Vantor"), "#code");
  ASSERT_TRUE(wait_until([] { return app().get_webview("code").has_value(); }, 5s));
  ASSERT_TRUE(wait_for_js("code", "location.href === 'vantor://app/code-start.html' && document.readyState === 'complete'"));
  auto start = check_processes();
  // Once the runtime is back, the start page forwards to its page, in another process.
  code_runtime::relaunch_runtime(app());
  ASSERT_TRUE(wait_for_js("code", "location.href === '" + runtime + "' && document.readyState === 'complete'", 30s));
  auto of = check_processes();
  EXPECT_NE(of["code"], start["code"]);
  ASSERT_NE(of["code"], of["titlebar"]);
  kill_process(of["code"]);
  expect_title_bar_answers_clicks("titlebar", "main", "Vantor");
  EXPECT_EQ(web_process_of("titlebar"), of["titlebar"]);
}

TEST(WebProcesses, CodeWindowsTitleBarSharesOnlyTheLocalPagesProcess) {
  if (!scenario().empty()) GTEST_SKIP() << "run in the default scenario";
  const std::string runtime = app().state<CodeSide>().code_url.value_or("");
  ASSERT_FALSE(runtime.empty());
  auto url = platform::parse_url(runtime).value();
  app().tasks().spawn([url] { open_code_window(app(), url); });
  ASSERT_TRUE(wait_until([] { return app().get_webview("code-2").has_value(); }, 5s));
  ASSERT_TRUE(wait_loaded("titlebar-2"));
  ASSERT_TRUE(wait_for_js("code-2", "location.href === '" + runtime + "' && document.readyState === 'complete'"));
  auto of = check_processes();
  // All title bars live in one process of their own.
  EXPECT_EQ(of["titlebar-2"], of["titlebar"]);
  ASSERT_NE(of["code-2"], of["titlebar-2"]);
  kill_process(of["code-2"]);
  expect_title_bar_answers_clicks("titlebar-2", "code-window-2", "Vantor Code");
}

}  // namespace
}  // namespace vantor_desktop::testing
