// What a hostile page can do to the desktop, on the real client under openbox: nothing
// without the person's click, and what a real click asks for still works. Links handed to
// the desktop land in the recording test browser.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <thread>

#include "harness.h"
#include "main/code_windows.h"
#include "main/scripts.h"
#include "main/states.h"
#include "main/views.h"
#include "platform/net/url.h"
#include "pointer.h"
#include "recording_browser.h"

namespace vantor_desktop::testing {
namespace {

BeforeStart register_test_browser([] { register_recording_browser(); });

// The screen position of the newest window with this exact title, (-1, -1) when there is none.
std::pair<int, int> window_origin(const std::string& title) {
  auto at = geometry(x_window(title));
  return at ? std::pair(at->x, at->y) : std::pair(-1, -1);
}

// A real click into the main window's chat view.
void click_chat() {
  auto [x, y] = window_origin("Vantor");
  ASSERT_GE(x, 0);
  click_at(x + 500, y + 300);
}

// Loads a page of the test chat site in the chat view and waits for it.
void load_in_chat(const std::string& path) {
  auto chat = app().get_webview("chat");
  ASSERT_TRUE(chat);
  ASSERT_TRUE(wait_for_js("chat", "location.href.indexOf('" + chat_site_url() + "') === 0", 15s));
  js("chat", "window.__replaced = true; true");
  ASSERT_TRUE(chat->navigate(chat_site_url() + path));
  ASSERT_TRUE(wait_for_js("chat", "!window.__replaced && document.getElementById('main') && "
                                  "document.readyState === 'complete'"));
}

uint64_t switches() { return app().state<SwitchCount>().count.load(); }

long peak_rss_kib() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

TEST(HostilePages, WithoutAClickNothingReachesTheDesktop) {
  auto main = app().get_window("main");
  ASSERT_TRUE(wait_until([&] { return main->is_visible().value(); }));
  load_in_chat("/");
  clear_opened_in_browser();
  const uint64_t before = switches();
  ASSERT_TRUE(main->hide());
  load_in_chat("/hostile/auto");
  ASSERT_TRUE(wait_for_js("chat", "document.title === 'tried'"));
  std::this_thread::sleep_for(1s);
  // No window, no frame and no navigation reached the browser, the Code view or the window.
  EXPECT_TRUE(opened_in_browser().empty());
  EXPECT_EQ(js("chat", "location.pathname"), "/hostile/auto");
  EXPECT_EQ(switches(), before);
  EXPECT_FALSE(main->is_visible().value());
  EXPECT_EQ(code_windows(), 0u);
  show_main_window(app());
}

TEST(HostilePages, ARealClickStillHandsOff) {
  auto main = app().get_window("main");
  show_main_window(app());
  ASSERT_TRUE(wait_until([&] { return main->is_visible().value(); }));
  clear_opened_in_browser();
  struct Row {
    std::string page, handed;
  };
  const Row rows[] = {
      {"/hostile/click?open=https://example.com/popup", "https://example.com/popup"},
      {"/hostile/click?blank=https://example.com/tab", "https://example.com/tab"},
      {"/hostile/click?blank=mailto:someone@example.com&rel=noreferrer", "mailto:someone@example.com"},
      {"/hostile/click?go=https://example.com/away", "https://example.com/away"},
      {"/hostile/click?go=mailto:someone@example.com", "mailto:someone@example.com"},
      // Another program's address from a button's handler names no link.
      {"/hostile/click?button=tel:%2B15550100", "tel:+15550100"},
      {"/hostile/click?button=mailto:someone@example.com", "mailto:someone@example.com"},
  };
  for (const Row& row : rows) {
    load_in_chat(row.page);
    const size_t before = opened_in_browser().size();
    click_chat();
    ASSERT_TRUE(wait_until([&] { return opened_in_browser().size() == before + 1; })) << row.page;
    EXPECT_EQ(opened_in_browser().back(), row.handed);
    // The chat view stays where it was.
    EXPECT_TRUE(wait_for_js("chat", "location.pathname === '/hostile/click'"));
  }
}

// What the client hands to the browser it never requests itself: a one-use link stays
// unused, a form is not sent twice, and the other site sees nothing from the client.
TEST(HostilePages, WhatGoesToTheBrowserIsNeverRequestedFirst) {
  show_main_window(app());
  const std::string other = "http://localhost" + chat_site_url().substr(chat_site_url().rfind(':'));
  const struct {
    std::string how, url, handed;
  } rows[] = {
      {"go", other + "/foreign/link-once?token=1", other + "/foreign/link-once?token=1"},
      {"button", other + "/foreign/button", other + "/foreign/button"},
      {"post", other + "/foreign/vote", other + "/foreign/vote"},
      // The site's own redirect out is the view's own navigation too.
      {"go", chat_site_url() + "/redirect?to=" + other + "/foreign/redirected", other + "/foreign/redirected"},
  };
  for (const auto& row : rows) {
    load_in_chat("/hostile/click?" + row.how + "=" + row.url);
    clear_opened_in_browser();
    chat_site_control("reset=1");
    click_chat();
    ASSERT_TRUE(wait_until([] { return !opened_in_browser().empty(); })) << row.how;
    EXPECT_EQ(opened_in_browser(), std::vector<std::string>{row.handed});
    std::this_thread::sleep_for(300ms);
    auto requests = chat_site_control("")["requests"].get<std::vector<std::string>>();
    EXPECT_TRUE(std::none_of(requests.begin(), requests.end(), [](const std::string& r) { return r.starts_with("/foreign/"); }))
        << row.how << ": " << chat_site_control("")["requests"].dump();
    EXPECT_TRUE(wait_for_js("chat", "location.pathname === '/hostile/click'"));
  }
}

TEST(HostilePages, AnAddressWithAStrayPercentDoesNotLoad) {
  load_in_chat("/");
  clear_opened_in_browser();
  const std::string port = chat_site_url().substr(chat_site_url().rfind(':') + 1);
  for (const std::string& url : {"http://localhost:" + port + "/%zz?phish=1", "http://localhost:" + port + "/#%"}) {
    const size_t before = opened_in_browser().size();
    js("chat", "location.href = '" + url + "'; true");
    // The view's own navigation, judged at its decision.
    EXPECT_TRUE(wait_until([&] { return opened_in_browser().size() == before + 1; })) << url;
    EXPECT_TRUE(wait_for_js("chat", "location.host === '127.0.0.1:" + port + "' && location.pathname === '/'"))
        << url;
  }
  // Scripts that the host evaluates count as the person's doing in WebKit, so both went to
  // the browser as the foreign addresses they are, written as the engine wrote them.
  EXPECT_EQ(opened_in_browser(),
            (std::vector<std::string>{"http://localhost:" + port + "/%zz?phish=1", "http://localhost:" + port + "/#%"}));
}

TEST(HostilePages, TheTitleBarKeepsItsOwnPage) {
  ASSERT_TRUE(wait_loaded("titlebar"));
  // A link dragged from the chat view and dropped on the title bar.
  load_in_chat("/hostile/click?go=" + chat_site_url() + "/page/dropped");
  auto [x, y] = window_origin("Vantor");
  sh("xdotool mousemove " + std::to_string(x + 500) + " " + std::to_string(y + 300) + " sleep 0.2 mousedown 1");
  for (int step = 1; step <= 10; ++step)
    sh("xdotool mousemove " + std::to_string(x + 500 - step * 10) + " " + std::to_string(y + 300 - step * 28) +
       " sleep 0.05");
  sh("xdotool sleep 0.3 mouseup 1");
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(js("titlebar", "location.href"), "vantor://app/titlebar.html");
  // Whatever way a navigation comes, the title bar refuses it, and opens no windows.
  js("titlebar", "location.href = '" + chat_site_url() + "/page/x'; window.open('https://example.com/'); true");
  ASSERT_TRUE(app().get_webview("titlebar")->navigate(chat_site_url() + "/page/y"));
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(js("titlebar", "location.href"), "vantor://app/titlebar.html");
  EXPECT_EQ(js("chat", "location.pathname"), "/hostile/click");
}

TEST(HostilePages, CodeWindowsOpenOnClicksOnlyAndAtMostEight) {
  const std::string auto_page = chat_site_url() + "/code/connect/hostile-auto";
  app().tasks().spawn([url = *platform::parse_url(auto_page)] { open_code_window(app(), url); });
  ASSERT_TRUE(wait_until([] { return app().get_webview("code-2").has_value(); }));
  ASSERT_TRUE(wait_for_js("code-2", "document.title === 'tried'"));
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(code_windows(), 1u);
  // Its title bar keeps its own page too.
  ASSERT_TRUE(wait_loaded("titlebar-2"));
  js("titlebar-2", "location.href = '" + chat_site_url() + "/page/x'; true");
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(js("titlebar-2", "location.href"), "vantor://app/titlebar.html");

  // Sixteen real clicks, each on the newest Code window's page, which opens itself again.
  ASSERT_TRUE(app().get_webview("code-2")->navigate(chat_site_url() + "/code/connect/hostile-click"));
  ASSERT_TRUE(wait_for_js("code-2", "location.pathname === '/code/connect/hostile-click' && "
                                    "document.readyState === 'complete'"));
  for (int i = 0; i < 16; ++i) {
    const size_t before = code_windows();
    const std::string newest = "code-" + std::to_string(code_window_counter.load() - 1);
    ASSERT_TRUE(wait_for_js(newest, "document.readyState === 'complete' && !!document.getElementById('press')"));
    std::this_thread::sleep_for(300ms);
    click_at(640, 512);
    if (before < kMaxCodeWindows) ASSERT_TRUE(wait_until([&] { return code_windows() == before + 1; })) << i;
    else std::this_thread::sleep_for(300ms);
  }
  EXPECT_EQ(code_windows(), kMaxCodeWindows);
  EXPECT_FALSE(app().get_window("code-window-" + std::to_string(2 + kMaxCodeWindows)));
  for (auto& w : app().windows())
    if (w.label().starts_with("code-window-")) (void)w.destroy();
  EXPECT_TRUE(wait_until([] { return code_windows() == 0; }));
}

TEST(HostilePages, OversizedBridgeMessagesAreRefusedCheaply) {
  load_in_chat("/");
  // The page-side object refuses a 2 MiB argument before it posts anything.
  js("chat", "window.__r = null; window.__vtIpc.invoke('chat_theme', { theme: 'x'.repeat(2 << 20) })"
             ".then(function () { __r = 'resolved'; }, function (e) { __r = String(e.message); }); true");
  ASSERT_TRUE(wait_for_js("chat", "window.__r !== null"));
  EXPECT_EQ(js("chat", "window.__r"), "the arguments are larger than 1 MiB");

  // A page cannot post to the message handler itself, and neither a 64 MiB command name nor
  // 64 MiB of arguments leave the web process. The figure printed is the UI process's peak
  // memory (VmHWM) in KiB.
  EXPECT_EQ(js("chat", "typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vtIpc)"),
            "undefined");
  const long before = peak_rss_kib();
  struct Case {
    const char* call;
    const char* refusal;
  } huge[] = {
      {"window.__vtIpc.invoke('y'.repeat(64 << 20), {})", "the command name is longer than 64 KiB"},
      {"window.__vtIpc.invoke('chat_theme', { theme: 'x'.repeat(64 << 20) })", "the arguments are larger than 1 MiB"},
  };
  for (const auto& c : huge) {
    js("chat", std::string("window.__r = null; ") + c.call +
                   ".then(function () { __r = 'resolved'; }, function (e) { __r = String(e.message); }); true");
    ASSERT_TRUE(wait_for_js("chat", "window.__r !== null", 30s)) << c.call;
    EXPECT_EQ(js("chat", "window.__r"), c.refusal) << c.call;
  }
  const long after = peak_rss_kib();
  std::printf("UI process peak memory: %ld KiB before, %ld KiB after the 64 MiB calls\n", before, after);
  EXPECT_LT(after - before, 4 * 1024);

  // An unknown command's name is quoted to 100 characters.
  js("chat", "window.__r = null; window.__vtIpc.invoke('y'.repeat(5000), {})"
             ".then(function () { __r = 'resolved'; }, function (e) { __r = String(e.message); }); true");
  ASSERT_TRUE(wait_for_js("chat", "window.__r !== null"));
  EXPECT_EQ(js("chat", "window.__r"), "Command " + std::string(100, 'y') + "… not allowed by ACL");
}


// The engine's own reading of each text (its href, or null when it does not parse) against
// the client's parser: a fixed list of traps, then texts drawn from their characters.
TEST(UrlParser, ReadsEveryTextAsTheEngineDoes) {
  load_in_chat("/");
  std::vector<std::string> inputs = {
      "https://evil.example\\@halvex.ai/", "https:halvex.ai", "HTTPS://HALVEX.AI:443/a/./b/../c",
      "http://127.1/", "http://0x7f.0.0.1/", "http://0177.0.0.1/", "http://2130706433/", "http://4294967296/",
      "http://1.2.3.4.5/", "http://0x/", "http://foo.0x/", "http://%31%32%37.1/", "https://app%2Ehalvex.ai/",
      "https://ha%00lvex.ai/", "https://b\u00fccher.example/", "https://HALVEX\u3002AI/", "http://[::1]:4123/",
      "http://[2001:DB8:0:0:1:0:0:1]/", "http://[::ffff:127.0.0.1]/", "http://[::1/",
      "http://localhost:8099/%zz?phish=1", "https://halvex.ai/#%", "https://halvex.ai/a b\"<>`{}|^",
      "https://halvex.ai/?a'b c#d`e", "  \thttps://hal\tvex.ai/p\na  ", "java\nscript:alert(1)",
      "mailto:Someone@Halvex.ai?subject=x", "vantor://APP/code-start.html", "web+x:/.//p", "file:c:\\x",
      "file://localhost/etc", "https://a@b@halvex.ai/", "https://user:p%3Aw@halvex.ai:8443/", "https://user@/",
      "https://halvex.ai:65536/", "https://halvex.ai:0443/", "https://halvex.ai/code/connect/%2e%2E/x",
      "http://1.2.3.09/", "https://ex ample.com/", "sc://\u00e9/x", "sc://a b/", "https://\u200b/"};
  // Texts drawn from the traps' characters, with a fixed seed so that a failure repeats.
  const std::string alphabet = "hts:/\\@%.0x7f[]#?a1:2%\t";
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  for (int i = 0; i < 400; ++i) {
    std::string text = i % 2 ? "https://" : "http:";
    for (uint32_t k = 0, n = 1 + next() % 14; k < n; ++k) {
      size_t pick = next() % alphabet.size();
      text += alphabet[pick];
    }
    inputs.push_back(text);
  }
  std::string list = "[";
  for (const auto& input : inputs) list += js_string_literal(input) + ",";
  list.back() = ']';
  auto engine = js("chat", "(" + list + ").map(function (s) { try { return [s, new URL(s).href]; } "
                           "catch (e) { return [s, null]; } })");
  ASSERT_TRUE(engine.is_array());
  ASSERT_EQ(engine.size(), inputs.size());
  for (const auto& pair : engine) {
    const std::string text = pair[0].get<std::string>();
    auto ours = platform::parse_url(text);
    if (pair[1].is_null()) EXPECT_FALSE(ours) << text << " parsed as " << ours->text;
    else EXPECT_EQ(ours ? ours->text : "(no URL)", pair[1].get<std::string>()) << text;
  }
}

}  // namespace
}  // namespace vantor_desktop::testing
