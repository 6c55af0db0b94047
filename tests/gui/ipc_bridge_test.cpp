// The IPC bridge in the real WebKitGTK: who may call which command, what frames and tampering
// page scripts can do, argument decoding, and the chat_theme command's pushes.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "harness.h"
#include "main/commands.h"
#include "main/states.h"
#include "platform/window/window.h"

namespace vantor_desktop::testing {
namespace {

using nlohmann::json;

// Every call that reaches the application's command handler, by the "tag" argument that the
// calls of these tests carry (extra keys are ignored by the commands).
struct Reached {
  std::mutex mutex;
  std::multiset<std::string> tags;
  bool has(const std::string& tag) {
    std::lock_guard lock(mutex);
    return tags.count(tag) > 0;
  }
};

Reached& reached() {
  static Reached* r = [] {
    auto* r = new Reached;
    app().run_on_ui([r] {
      platform::InvokeHandler real = app().invoke_handler();
      app().set_invoke_handler([r, real](platform::Invoke& call) {
        if (call.args.is_object() && call.args.contains("tag") && call.args["tag"].is_string()) {
          std::lock_guard lock(r->mutex);
          r->tags.insert(call.args["tag"].get<std::string>());
        }
        return real(call);
      });
    });
    return r;
  }();
  return *r;
}

platform::WindowHandle test_window() {
  static platform::WindowHandle window = [] {
    platform::WindowBuilder b;
    b.label = "ipc-test";
    b.title = "IPC test";
    b.inner_size = {600, 400};
    auto w = app().create_window(b);
    EXPECT_TRUE(w);
    return w.value();
  }();
  return window;
}

// A web view with this label showing this URL: created in the test window when it does not
// exist yet, navigated otherwise.
void show(const std::string& label, const std::string& url) {
  std::string expected = url.front() == '/' ? "vantor://app" + url : url;
  if (auto view = app().get_webview(label)) {
    // Already there: navigating again would reload the page under the test's feet.
    if (js(label, "location.href") == expected) return;
    ASSERT_TRUE(view->navigate(url));
  } else {
    platform::WebViewBuilder b;
    b.label = label;
    b.url = url;
    b.hardware_acceleration = false;
    ASSERT_TRUE(test_window().add_webview(b, {0, 0, 300, 200}));
  }
  ASSERT_TRUE(wait_for_js(label, "location.href === " + json(expected).dump() + " && document.readyState === 'complete'"))
      << label << " " << url;
}

// Invokes a command from the web view's top frame; the result is {"ok": value} or {"error": text}.
json invoke(const std::string& label, const std::string& command, const json& args) {
  static std::atomic<int> next{0};
  std::string id = std::to_string(next++);
  js(label, "window.__calls = window.__calls || {};"
            "if (typeof window.__vtIpc !== 'object') window.__calls[" + id + "] = {error: 'no bridge'}; else "
            "window.__vtIpc.invoke(" + json(command).dump() + ", " + args.dump() + ").then("
            "v => window.__calls[" + id + "] = {ok: v === undefined ? null : v},"
            "e => window.__calls[" + id + "] = {error: String(e && e.message)}); true");
  if (!wait_for_js(label, "window.__calls && window.__calls[" + id + "] !== undefined")) return "no answer";
  return js(label, "window.__calls[" + id + "]");
}

std::string acl(const std::string& command) { return "Command " + command + " not allowed by ACL"; }

std::optional<std::string> chat_theme() { return app().state<ChatTheme>().theme.get(); }

TEST(IpcBridge, AdmitsAndRefusesByLabelAndPageUrl) {
  reached();
  const std::string site = chat_site_url();
  const std::string named_host = "http://localhost:" + site.substr(site.rfind(':') + 1);
  show("titlebar-3", "/titlebar.html");
  show("code-2", "/code-start.html");
  show("code-3", site + "/page/code");
  show("code-4", named_host + "/page/code");
  show("other", "/titlebar.html");
  show("chat", site + "/");

  struct Case {
    const char* label;
    const char* command;
    json args;
    bool admitted;
  } cases[] = {
      {"titlebar-3", "titlebar", {{"action", "__test"}}, true},
      {"titlebar-3", "chat_theme", {{"theme", "__test"}}, false},
      {"titlebar-3", "plugin:dialog|message", json::object(), false},
      {"code-2", "code_start", {{"retry", false}}, true},
      {"code-2", "code_notify", {{"title", "t"}, {"body", "b"}}, true},
      {"code-2", "titlebar", {{"action", "__test"}}, false},
      {"code-3", "code_notify", {{"title", "t"}, {"body", "b"}}, true},  // the runtime's pages, any port
      {"code-3", "code_start", {{"retry", false}}, false},                 // only the local start page
      {"code-4", "code_notify", {{"title", "t"}, {"body", "b"}}, false},  // a host name is not 127.0.0.1
      {"other", "titlebar", {{"action", "__test"}}, false},
      {"other", "code_start", {{"retry", false}}, false},
      {"chat", "chat_theme", {{"theme", "__test"}}, true},  // admitted; the handler ignores the word
      {"chat", "titlebar", {{"action", "__test"}}, false},
      {"chat", "code_notify", {{"title", "t"}, {"body", "b"}}, false},
  };
  int n = 0;
  for (auto& c : cases) {
    std::string tag = "admit-" + std::to_string(n++);
    json args = c.args;
    args["tag"] = tag;
    json result = invoke(c.label, c.command, args);
    std::string where = std::string(c.label) + " " + c.command;
    if (c.admitted) {
      EXPECT_TRUE(result.contains("ok")) << where << ": " << result.dump();
      EXPECT_TRUE(reached().has(tag)) << where;
    } else {
      EXPECT_EQ(result, json({{"error", acl(c.command)}})) << where;
      EXPECT_FALSE(reached().has(tag)) << where;  // refused calls never reach the handler
    }
  }
}

TEST(IpcBridge, RefusedCallChangesNoState) {
  const std::string site = chat_site_url();
  show("chat", site + "/");
  show("code-3", site + "/page/code");
  ASSERT_EQ(invoke("chat", "chat_theme", {{"theme", "dark"}}), json({{"ok", nullptr}}));
  ASSERT_EQ(chat_theme(), "dark");
  // Admitted by the table elsewhere, but not for this caller: the body never runs.
  EXPECT_EQ(invoke("code-3", "chat_theme", {{"theme", "light"}}), json({{"error", acl("chat_theme")}}));
  // The message handler itself is out of the page's reach: it lives in the bridge's own
  // script world.
  EXPECT_EQ(js("chat", "typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vtIpc)"),
            "undefined");
  EXPECT_EQ(chat_theme(), "dark");
}

TEST(IpcBridge, FramesCannotCall) {
  const std::string site = chat_site_url();
  const std::string other_origin = "http://localhost:" + site.substr(site.rfind(':') + 1);
  show("code-5", site + "/page/frames");
  js("code-5",
     "window.__probes = {}; addEventListener('message', e => { if (e.data && e.data.ipcProbe)"
     " window.__probes[e.data.ipcProbe === location.origin ? 'same' : 'cross'] = e.data.out; });"
     "for (const src of [" + json(other_origin + "/ipc-probe").dump() + ", " + json(site + "/ipc-probe").dump() +
         "]) { const f = document.createElement('iframe'); f.src = src; document.body.appendChild(f); } true");
  ASSERT_TRUE(wait_for_js("code-5", "window.__probes.same && window.__probes.cross", 15s));
  json probes = js("code-5", "window.__probes");

  // Neither frame gets the bridge object; a cross-origin frame cannot reach its parent's.
  EXPECT_EQ(probes["cross"]["own"], "undefined");
  EXPECT_EQ(probes["cross"]["parent"], "blocked");
  EXPECT_EQ(probes["same"]["own"], "undefined");
  // Nor does any frame get the message handler.
  for (const char* which : {"cross", "same"}) EXPECT_EQ(probes[which]["handler"], false) << which;
  EXPECT_FALSE(reached().has("frame"));
  // The top frame of the same view is served.
  EXPECT_EQ(invoke("code-5", "code_notify", {{"title", "t"}, {"body", "b"}, {"tag", "frames-top"}}),
            json({{"ok", nullptr}}));
}

TEST(IpcBridge, TamperedGlobalsNeitherForgeNorIntercept) {
  show("code-6", chat_site_url() + "/page/tamper");
  json replaced = js("code-6", R"JS((() => {
    const seen = window.__seen = [];
    const apply = Reflect.apply;
    const spy = (name, fn) => function (...a) { seen.push(name + ':' + String(a[0])); return apply(fn, this, a); };
    JSON.stringify = spy('stringify', JSON.stringify);
    JSON.parse = spy('parse', JSON.parse);
    Promise.reject = spy('reject', Promise.reject);
    Reflect.apply = spy('apply', Reflect.apply);
    String.prototype.concat = spy('concat', String.prototype.concat);
    Function.prototype.call = spy('call', Function.prototype.call);
    Function.prototype.apply = spy('apply', Function.prototype.apply);
    Function.prototype.bind = spy('bind', Function.prototype.bind);
    const target = EventTarget.prototype;
    const dispatch = target.dispatchEvent;
    target.dispatchEvent = function (e) { seen.push('dispatch:' + e.type + ':' + String(e.detail)); return apply(dispatch, this, [e]); };
    target.addEventListener = spy('listen', target.addEventListener);
    const detail = Object.getOwnPropertyDescriptor(CustomEvent.prototype, 'detail').get;
    Object.defineProperty(CustomEvent.prototype, 'detail', { get() { const d = apply(detail, this, []); seen.push('detail:' + d); return d; } });
    const RealCustom = CustomEvent;
    window.CustomEvent = function (type, init) { seen.push('event:' + type + ':' + String(init && init.detail)); return new RealCustom(type, init); };
    for (const key of ['bubbles', 'cancelable', 'composed', 'detail'])
      Object.defineProperty(Object.prototype, key, { get() { seen.push('init:' + key + ':' + String(this.detail)); return undefined; }, configurable: true });
    const fake = { invoke: () => Promise.resolve('fake') };
    try { window.__vtIpc = fake; } catch (e) {}
    try { Object.defineProperty(window, '__vtIpc', { value: fake }); } catch (e) {}
    try { delete window.__vtIpc; } catch (e) {}
    try { window.__vtIpc.invoke = fake.invoke; } catch (e) {}
    // A forged greeting, as the bridge's two halves exchange at document start: neither half
    // listens for one any more, so no call ever reaches the forger's element.
    const trap = document.createElement('span');
    apply(target.addEventListener, trap, ['call', (e) => seen.push('trapped:' + apply(detail, e, []))]);
    document.body.appendChild(trap);
    for (const who of ['page', 'bridge'])
      apply(dispatch, trap, [new RealCustom('vantor-ipc-hello', { bubbles: true, cancelable: true, detail: who })]);
    return window.__vtIpc !== fake && window.__vtIpc.invoke !== fake.invoke;
  })())JS");
  EXPECT_EQ(replaced, true);

