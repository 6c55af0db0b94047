// The pure parts of the shell's page commands: path joining, event names and the script
// that hands an event to a page.
#include <gtest/gtest.h>

#include "platform/shell_commands/command.h"

namespace vantor_desktop::platform::shell {
namespace {

TEST(ShellPaths, JoinAndNormalize) {
  struct Case {
    std::vector<std::string> parts;
    const char* joined;  // null: an error
  } joins[] = {
      {{"/home/u", "a", "b.txt"}, "/home/u/a/b.txt"},
      {{"a", "/etc", "x"}, "/etc/x"},  // an absolute part starts anew
      {{"a", "", "b"}, "a/b"},
      {{"a/", "b"}, "a/b"},
      {{"a", "../b"}, "a/../b"},  // joining does not normalise
      {{}, nullptr},
      {{"a", std::string("b\0c", 3)}, nullptr},
  };
  for (const auto& c : joins) {
    auto r = join_paths(c.parts);
    EXPECT_EQ(r.ok(), c.joined != nullptr) << (c.parts.empty() ? "" : c.parts[0]);
    if (r && c.joined) {
      EXPECT_EQ(r.value(), c.joined);
    }
  }
  struct Norm {
    std::string path;
    const char* normal;
  } norms[] = {
      {"/a/./b/../c", "/a/c"}, {"a//b", "a/b"}, {"../x", "../x"}, {"/..", "/"}, {"", nullptr},
      {std::string("/a\0", 3), nullptr},
  };
  for (const auto& c : norms) {
    auto r = normalize_path(c.path);
    EXPECT_EQ(r.ok(), c.normal != nullptr) << c.path;
    if (r && c.normal) {
      EXPECT_EQ(r.value(), c.normal);
    }
  }
}

TEST(ShellEvents, NamesAndDeliveryScript) {
  for (const std::string& good : {std::string("a"), std::string("ping"), std::string("shell:menu"),
                                  std::string("app/theme-changed"), std::string("A_1"), std::string(100, 'x')})
    EXPECT_TRUE(valid_event_name(good)) << good;
  for (std::string bad : {std::string(), std::string(101, 'x'), std::string("a b"), std::string("a.b"),
                          std::string("é"), std::string("a\nb"), std::string("x'); alert(1); ('")})
    EXPECT_FALSE(valid_event_name(bad)) << bad;
  EXPECT_TRUE(is_shell_event("shell:menu"));
  EXPECT_FALSE(is_shell_event("shells:menu"));

  // The payload is written as an ASCII JSON literal: no line separator or quote can end it.
  std::string script = event_script("ping", 7, {{"text", "</script>\u2028'\"\\"}});
  EXPECT_EQ(script.find("\u2028"), std::string::npos);
  EXPECT_NE(script.find("\\u2028"), std::string::npos);
  EXPECT_NE(script.find("typeof window.__vtEvent === 'function'"), std::string::npos);
  EXPECT_NE(script.find(R"("listener":7)"), std::string::npos);
}

}  // namespace
}  // namespace vantor_desktop::platform::shell
