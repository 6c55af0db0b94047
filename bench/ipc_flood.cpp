// A flood of allowed calls from the chat site's page, in the real client with test settings:
// 3000 calls of chat_theme with about 1 MB of arguments each, sent at once without waiting for
// an answer; then a page that keeps the bound of calls in flight full for 10 s; then 20
// documents in a row that each fill the bound and reload at once. While each runs, a panel reads
// the tray item's Title over the session bus every 0.5 s (the UI thread answers that) and the
// client's memory (VmRSS) is read. Prints the figures; never fails.
// Run it under Xvfb with a session bus:
//   tests/gui/run-gui-test.sh build/bench/ipc_flood_bench
#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "panel.h"

namespace vantor_desktop::testing {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

BeforeStart watcher([] { Panel::start_watcher(); });

long rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> value;
      return value;
    }
    status.ignore(4096, '\n');
  }
  return 0;
}

// The UI thread's answer to a panel's property read, in ms (a long timeout, so that a stalled
// UI thread is measured rather than cut short).
double title_read_ms(const Panel& panel) {
  static GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  auto start = Clock::now();
  GVariant* reply = g_dbus_connection_call_sync(
      bus, panel.bus_name.c_str(), panel.item_path.c_str(), "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Title"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
      120000, nullptr, nullptr);
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (reply) g_variant_unref(reply);
  return reply ? ms : -1;
}

struct Samples {
  std::vector<double> reads;
  long peak_kib = 0;
};

// Samples every 0.5 s while `run` runs.
Samples sampled(const Panel& panel, const std::function<void()>& run) {
  Samples s;
  std::atomic<bool> done{false};
  std::thread sampler([&] {
    while (!done) {
      s.reads.push_back(title_read_ms(panel));
      s.peak_kib = std::max(s.peak_kib, rss_kib());
      for (int i = 0; i < 10 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  run();
  done = true;
  sampler.join();
  s.peak_kib = std::max(s.peak_kib, rss_kib());
  return s;
}

void report(const char* what, const Samples& s, long base_kib, double seconds, const json& outcome) {
  double worst = 0, sum = 0;
  int failed = 0;
  for (double r : s.reads) {
    if (r < 0) ++failed;
    worst = std::max(worst, r);
    sum += std::max(r, 0.0);
  }
  std::printf("%s: %.1f s; %zu Title reads, slowest %.1f ms, mean %.1f ms%s; VmRSS %ld MiB before, peak %ld MiB (+%ld MiB); %s\n",
              what, seconds, s.reads.size(), worst, s.reads.empty() ? 0.0 : sum / s.reads.size(),
              failed ? " (some unanswered)" : "", base_kib / 1024, s.peak_kib / 1024, (s.peak_kib - base_kib) / 1024,
              outcome.dump().c_str());
  std::fflush(stdout);
}

constexpr const char* kCount = R"JS(rs => { const c = {}; for (const r of rs) { const k = r.status === 'fulfilled' ? 'answered' : String(r.reason.message); c[k] = (c[k] || 0) + 1; } return c; })JS";

TEST(IpcFlood, Measure) {
  auto chat = app().get_webview("chat");
  ASSERT_TRUE(chat);
  ASSERT_TRUE(chat->navigate(chat_site_url() + "/"));
  ASSERT_TRUE(wait_for_js("chat", "location.href.startsWith('http') && document.readyState === 'complete' && !!window.__vtIpc", 30s));
  auto panel = Panel::find();
  ASSERT_TRUE(panel);
  double idle = 1e9;
  for (int i = 0; i < 5; ++i) idle = std::min(idle, title_read_ms(*panel));
  std::printf("Title read at rest: %.1f ms\n", idle);

  // 1. The flood of the report: 3000 calls at once.
  long base = rss_kib();
  auto start = Clock::now();
  json outcome;
  Samples s = sampled(*panel, [&] {
    js("chat", std::string("window.__out = null; { const pad = 'x'.repeat(1000000 - 40); const calls = [];"
                           " for (let i = 0; i < 3000; i++) calls.push(window.__vtIpc.invoke('chat_theme', {theme: 'dark', pad}));"
                           " Promise.allSettled(calls).then(rs => window.__out = (") + kCount + ")(rs)); } true");
    wait_for_js("chat", "window.__out !== null", 300s);
    outcome = js("chat", "window.__out");
  });
  report("3000 calls of 1 MB at once", s, base, std::chrono::duration<double>(Clock::now() - start).count(), outcome);

  // 2. The bound kept full for 10 s: each answer sends the next call.
  base = rss_kib();
  start = Clock::now();
  s = sampled(*panel, [&] {
    js("chat", R"JS(window.__out = null; { const pad = 'x'.repeat(1000000 - 40); const end = performance.now() + 10000;
      let sent = 0, answered = 0, refused = 0, open = 0;
      const one = () => { if (performance.now() > end) { if (open === 0) window.__out = {sent, answered, refused}; return; }
        // A refused call is sent again from a task of its own, so that the page's answers get
        // their turn between the refusals.
        sent++; open++; window.__vtIpc.invoke('chat_theme', {theme: 'dark', pad})
          .then(() => { answered++; open--; one(); }, () => { refused++; open--; setTimeout(one, 0); }); };
      for (let i = 0; i < 8; i++) one(); } true)JS");
    wait_for_js("chat", "window.__out !== null", 120s);
    outcome = js("chat", "window.__out");
  });
  report("the bound kept full for 10 s", s, base, std::chrono::duration<double>(Clock::now() - start).count(), outcome);

  // 3. Documents that each fill the bound and reload at once.
  base = rss_kib();
  start = Clock::now();
  s = sampled(*panel, [&] {
    for (int i = 0; i < 20; ++i) {
      js("chat", "window.__gone = true; { const pad = 'x'.repeat(1000000 - 40);"
                 " for (let i = 0; i < 64; i++) window.__vtIpc.invoke('chat_theme', {theme: 'dark', pad}).catch(() => {});"
                 " location.reload(); } true");
      wait_for_js("chat", "!window.__gone && document.readyState === 'complete' && !!window.__vtIpc", 60s);
    }
  });
  report("20 documents that fill the bound and reload", s, base, std::chrono::duration<double>(Clock::now() - start).count(),
         json("reloaded"));

  json after = js("chat", "window.__after = null; window.__vtIpc.invoke('chat_theme', {theme: 'light'}).then("
                          "v => window.__after = 'answered', e => window.__after = String(e.message)); true");
  wait_for_js("chat", "window.__after !== null");
  std::printf("an ordinary call afterwards: %s\n", js("chat", "window.__after").dump().c_str());
}

}  // namespace
}  // namespace vantor_desktop::testing