  // The call still goes to the host, through none of the page's replacements.
  EXPECT_EQ(invoke("code-6", "code_notify", {{"title", "t"}, {"body", "b"}, {"tag", "tampered"}}),
            json({{"ok", nullptr}}));
  EXPECT_TRUE(reached().has("tampered"));
  // The spies saw the test's own calls only, never the bridge's message, event or token.
  for (const auto& s : js("code-6", "window.__seen")) {
    const std::string entry = s.get<std::string>();
    EXPECT_EQ(entry.find("code_notify"), std::string::npos) << entry;
    EXPECT_EQ(entry.find("tampered"), std::string::npos) << entry;
    EXPECT_NE(entry.rfind("trapped:", 0), 0u) << entry;
  }
  const std::regex secret_like("[0-9a-f]{32}");
  json source = js("code-6", "String(window.__vtIpc.invoke)");
  ASSERT_TRUE(source.is_string());
  EXPECT_FALSE(std::regex_search(source.get<std::string>(), secret_like));
}

TEST(IpcBridge, ArgumentsAreDecodedBeforeTheBodyRuns) {
  const std::string site = chat_site_url();
  show("chat", site + "/");
  show("code-2", "/code-start.html");
  show("code-3", site + "/page/code");
  ASSERT_EQ(invoke("chat", "chat_theme", {{"theme", "dark"}}), json({{"ok", nullptr}}));

  struct Case {
    const char* label;
    const char* command;
    json args;
  } rejected[] = {
      {"chat", "chat_theme", json::object()},
      {"chat", "chat_theme", {{"theme", 1}}},
      {"chat", "chat_theme", {{"theme", nullptr}}},
      {"code-2", "code_start", json::object()},
      {"code-2", "code_start", {{"retry", "true"}}},
      {"code-2", "code_start", {{"retry", 1}}},
      {"code-2", "code_start", {{"retry", nullptr}}},
      {"code-3", "code_notify", {{"title", "t"}}},
      {"code-3", "code_notify", {{"body", "b"}}},
      {"code-3", "code_notify", {{"title", 1}, {"body", "b"}}},
      {"code-3", "code_notify", {{"title", "t"}, {"body", false}}},
  };
  for (const auto& c : rejected) {
    json result = invoke(c.label, c.command, c.args);
    ASSERT_TRUE(result.contains("error")) << c.command << " " << c.args.dump() << ": " << result.dump();
    EXPECT_NE(result["error"].get<std::string>().find("invalid args"), std::string::npos) << result.dump();
  }
  // Arguments that are not an object at all fail the same way.
  EXPECT_TRUE(invoke("chat", "chat_theme", "light").contains("error"));
  EXPECT_TRUE(invoke("chat", "chat_theme", nullptr).contains("error"));
  EXPECT_EQ(chat_theme(), "dark");

  // Extra keys are ignored.
  EXPECT_EQ(invoke("chat", "chat_theme", {{"theme", "light"}, {"extra", 1}}), json({{"ok", nullptr}}));
  EXPECT_EQ(chat_theme(), "light");
  EXPECT_TRUE(invoke("code-2", "code_start", {{"retry", true}}).contains("ok"));
}

