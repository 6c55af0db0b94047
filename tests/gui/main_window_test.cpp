// The main window as the person first meets it, on the real client.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include "harness.h"
#include "main/states.h"
#include "platform/window/window.h"

extern char** environ;

namespace vantor_desktop::testing {
namespace {

TEST(MainWindow, AppearsUndecoratedWithItsTwoViewsOnTheLocalPages) {
  auto window = app().get_window("main");
  ASSERT_TRUE(window);
  ASSERT_TRUE(wait_until([&] { return window->is_visible().ok() && window->is_visible().value(); }));
  EXPECT_EQ(window->title().value(), "Vantor");
  EXPECT_FALSE(window->is_decorated().value());
  ASSERT_TRUE(wait_until([&] {
    auto s = window->inner_size();
    return s && s->width == 1120 && s->height == 800;
  }));

  auto views = window->webviews();
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[0].label(), "titlebar");
  EXPECT_EQ(views[1].label(), "chat");
  auto tb = views[0].bounds().value(), chat = views[1].bounds().value();
  EXPECT_EQ(std::tuple(tb.x, tb.y, tb.width, tb.height), std::tuple(0.0, 0.0, 1120.0, 40.0));
  EXPECT_EQ(std::tuple(chat.x, chat.y, chat.width, chat.height), std::tuple(0.0, 40.0, 1120.0, 760.0));

  ASSERT_TRUE(wait_loaded("titlebar"));
  EXPECT_EQ(views[0].url().value(), "vantor://app/titlebar.html");
  EXPECT_EQ(app().state<Shell>().reconnect_url, "vantor://app/index.html");
  // The title bar's initialisation value arrived before its page's scripts.
  EXPECT_EQ(js("titlebar", "window.__VT_TITLE__ && window.__VT_TITLE__.view"), "chat");
}

TEST(MainWindow, PagesRunOnlyWhatThePolicyAdmits) {
  ASSERT_TRUE(wait_loaded("titlebar"));
  // The page's own style element carries this response's nonce and applies.
  EXPECT_EQ(js("titlebar", "getComputedStyle(document.getElementById('bar')).height"), "40px");
  // A script element added later is not the page's hashed script: it must not run. Nor may an
  // inline event handler or a style element without the nonce.
  js("titlebar",
     "var s = document.createElement('script'); s.textContent = 'window.__injected = 1'; document.body.appendChild(s);"
     "var d = document.createElement('div'); d.setAttribute('onclick', 'window.__clicked = 1');"
     "document.body.appendChild(d); d.click();"
     "var st = document.createElement('style'); st.textContent = 'body { color: rgb(1, 2, 3) !important }';"
     "document.head.appendChild(st); true");
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(js("titlebar", "typeof window.__injected"), "undefined");
  EXPECT_EQ(js("titlebar", "typeof window.__clicked"), "undefined");
  EXPECT_NE(js("titlebar", "getComputedStyle(document.body).color"), "rgb(1, 2, 3)");
}

TEST(MainWindow, UnknownLocalPathFindsNothing) {
  auto chat = app().get_webview("chat");
  ASSERT_TRUE(chat);
  ASSERT_TRUE(chat->navigate("vantor://app/missing.html"));
  // The load fails: no document of ours appears under that address.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(js("chat", "!!document.getElementById('waiting')"), false);
  // The start page loads, finds the test chat site and forwards to it.
  ASSERT_TRUE(chat->navigate("/index.html"));
  EXPECT_TRUE(wait_for_js("chat", "location.href === '" + chat_site_url() + "/'"));
}

TEST(MainWindow, SecondLaunchHandsOverAndTheHiddenWindowComesBack) {
  auto window = app().get_window("main");
  ASSERT_TRUE(window);
  ASSERT_TRUE(window->hide());
  ASSERT_FALSE(window->is_visible().value());

  std::string exe = build_dir() + "/../fixtures/vantor-desktop-test";
  char* argv[] = {exe.data(), const_cast<char*>("--some"), const_cast<char*>("argument"), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(wait_until([&] { return window->is_visible().value(); }, 5s));
}

}  // namespace
}  // namespace vantor_desktop::testing
