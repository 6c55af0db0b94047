// A Code view whose runtime the supervisor leaves down: the person switched to Code with the
// keyboard and sees the runtime's page; the runtime then keeps stopping. The view goes back to
// the Code start page, which says so and offers Try again, and the person's click on Try again
// brings the runtime and its page back. The start page's log box, which holds lines of earlier
// runs too, opens at its newest line and follows new ones, unless the person has scrolled it.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "code_runtime/code_runtime.h"
#include "harness.h"
#include "main/app_log.h"
#include "main/states.h"
#include "pointer.h"

namespace vantor_desktop::testing {
namespace {

std::string tmp(const std::string& name) { return std::string(std::getenv("VANTOR_TEST_TMP")) + "/" + name; }

// What the next start of the test runtime does.
void behave(const nlohmann::json& behaviour) { std::ofstream(tmp("behaviour.json")) << behaviour.dump(); }

BeforeStart runtime_behaviour([] {
  setenv("VANTOR_TEST_BEHAVIOUR", tmp("behaviour.json").c_str(), 1);
  behave(nlohmann::json::object());
  // Earlier runs left more lines than the log box shows at once.
  auto path = log_file_path();
  ASSERT_TRUE(path);
  std::filesystem::create_directories(path->parent_path());
  std::ofstream log(*path, std::ios::app);
  for (int i = 0; i < 40; ++i) log << "2026-01-01T00:00:00Z [code] a line of an earlier run, " << i << "\n";
});

code_runtime::CodeRuntime& runtime() { return app().state<code_runtime::CodeRuntime>(); }

pid_t child_pid() {
  return runtime().child.with([](auto& slot) { return slot ? slot->process.pid() : pid_t(-1); });
}

std::string code_url() { return *app().state<CodeSide>().code_url; }

bool shows_runtime_page(const char* label) {
  return wait_for_js(label, "location.href.indexOf('" + code_url() + "') === 0 && document.title === 'Test code runtime'",
                     30s);
}

// The person clicks the element in the view, which lies 40 px below the title bar.
void click_in_view(const char* label, const std::string& selector) {
  auto rect = js(label, "(function () { var r = document.querySelector('" + selector +
                            "').getBoundingClientRect(); return [Math.round(r.left + r.width / 2),"
                            " Math.round(r.top + r.height / 2)]; })()");
  ASSERT_TRUE(rect.is_array()) << rect.dump();
  auto at = geometry(x_window("Vantor"));
  ASSERT_TRUE(at);
  click_at(at->x + rect[0].get<int>(), at->y + 40 + rect[1].get<int>());
}

TEST(CodeViewDown, ARuntimeLeftDownTakesTheViewToTheStartPageWhoseTryAgainBringsItBack) {
  ASSERT_TRUE(app().state<CodeSide>().code_url) << "the test code runtime did not start";
  ASSERT_TRUE(wait_loaded("titlebar"));
  std::string id;
  ASSERT_TRUE(wait_until([&] { return !(id = x_window("Vantor")).empty(); }));
  ASSERT_EQ(sh("xdotool windowactivate --sync " + id), 0);
  ASSERT_TRUE(wait_until([] { return app().get_window("main")->is_focused().value(); }));
  ASSERT_EQ(sh("xdotool key --clearmodifiers --delay 120 ctrl+2"), 0);
  ASSERT_TRUE(shows_runtime_page("code"));

  // From now on each start of the runtime ends at once: the kill and three quick ends are
  // four stops within 300 s, and the supervisor gives up.
  behave({{"exit", 1}});
  const pid_t first = child_pid();
  ASSERT_GT(first, 0);
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  ASSERT_TRUE(wait_until([] { return runtime().down.load(); }, 20s)) << "the supervisor never gave up";

  // The Code view no longer shows the dead runtime's page but the start page's problem.
  ASSERT_TRUE(wait_for_js("code", "location.pathname === '/code-start.html' && document.body.className === 'problem'", 10s));
  EXPECT_EQ(js("code", "document.getElementById('why').textContent"),
            "It stopped several times in a row, so the app stopped restarting it. Chat still works. Its last words:");
  EXPECT_NE(js("code", "document.getElementById('log').textContent").get<std::string>().find("keeps stopping"),
            std::string::npos);

  // The box opens at its newest line, the give-up.
  const std::string at_end = "(function () { var b = document.getElementById('log');"
                             " return b.scrollHeight > b.clientHeight + 50 &&"
                             " b.scrollHeight - b.scrollTop - b.clientHeight < 2; })()";
  EXPECT_EQ(js("code", at_end), true) << "the log box does not show its newest line";
  // The person scrolls it back with the wheel; a new line then leaves it where they put it.
  auto rect = js("code", "(function () { var r = document.getElementById('log').getBoundingClientRect();"
                         " return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; })()");
  auto at = geometry(x_window("Vantor"));
  ASSERT_TRUE(rect.is_array() && at);
  const std::string over_box = std::to_string(at->x + rect[0].get<int>()) + " " + std::to_string(at->y + 40 + rect[1].get<int>());
  ASSERT_EQ(sh("xdotool mousemove " + over_box + " sleep 0.15 click --repeat 5 --delay 150 4"), 0);
  ASSERT_TRUE(wait_for_js("code", "document.getElementById('log').scrollTop === 0 || !(" + at_end + ")"));
  log_line("[code] a new line while the person reads");
  ASSERT_TRUE(wait_for_js("code", "document.getElementById('log').textContent.indexOf('while the person reads') >= 0"));
  EXPECT_EQ(js("code", at_end), false) << "a refresh took the person's place in the log";
  // Scrolled back to its end, it follows again.
  ASSERT_EQ(sh("xdotool mousemove " + over_box + " sleep 0.15 click --repeat 40 --delay 60 5"), 0);
  ASSERT_TRUE(wait_for_js("code", at_end));
  log_line("[code] another line at the end");
  ASSERT_TRUE(wait_for_js("code", "document.getElementById('log').textContent.indexOf('another line at the end') >= 0"));
  EXPECT_EQ(js("code", at_end), true) << "the log box did not follow its newest line";

  behave(nlohmann::json::object());
  click_in_view("code", "#retry");
  ASSERT_TRUE(shows_runtime_page("code")) << "Try again did not bring the runtime's page back";
  EXPECT_FALSE(runtime().down.load());
  EXPECT_GT(child_pid(), 0);
}

}  // namespace
}  // namespace vantor_desktop::testing
