// The Code start page with a stand-in for the host's code_start command: it forwards once the
// runtime answers, shows the problem when the runtime is down or after 25 s, and Try again
// asks the host to start the runtime again.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include "harness.h"
#include "main/scripts.h"
#include "page_support.h"

namespace vantor_desktop::testing {
namespace {

// The page as a Code view gets it, answered with whatever window.__answer holds.
std::string init(const std::string& answer, const std::string& code_url, const std::string& theme = "null") {
  return fake_ipc_script("function () { return window.__answer; }") + "window.__answer = " + answer + ";\n" +
         fill_script(kCodeViewInitTemplate, {theme, js_string_literal(code_url)});
}

std::string runtime_url() { return chat_site_url() + "/page/runtime"; }

nlohmann::json text_of(const std::string& label, const std::string& id) {
  return js(label, "document.getElementById('" + id + "').textContent");
}

// The gaps between the page's consecutive code_start calls, in the page's own milliseconds.
// The page schedules its next call only once the last one is answered, so no gap is ever
// shorter than the interval it waits; a slow machine only makes the gaps longer.
std::vector<double> gaps(const std::string& label) {
  return js(label,
            "(function () { var t = window.__calls.filter(function (c) { return c.command === 'code_start'; })"
            ".map(function (c) { return c.at; }), g = [];"
            " for (var i = 1; i < t.length; i++) g.push(t[i] - t[i - 1]); return g; })()")
      .get<std::vector<double>>();
}

bool asked_at_least(const std::string& label, int n) {
  return wait_until([&] { return call_count(label, "code_start") >= n; }, 30s);
}

nlohmann::json retries(const std::string& label) {
  return js(label, "window.__calls.map(function (c) { return c.args.retry; })");
}

TEST(CodeStartPage, WaitsAndForwardsOnceTheRuntimeAnswers) {
  open_view("code-ready", "/code-start.html",
            init("{ ready: false, down: false, log: ['[code] starting'] }", runtime_url()));
  EXPECT_EQ(js("code-ready", "document.title"), "Vantor Code");
  EXPECT_EQ(js("code-ready", "document.body.className"), "waiting");
  EXPECT_EQ(js("code-ready", "document.querySelector('#waiting p').textContent"), "Starting…");
  // It asks again and again while waiting, 400 ms apart, never with retry.
  ASSERT_TRUE(asked_at_least("code-ready", 4));
  for (double gap : gaps("code-ready")) EXPECT_GE(gap, 395) << "asked too soon";
  for (const auto& r : retries("code-ready")) EXPECT_EQ(r, false);

  js("code-ready", "window.__answer = { ready: true, down: false, log: [] }");
  EXPECT_TRUE(wait_for_js("code-ready", "location.href === '" + runtime_url() + "'", 3s));
  EXPECT_TRUE(wait_loaded("code-ready"));
  EXPECT_EQ(js("code-ready", "history.length"), 1);
}

TEST(CodeStartPage, ADownRuntimeShowsItsLastWordsAndTryAgainRestartsIt) {
  open_view("code-down", "/code-start.html",
            init("{ ready: false, down: true, log: ['2025-01-01T00:00:00Z [code] exited with status 1', "
                 "'2025-01-01T00:00:01Z [runtime] boom'] }",
                 runtime_url()));
  // At the first answer, not after 25 s.
  ASSERT_TRUE(wait_for_js("code-down", "document.body.className === 'problem'", 2s));
  EXPECT_EQ(js("code-down", "document.querySelector('#problem h1').textContent"), "Vantor Code could not start");
  EXPECT_EQ(text_of("code-down", "why"),
            "It stopped several times in a row, so the app stopped restarting it. Chat still works. Its last words:");
  EXPECT_EQ(text_of("code-down", "log"),
            "2025-01-01T00:00:00Z [code] exited with status 1\n2025-01-01T00:00:01Z [runtime] boom");
  EXPECT_EQ(js("code-down", "getComputedStyle(document.getElementById('log')).display"), "block");
  EXPECT_EQ(text_of("code-down", "where"), "~/.vantor/desktop/logs/app.log");
  EXPECT_EQ(js("code-down", "document.getElementById('retry').disabled"), false);

  // Behind the problem it goes on asking, 2 s apart.
  js("code-down", "window.__calls.length = 0");
  ASSERT_TRUE(asked_at_least("code-down", 3));
  for (double gap : gaps("code-down")) EXPECT_GE(gap, 1995) << "asked too soon";

  // Try again: back to waiting with retry set; the runtime is still down and starting.
  js("code-down", "window.__answer = { ready: false, down: false, log: ['[code] starting the runtime again (Try again)'] };"
                  "window.__calls.length = 0; document.getElementById('retry').click()");
  EXPECT_EQ(js("code-down", "document.body.className"), "waiting");
  EXPECT_EQ(js("code-down", "document.getElementById('retry').disabled"), true);
  EXPECT_EQ(retries("code-down")[0], true);
  // A fresh wait: no problem while the host does not report it down.
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(js("code-down", "document.body.className"), "waiting");

  js("code-down", "window.__answer = { ready: true, down: false, log: [] }");
  EXPECT_TRUE(wait_for_js("code-down", "location.href === '" + runtime_url() + "'", 3s));
}

TEST(CodeStartPage, WithoutLinesTheLogBoxIsHidden) {
  open_view("code-quiet", "/code-start.html", init("{ ready: false, down: true }", runtime_url()));
  ASSERT_TRUE(wait_for_js("code-quiet", "document.body.className === 'problem'", 2s));
  EXPECT_EQ(text_of("code-quiet", "why"), "It has not answered, and its log says nothing yet. Chat still works.");
  EXPECT_EQ(js("code-quiet", "getComputedStyle(document.getElementById('log')).display"), "none");

  // Copy details: the headline, the user agent, an empty line and no lines; "Copied" for 1.5 s.
  app().run_on_ui([] { gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "before", -1); });
  js("code-quiet", "document.getElementById('copy').click()");
  EXPECT_EQ(text_of("code-quiet", "copy"), "Copied");
  const std::string expected =
      "Vantor Code could not start\n" + js("code-quiet", "navigator.userAgent").get<std::string>() + "\n\n";
  auto clipboard = [] {
    return app().run_on_ui([] {
      gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
      std::string out = text ? text : "";
      g_free(text);
      return out;
    });
  };
  EXPECT_TRUE(wait_until([&] { return clipboard() == expected; }, 2s)) << clipboard();
  EXPECT_TRUE(wait_until([] { return text_of("code-quiet", "copy") == "Copy details"; }, 3s));
}

TEST(CodeStartPage, OutsideTheAppItSaysSoAtOnce) {
  open_view("code-outside", "/code-start.html", "");
  ASSERT_TRUE(wait_for_js("code-outside", "document.body.className === 'problem'", 2s));
  EXPECT_EQ(text_of("code-outside", "log"), "This page only works inside the Vantor app.");
  EXPECT_EQ(text_of("code-outside", "why"),
            "It stopped several times in a row, so the app stopped restarting it. Chat still works. Its last words:");
}

TEST(CodeStartPage, RefusedCallsAreRetriedEverySecondWithoutChangingThePage) {
  open_view("code-refused", "/code-start.html", init("{ __reject: true }", runtime_url()));
  ASSERT_TRUE(asked_at_least("code-refused", 3));
  for (double gap : gaps("code-refused")) EXPECT_GE(gap, 995) << "asked too soon";
  EXPECT_EQ(js("code-refused", "document.body.className"), "waiting");
}

TEST(CodeStartPage, ThemeIsLightOnlyWhenTheHostSaysLight) {
  const std::pair<const char*, const char*> cases[] = {
      {"'light'", "rgb(245, 247, 242)"}, {"'dark'", "rgb(9, 9, 11)"}, {"null", "rgb(9, 9, 11)"}};
  set_system_prefers_light(true);  // the system plays no part
  int n = 0;
  for (const auto& [theme, bg] : cases) {
    std::string label = "code-theme-" + std::to_string(n++);
    open_view(label, "/code-start.html", init("{ ready: false, down: false }", runtime_url(), theme));
    EXPECT_EQ(js(label, "getComputedStyle(document.body).backgroundColor"), bg) << theme;
  }
  set_system_prefers_light(false);
}

// A runtime that neither answers nor is reported down: the problem after 25 s. A ready answer
// cannot forward without a runtime URL.
TEST(CodeStartPage, AfterTwentyFiveSecondsWithoutAnAnswerItShowsTheProblem) {
  // When the problem shows is read from the page's own clock, from its start.
  open_view("code-patience", "/code-start.html",
            init("{ ready: true, down: false, log: ['[code] still waiting'] }", "") +
                "document.addEventListener('DOMContentLoaded', function () {"
                " new MutationObserver(function () {"
                "  if (document.body.className === 'problem' && !window.__problemAt) window.__problemAt = performance.now();"
                " }).observe(document.body, { attributes: true }); });");
  ASSERT_TRUE(wait_for_js("code-patience", "document.body.className === 'problem'", 60s));
  EXPECT_GE(js("code-patience", "window.__problemAt").get<double>(), 25000);
  EXPECT_EQ(text_of("code-patience", "why"), "It has not answered yet. Chat still works. The latest from its log:");
  EXPECT_EQ(text_of("code-patience", "log"), "[code] still waiting");
  EXPECT_EQ(js("code-patience", "location.pathname"), "/code-start.html");
}

}  // namespace
}  // namespace vantor_desktop::testing
