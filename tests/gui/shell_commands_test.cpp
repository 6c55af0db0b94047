// The window shell's own page commands, called from title-bar pages in the real WebKitGTK and
// checked against the real windows, the window manager, and a panel on the session bus.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "harness.h"
#include "panel.h"
#include "pointer.h"
#include "platform/core/crypto.h"
#include "platform/window/theme.h"
#include "platform/window/window.h"

namespace vantor_desktop::testing {
namespace {

using nlohmann::json;

// Runs before the application starts, as BeforeStart hooks do, so Panel's watcher is on the bus
// before any page creates a tray icon.
BeforeStart watcher([] { Panel::start_watcher(); });

// The test window holds title-bar pages of its own ("titlebar-2" and later ones) beside the
// main window's real "titlebar".
platform::WindowHandle test_window() {
  // Built once, on the first call, and shared by every later test. The window is 600×300, which
  // the size checks below expect.
  static platform::WindowHandle window = [] {
    platform::WindowBuilder b;
    b.label = "shell-test";
    b.title = "Shell test";
    b.inner_size = {600, 300};
    auto w = app().create_window(b);
    EXPECT_TRUE(w);
    return w.value();
  }();
  return window;
}

// Each view is a 600×40 strip at the window's top left. A failing ASSERT returns from this
// function only, failing the current test.
void add_view(const platform::WindowHandle& window, const std::string& label, const std::string& url) {
  platform::WebViewBuilder b;
  b.label = label;
  b.url = url;
  b.hardware_acceleration = false;
  ASSERT_TRUE(window.add_webview(b, {0, 0, 600, 40}));
  ASSERT_TRUE(wait_loaded(label));
}

// Runs once per process, on the first call(). The three views are the cases of the ACL test: a
// title-bar label on a local page, another label on a local page, and a title-bar label on a
// remote page.
void ensure_views() {
  static bool done = [] {
    add_view(test_window(), "titlebar-2", "/titlebar.html");
    add_view(test_window(), "code-9", "/code-start.html");
    add_view(test_window(), "titlebar-3", chat_site_url() + "/page/code");
    EXPECT_TRUE(wait_loaded("titlebar"));
    return true;
  }();
  (void)done;
}

// Calls a command from the view's page; {"ok": value} or {"error": text}.
json call(const std::string& label, const std::string& command, const json& args = json::object()) {
  // Views are created lazily here, so any test may be the first to run.
  ensure_views();
  // The counter is shared by all views, so each call gets its own slot in its page's window.__r
  // and a late answer cannot land in a newer call's slot.
  static int next = 0;
  const std::string id = std::to_string(next++);
  // An undefined result is stored as null so that it survives the trip back as JSON. A rejection
  // keeps only the error's message text. The trailing "true" gives the script itself a simple
  // value to return.
  js(label, "window.__r = window.__r || {}; window.__vtIpc.invoke(" + json(command).dump() + ", " + args.dump() +
                ").then(v => window.__r[" + id + "] = {ok: v === undefined ? null : v},"
                " e => window.__r[" + id + "] = {error: String(e && e.message)}); true");
  // "no answer" holds neither key, so ok() and error() both record a failure for it.
  if (!wait_for_js(label, "window.__r && window.__r[" + id + "] !== undefined")) return "no answer";
  return js(label, "window.__r[" + id + "]");
}

// Returns JSON null on failure. That is also the answer of commands that return nothing, so the
// recorded failure is what tells the two apart.
json ok(const std::string& label, const std::string& command, const json& args = json::object()) {
  json r = call(label, command, args);
  if (!r.contains("ok")) {
    ADD_FAILURE() << label << " " << command << " " << args.dump() << ": " << r.dump();
    return nullptr;
  }
  return r["ok"];
}

// Returns an empty text on an unexpected success, so the callers' substring checks fail too.
std::string error(const std::string& label, const std::string& command, const json& args = json::object()) {
  json r = call(label, command, args);
  if (!r.contains("error")) {
    ADD_FAILURE() << label << " " << command << " " << args.dump() << " succeeded: " << r.dump();
    return "";
  }
  return r["error"];
}

// Records what the page's event receiver gets.
void record_events(const std::string& label) {
  // Replaces the page's event receiver and empties the list, so event counts in a test start from
  // this call.
  js(label, "window.__events = []; window.__vtEvent = (m) => window.__events.push(m); true");
}

// Reads the command's standard output until end of file. It returns an empty text when popen
// fails.
std::string capture(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
  pclose(p);
  return out;
}

// Produces an opaque PNG of one colour, encoded in base64.
std::string png_base64(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
  // The fill value packs RGBA as 0xRRGGBBAA: (200, 100, 50) becomes 0xC86432FF.
  gdk_pixbuf_fill(pixbuf, (guint32(r) << 24) | (guint32(g) << 16) | (guint32(b) << 8) | 0xff);
  gchar* data = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &data, &size, "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  std::string out = platform::base64_encode(std::string_view(data, size));
  g_free(data);
  return out;
}

std::string rgba_base64(int pixels, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  std::string bytes;
  for (int i = 0; i < pixels; ++i) bytes += {char(r), char(g), char(b), char(a)};
  return platform::base64_encode(bytes);
}

// Matches by substring, because the messages go on to name the offending key.
bool invalid_args(const std::string& text) { return text.find("invalid args") != std::string::npos; }

// Only the title-bar label on a local page may call commands, and only those in the default set.
TEST(ShellCommands, AdmittedFromTitleBarsOnLocalPagesOnly) {
  EXPECT_EQ(ok("titlebar", "window.label"), "main");
  EXPECT_EQ(ok("titlebar-2", "window.label"), "shell-test");
  const std::string acl = "Command window.label not allowed by ACL";
  EXPECT_EQ(error("code-9", "window.label"), acl);      // another view on a local page
  EXPECT_EQ(error("titlebar-3", "window.label"), acl);  // a title-bar label on a remote page
  // Outside the default set, even for the title bar.
  for (const char* outside : {"window.close", "window.set_size", "window.start_dragging", "dialog.message"})
    EXPECT_EQ(error("titlebar", outside), "Command " + std::string(outside) + " not allowed by ACL");

  // A frame of the title-bar page gets neither the bridge nor the message handler.
  json frame = js("titlebar-2",
                  "(() => { const f = document.createElement('iframe'); document.body.appendChild(f);"
                  " const w = f.contentWindow; const h = w.webkit && w.webkit.messageHandlers;"
                  " const out = [typeof w.__vtIpc, typeof (h && h.vtIpc)]; f.remove(); return out; })()");
  // typeof yields "undefined" for both the bridge object and the message handler inside the frame.
  EXPECT_EQ(frame, json({"undefined", "undefined"}));
}

// Each query is checked against what the X server and window manager report for the same window.
TEST(ShellCommands, WindowQueriesFollowTheRealWindow) {
  const std::string xid = x_window("Vantor");
  ASSERT_FALSE(xid.empty());
  // The resize goes through the X server, not the application. The wait below allows for the
  // window to catch up asynchronously.
  ASSERT_EQ(sh("xdotool windowsize " + xid + " 900 700"), 0);
  ASSERT_TRUE(wait_until([] { return ok("titlebar", "window.inner_size") == json({{"width", 900}, {"height", 700}}); }))
      << ok("titlebar", "window.inner_size");
  // The X server's own geometry of the window.
  std::string geometry = capture("xdotool getwindowgeometry --shell " + xid);
  std::smatch m;
  // Parses the shell-style output of getwindowgeometry into X, Y, WIDTH and HEIGHT, in that order.
  ASSERT_TRUE(std::regex_search(geometry, m, std::regex("X=(\\d+)\\nY=(\\d+)\\nWIDTH=(\\d+)\\nHEIGHT=(\\d+)")));
  EXPECT_EQ(std::stoi(m[3]), 900);
  EXPECT_EQ(std::stoi(m[4]), 700);
  // The window's inner position must match the X server's own coordinates.
  EXPECT_EQ(ok("titlebar", "window.inner_position"), json({{"x", std::stoi(m[1])}, {"y", std::stoi(m[2])}}));
  // The main title bar follows the window's new 900-pixel width but keeps its 40-pixel height.
  EXPECT_EQ(ok("titlebar", "webview.size"), json({{"width", 900}, {"height", 40}}));
  EXPECT_EQ(ok("titlebar", "webview.position"), json({{"x", 0}, {"y", 0}}));
  EXPECT_EQ(ok("titlebar-2", "window.inner_size"), json({{"width", 600}, {"height", 300}}));

  // The maximise toggle, as the window manager sees it.
  auto wm_maximized = [&] {
    std::string state = capture("xprop -id " + xid + " _NET_WM_STATE");
    return state.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos &&
           state.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
  };
  ASSERT_FALSE(wm_maximized());
  EXPECT_EQ(ok("titlebar", "window.is_maximized"), false);
  // The toggle answers nothing (null) and takes effect asynchronously, hence the waits that
  // follow.
  EXPECT_EQ(ok("titlebar", "window.toggle_maximize"), nullptr);
  ASSERT_TRUE(wait_until(wm_maximized));
  EXPECT_TRUE(wait_until([] { return ok("titlebar", "window.is_maximized") == true; }));
  EXPECT_EQ(ok("titlebar-2", "window.is_maximized"), false);  // the caller's window only
  EXPECT_EQ(ok("titlebar", "window.toggle_maximize"), nullptr);
  EXPECT_TRUE(wait_until([&] { return !wm_maximized(); }));
  EXPECT_TRUE(wait_until([] { return ok("titlebar", "window.is_maximized") == false; }));

  // The pointer, the monitors and the rest of the state.
  ASSERT_EQ(sh("xdotool mousemove 123 234"), 0);
  EXPECT_TRUE(wait_until([] { return ok("titlebar", "window.cursor_position") == json({{"x", 123}, {"y", 234}}); }));
  json monitors = ok("titlebar", "window.available_monitors");
  // The test display has one 1280×1024 monitor.
  ASSERT_EQ(monitors.size(), 1u);
  EXPECT_EQ(monitors[0]["size"], json({{"width", 1280}, {"height", 1024}}));
  EXPECT_EQ(ok("titlebar", "window.current_monitor"), monitors[0]);
  // x = 1279 is the last column on the monitor. x = 1280 lies just past its right edge, so no
  // monitor is found there.
  EXPECT_EQ(ok("titlebar", "window.monitor_from_point", {{"x", 1279}, {"y", 0}}), monitors[0]);
  EXPECT_EQ(ok("titlebar", "window.monitor_from_point", {{"x", 1280}, {"y", 0}}), nullptr);
  EXPECT_EQ(ok("titlebar", "window.scale_factor"), 1);
  // The main window has a minimum size of 380×480. The test window was built without one, so it
  // answers null.
  EXPECT_EQ(ok("titlebar", "window.min_size"), json({{"width", 380}, {"height", 480}}));
  EXPECT_EQ(ok("titlebar-2", "window.min_size"), nullptr);
  EXPECT_EQ(ok("titlebar", "window.title"), "Vantor");
  EXPECT_EQ(ok("titlebar", "window.is_decorated"), false);
  EXPECT_EQ(ok("titlebar", "window.is_visible"), true);
  EXPECT_EQ(ok("titlebar", "window.is_fullscreen"), false);
  json list = ok("titlebar", "window.list");
  EXPECT_NE(std::find(list.begin(), list.end(), "main"), list.end());
  EXPECT_NE(std::find(list.begin(), list.end(), "shell-test"), list.end());
  // The theme is read on the UI thread so it can be compared with what the page is told.
  const bool light = app().run_on_ui([] { return platform::current_theme() == platform::Theme::Light; });
  EXPECT_EQ(ok("titlebar", "window.theme"), light ? "light" : "dark");

  // The cases are: no keys, a string x, a missing y, and a null y.
  for (const json& bad : {json::object(), json({{"x", "1"}, {"y", 2}}), json({{"x", 1}}), json({{"x", 1}, {"y", nullptr}})})
    EXPECT_TRUE(invalid_args(error("titlebar", "window.monitor_from_point", bad))) << bad.dump();
}

TEST(ShellCommands, WebViewsAndDeveloperTools) {
  json views = ok("titlebar", "webview.list");
  EXPECT_NE(std::find(views.begin(), views.end(), json({{"label", "titlebar"}, {"window", "main"}})), views.end());
  EXPECT_NE(std::find(views.begin(), views.end(), json({{"label", "titlebar-2"}, {"window", "shell-test"}})),
            views.end());
  // Counts visible inspector windows. wc -l prints the count followed by a newline.
  auto inspectors = [] { return capture("xdotool search --onlyvisible --name 'Web Inspector' | wc -l"); };
  EXPECT_EQ(inspectors(), "0\n");
  // The toggle answers the new state: true when it opens, false when it closes.
  EXPECT_EQ(ok("titlebar-2", "webview.toggle_devtools"), true);
  // The inspector gets up to 20 seconds to appear.
  EXPECT_TRUE(wait_until([&] { return inspectors() == "1\n"; }, 20s));
  EXPECT_EQ(ok("titlebar-2", "webview.toggle_devtools"), false);
  EXPECT_TRUE(wait_until([&] { return inspectors() == "0\n"; }));
}

TEST(ShellCommands, ApplicationInformation) {
  EXPECT_EQ(ok("titlebar", "app.name"), app().config().product_name);
  // A literal version string, not read from the config.
  EXPECT_EQ(ok("titlebar", "app.version"), "0.2.0");
  EXPECT_EQ(ok("titlebar", "app.identifier"), app().config().identifier);
  EXPECT_TRUE(std::regex_match(ok("titlebar", "app.engine_version").get<std::string>(),
                               std::regex("WebKitGTK \\d+\\.\\d+\\.\\d+")));
  EXPECT_TRUE(ok("titlebar", "app.locale").is_string());
  json icon = ok("titlebar", "app.default_window_icon");
  ASSERT_TRUE(icon.is_number());
  const auto& config_icon = app().config().default_icon;
  // The default icon's id answers the configured icon's size and, below, its exact pixel bytes.
  EXPECT_EQ(ok("titlebar", "image.size", {{"image", icon}}),
            json({{"width", config_icon.width}, {"height", config_icon.height}}));
  EXPECT_EQ(ok("titlebar", "image.rgba", {{"image", icon}}),
            platform::base64_encode(std::string_view(reinterpret_cast<const char*>(config_icon.pixels.data()),
                                                     config_icon.pixels.size())));

  // Three listeners in all, two of them on "two".
  json a = ok("titlebar-2", "event.listen", {{"event", "one"}});
  json b = ok("titlebar-2", "event.listen", {{"event", "two"}});
  ok("titlebar-2", "event.listen", {{"event", "two"}});
  EXPECT_EQ(ok("titlebar-2", "app.listeners").size(), 3u);
  EXPECT_EQ(ok("titlebar", "app.listeners"), json::array());  // another page's are not listed
  // With an event name, only that event's listeners are removed, and the count removed is
  // answered: 2 here.
  EXPECT_EQ(ok("titlebar-2", "app.remove_listeners", {{"event", "two"}}), 2);
  EXPECT_EQ(ok("titlebar-2", "app.listeners"), json::array({{{"listener", a}, {"event", "one"}}}));
  // Without an event, every remaining listener of the page goes; only "one" is left, so 1.
  EXPECT_EQ(ok("titlebar-2", "app.remove_listeners"), 1);
  EXPECT_TRUE(invalid_args(error("titlebar-2", "app.remove_listeners", {{"event", 5}})));
  (void)b;
}

TEST(ShellCommands, EventsReachTheirListeners) {
  record_events("titlebar");
  record_events("titlebar-2");
  json main_listener = ok("titlebar", "event.listen", {{"event", "ping"}});
  json other_listener = ok("titlebar-2", "event.listen", {{"event", "ping"}});
  ok("titlebar-2", "event.listen", {{"event", "pong"}});

  // The payload holds a non-ASCII letter, the line separator U+2028 and a single quote. The check
  // below expects all of them back unchanged.
  EXPECT_EQ(ok("titlebar", "event.emit", {{"event", "ping"}, {"payload", {{"n", 1}, {"text", "é\u2028'"}}}}), nullptr);
  ASSERT_TRUE(wait_for_js("titlebar", "window.__events.length === 1"));
  // emit reaches every view that listens, the sender included, and each event carries the
  // receiving view's own listener id.
  ASSERT_TRUE(wait_for_js("titlebar-2", "window.__events.length === 1"));
  EXPECT_EQ(js("titlebar-2", "window.__events[0]"),
            json({{"event", "ping"}, {"listener", other_listener}, {"payload", {{"n", 1}, {"text", "é\u2028'"}}}}));
  EXPECT_EQ(js("titlebar", "window.__events[0].listener"), main_listener);

  // To one web view only.
  ok("titlebar", "event.emit_to", {{"target", "titlebar-2"}, {"event", "ping"}, {"payload", 2}});
  // Only titlebar-2 gets this one. The main title bar's count reaching exactly 2 later confirms
  // that emit_to skipped it.
  ASSERT_TRUE(wait_for_js("titlebar-2", "window.__events.length === 2"));
  EXPECT_EQ(js("titlebar-2", "window.__events[1].payload"), 2);
  // Unlistened: the next event reaches only the main title bar.
  ok("titlebar-2", "event.unlisten", {{"listener", other_listener}});
  // titlebar-2 still listens to "pong", but no longer to "ping", so its count stays at 2.
  ok("titlebar-2", "event.emit", {{"event", "ping"}, {"payload", 3}});
  ASSERT_TRUE(wait_for_js("titlebar", "window.__events.length === 2"));
  EXPECT_EQ(js("titlebar", "window.__events[1].payload"), 3);
  EXPECT_EQ(js("titlebar-2", "window.__events.length"), 2);

  EXPECT_TRUE(invalid_args(error("titlebar", "event.listen", json::object())));
  // The cases are a name with a space in it and a name in the shell's own "shell:" space.
  EXPECT_NE(error("titlebar", "event.listen", {{"event", "a b"}}).find("invalid event name"), std::string::npos);
  EXPECT_NE(error("titlebar", "event.emit", {{"event", "shell:menu"}}).find("shell only"), std::string::npos);
  EXPECT_TRUE(invalid_args(error("titlebar", "event.emit_to", {{"event", "ping"}})));
  // Another page's listener cannot be named.
  EXPECT_EQ(error("titlebar-2", "event.unlisten", {{"listener", main_listener}}),
            "no listener with id " + main_listener.dump());
  ok("titlebar", "event.unlisten", {{"listener", main_listener}});
}

TEST(ShellCommands, ImagesFromPixelsAndFiles) {
  // 2×1 pixels from 8 bytes. The rgba read back must be the same bytes.
  json image = ok("titlebar-2", "image.new", {{"width", 2}, {"height", 1}, {"rgba", rgba_base64(2, 1, 2, 3, 4)}});
  EXPECT_EQ(ok("titlebar-2", "image.size", {{"image", image}}), json({{"width", 2}, {"height", 1}}));
  EXPECT_EQ(ok("titlebar-2", "image.rgba", {{"image", image}}), rgba_base64(2, 1, 2, 3, 4));

  json decoded = ok("titlebar-2", "image.from_bytes", {{"bytes", png_base64(3, 2, 200, 100, 50)}});
  EXPECT_EQ(ok("titlebar-2", "image.size", {{"image", decoded}}), json({{"width", 3}, {"height", 2}}));
  // Six opaque pixels come back with alpha 255 from the PNG's fill.
  EXPECT_EQ(ok("titlebar-2", "image.rgba", {{"image", decoded}}), rgba_base64(6, 200, 100, 50, 255));

  // Another page cannot name it; freed, it is gone.
  EXPECT_EQ(error("titlebar", "image.size", {{"image", image}}), "no image with id " + image.dump());
  EXPECT_EQ(ok("titlebar-2", "image.free", {{"image", image}}), nullptr);
  EXPECT_EQ(error("titlebar-2", "image.size", {{"image", image}}), "no image with id " + image.dump());

  struct Bad {
    const char* command;
    json args;
    const char* says;
  } bad[] = {
      {"image.new", {{"width", 2}, {"height", 1}, {"rgba", rgba_base64(1, 0, 0, 0, 0)}}, "needs 8"},
      {"image.new", {{"width", 0}, {"height", 1}, {"rgba", ""}}, "invalid args `width`"},
      {"image.new", {{"width", 5000}, {"height", 1}, {"rgba", ""}}, "invalid args `width`"},
      {"image.new", {{"width", 1.5}, {"height", 1}, {"rgba", ""}}, "invalid args `width`"},
      {"image.new", {{"width", 1}, {"height", 1}, {"rgba", "AAAA A=="}}, "invalid args `rgba`"},
      {"image.from_bytes", {{"bytes", platform::base64_encode("not an image")}}, "not an image"},
      {"image.from_bytes", {{"bytes", ""}}, "empty"},
      {"image.from_bytes", {{"bytes", png_base64(5000, 1, 0, 0, 0)}}, "larger than 4096"},
      {"image.size", {{"image", -1}}, "invalid args `image`"},
      {"image.size", {{"image", "1"}}, "invalid args `image`"},
      {"image.rgba", json::object(), "missing required key image"},
  };
  // The cases cover 4 bytes where 2×1 needs 8, widths of 0, 5000 and 1.5, a space inside the
  // base64, bytes that are not an image, no bytes at all, and a decoded width of 5000.
  for (const auto& b : bad)
    EXPECT_NE(error("titlebar-2", b.command, b.args).find(b.says), std::string::npos) << b.command << " " << b.says;
}

TEST(ShellCommands, MenusBuiltAndReadBack) {
  const std::string v = "titlebar-2";
  json menu = ok(v, "menu.new");
  json alpha = ok(v, "menu.new_item", {{"id", "alpha"}, {"text", "Alpha"}, {"accelerator", "CmdOrCtrl+K"}});
  json check = ok(v, "menu.new_check_item", {{"id", "check"}, {"text", "Check"}, {"checked", true}});
  json sep = ok(v, "menu.new_separator");
  json more = ok(v, "menu.new_submenu", {{"text", "More"}});
  json beta = ok(v, "menu.new_item", {{"id", "beta"}, {"text", "Beta"}, {"enabled", false}});
  // alpha, check, the separator and the submenu go into the root; beta goes into the submenu.
  for (const json& e : {alpha, check, sep, more}) ok(v, "menu.append", {{"menu", menu}, {"item", e}});
  ok(v, "menu.append", {{"menu", more}, {"item", beta}});

  // The submenu entry reports only how many items it holds ("items": 1), not the items themselves.
  EXPECT_EQ(ok(v, "menu.items", {{"menu", menu}}),
            json::parse(R"([{"rid":)" + alpha.dump() +
                        R"(,"kind":"item","id":"alpha","text":"Alpha","enabled":true,"accelerator":"CmdOrCtrl+K"},)"
                        R"({"rid":)" + check.dump() +
                        R"(,"kind":"check","id":"check","text":"Check","enabled":true,"accelerator":null,"checked":true},)"
                        R"({"rid":)" + sep.dump() + R"(,"kind":"separator"},)"
                        R"({"rid":)" + more.dump() + R"(,"kind":"submenu","text":"More","enabled":true,"items":1}])"));
  // get searches nested submenus, not just the root's own entries.
  EXPECT_EQ(ok(v, "menu.get", {{"menu", menu}, {"id", "beta"}})["rid"], beta);  // found in the submenu
  EXPECT_EQ(ok(v, "menu.get", {{"menu", menu}, {"id", "nope"}}), nullptr);

  ok(v, "menu.set_text", {{"item", alpha}, {"text", "First"}});
  ok(v, "menu.set_enabled", {{"item", beta}, {"enabled", true}});
  ok(v, "menu.set_checked", {{"item", check}, {"checked", false}});
  ok(v, "menu.set_text", {{"item", more}, {"text", "Even more"}});
  ok(v, "menu.set_accelerator", {{"item", alpha}, {"accelerator", nullptr}});
  EXPECT_EQ(ok(v, "menu.text", {{"item", alpha}}), "First");
  EXPECT_EQ(ok(v, "menu.text", {{"item", more}}), "Even more");
  EXPECT_EQ(ok(v, "menu.is_enabled", {{"item", beta}}), true);
  EXPECT_EQ(ok(v, "menu.is_checked", {{"item", check}}), false);
  EXPECT_EQ(ok(v, "menu.get", {{"menu", menu}, {"id", "alpha"}})["accelerator"], nullptr);

  // Structure: remove, insert, prepend, remove at, clear.
  ok(v, "menu.remove", {{"menu", menu}, {"item", sep}});
  // After the remove the root holds alpha, check, more. Inserting at 1 gives alpha, sep, check,
  // more. remove_at 0 takes alpha out, and prepend puts it back in front.
  ok(v, "menu.insert", {{"menu", menu}, {"item", sep}, {"position", 1}});
  EXPECT_EQ(ok(v, "menu.remove_at", {{"menu", menu}, {"position", 0}}), alpha);
  ok(v, "menu.prepend", {{"menu", menu}, {"item", alpha}});
  json kinds = json::array();
  for (auto& e : ok(v, "menu.items", {{"menu", menu}})) kinds.push_back(e["kind"]);
  EXPECT_EQ(kinds, json({"item", "separator", "check", "submenu"}));

  struct Bad {
    const char* command;
    json args;
    std::string says;
  } bad[] = {
      {"menu.append", {{"menu", more}, {"item", menu}}, "no menu item with id"},  // a root is no entry
      {"menu.append", {{"menu", more}, {"item", more}}, "lies inside it"},
      {"menu.append", {{"menu", more}, {"item", alpha}}, "already in a menu"},
      {"menu.insert", {{"menu", more}, {"item", ok(v, "menu.new_separator")}, {"position", 5}}, "invalid args `position`"},
      {"menu.insert", {{"menu", more}, {"item", ok(v, "menu.new_separator")}}, "missing required key position"},
      {"menu.remove", {{"menu", more}, {"item", sep}}, "does not hold"},
      {"menu.new_item", {{"id", "x"}, {"text", "X"}, {"accelerator", "Ctrl+Shift"}}, "menu item x"},
      {"menu.new_item", {{"id", ""}, {"text", "X"}}, "invalid args `id`"},
      {"menu.new_item", {{"id", "x"}, {"text", "X"}, {"enabled", "yes"}}, "invalid args `enabled`"},
      {"menu.is_checked", {{"item", alpha}}, "no check item with id"},
      {"menu.set_text", {{"item", sep}, {"text", "x"}}, "no menu item with a text"},
      {"menu.items", {{"menu", alpha}}, "no menu with id"},
      {"menu.popup", {{"menu", more}}, "no menu with id"},
      {"menu.popup", {{"menu", menu}, {"x", 1}}, "both x and y"},
      // Offsets beyond whole pixels: refused before anything is shown.
      {"menu.popup", {{"menu", menu}, {"x", 1e300}, {"y", 0}}, "invalid args `x`"},
      {"menu.popup", {{"menu", menu}, {"x", 0}, {"y", -3e9}}, "invalid args `y`"},
      {"menu.popup", {{"menu", menu}, {"x", 2147483648.0}, {"y", 0}}, "invalid args `x`"},
      {"menu.items", {{"menu", 99999}}, "no menu with id 99999"},
  };
  // The separators the table creates are fresh, so only position or the missing key can be at
  // fault. 2147483648 is one past the largest 32-bit signed integer.
  for (const auto& b : bad)
    EXPECT_NE(error(v, b.command, b.args).find(b.says), std::string::npos) << b.command << " " << b.args.dump();
  // Another page cannot read it.
  EXPECT_EQ(error("titlebar", "menu.items", {{"menu", menu}}), "no menu with id " + menu.dump());

  // Nesting stops at the depth limit.
  json top = ok(v, "menu.new");
  json parent = top;
  std::string last;
  // Each new submenu is appended to the previous one, stopping at the first refusal or after 20
  // levels.
  for (int i = 0; i < 20 && last.empty(); ++i) {
    json sub = ok(v, "menu.new_submenu", {{"text", "S"}});
    json r = call(v, "menu.append", {{"menu", parent}, {"item", sub}});
    if (r.contains("error")) last = r["error"];
    parent = sub;
  }
  EXPECT_NE(last.find("at most 16 levels"), std::string::npos) << last;
}

TEST(ShellCommands, PopupMenuChoiceReachesThePage) {
  record_events("titlebar");
  ok("titlebar", "event.listen", {{"event", "shell:menu"}});
  json menu = ok("titlebar", "menu.new");
  for (const char* id : {"first", "second"}) {
    json item = ok("titlebar", "menu.new_item", {{"id", id}, {"text", id}});
    ok("titlebar", "menu.append", {{"menu", menu}, {"item", item}});
  }
  // A page item named like one of the application's own never reaches its handler.
  json quit = ok("titlebar", "menu.new_item", {{"id", "quit"}, {"text", "Quit"}});
  ok("titlebar", "menu.append", {{"menu", menu}, {"item", quit}});
  ok("titlebar", "menu.popup", {{"menu", menu}, {"x", 60}, {"y", 10}});
  // Gives the popup time to appear before keys are sent.
  std::this_thread::sleep_for(300ms);
  // The person picks the second item with the keys.
  ASSERT_EQ(sh("xdotool key --delay 120 Down Down Return"), 0);
  ASSERT_TRUE(wait_for_js("titlebar", "window.__events.length === 1"));
  EXPECT_EQ(js("titlebar", "window.__events[0].payload.id"), "second");
  EXPECT_EQ(js("titlebar", "window.__events[0].event"), "shell:menu");

  ok("titlebar", "menu.popup", {{"menu", menu}, {"x", 60}, {"y", 10}});
  std::this_thread::sleep_for(300ms);
  // From a fresh popup, Up lands on the last entry, the page's "quit".
  ASSERT_EQ(sh("xdotool key --delay 120 Up Return"), 0);
  ASSERT_TRUE(wait_for_js("titlebar", "window.__events.length === 2"));
  EXPECT_EQ(js("titlebar", "window.__events[1].payload.id"), "quit");
  std::this_thread::sleep_for(300ms);
  auto main = app().get_window("main");
  ASSERT_TRUE(main);
  // A page item named "quit" only reaches the page as an event; the main window stays up.
  EXPECT_TRUE(main->is_visible().value());  // still running, nothing quit
}

TEST(ShellCommands, PathsOfTheApplication) {
  const std::string identifier = app().config().identifier;
  // The XDG variables and HOME are the test's own, so each directory is expected under them.
  EXPECT_EQ(ok("titlebar", "path.config_dir"), std::string(std::getenv("XDG_CONFIG_HOME")) + "/" + identifier);
  EXPECT_EQ(ok("titlebar", "path.data_dir"), std::string(std::getenv("XDG_DATA_HOME")) + "/" + identifier);
  EXPECT_EQ(ok("titlebar", "path.cache_dir"), std::string(std::getenv("XDG_CACHE_HOME")) + "/" + identifier);
  EXPECT_EQ(ok("titlebar", "path.home_dir"), std::getenv("HOME"));
  EXPECT_EQ(ok("titlebar", "path.resource_dir"), build_dir());
  EXPECT_TRUE(std::filesystem::is_directory(ok("titlebar", "path.temp_dir").get<std::string>()));
  EXPECT_EQ(ok("titlebar", "path.join", {{"parts", {"/a", "b", "c.txt"}}}), "/a/b/c.txt");
  EXPECT_EQ(ok("titlebar", "path.normalize", {{"path", "/a/./b/../c"}}), "/a/c");
  EXPECT_TRUE(invalid_args(error("titlebar", "path.join", {{"parts", "a"}})));
  EXPECT_TRUE(invalid_args(error("titlebar", "path.join", {{"parts", {"a", 1}}})));
  EXPECT_TRUE(invalid_args(error("titlebar", "path.normalize", json::object())));
  // An empty array is well-formed but still refused, with a message of its own.
  EXPECT_EQ(error("titlebar", "path.join", {{"parts", json::array()}}), "there are no parts to join");
}

TEST(ShellCommands, ResourcesCloseByIdForTheirOwnerOnly) {
  json image = ok("titlebar-2", "image.new", {{"width", 1}, {"height", 1}, {"rgba", rgba_base64(1, 0, 0, 0, 0)}});
  EXPECT_EQ(error("titlebar", "resource.close", {{"rid", image}}), "no resource with id " + image.dump());
  EXPECT_EQ(ok("titlebar-2", "resource.close", {{"rid", image}}), nullptr);
  EXPECT_EQ(error("titlebar-2", "resource.close", {{"rid", image}}), "no resource with id " + image.dump());
  // 0 is refused, and so is 4294967296, one past the largest 32-bit unsigned value.
  EXPECT_TRUE(invalid_args(error("titlebar-2", "resource.close", {{"rid", 0}})));
  EXPECT_TRUE(invalid_args(error("titlebar-2", "resource.close", {{"rid", 4294967296.0}})));
}

// The tray item's bus id, for example the identifier followed by "-page-titlebar-2-t1".
std::string bus_id(const std::string& view, const std::string& id) {
  return app().config().identifier + "-page-" + view + "-" + id;
}

TEST(ShellCommands, TrayIconsOnTheBus) {
  const std::string v = "titlebar-2";
  record_events(v);
  ok(v, "event.listen", {{"event", "shell:menu"}});
  json image = ok(v, "image.new", {{"width", 2}, {"height", 2}, {"rgba", rgba_base64(4, 255, 0, 0, 255)}});
  json menu = ok(v, "menu.new");
  json hello = ok(v, "menu.new_item", {{"id", "hello"}, {"text", "Hello"}});
  json check = ok(v, "menu.new_check_item", {{"id", "check"}, {"text", "Check"}});
  ok(v, "menu.append", {{"menu", menu}, {"item", hello}});
  ok(v, "menu.append", {{"menu", menu}, {"item", check}});
  json tray = ok(v, "tray.new", {{"id", "t1"}, {"tooltip", "Tip"}, {"icon", image}, {"menu", menu}});
  ASSERT_TRUE(tray.is_number());

  // The tray icon must show up on the session bus under the id that names its page and its own id.
  auto panel = Panel::find_by_id(bus_id(v, "t1"));
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->property("Title"), "Tip");
  // The icon is written as a PNG file that the panel finds through IconThemePath and IconName.
  std::filesystem::path icon = std::filesystem::path(panel->property("IconThemePath")) / (panel->property("IconName") + ".png");
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(icon.c_str(), nullptr);
  ASSERT_TRUE(pixbuf) << icon;
  EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), 2);
  const guchar* px = gdk_pixbuf_read_pixels(pixbuf);
  // The first pixel is red, as filled.
  EXPECT_EQ(px[0], 255);
  EXPECT_EQ(px[1], 0);
  g_object_unref(pixbuf);
  auto items = panel->menu();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].label, "Hello");
  // A check item shows on the bus as a checkmark toggle.
  EXPECT_EQ(items[1].toggle_type, "checkmark");

  // A panel click reaches the page as the shell's menu event.
  ASSERT_TRUE(panel->click(items[0].id));
  ASSERT_TRUE(wait_for_js(v, "window.__events.length === 1"));
  EXPECT_EQ(js(v, "window.__events[0].payload"), json({{"id", "hello"}, {"item", hello}}));

  // Changes show on the bus: the tooltip, a label, the menu's items, hiding.
  ok(v, "tray.set_tooltip", {{"tray", tray}, {"tooltip", "Other"}});
  EXPECT_EQ(panel->property("Title"), "Other");
  EXPECT_EQ(ok(v, "tray.tooltip", {{"tray", tray}}), "Other");
  ok(v, "tray.set_label", {{"tray", tray}, {"label", "42"}});
  // The label is published as XAyatanaLabel and arrives asynchronously, hence the wait.
  EXPECT_TRUE(wait_until([&] { return panel->property("XAyatanaLabel") == "42"; }));
  EXPECT_EQ(ok(v, "tray.label", {{"tray", tray}}), "42");
  ok(v, "menu.set_text", {{"item", hello}, {"text", "Hi"}});
  ok(v, "menu.append", {{"menu", menu}, {"item", ok(v, "menu.new_item", {{"id", "third"}, {"text", "Third"}})}});
  EXPECT_TRUE(wait_until([&] {
    auto m = panel->menu();
    return m.size() == 3 && m[0].label == "Hi" && m[2].label == "Third";
  }));
  ok(v, "tray.set_visible", {{"tray", tray}, {"visible", false}});
  // A hidden icon stays on the bus with status Passive; showing it again brings back Active.
  EXPECT_TRUE(wait_until([&] { return panel->property("Status") == "Passive"; }));
  EXPECT_EQ(ok(v, "tray.is_visible", {{"tray", tray}}), false);
  ok(v, "tray.set_visible", {{"tray", tray}, {"visible", true}});
  EXPECT_TRUE(wait_until([&] { return panel->property("Status") == "Active"; }));
  ok(v, "tray.set_menu", {{"tray", tray}, {"menu", nullptr}});
  EXPECT_TRUE(wait_until([&] { return panel->menu().empty(); }));
  json green = ok(v, "image.new", {{"width", 1}, {"height", 1}, {"rgba", rgba_base64(1, 0, 255, 0, 255)}});
  const std::string old_name = panel->property("IconName");
  ok(v, "tray.set_icon", {{"tray", tray}, {"image", green}});
  // A new icon shows as a changed IconName.
  EXPECT_TRUE(wait_until([&] { return panel->property("IconName") != old_name; }));

  EXPECT_EQ(ok(v, "tray.get_by_id", {{"id", "t1"}}), tray);
  EXPECT_EQ(ok(v, "tray.get_by_id", {{"id", "t9"}}), nullptr);
  EXPECT_EQ(ok(v, "tray.list"), json::array({{{"tray", tray}, {"id", "t1"}}}));
  // Tray icons are listed per page, so the main title bar sees none.
  EXPECT_EQ(ok("titlebar", "tray.list"), json::array());

  struct Bad {
    json args;
    std::string says;
  } bad[] = {
      {{{"id", "../x"}}, "invalid args `id`"},
      {{{"id", ""}}, "invalid args `id`"},
      {{{"id", "t1"}}, "already exists"},
      {{{"id", "t2"}, {"icon", 99999}}, "no image with id 99999"},
      {{{"id", "t2"}, {"menu", hello}}, "no menu with id"},
      {{{"id", "t2"}, {"tooltip", 3}}, "invalid args `tooltip`"},
  };
  // The cases are a path-like id, an empty id, an id already in use, an unknown image, a menu item
  // given as the menu, and a numeric tooltip.
  for (const auto& b : bad) EXPECT_NE(error(v, "tray.new", b.args).find(b.says), std::string::npos) << b.args.dump();
  EXPECT_EQ(error("titlebar", "tray.remove", {{"tray", tray}}), "no tray icon with id " + tray.dump());

  ok(v, "tray.remove", {{"tray", tray}});
  // Removing the icon takes it off the bus, and its id stops answering.
  EXPECT_TRUE(wait_until([&] { return !panel->exists(); }));
  EXPECT_EQ(error(v, "tray.tooltip", {{"tray", tray}}), "no tray icon with id " + tray.dump());
}

