// Figures of the code runtime supervisor with the real test runtime: how long a crashed
// runtime waits until its replacement is started (the supervisor's 500 ms checks included),
// how long code_start takes to answer with the runtime listening and with it down, and how
// fast the output readers split a line that arrives in many reads. Prints figures; never fails.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "code_runtime/output_readers.h"
#include "code_runtime/prepare.h"
#include "code_runtime/runtime_process.h"
#include "code_runtime/supervisor.h"
#include "main/code_start_command.h"

namespace fs = std::filesystem;
using namespace vantor_desktop;
using namespace vantor_desktop::code_runtime;
using Clock = std::chrono::steady_clock;

namespace {

fs::path g_root;

fs::path log_path() { return g_root / "home" / "desktop" / "logs" / "app.log"; }

RuntimeLaunch test_launch() {
  RuntimeLaunch l;
  l.program = g_root / "code-runtime" / "node";
  l.builtin_main = g_root / "code-runtime" / "main.js";
  l.service_url = "https://chat.test";
  l.builtin_version = platform::Version::parse_or_zero("1.0.0");
  l.app_version = platform::Version::parse_or_zero("0.2.0");
  l.port = pick_free_loopback_port().value();
  return l;
}

// Records live for the whole run: their supervisor threads end only after a stop.
CodeRuntime& started_record() {
  RuntimeLaunch l = test_launch();
  auto started = spawn_runtime(l, {l.builtin_main, l.builtin_version, false});
  if (!started) std::abort();
  return *new CodeRuntime({l, "", l.port, std::move(started->first), std::move(started->second)});
}

pid_t child_pid(CodeRuntime& r) {
  return r.child.with([](auto& slot) { return slot ? slot->process.pid() : pid_t(-1); });
}
bool ready(CodeRuntime& r) {
  return r.running.with([](auto& run) { return run && run->ready->load(); });
}
void wait_for(const std::function<bool()>& condition) {
  while (!condition()) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Each sample uses a fresh record and supervisor, so that the crash limit never stops the run.
void crash_to_respawn(int samples) {
  std::vector<double> spawned_ms, ready_ms;
  for (int i = 0; i < samples; ++i) {
    CodeRuntime& record = started_record();
    spawn_supervisor_thread(record);
    wait_for([&] { return ready(record); });
    // A random phase against the supervisor's 500 ms checks, as a real crash would have.
    std::this_thread::sleep_for(std::chrono::milliseconds(37 * i % 500));
    const pid_t old = child_pid(record);
    const auto crash = Clock::now();
    ::kill(old, SIGKILL);
    wait_for([&] {
      pid_t now = child_pid(record);
      return now != old && now != -1;
    });
    spawned_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - crash).count());
    wait_for([&] { return ready(record); });
    ready_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - crash).count());
    stop_runtime(record);
  }
  std::printf("crash to new runtime spawned: median %.1f ms, min %.1f ms, max %.1f ms (%d samples; goal <= 600 ms)\n",
              median(spawned_ms), *std::min_element(spawned_ms.begin(), spawned_ms.end()),
              *std::max_element(spawned_ms.begin(), spawned_ms.end()), samples);
  std::printf("crash to new runtime ready:   median %.1f ms\n", median(ready_ms));
}

void BM_CodeStartListening(benchmark::State& state) {
  static CodeRuntime& record = started_record();
  wait_for([&] { return ready(record); });
  for (auto _ : state) benchmark::DoNotOptimize(code_start(&record, "code", false, log_path()));
}

void BM_CodeStartDown(benchmark::State& state) {
  // The runtime given up on: its port refuses, and the last 64 KiB of a 2 MB log are read.
  static CodeRuntime& record = *new CodeRuntime({test_launch(), "", pick_free_loopback_port().value(), {}, {}});
  record.down.store(true);
  for (auto _ : state) benchmark::DoNotOptimize(code_start(&record, "code", false, log_path()));
}

BENCHMARK(BM_CodeStartListening)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CodeStartDown)->Unit(benchmark::kMicrosecond);

// One line of the given length without a line feed until its end, fed in reads of the
// readers' buffer size: the rate stays the same whatever the length when each read is
// scanned only once.
void BM_SplitLongLine(benchmark::State& state) {
  const std::string text = std::string(static_cast<size_t>(state.range(0)), 'x') + "\n";
  for (auto _ : state) {
    LineSplitter splitter;
    size_t seen = 0;
    for (size_t at = 0; at < text.size(); at += kReadBufferSize)
      splitter.feed(std::string_view(text).substr(at, kReadBufferSize), [&](std::string_view line) {
        seen += line.size();
        return true;
      });
    benchmark::DoNotOptimize(seen);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_SplitLongLine)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

void write_large_log() {
  fs::create_directories(log_path().parent_path());
  std::ofstream out(log_path(), std::ios::binary);
  std::string line = "2026-01-01T00:00:00Z [runtime] Error: something went wrong in the runtime " +
                     std::string(40, 'x') + "\n";
  for (size_t written = 0; written < 2'000'000; written += line.size()) out << line;
}

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/vantor-bench-XXXXXX";
  g_root = fs::path(mkdtemp(tmpl));
  setenv("VANTOR_HOME", (g_root / "home").c_str(), 1);
  fs::create_directories(g_root / "code-runtime");
  fs::create_symlink(VANTOR_TEST_NODE, g_root / "code-runtime" / "node");
  const fs::path built = fs::path(VANTOR_TEST_RESOURCES) / "code-runtime";
  fs::copy_file(built / "main.js", g_root / "code-runtime" / "main.js");
  fs::copy_file(built / "VERSION", g_root / "code-runtime" / "VERSION");

  crash_to_respawn(15);
  write_large_log();

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(g_root, ec);
  return 0;
}