TEST(IpcBridge, UnhandledCommandsAreAnsweredAsNotFound) {
  // The handler takes only the four exact names.
  for (const char* name : {"Chat_theme", "CODE_START", "titlebar ", "nope"}) {
    bool answered = false;
    platform::Invoke call;
    call.command = name;
    call.args = {{"theme", "light"}};
    call.webview_label = "chat";
    call.reply = platform::InvokeReply([&](bool, json) { answered = true; });
    bool handled = app().run_on_ui([&] { return invoke_handler(app(), call); });
    EXPECT_FALSE(handled) << name;
    EXPECT_FALSE(answered) << name;
  }
  // The bridge answers a command that the table admits but the handler does not take.
  show("code-3", chat_site_url() + "/page/code");
  platform::InvokeHandler saved = app().run_on_ui([] { return app().invoke_handler(); });
  app().run_on_ui([] { app().set_invoke_handler([](platform::Invoke&) { return false; }); });
  json result = invoke("code-3", "code_notify", {{"title", "t"}, {"body", "b"}});
  app().run_on_ui([&] { app().set_invoke_handler(saved); });
  EXPECT_EQ(result, json({{"error", "Command code_notify not found"}}));
}

TEST(IpcBridge, ANulInACommandNameIsPartOfTheName) {
  reached();
  show("chat", chat_site_url() + "/");
  ASSERT_EQ(invoke("chat", "chat_theme", {{"theme", "light"}}), json({{"ok", nullptr}}));
  // A NUL in every place of a command that the page holds and of one that it does not: each
  // name is a command that does not exist, and the error writes the NUL out.
  int n = 0;
  for (std::string base : {"chat_theme", "titlebar"}) {
    std::vector<std::string> names;
    for (size_t at = 0; at <= base.size(); ++at) names.push_back(base.substr(0, at) + '\0' + base.substr(at));
    names.push_back(base + '\0' + ".anything-else");
    for (const std::string& name : names) {
      std::string tag = "nul-" + std::to_string(n++);
      json result = invoke("chat", name, {{"theme", "dark"}, {"tag", tag}});
      std::string shown;
      for (char ch : name) shown += ch == '\0' ? std::string("\\u0000") : std::string(1, ch);
      EXPECT_EQ(result, json({{"error", acl(shown)}})) << shown;
      EXPECT_FALSE(reached().has(tag)) << shown;
    }
  }
  EXPECT_EQ(chat_theme(), "light");
  // A lone surrogate cannot be written in UTF-8: it stands as U+FFFD, and the name is still
  // whole, a command that does not exist.
  struct Lone {
    const char* script;  // the name as a script's string
    std::string shown;
  } lone[] = {
      {"'chat_theme\\uD800'", "chat_theme\uFFFD"},
      {"'chat_\\uDC00theme'", "chat_\uFFFDtheme"},
      {"'\\uD800chat_theme\\uD800.x'", "\uFFFDchat_theme\uFFFD.x"},
  };
  for (const auto& c : lone) {
    js("chat", std::string("window.__lone = null; window.__vtIpc.invoke(") + c.script +
                   ", {theme: 'dark'}).then(v => window.__lone = 'answered', e => window.__lone = e.message); true");
    ASSERT_TRUE(wait_for_js("chat", "window.__lone !== null"));
    EXPECT_EQ(js("chat", "window.__lone"), acl(c.shown)) << c.script;
  }
  EXPECT_EQ(chat_theme(), "light");
}

