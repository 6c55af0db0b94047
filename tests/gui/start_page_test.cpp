// The chat start page against the test chat site: it forwards on any answer, gives up after
// 10 s, and says which host it could not reach.
#include <gtest/gtest.h>

#include "harness.h"
#include "main/scripts.h"
#include "page_support.h"

namespace vantor_desktop::testing {
namespace {

// The chat init template filled with the address as a JavaScript string literal, then the theme
// report script, in the order the template expects them.
std::string chat_init(const std::string& url) {
  return fill_script(kChatInitTemplate, {js_string_literal(url), kThemeReportScript});
}

std::string port_of_chat_site() { return chat_site_url().substr(chat_site_url().rfind(':') + 1); }

size_t requests() { return chat_site_control("")["requests"].size(); }

// The body class as JSON text, so a string keeps its quotes and compares as "\"waiting\"".
std::string state_of(const std::string& label) { return js(label, "document.body.className").dump(); }

// A history length of 1 shows the start page replaced itself rather than pushing an entry.
TEST(StartPage, TheMainChatViewForwardsToTheChatSiteWithoutAHistoryEntry) {
  EXPECT_TRUE(wait_for_js("chat", "location.href === '" + chat_site_url() + "/'"));
  EXPECT_TRUE(wait_loaded("chat"));
  EXPECT_EQ(js("chat", "history.length"), 1);
}

TEST(StartPage, AnyStatusCountsAsAnAnswer) {
  // The site answers with an error here, yet the page must still forward.
  chat_site_control("mode=error");
  open_view("start-error", "/index.html", chat_init(chat_site_url()));
  EXPECT_TRUE(wait_for_js("start-error", "location.href === '" + chat_site_url() + "/'"));
  EXPECT_TRUE(wait_loaded("start-error"));
  EXPECT_EQ(js("start-error", "document.body.textContent"), "server error");
  EXPECT_EQ(js("start-error", "history.length"), 1);
  // Only EXPECT checks come before this, so the site returns to normal mode even when one of them
  // fails.
  chat_site_control("mode=normal");
}

TEST(StartPage, AFailedProbeGoesOfflineAndTryAgainForwards) {
  // The site drops the connection, so the probe fails at once rather than timing out.
  chat_site_control("mode=close");
  open_view("start-close", "/index.html", chat_init(chat_site_url()));
  ASSERT_TRUE(wait_for_js("start-close", "document.body.className === 'offline'"));
  EXPECT_EQ(js("start-close", "document.getElementById('detail').textContent"),
            "Could not reach 127.0.0.1:" + port_of_chat_site() + ".");
  EXPECT_EQ(js("start-close", "document.getElementById('retry').disabled"), false);
  EXPECT_EQ(js("start-close", "getComputedStyle(document.getElementById('waiting')).display"), "none");
  EXPECT_EQ(js("start-close", "document.querySelector('#offline h1').textContent"), "Vantor is not reachable");

  chat_site_control("mode=normal");
  // Retry is clicked only after the site answers normally again, so this attempt forwards.
  js("start-close", "document.getElementById('retry').click()");
  EXPECT_TRUE(wait_for_js("start-close", "location.href === '" + chat_site_url() + "/'"));
}

TEST(StartPage, NoAnswerWithinTenSecondsIsOfflineAndALateAnswerIsIgnored) {
  // A 13 s answer outlasts the 10 s limit: offline comes within the 11 s wait below, and 4 s more
  // lets the late answer land.
  chat_site_control("mode=normal&delay=13000");
  open_view("start-slow", "/index.html", chat_init(chat_site_url()));
  EXPECT_EQ(js("start-slow", "document.querySelector('#waiting p').textContent"), "Connecting…");
  EXPECT_EQ(js("start-slow", "document.getElementById('detail').textContent"), "");
  EXPECT_EQ(js("start-slow", "document.getElementById('retry').disabled"), true);

  // 'online' while waiting starts nothing.
  chat_site_control("reset=1");
  // The request count was reset just before, so any probe this event started would show up below.
  js("start-slow", "window.dispatchEvent(new Event('online'))");
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(requests(), 0u);
  EXPECT_EQ(state_of("start-slow"), "\"waiting\"");

  ASSERT_TRUE(wait_for_js("start-slow", "document.body.className === 'offline'", 11s));
  EXPECT_EQ(js("start-slow", "document.getElementById('detail').textContent"),
            "Could not reach 127.0.0.1:" + port_of_chat_site() + ".");
  // The answer arrives at 13 s: the page stays offline.
  std::this_thread::sleep_for(4s);
  EXPECT_EQ(state_of("start-slow"), "\"offline\"");
  EXPECT_EQ(js("start-slow", "location.pathname"), "/index.html");

  // 'online' while offline starts an attempt.
  chat_site_control("delay=0&reset=1");
  // With delay=0 the attempt this event starts is answered at once.
  js("start-slow", "window.dispatchEvent(new Event('online'))");
  EXPECT_TRUE(wait_for_js("start-slow", "location.href === '" + chat_site_url() + "/'"));
  // At least one request, as the count is not held to exactly one.
  EXPECT_GE(requests(), 1u);
}

TEST(StartPage, WithoutAUsableAddressItProbesTheBuiltInOne) {
  // The policy admits only the test chat site, so the built-in address cannot be reached here.
  const std::pair<const char*, const char*> cases[] = {
      {"start-none", ""},
      {"start-number", "window.__VANTOR_APP_URL__ = 42;"},
      {"start-empty", "window.__VANTOR_APP_URL__ = '';"},
  };
  // Each case leaves the page without a string address: none at all, a number, or an empty string.
  for (const auto& [label, init] : cases) {
    open_view(label, "/index.html", init);
    ASSERT_TRUE(wait_for_js(label, "document.body.className === 'offline'")) << label;
    EXPECT_EQ(js(label, "document.getElementById('detail').textContent"), "Could not reach halvex.ai.") << label;
  }
  // An address that is no URL leaves the detail line empty.
  open_view("start-bad", "/index.html", chat_init("not a url"));
  // A string that is no URL still goes offline, but with no host to name.
  ASSERT_TRUE(wait_for_js("start-bad", "document.body.className === 'offline'"));
  EXPECT_EQ(js("start-bad", "document.getElementById('detail').textContent"), "");
}

}  // namespace
}  // namespace vantor_desktop::testing
