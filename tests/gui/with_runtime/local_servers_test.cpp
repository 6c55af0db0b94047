// Servers of this machine (the code runtime, under 127.0.0.1 and localhost, and another local
// server on 127.0.0.2) against documents elsewhere on the network, on the real client under
// openbox: the chat site's own https page, third-party frames in it and in a Code page, each
// probing them on the person's click with an image, fetches, a beacon and a WebSocket, reach
// none of them; documents on this machine still do. The chat site is "https://chat.test" here.
#include <gtest/gtest.h>

#include <thread>

#include "harness.h"
#include "loopback/sign_in_request.h"
#include "main/code_windows.h"
#include "main/states.h"
#include "main/views.h"
#include "platform/net/url.h"
#include "pointer.h"
#include "test_hosts.h"

namespace vantor_desktop::testing {
namespace {

BeforeStart setup([] { capture_stderr(); });

const std::string kChat = "https://chat.test";

// The runtime's address without its final "/", and its port.
std::string runtime() {
  std::string url = *app().state<CodeSide>().code_url;
  if (url.ends_with("/")) url.pop_back();
  return url;
}
std::string runtime_port() { return runtime().substr(runtime().rfind(':')); }

const std::string& second_site() {
  static const std::string second = start_second_site();
  return second;
}

std::vector<std::string> targets() { return {runtime(), "http://localhost" + runtime_port(), second_site()}; }

// A probe page of `origin` that probes every target on the person's click in it.
std::string probe(const std::string& origin, const std::string& who, const std::string& frame = "") {
  std::string list;
  for (const auto& t : targets()) list += (list.empty() ? "" : ",") + t;
  std::string url = origin + "/probe?click=1&who=" + who + "&targets=" + percent_encode(list);
  if (!frame.empty()) url += "&frame=" + percent_encode(frame);
  return url;
}

// What the servers of this machine were asked for by the probes.
std::vector<std::string> probed() {
  std::vector<std::string> out;
  auto runtime_log = nlohmann::json::parse(sh_output("curl -s --max-time 5 '" + runtime() + "/__requests'"), nullptr, false);
  auto second_log = nlohmann::json::parse(sh_output("curl -s --max-time 5 '" + second_site() + "/__control'"), nullptr, false);
  for (const auto* log : {&runtime_log, &second_log["requests"]}) {
    if (!log->is_array()) continue;
    for (const auto& r : *log)
      if (r.get<std::string>().find("/probed/") != std::string::npos) out.push_back(r.get<std::string>());
  }
  return out;
}

// Opens a Code window on `url` and returns its Code view's label once its page has loaded.
std::string open_code_page(const std::string& url) {
  close_code_windows();
  const std::string label = "code-" + std::to_string(code_window_counter.load());
  app().tasks().spawn([url = *platform::parse_url(url)] { open_code_window(app(), url); });
  EXPECT_TRUE(wait_until([&] { return app().get_webview(label).has_value(); }));
  EXPECT_TRUE(wait_for_js(label, "document.readyState === 'complete'"));
  EXPECT_TRUE(wait_until([] { return !x_window("Vantor Code").empty(); }));
  return label;
}

// A real click at a fraction of the window's width, half way down its content.
void click_in(const std::string& title, double fx, int n = 0) {
  auto at = geometry(x_window(title));
  ASSERT_TRUE(at) << title;
  click_at(at->x + static_cast<int>(at->width * fx), at->y + 40 + (at->height - 40) / 2, n);
}

class LocalServers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(app().state<CodeSide>().code_url) << "the test code runtime did not start";
    ASSERT_FALSE(second_site().empty());
    // The start page's probe of chat.test fails until the views go through the test site.
    ASSERT_TRUE(wait_for_js("chat", "location.hostname === 'chat.test' || document.body.className === 'offline'", 20s))
        << js("chat", "location.href + ' ' + document.body.className");
    route_test_hosts();
  }
};

// The frames' probes, the widget's in the left half, and in the chat view the site page's own in
// the right half, each on the person's click there.
TEST_F(LocalServers, NothingElsewhereReachesThem) {
  const std::string widget_https = "https://widget.test", widget_http = test_host("widget");
  const struct {
    bool code_view;
    std::string page, frame_who;
  } rows[] = {
      {false, probe(kChat, "site", probe(widget_https, "site-widget")), "site-widget"},
      {true, runtime() + "/frames?src=" + percent_encode(probe(widget_https, "https-widget")), "https-widget"},
      {true, runtime() + "/frames?src=" + percent_encode(probe(widget_http, "http-widget")), "http-widget"},
  };
  for (const auto& row : rows) {
    std::string label = "chat", title = "Vantor";
    if (row.code_view) {
      label = open_code_page(row.page);
      title = "Vantor Code";
    } else {
      show_main_window(app());
      ASSERT_TRUE(app().get_webview("chat")->navigate(row.page));
      ASSERT_TRUE(wait_for_js("chat", "location.pathname === '/probe' && document.readyState === 'complete'", 15s));
    }
    ASSERT_TRUE(wait_for_js(label, "!!window.__messages"));
    std::this_thread::sleep_for(500ms);
    // The runtime's page holds its frame in its top left corner, the site page in its left half.
    if (row.code_view) {
      auto at = geometry(x_window(title));
      ASSERT_TRUE(at);
      click_at(at->x + 100, at->y + 40 + 60);
    } else {
      click_in(title, 0.25);
      click_in(title, 0.75, 1);
      EXPECT_TRUE(wait_for_js(label, "window.__probed === true")) << row.page;
    }
    EXPECT_TRUE(wait_for_js(label, "window.__messages.some(function (m) { return m.probed === '" + row.frame_who + "'; })"))
        << row.page;
    // Beacons go out after the page has moved on.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(probed(), std::vector<std::string>{}) << row.page;
    if (row.code_view) close_code_windows();
  }
}

// A runtime page's own frame and fetch, and a frame of this machine inside it that probes the
// runtime and the other server: they all reach them.
TEST_F(LocalServers, DocumentsOnThisMachineStillReachThem) {
  std::string label = open_code_page(runtime() + "/frames?src=" + percent_encode(probe(second_site(), "local")));
  auto at = geometry(x_window("Vantor Code"));
  ASSERT_TRUE(at);
  click_at(at->x + 100, at->y + 40 + 60);
  ASSERT_TRUE(wait_for_js(label, "window.__messages.some(function (m) { return m.probed === 'local'; })"));
  std::this_thread::sleep_for(1s);
  // Every way of asking, for each of the three addresses (the WebSocket's opening request too).
  auto reached = probed();
  std::erase_if(reached, [](const std::string& r) { return r.find("/probed/local/") == std::string::npos; });
  EXPECT_EQ(reached.size(), 15u) << nlohmann::json(reached).dump();
  js(label, "window.__fetched = null; fetch('/preview?own').then(function (r) { window.__fetched = r.status; }); true");
  EXPECT_TRUE(wait_for_js(label, "window.__fetched === 200"));
  close_code_windows();
  label = open_code_page(runtime() + "/frames?src=" + percent_encode("/widget"));
  EXPECT_TRUE(wait_for_js(label, "window.__messages.some(function (m) { return m.widget === '" + runtime() + "/widget'; })"));
  close_code_windows();
}

}  // namespace
}  // namespace vantor_desktop::testing
