// The chat view's theme report: one chat_theme call per real change of the theme, the chat
// site's pinned theme before the system's, and a refused call repeated at the next trigger.
#include <gtest/gtest.h>

#include "harness.h"
#include "main/scripts.h"
#include "page_support.h"

namespace vantor_desktop::testing {
namespace {

std::string init(const std::string& url) {
  return fake_ipc_script() + fill_script(kChatInitTemplate, {js_string_literal(url), kThemeReportScript});
}

nlohmann::json reported(const std::string& label) {
  return js(label, "window.__calls.filter(function (c) { return c.command === 'chat_theme'; })"
                   ".map(function (c) { return c.args.theme; })");
}

// Lets observers and promise callbacks run before the calls are counted.
nlohmann::json after(const std::string& label, const std::string& script) {
  js(label, script + "; true");
  std::this_thread::sleep_for(250ms);
  return reported(label);
}

using List = std::vector<std::string>;

TEST(ThemeReport, ReportsEachRealChangeOnce) {
  set_system_prefers_light(false);
  chat_site_control("theme=dark");
  open_view("theme-site", chat_site_url() + "/page/theme", init(chat_site_url()));
  ASSERT_TRUE(wait_until([] { return reported("theme-site").size() == 1; }, 3s));
  EXPECT_EQ(reported("theme-site"), nlohmann::json(List{"dark"}));

  const std::string root = "document.documentElement";
  EXPECT_EQ(after("theme-site", root + ".setAttribute('data-theme', 'light')"), nlohmann::json(List{"dark", "light"}));
  // The class changes but the theme does not.
  EXPECT_EQ(after("theme-site", root + ".className = 'something'"), nlohmann::json(List{"dark", "light"}));
  // Without a pinned theme the system's scheme counts; reported because it differs.
  EXPECT_EQ(after("theme-site", root + ".removeAttribute('data-theme')"),
            nlohmann::json(List{"dark", "light", "dark"}));
  EXPECT_EQ(after("theme-site", root + ".setAttribute('data-theme', 'dark')"),
            nlohmann::json(List{"dark", "light", "dark"}));
  EXPECT_EQ(after("theme-site", root + ".removeAttribute('data-theme')"),
            nlohmann::json(List{"dark", "light", "dark"}));
  // Other attributes are not watched, and other values of data-theme fall back to the system.
  EXPECT_EQ(after("theme-site", root + ".setAttribute('data-theme', 'sepia'); " + root + ".setAttribute('lang', 'de')"),
            nlohmann::json(List{"dark", "light", "dark"}));

  // The system's scheme changing is a trigger too.
  set_system_prefers_light(true);
  EXPECT_TRUE(wait_until([] { return reported("theme-site").size() == 4; }, 3s)) << reported("theme-site");
  EXPECT_EQ(reported("theme-site").back(), "light");
  set_system_prefers_light(false);
  chat_site_control("theme=none");
}

TEST(ThemeReport, ARefusedCallIsRepeatedAtTheNextTrigger) {
  set_system_prefers_light(false);
  open_view("theme-refused", chat_site_url() + "/page/refused",
            fake_ipc_script("function () { return { __reject: true }; }") +
                fill_script(kChatInitTemplate, {js_string_literal(chat_site_url()), kThemeReportScript}));
  ASSERT_TRUE(wait_until([] { return reported("theme-refused").size() == 1; }, 3s));
  // Same theme, but the last report was refused: the class change reports again.
  EXPECT_EQ(after("theme-refused", "document.documentElement.className = 'a'"), nlohmann::json(List{"dark", "dark"}));
  // Once the host accepts, the same theme is not sent again.
  js("theme-refused", "window.__fakeAnswer = null");
  EXPECT_EQ(after("theme-refused", "document.documentElement.className = 'b'"),
            nlohmann::json(List{"dark", "dark", "dark"}));
  EXPECT_EQ(after("theme-refused", "document.documentElement.className = 'c'"),
            nlohmann::json(List{"dark", "dark", "dark"}));
}

TEST(ThemeReport, TheStartPageReportsTheSystemScheme) {
  set_system_prefers_light(true);
  // An address the policy refuses keeps the start page on screen.
  open_view("theme-start", "/index.html", init("https://unreachable.invalid"));
  ASSERT_TRUE(wait_until([] { return reported("theme-start").size() == 1; }, 3s));
  EXPECT_EQ(reported("theme-start"), nlohmann::json(List{"light"}));
  set_system_prefers_light(false);
  EXPECT_TRUE(wait_until([] { return reported("theme-start").size() == 2; }, 3s));
  EXPECT_EQ(reported("theme-start"), nlohmann::json(List{"light", "dark"}));
}

}  // namespace
}  // namespace vantor_desktop::testing
