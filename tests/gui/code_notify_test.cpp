// code_notify against a notification daemon on the test's private session bus
// (python3-dbusmock's notification_daemon template), with the focus rules of both kinds of
// Code view.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <thread>

#include "harness.h"
#include "notification_daemon.h"
#include "main/states.h"
#include "platform/window/window.h"

namespace vantor_desktop::testing {
namespace {

using nlohmann::json;

BeforeStart capture([] { capture_stderr(); });

class CodeNotify : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(start_notification_daemon());

    const std::string page = chat_site_url() + "/page/code";
    auto main = app().get_window("main");
    ASSERT_TRUE(main);
    platform::WebViewBuilder b;
    b.hardware_acceleration = false;
    b.url = page;
    if (!app().get_webview("code")) {
      b.label = "code";
      ASSERT_TRUE(main->add_webview(b, {0, 40, 400, 300}));
    }
    platform::WindowBuilder w;
    w.label = "code-window-2";
    w.inner_size = {500, 400};
    auto code_window = app().create_window(w);
    ASSERT_TRUE(code_window);
    b.label = "code-2";
    ASSERT_TRUE(code_window->add_webview(b, {0, 0, 500, 400}));
    // A window of fresh views for the tests that count notifications against the limit.
    w.label = "code-window-3";
    code_window = app().create_window(w);
    ASSERT_TRUE(code_window);
    for (const char* label : {"code-3", "code-4"}) {
      b.label = label;
      ASSERT_TRUE(code_window->add_webview(b, {0, 0, 500, 400}));
    }
    w.label = "elsewhere";
    ASSERT_TRUE(app().create_window(w));
    for (const char* label : {"code", "code-2", "code-3", "code-4"})
      ASSERT_TRUE(wait_for_js(label, "location.href === " + json(page).dump() + " && document.readyState === 'complete'"));
  }

  static void TearDownTestSuite() { stop_notification_daemon(); }

  // Replaces the daemon with one that lists these capabilities (the template's own when
  // empty), and lets the client see the name change hands before it notifies again: a call on
  // the client's own connection returns after the bus has told it, and the UI thread then
  // handles what the bus told.
  static void restart_daemon(const std::string& capabilities) {
    stop_notification_daemon();
    ASSERT_TRUE(start_notification_daemon(capabilities));
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GVariant* owner = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetNameOwner",
                                                  g_variant_new("(s)", "org.freedesktop.Notifications"), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    ASSERT_TRUE(owner);
    g_variant_unref(owner);
    g_object_unref(bus);
    app().run_on_ui([] {});
  }

  void SetUp() override { clear_notifications(); }

  static void focus(const std::string& window_label) {
    auto window = app().get_window(window_label);
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->set_focus());
    ASSERT_TRUE(wait_until([&] { return window->is_focused().value(); }, 5s)) << window_label;
  }

  static void show_view(ViewKind kind) { app().state<CurrentView>().view.set(kind); }

  // Sends code_notify from the view and returns the notifications the daemon got for it.
  static json notify(const std::string& label, const std::string& title, const std::string& body) {
    js(label, "window.__done = false; window.__vtIpc.invoke('code_notify', {title: " + json(title).dump() +
                  ", body: " + json(body).dump() + "}).then(v => window.__done = v === null ? 'null' : 'odd',"
                  " e => window.__done = 'error ' + e.message); true");
    EXPECT_TRUE(wait_for_js(label, "window.__done !== false"));
    EXPECT_EQ(js(label, "window.__done"), "null");
    // The message went to the bus before the reply; give the daemon a moment to log it.
    json calls;
    wait_until(
        [&] {
          calls = notifications();
          return calls.is_array() && !calls.empty();
        },
        1s);
    return calls;
  }
};

std::string repeat(const std::string& piece, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST_F(CodeNotify, TextsAreShortenedAndTheSoundIsSet) {
  focus("elsewhere");
  json calls = notify("code", "  " + repeat("T", 100) + "  ", repeat("\u00e9", 400));
  ASSERT_EQ(calls.size(), 1u) << calls.dump();
  EXPECT_EQ(calls[0]["title"], repeat("T", 79) + "\u2026");
  EXPECT_EQ(calls[0]["body"], repeat("\u00e9", 299) + "\u2026");
  EXPECT_EQ(calls[0]["sound"], "Default");
  EXPECT_EQ(calls[0]["app"], "Vantor");
  EXPECT_EQ(calls[0]["icon"], "vantor-desktop");
  EXPECT_EQ(calls[0]["image"], true);

  clear_notifications();
  calls = notify("code", "    ", "body");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["title"], "");
}

