// IPC round trip: a page's __vtIpc.invoke until its promise resolves, through the bridge, the
// permission check and a command handler that answers at once, beside the raw WebKit script
// message round trip (postMessage with reply, answered at once) in the same web view and run,
// and beside the hop alone: an event from the page's world to a script of the bridge's world
// that posts the raw message there and answers with an event when the reply comes. Prints
// the medians (4,000 calls each) and the bridge's and the hop's ratios to the raw round trip.
// Run it under Xvfb with a session bus:
//   tests/gui/run-gui-test.sh build/bench/ipc_roundtrip_bench
#include <cstdio>
#include <thread>

#include "main/context.h"
#include "main/local_page_sources.h"
#include "main/settings.h"
#include "platform/core/app.h"
#include "platform/window/theme.h"
#include "platform/window/window_internal.h"

using namespace vantor_desktop;

namespace {

constexpr const char* kMeasure = R"JS((async () => {
  const raw = window.webkit.messageHandlers.vtRawEcho;
  const median = (xs) => { xs.sort((a, b) => a - b); return (xs[9] + xs[10]) / 2; };
  for (let i = 0; i < 100; i++) { await raw.postMessage('{"action":"bench"}'); await window.__vtIpc.invoke('titlebar', {action: 'bench'}); }
  // The page's clock ticks in whole milliseconds, far coarser than one round trip, so the
  // 4,000 calls of each kind are timed in 20 blocks of 200 (a tick is then 5 µs of a call)
  // and the median is taken over the blocks' per-call times. Blocks of the kinds alternate,
  // so that drift in the machine's load touches all alike.
  const ipc = [], direct = [], hop = [];
  const hopCall = () => new Promise((resolve) => {
    document.addEventListener('vantor-bench-answer', resolve, {once: true});
    document.dispatchEvent(new CustomEvent('vantor-bench-call'));
  });
  for (let i = 0; i < 100; i++) await hopCall();
  for (let block = 0; block < 20; block++) {
    let t = performance.now();
    for (let i = 0; i < 200; i++) await window.__vtIpc.invoke('titlebar', {action: 'bench'});
    ipc.push((performance.now() - t) / 200);
    t = performance.now();
    for (let i = 0; i < 200; i++) await raw.postMessage('{"action":"bench"}');
    direct.push((performance.now() - t) / 200);
    t = performance.now();
    for (let i = 0; i < 200; i++) await hopCall();
    hop.push((performance.now() - t) / 200);
  }
  window.__bench = {ipc: median(ipc), raw: median(direct), hop: median(hop)};
})(); true)JS";

// The hop's half in the bridge's world: one raw message per event, answered with an event.
constexpr const char* kHopScript = R"JS(document.addEventListener('vantor-bench-call', function () {
  window.webkit.messageHandlers.vtRawHop.postMessage('{"action":"bench"}').then(function () {
    document.dispatchEvent(new CustomEvent('vantor-bench-answer'));
  });
});)JS";

gboolean raw_echo(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply* reply, gpointer context) {
  JSCValue* value = jsc_value_new_null(static_cast<JSCContext*>(context));
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  return TRUE;
}

void measure(platform::App& app) {
  auto view = app.get_webview("titlebar");
  auto wait_for = [&](const char* expression) {
    for (int i = 0; i < 3000; i++) {
      auto r = view->evaluate_for_result(expression);
      if (r && r.value() != "null" && r.value() != "false" && r.value() != "undefined") return r.value();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::string();
  };
  wait_for("document.readyState === 'complete' && typeof window.__vtIpc === 'object'");
  (void)view->evaluate_for_result(kMeasure);
  std::string result = wait_for("window.__bench && JSON.stringify(window.__bench)");
  auto figures = nlohmann::json::parse(nlohmann::json::parse(result, nullptr, false).get<std::string>(), nullptr, false);
  double ipc = figures["ipc"].get<double>(), raw = figures["raw"].get<double>();
  std::printf("IPC round trip (invoke to resolved promise), median, 4000 calls:  %.4f ms\n", ipc);
  std::printf("raw script-message round trip, median, 4000 calls:              %.4f ms\n", raw);
  std::printf("the hop between worlds alone, raw message, median, 4000 calls:  %.4f ms\n", figures["hop"].get<double>());
  std::printf("ratio: %.2f (goal: at most 1.2); the hop alone: %.2f\n", raw > 0 ? ipc / raw : 0.0,
              raw > 0 ? figures["hop"].get<double>() / raw : 0.0);
  std::fflush(stdout);
  app.exit(0);
}

}  // namespace

int main() {
  install_build_settings(builtin_settings());
  AppContext context = build_context(local_page_sources());
  static platform::App app;
  app.add_service(std::make_unique<platform::ThemeWatch>());
  // A handler that answers at once, so that the figure is the bridge's own cost.
  app.set_invoke_handler([](platform::Invoke& call) {
    call.reply.resolve(nullptr);
    return true;
  });
  app.set_setup([](platform::App& a) -> platform::Status {
    platform::WindowBuilder w;
    w.label = "main";
    auto window = a.create_window(w);
    if (!window) return platform::make_error(window.error());
    platform::WebViewBuilder b;
    b.label = "titlebar";
    b.url = "/titlebar.html";
    b.hardware_acceleration = false;
    auto view = window->add_webview(b, {0, 0, 800, 600});
    if (!view) return platform::make_error(view.error());
    WebKitUserContentManager* manager = view->impl()->content_manager;
    g_signal_connect(manager, "script-message-with-reply-received::vtRawEcho", G_CALLBACK(raw_echo), jsc_context_new());
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "vtRawEcho", nullptr);
    // The bridge's own world (the bridge names it so); the page loads again to get the script.
    g_signal_connect(manager, "script-message-with-reply-received::vtRawHop", G_CALLBACK(raw_echo), jsc_context_new());
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "vtRawHop", "vantor-ipc");
    WebKitUserScript* hop = webkit_user_script_new_for_world(kHopScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, "vantor-ipc",
                                                             nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, hop);
    webkit_user_script_unref(hop);
    webkit_web_view_reload(view->impl()->view);
    return platform::Ok{};
  });
  platform::Status built = app.build(context.shell);
  if (!built) {
    std::fprintf(stderr, "%s\n", built.error().c_str());
    return 1;
  }
  app.run([](platform::App& a, const platform::RunEvent& e) {
    if (e.kind == platform::RunEventKind::Ready) platform::TaskRuntime::start_thread([&a] { measure(a); });
  });
}