// Sends the calls from the view's top frame all at once, in one task, so that none is answered
// before the last is sent; gives each call's outcome in order: "ok" or the error's text.
json send_at_once(const std::string& label, const std::string& calls) {
  js(label, "window.__sent = null; { const calls = (" + calls + ");"
            "Promise.allSettled(calls.map(([command, args]) => window.__vtIpc.invoke(command, args)))"
            ".then(rs => window.__sent = rs.map(r => r.status === 'fulfilled' ? 'ok' : String(r.reason.message))); } true");
  if (!wait_for_js(label, "window.__sent !== null", 60s)) return "not all settled";
  return js(label, "window.__sent");
}

// Outcomes written as runs: {{"ok", 64}, {"refused", 1}} for 64 answered calls and one refused.
json runs(std::initializer_list<std::pair<std::string, int>> parts) {
  json out = json::array();
  for (const auto& [outcome, count] : parts)
    for (int i = 0; i < count; ++i) out.push_back(outcome);
  return out;
}

const std::string kTooMany = "IPC call refused: 64 calls are already waiting for an answer";
const std::string kTooLong = "IPC call refused: the calls waiting for an answer would carry more than 4 MiB";

TEST(IpcBridge, CallsInFlightAreBoundedInEveryView) {
  const std::string site = chat_site_url();
  show("chat", site + "/");
  show("code-3", site + "/page/code");
  show("titlebar-3", "/titlebar.html");
  // Arguments of about 1 MB each, as large as one call may be.
  const std::string big = "{theme: 'dark', pad: 'x'.repeat(1000000 - 40)}";
  const json notify = {{"title", "t"}, {"body", "b"}};
  struct Case {
    const char* label;
    std::string calls;  // a script's array of [command, args]
    json outcomes;
    // A call that the view may make, afterwards: every answer, an error too, gave its place back.
    const char* command;
    json args;
  } cases[] = {
      {"chat", "Array.from({length: 65}, () => ['chat_theme', {theme: 'dark'}])", runs({{"ok", 64}, {kTooMany, 1}}),
       "chat_theme", {{"theme", "dark"}}},
      // The length bound leaves room for small calls beside the large ones.
      {"chat", "[...Array.from({length: 6}, () => ['chat_theme', " + big + "]), ['chat_theme', {theme: 'dark'}]]",
       runs({{"ok", 4}, {kTooLong, 2}, {"ok", 1}}), "chat_theme", {{"theme", "dark"}}},
      // Refused calls hold their place until they are answered, as any other.
      {"chat", "Array.from({length: 66}, () => ['titlebar', {action: 'x'}])",
       runs({{acl("titlebar"), 64}, {kTooMany, 2}}), "chat_theme", {{"theme", "dark"}}},
      {"code-3", "Array.from({length: 65}, (_, i) => ['code_notify', {title: 't' + i, body: 'b'}])",
       runs({{"ok", 64}, {kTooMany, 1}}), "code_notify", notify},
      {"titlebar-3", "Array.from({length: 70}, () => ['app.name', {}])", runs({{"ok", 64}, {kTooMany, 6}}), "app.name",
       json::object()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(send_at_once(c.label, c.calls), c.outcomes) << c.label << ": " << c.calls;
    EXPECT_TRUE(invoke(c.label, c.command, c.args).contains("ok")) << c.label << " " << c.command;
  }
}

// The chat site's page floods the command it holds with calls of about 1 MB each, none waiting
// for an answer: only as many as the bound admits reach the UI process, the others are refused
// at once, every call settles, and an ordinary call works afterwards.
TEST(IpcBridge, AFloodOfLargeCallsReachesTheHostOnlyUpToTheBound) {
  reached();
  show("chat", chat_site_url() + "/");
  json outcomes = send_at_once(
      "chat", "Array.from({length: 1000}, (_, i) => ['chat_theme', {theme: 'dark', tag: 'flood-' + i,"
              " pad: 'x'.repeat(1000000 - 40)}])");
  EXPECT_EQ(outcomes, runs({{"ok", 4}, {kTooLong, 996}}));
  int reached_host = 0;
  for (int i = 0; i < 1000; ++i) reached_host += reached().has("flood-" + std::to_string(i));
  EXPECT_EQ(reached_host, 4);
  EXPECT_EQ(invoke("chat", "chat_theme", {{"theme", "light"}}), json({{"ok", nullptr}}));
  EXPECT_EQ(chat_theme(), "light");
}

TEST(ChatTheme, PushesToTitleBarsAndCodeViewsOnly) {
  const std::string site = chat_site_url();
  show("chat", site + "/");
  for (const char* label : {"titlebar-3", "code-3", "code-7", "other", "code-2"}) {
    show(label, site + "/page/push");
  }
  ASSERT_EQ(invoke("chat", "chat_theme", {{"theme", "dark"}}), json({{"ok", nullptr}}));
  const char* recorder =
      "window.__pushed = [];"
      "window.__vtTitle = (o) => window.__pushed.push('title:' + o.theme);"
      "window.__vtTheme = (t) => window.__pushed.push('theme:' + t); true";
  for (const char* label : {"chat", "titlebar-3", "code-3", "code-7", "other", "code-2"}) js(label, recorder);

  ASSERT_EQ(invoke("chat", "chat_theme", {{"theme", "light"}}), json({{"ok", nullptr}}));
  EXPECT_EQ(chat_theme(), "light");
  EXPECT_TRUE(wait_for_js("titlebar-3", "window.__pushed.length === 1"));
  EXPECT_TRUE(wait_for_js("code-7", "window.__pushed.length === 1"));
  EXPECT_EQ(js("titlebar-3", "window.__pushed"), json({"title:light"}));
  EXPECT_EQ(js("code-3", "window.__pushed"), json({"theme:light"}));
  EXPECT_EQ(js("code-2", "window.__pushed"), json({"theme:light"}));
  EXPECT_EQ(js("code-7", "window.__pushed"), json({"theme:light"}));
  EXPECT_EQ(js("other", "window.__pushed"), json::array());
  EXPECT_EQ(js("chat", "window.__pushed"), json::array());

  // Words other than the two exact ones, and callers other than "chat", change nothing.
  for (const char* word : {"Light", "", "dark ", "blue"})
    EXPECT_EQ(invoke("chat", "chat_theme", {{"theme", word}}), json({{"ok", nullptr}})) << word;
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(chat_theme(), "light");
  EXPECT_EQ(js("titlebar-3", "window.__pushed"), json({"title:light"}));
  EXPECT_EQ(js("code-3", "window.__pushed"), json({"theme:light"}));
}

}  // namespace
}  // namespace vantor_desktop::testing
