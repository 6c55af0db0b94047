#include "platform/web/permissions.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "main/permissions.h"
#include "main/settings.h"
#include "platform/shell_commands/shell_commands.h"

namespace vantor_desktop {
namespace {

using platform::Caller;

const std::vector<platform::LocalPage> kPages = {{"/index.html", {}, {}, {}}, {"/titlebar.html", {}, {}, {}},
                                                 {"/code-start.html", {}, {}, {}}};

bool admitted(const platform::PermissionTable& table, const std::string& command, const std::string& label,
              const std::string& url) {
  return table.allows(command, Caller{label, "main", url, platform::is_local_page_url(kPages, url)});
}

TEST(PermissionTable, BuiltInTableAdmitsExactlyTheGrantedCallers) {
  auto table = build_permission_table(builtin_settings());
  ASSERT_TRUE(table);

  const std::vector<std::pair<std::string, std::string>> origins = {
      {"local", "vantor://app/index.html"},
      {"chat", "https://halvex.ai/c/123?x=1#top"},
      {"www", "https://www.halvex.ai/"},
      {"loopback", "http://127.0.0.1:41234/session/1"},
      {"loopback-tls", "https://127.0.0.1:41234/session/1"},
      {"other", "https://example.com/"},
  };
  const std::vector<std::string> labels = {"titlebar", "titlebar-3", "chat", "code", "code-2", "other"};
  // Every admitted (command, web view, origin); everything else is refused.
  const std::set<std::string> allowed = {
      "chat_theme chat local",       "chat_theme chat chat",        "chat_theme chat www",
      "code_notify code local",      "code_notify code-2 local",    "code_notify code loopback",
      "code_notify code-2 loopback", "code_start code local",       "code_start code-2 local",
      "titlebar titlebar local",     "titlebar titlebar-3 local",
  };
  // Commands of the platform services and window commands outside any default set are absent.
  const std::vector<std::string> commands = {"titlebar",        "chat_theme",           "code_start",
                                             "code_notify",     "Chat_theme",           "plugin:dialog|message",
                                             "plugin:opener|open_url", "plugin:window|close"};
  for (const auto& command : commands)
    for (const auto& label : labels)
      for (const auto& [origin, url] : origins) {
        std::string key = command + " " + label + " " + origin;
        EXPECT_EQ(admitted(*table, command, label, url), allowed.count(key) == 1) << key;
      }
}

TEST(PermissionTable, ShellDefaultSetIsHeldByTheTitleBarsOnLocalPagesOnly) {
  auto table = build_permission_table(builtin_settings());
  const auto& names = platform::shell_command_names();

  // The families and their sizes; every command is granted, none twice.
  std::map<std::string, int> families;
  for (const auto& name : names) ++families[name.substr(0, name.find('.'))];
  EXPECT_EQ(families, (std::map<std::string, int>{{"app", 8}, {"event", 4}, {"image", 5}, {"menu", 22}, {"path", 8},
                                                  {"resource", 1}, {"tray", 12}, {"webview", 4}, {"window", 28}}));
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  EXPECT_EQ(table->allowed().size(), names.size() + 4);
  EXPECT_TRUE(table->denied().empty());

  struct Caller {
    const char* label;
    const char* url;
    bool admitted;
  } callers[] = {
      {"titlebar", "vantor://app/titlebar.html", true},
      {"titlebar-2", "vantor://app/titlebar.html", true},
      {"titlebar-17", "vantor://app/index.html", true},  // any local page
      {"titlebar", "https://halvex.ai/", false},
      {"titlebar", "http://127.0.0.1:41234/", false},
      {"titlebar-2", "vantor://app/missing.html", false},
      {"titlebar-", "vantor://app/titlebar.html", true},  // the pattern's own reading of "titlebar-*"
      {"titlebarx", "vantor://app/titlebar.html", false},
      {"chat", "vantor://app/index.html", false},
      {"chat", "https://halvex.ai/", false},
      {"code", "vantor://app/code-start.html", false},
      {"code-2", "http://127.0.0.1:41234/", false},
      {"other", "vantor://app/titlebar.html", false},
  };
  for (const auto& name : names)
    for (const auto& c : callers)
      EXPECT_EQ(admitted(*table, name, c.label, c.url), c.admitted) << name << " " << c.label << " " << c.url;

  // Commands outside the set stay refused even for the title bars: what moves, resizes,
  // closes or focuses a window, and every command of a platform service.
  for (const char* outside : {"window.set_size", "window.set_position", "window.close", "window.set_focus",
                              "window.start_dragging", "window.minimize", "webview.set_bounds", "dialog.message",
                              "notification.notify", "opener.open_url", "updater.check", "window_state.save",
                              "single_instance.show", "shortcut.register", "plugin:dialog|message", "Window.label",
                              "window.label ", "window"})
    EXPECT_FALSE(admitted(*table, outside, "titlebar", "vantor://app/titlebar.html")) << outside;
}

TEST(PermissionTable, OriginsAreMatchedOnTheParsedUrl) {
  auto table = build_permission_table(builtin_settings());
  struct Case {
    const char* command;
    const char* label;
    const char* url;
    bool expected;
  } cases[] = {
      {"chat_theme", "chat", "https://halvex.ai.example.com/", false},
      {"chat_theme", "chat", "https://halvex.ai:8443/", false},
      {"chat_theme", "chat", "http://halvex.ai/", false},
      {"chat_theme", "chat", "https://evil.example/?https://halvex.ai/", false},
      {"chat_theme", "chat", "https://HALVEX.ai/", true},
      {"code_notify", "code", "http://127.0.0.1:1@evil.example/", false},
      {"code_notify", "code", "http://localhost:41234/", false},
      {"code_notify", "code", "http://127.0.0.1/", true},  // any port, the default one too
      {"code_notify", "code-17", "http://127.0.0.1:5173/", true},
      {"code_notify", "codex", "http://127.0.0.1:5173/", false},
      {"titlebar", "titlebar-3", "vantor://APP/titlebar.html", true},  // WebKit keeps the host's case
      {"titlebar", "titlebar", "vantor://app/missing.html", false},    // not a page of the table
      {"titlebar", "titlebar", "vantor://other/titlebar.html", false},
      {"titlebar", "titlebar", "vantor://app:8/titlebar.html", false},
      {"code_start", "code", "vantor://app/code-start.html?retry=1", true},
      {"code_start", "code", "http://127.0.0.1:41234/", false},
      {"chat_theme", "chat", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(admitted(*table, c.command, c.label, c.url), c.expected) << c.url;
}

TEST(PermissionTable, LabelGlobs) {
  using platform::glob_match;
  EXPECT_TRUE(glob_match("code-*", "code-2"));
  EXPECT_TRUE(glob_match("code-*", "code-17"));
  EXPECT_FALSE(glob_match("code-*", "code"));
  EXPECT_TRUE(glob_match("chat", "chat"));
  EXPECT_FALSE(glob_match("chat", "chats"));
  EXPECT_FALSE(glob_match("chat", "Chat"));
  EXPECT_TRUE(glob_match("a*b*c", "axxbyyc"));
  EXPECT_FALSE(glob_match("a*b*c", "axxbyy"));
}

TEST(PermissionTable, DenyWinsAndUnknownPermissionsAreRefused) {
  using platform::Capability;
  using platform::PermissionOrigin;
  std::vector<platform::Permission> known = {{"allow-x", "x", true}, {"deny-x", "x", false}};
  auto table = platform::PermissionTable::resolve(
      known, {{PermissionOrigin::local(), {"a", "b"}, {}, {"allow-x"}},
              {PermissionOrigin::local(), {"b"}, {}, {"deny-x"}},
              {PermissionOrigin::remote("https://w.example/*"), {}, {"win-*"}, {"allow-x"}}});
  ASSERT_TRUE(table);
  EXPECT_TRUE(table->allows("x", Caller{"a", "main", "vantor://app/index.html", true}));
  EXPECT_FALSE(table->allows("x", Caller{"b", "main", "vantor://app/index.html", true}));
  EXPECT_TRUE(table->allows("x", Caller{"any", "win-2", "https://w.example/p", false}));
  EXPECT_FALSE(table->allows("x", Caller{"any", "main", "https://w.example/p", false}));

  auto broken = platform::PermissionTable::resolve(known, {{PermissionOrigin::local(), {"a"}, {}, {"allow-y"}}});
  EXPECT_FALSE(broken);
}

}  // namespace
}  // namespace vantor_desktop
