// Start-up and memory of the client: prints the time from exec to the main window mapped with
// its pages loaded, then the total PSS of the client and all its WebKit processes at rest, the
// number of web processes and their total private dirty memory; with VANTOR_BENCH_EACH_PROCESS
// set, each process's PSS too. The rest lasts 3 s, or VANTOR_BENCH_REST_MS.
// Run by bench/startup.sh, which passes the exec time in VANTOR_BENCH_T0 (ns, realtime). With
// VANTOR_BENCH_CHAT_SITE set, the chat view counts as loaded once it shows the chat site (the
// start page has forwarded to it); otherwise once it shows the start page.
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "main/app_main.h"
#include "main/settings.h"
#include "platform/core/task_runtime.h"
#include "test_settings.h"

namespace {

using namespace std::chrono;

int64_t now_ns() { return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count(); }

bool loaded(vantor_desktop::platform::App& app, const char* label, bool remote) {
  auto view = app.get_webview(label);
  if (!view) return false;
  const std::string page = remote ? "location.protocol.startsWith('http')" : "location.protocol === 'vantor:'";
  auto r = view->evaluate_for_result(page + " && document.readyState === 'complete'");
  return r && r.value() == "true";
}

struct Tree {
  long pss_kb = 0;
  long private_kb = 0;  // private dirty memory, which other programs mapping the same libraries leave alone
  int web_processes = 0;
  std::string each;  // "name pid pss_kb" of every process, one a line
};

// PSS in kB of a process and all its descendants, and how many of them are web processes.
Tree process_tree(pid_t root) {
  std::set<pid_t> tree{root};
  bool grew = true;
  while (grew) {
    grew = false;
    DIR* proc = opendir("/proc");
    while (dirent* e = readdir(proc)) {
      pid_t pid = atoi(e->d_name);
      if (pid <= 0 || tree.count(pid)) continue;
      std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
      std::string s((std::istreambuf_iterator<char>(stat)), {});
      auto close = s.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(s.substr(close + 2));
      char state;
      pid_t ppid;
      rest >> state >> ppid;
      if (tree.count(ppid)) {
        tree.insert(pid);
        grew = true;
      }
    }
    closedir(proc);
  }
  Tree out;
  for (pid_t pid : tree) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    long pss = 0;
    while (std::getline(rollup, line))
      if (line.rfind("Pss:", 0) == 0) pss += atol(line.c_str() + 4);
      else if (line.rfind("Private_Dirty:", 0) == 0) out.private_kb += atol(line.c_str() + 14);
    out.pss_kb += pss;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name.rfind("WebKitWebProces", 0) == 0) ++out.web_processes;
    out.each += "  " + name + " " + std::to_string(pid) + " " + std::to_string(pss) + "\n";
  }
  return out;
}

}  // namespace

int main() {
  namespace vt = vantor_desktop;
  const char* t0_text = std::getenv("VANTOR_BENCH_T0");
  const int64_t t0 = t0_text ? std::atoll(t0_text) : now_ns();
  const bool chat_site = std::getenv("VANTOR_BENCH_CHAT_SITE") != nullptr;
  vt::install_build_settings(vt::testing::test_settings());
  vt::app_main_with_installed_settings([t0, chat_site](vt::platform::App& app) {
    vt::platform::TaskRuntime::start_thread([&app, t0, chat_site] {
      auto window = app.get_window("main");
      while (!(window && window->is_visible().ok() && window->is_visible().value() &&
               loaded(app, "titlebar", false) && loaded(app, "chat", chat_site)))
        std::this_thread::sleep_for(milliseconds(2));
      const double ms = (now_ns() - t0) / 1e6;
      const char* rest = std::getenv("VANTOR_BENCH_REST_MS");  // at rest: 3 s unless told
      std::this_thread::sleep_for(milliseconds(rest ? std::atoi(rest) : 3000));
      const Tree tree = process_tree(getpid());
      std::printf("startup_ms %.1f pss_kb %ld web_processes %d private_kb %ld\n", ms, tree.pss_kb, tree.web_processes,
                  tree.private_kb);
      if (std::getenv("VANTOR_BENCH_EACH_PROCESS")) std::printf("%s", tree.each.c_str());
      std::fflush(stdout);
      app.exit(0);
    });
  });
}