TEST(ShellCommands, ObjectsGoWithTheirDocumentAndWebView) {
  // A new document of the same view: its former objects are gone, on the bus too.
  json tray = ok("titlebar-2", "tray.new", {{"id", "doc"}});
  json image = ok("titlebar-2", "image.new", {{"width", 1}, {"height", 1}, {"rgba", rgba_base64(1, 0, 0, 0, 0)}});
  auto panel = Panel::find_by_id(bus_id("titlebar-2", "doc"));
  ASSERT_TRUE(panel);
  // The marker exists only in the old document, so its absence below shows the reload has
  // happened.
  js("titlebar-2", "window.__old = true; location.reload(); true");
  ASSERT_TRUE(wait_for_js("titlebar-2", "window.__old === undefined && document.readyState === 'complete'"));
  // The reload alone removes the page's tray icon from the bus and drops its image.
  EXPECT_TRUE(wait_until([&] { return !panel->exists(); }));
  EXPECT_EQ(error("titlebar-2", "image.size", {{"image", image}}), "no image with id " + image.dump());
  EXPECT_EQ(ok("titlebar-2", "tray.list"), json::array());
  // The id is free again for the new document.
  EXPECT_TRUE(ok("titlebar-2", "tray.new", {{"id", "doc"}}).is_number());

  // A web view that goes away with its window takes its icons along.
  platform::WindowBuilder b;
  b.label = "shell-test-2";
  b.title = "Shell test 2";
  auto window = app().create_window(b);
  ASSERT_TRUE(window);
  add_view(window.value(), "titlebar-4", "/titlebar.html");
  ASSERT_TRUE(ok("titlebar-4", "tray.new", {{"id", "gone"}}).is_number());
  auto gone = Panel::find_by_id(bus_id("titlebar-4", "gone"));
  ASSERT_TRUE(gone);
  // Destroying the window ends its view, and with it the view's tray icon.
  ASSERT_TRUE(window->destroy());
  EXPECT_TRUE(wait_until([&] { return !gone->exists(); }));
}

}  // namespace
}  // namespace vantor_desktop::testing
