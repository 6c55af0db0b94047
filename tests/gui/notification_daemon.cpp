/*
 * Starts python3-dbusmock's notification template as a child process and keeps its pid in
 * daemon_pid, which stop_notification_daemon later uses to end it. notifications and
 * clear_notifications never talk to the daemon directly: each runs a short Python script through
 * popen that calls the mock's own D-Bus interface and prints JSON. The daemon must own its bus
 * name, which start_notification_daemon waits for, before those queries can give an answer.
 */
#include "notification_daemon.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "harness.h"

extern char** environ;

namespace vantor_desktop::testing {

namespace {

pid_t daemon_pid = 0;

// Returns the command's standard output, read in chunks until fread returns 0, or an empty string
// when popen fails.
std::string run(const std::string& command) {
  FILE* p = popen(command.c_str(), "r");
  if (!p) return "";
  std::string text;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, p)) text.append(buffer, n);
  pclose(p);
  return text;
}

// Given "clear", the script empties the mock's call log and prints an empty list. Any other
// argument prints each Notify call, keeping the app name, icon, summary, body, the sound-name hint
// (empty when absent) and whether an image-data hint was sent.
const char* kMock =
    "import dbus, json, sys\n"
    "o = dbus.SessionBus().get_object('org.freedesktop.Notifications', '/org/freedesktop/Notifications')\n"
    "m = dbus.Interface(o, 'org.freedesktop.DBus.Mock')\n"
    "if sys.argv[1] == 'clear':\n"
    "    m.ClearCalls(); print('[]')\n"
    "else:\n"
    "    print(json.dumps([{'app': str(a[0]), 'icon': str(a[2]), 'title': str(a[3]), 'body': str(a[4]),\n"
    "        'sound': str(a[6].get('sound-name', '')), 'image': 'image-data' in a[6]}\n"
    "        for (t, n, a) in m.GetCalls() if n == 'Notify']))\n";

nlohmann::json mock(const char* what) {
  // Passing the script through the environment keeps its quotes out of the shell command:
  // "$VT_MOCK" expands to a single argument.
  setenv("VT_MOCK", kMock, 1);
  // With exceptions off, output that isn't JSON (such as the empty string from a failed run) gives
  // a discarded value rather than a throw.
  return nlohmann::json::parse(run("/usr/bin/python3 -c \"$VT_MOCK\" " + std::string(what)), nullptr, false);
}

}  // namespace

bool start_notification_daemon(const std::string& capabilities) {
  const std::string parameters = nlohmann::json{{"capabilities", capabilities}}.dump();
  std::vector<const char*> argv = {"/usr/bin/python3", "-m", "dbusmock", "--session", "-t", "notification_daemon"};
  // parameters is declared before argv and outlives it, so the pointer stored here stays valid
  // through posix_spawn.
  if (!capabilities.empty()) argv.insert(argv.end(), {"-p", parameters.c_str()});
  argv.push_back(nullptr);
  // Its log of every call would flood the test's output.
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawn(&daemon_pid, argv[0], &quiet, nullptr, const_cast<char**>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0) return false;
  // Ready once the bus's NameHasOwner reply for the notifications name contains "true".
  return wait_until(
      [] {
        return run("gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
                   "--method org.freedesktop.DBus.NameHasOwner org.freedesktop.Notifications 2>/dev/null")
                   .find("true") != std::string::npos;
      },
      20s, 100ms);
}

void stop_notification_daemon() {
  // Does nothing when no daemon was started, and resetting the pid afterwards makes a second call
  // a no-op too.
  if (daemon_pid <= 0) return;
  kill(daemon_pid, SIGTERM);
  // Reaping the child keeps it from lingering as a zombie.
  waitpid(daemon_pid, nullptr, 0);
  daemon_pid = 0;
}

nlohmann::json notifications() { return mock("calls"); }
void clear_notifications() { mock("clear"); }

}  // namespace vantor_desktop::testing