TEST_F(CodeNotify, MainCodeViewIsQuietOnlyWhileSeen) {
  struct Case {
    const char* focused;
    ViewKind view;
    size_t expected;
  } cases[] = {
      {"main", ViewKind::Code, 0},       // the person looks at the Code view
      {"main", ViewKind::Chat, 1},       // the main window shows the chat view
      {"elsewhere", ViewKind::Code, 1},  // another window has the focus
  };
  for (const auto& c : cases) {
    clear_notifications();
    focus(c.focused);
    show_view(c.view);
    json calls = notify("code", "title", "body");
    if (c.expected == 0) {
      std::this_thread::sleep_for(300ms);
      calls = notifications();
    }
    EXPECT_EQ(calls.size(), c.expected) << c.focused << " " << view_kind_name(c.view);
  }
  show_view(ViewKind::Chat);
}

TEST_F(CodeNotify, CodeWindowViewIsQuietOnlyWhileItsWindowIsFocused) {
  struct Case {
    const char* focused;
    ViewKind view;
    size_t expected;
  } cases[] = {
      {"code-window-2", ViewKind::Chat, 0},
      {"main", ViewKind::Code, 1},  // whatever the main window shows
      {"elsewhere", ViewKind::Chat, 1},
  };
  for (const auto& c : cases) {
    clear_notifications();
    focus(c.focused);
    show_view(c.view);
    json calls = notify("code-2", "title", "body");
    if (c.expected == 0) {
      std::this_thread::sleep_for(300ms);
      calls = notifications();
    }
    EXPECT_EQ(calls.size(), c.expected) << c.focused;
  }
  show_view(ViewKind::Chat);
}

TEST_F(CodeNotify, BodyIsEscapedWhereTheServerReadsMarkupAndTheTitleNever) {
  focus("elsewhere");
  const std::string title = "<i>Build & test</i>";
  const std::string body = "<b>&</b> <a href=\"https://example.com\">link</a>";
  const std::string escaped = "&lt;b&gt;&amp;&lt;/b&gt; &lt;a href=&quot;https://example.com&quot;&gt;link&lt;/a&gt;";
  struct Case {
    const char* capabilities;  // empty: the template's own, which list body-markup
    std::string body;
  } cases[] = {
      {"", escaped},
      {"body actions", body},  // a server that shows bodies as plain text
      {"", escaped},           // asked again of each new server
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.capabilities);
    restart_daemon(c.capabilities);
    json calls = notify("code-3", title, body);
    ASSERT_EQ(calls.size(), 1u) << calls.dump();
    EXPECT_EQ(calls[0]["title"], title);
    EXPECT_EQ(calls[0]["body"], c.body);
  }

  // The body is shortened as the page wrote it, and escaped after that.
  clear_notifications();
  json calls = notify("code-3", "t", repeat("&", 400));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["body"], repeat("&amp;", 299) + "\u2026");
}

TEST_F(CodeNotify, AFloodFromOneViewIsCutAfterAShortBurst) {
  focus("elsewhere");
  js("code-4",
     "window.__done = false; Promise.all(Array.from({length: 20}, (_, i) => window.__vtIpc.invoke('code_notify',"
     " {title: 'n' + i, body: 'b'}))).then(v => window.__done = v.every(x => x === null) ? 'null' : 'odd',"
     " e => window.__done = 'error ' + e.message); true");
  ASSERT_TRUE(wait_for_js("code-4", "window.__done !== false"));
  EXPECT_EQ(js("code-4", "window.__done"), "null");  // every call is answered, also a dropped one
  json calls;
  wait_until([&] { return (calls = notifications()).size() >= 5; }, 5s);
  std::this_thread::sleep_for(300ms);
  calls = notifications();
  ASSERT_EQ(calls.size(), 5u) << calls.dump();
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(calls[i]["title"], "n" + std::to_string(i));

  // One line for the whole flood.
  const std::string err = client_stderr();
  const std::string line = "[notify] code-4 asked for more than 5 notifications in 10 s; dropping them for now\n";
  const size_t at = err.find(line);
  EXPECT_NE(at, std::string::npos) << err;
  EXPECT_EQ(err.find("[notify]", at + 1), std::string::npos) << err;

  // Another view is not held back by it.
  clear_notifications();
  EXPECT_EQ(notify("code-3", "other", "view").size(), 1u);
}

}  // namespace
}  // namespace vantor_desktop::testing
