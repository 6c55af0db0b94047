/*
 * Pins down the exact text built by the host's script helpers. It covers how a string becomes a
 * double-quoted script literal, how the stored chat theme becomes a literal, which script a key
 * action runs in each view, and how templates are filled by position. Each test compares whole
 * outputs, so any change to a template or an escape shows up here.
 */
#include "main/scripts.h"

#include <gtest/gtest.h>

#include <string>

namespace vantor_desktop {
namespace {

TEST(JsStringLiteral, EscapesOnlyWhatAScriptStringNeeds) {
  struct Case {
    std::string in, out;
  };
  // Quote and backslash get a backslash, and line feed and carriage return get their short
  // escapes. Every other control byte, tab included, becomes a backslash-u escape with four
  // lower-case hex digits. DEL and non-ASCII bytes pass through untouched. The NUL case is built
  // with an explicit length, because a plain literal would end at the NUL.
  const Case cases[] = {
      {"", "\"\""},
      {"a\tb", "\"a\\u0009b\""},
      {"\x1b", "\"\\u001b\""},
      {"say \"hi\" \\ there", "\"say \\\"hi\\\" \\\\ there\""},
      {"line\nnext\r", "\"line\\nnext\\r\""},
      {std::string("nul\0", 4), "\"nul\\u0000\""},
      // Copied unchanged: U+2028, an accented letter, DEL, quote, slash and angle brackets.
      {"a\u2028b\u2029c\u00e9\x7f'</script>", "\"a\u2028b\u2029c\u00e9\x7f'</script>\""},
      {"https://127.0.0.1:4000/?q=1&r=2", "\"https://127.0.0.1:4000/?q=1&r=2\""},
  };
  for (const auto& c : cases) EXPECT_EQ(js_string_literal(c.in), c.out) << c.in;
}

TEST(ThemeLiteral, GivesTheThemeWordOrNull) {
  platform::App app;
  auto& theme = app.states().manage<ChatTheme>();
  // With no theme stored the result is the bare word null. Only dark and light come back, wrapped
  // in single quotes.
  EXPECT_EQ(theme_literal(app), "null");
  theme.theme.set("dark");
  EXPECT_EQ(theme_literal(app), "'dark'");
  theme.theme.set("light");
  EXPECT_EQ(theme_literal(app), "'light'");
  theme.theme.set("sepia");  // never stored by the host, but never passed on either
  EXPECT_EQ(theme_literal(app), "null");
}

TEST(ViewKeyScript, ChoosesByViewAndAction) {
  // In the Code view only "sidebar" toggles the sidebar, and any other action, empty included,
  // starts a new session. In the Chat view the match is exact and case-sensitive, so "Sidebar"
  // falls through to the new-chat script.
  EXPECT_EQ(view_key_script(ViewKind::Code, "sidebar"), "window.__vtCode && window.__vtCode.toggleSidebar()");
  EXPECT_EQ(view_key_script(ViewKind::Code, "new"), "window.__vtCode && window.__vtCode.newSession()");
  EXPECT_EQ(view_key_script(ViewKind::Code, ""), "window.__vtCode && window.__vtCode.newSession()");
  EXPECT_EQ(view_key_script(ViewKind::Chat, "sidebar"), kSidebarPressScript);
  for (const char* other : {"new", "", "Sidebar", "close"})
    EXPECT_EQ(view_key_script(ViewKind::Chat, other), kNewChatPressScript) << other;
  // Constant texts: the same storage every time.
  EXPECT_EQ(view_key_script(ViewKind::Chat, "new").data(), view_key_script(ViewKind::Chat, "x").data());
}

TEST(FillScript, FillsMarksInOrderWithoutRescanningInsertedText) {
  EXPECT_EQ(fill_script(kTitleBarStatePushTemplate, {"code", "true", "false"}),
            "window.__vtTitle && window.__vtTitle({ view: 'code', code: true, maximized: false })");
  // script_bool(false) supplies the word false for the template's single mark.
  EXPECT_EQ(fill_script(kMainTitleBarInitTemplate, {script_bool(false)}),
            "window.__VT_TITLE__ = { view: 'chat', code: false, maximized: false, theme: null };");
  EXPECT_EQ(fill_script(kCodeWindowTitleBarInitTemplate, {"null"}),
            "window.__VT_TITLE__ = { view: 'code', code: true, maximized: false, single: true, theme: null };");
  // An empty string passed through js_string_literal fills its mark with a pair of double quotes.
  EXPECT_EQ(fill_script(kCodeViewInitTemplate, {"'light'", js_string_literal("")}),
            "window.__VT_THEME__ = 'light'; window.__VT_CODE_URL__ = \"\";");
  EXPECT_EQ(fill_script(kTitleBarThemePushTemplate, {"dark"}), "window.__vtTitle && window.__vtTitle({ theme: 'dark' })");
  EXPECT_EQ(fill_script(kCodeThemePushTemplate, {"light"}), "window.__vtTheme && window.__vtTheme('light')");
  EXPECT_EQ(fill_script(kCodeWindowMaximizedPushTemplate, {"true"}),
            "window.__vtTitle && window.__vtTitle({ maximized: true })");
  // The theme report holds "{}" itself; it must arrive verbatim.
  const std::string chat = fill_script(kChatInitTemplate, {js_string_literal("https://x/{}"), "var o = {};"});
  EXPECT_EQ(chat, "window.__VANTOR_APP_URL__ = \"https://x/{}\";\nvar o = {};");
  // A mark without an argument stays.
  EXPECT_EQ(fill_script("a {} b {}", {"1"}), "a 1 b {}");
}

}  // namespace
}  // namespace vantor_desktop
