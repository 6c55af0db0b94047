#include "code_runtime/supervisor.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "code_runtime/runtime_process.h"
#include "runtime_test_support.h"

namespace vantor_desktop::code_runtime {
namespace {

using std::chrono::seconds;
using test::is_gone;
using test::wait_until;

const SteadyTime t0{};

TEST(SupervisorPolicy, FourthStopInsideTheWindowGivesUp) {
  StopHistory history;
  EXPECT_EQ(decide_after_exit(SIGKILL, std::nullopt, history, t0), ExitDecision::RestartAfterStop);
  EXPECT_EQ(decide_after_exit(1 << 8, std::nullopt, history, t0 + seconds(100)), ExitDecision::RestartAfterStop);
  EXPECT_EQ(decide_after_exit(SIGSEGV, std::nullopt, history, t0 + seconds(200)), ExitDecision::RestartAfterStop);
  EXPECT_EQ(decide_after_exit(SIGKILL, std::nullopt, history, t0 + seconds(299)), ExitDecision::GiveUp);
}

TEST(SupervisorPolicy, StopsThatAge300SecondsAreForgotten) {
  // 300 whole seconds or more: forgotten; the fourth stop then finds only two.
  StopHistory history;
  for (int s : {0, 10, 20}) EXPECT_FALSE(history.record(t0 + seconds(s)));
  EXPECT_FALSE(history.record(t0 + seconds(300)));
  EXPECT_EQ(history.size(), 3u);
  // Stops more than 300 s apart never add up.
  StopHistory apart;
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(apart.record(t0 + seconds(301 * i)));
}

TEST(SupervisorPolicy, ExitCode75AndFailedUpdatesAreNotCounted) {
  StopHistory history;
  const EndedRuntime update_not_ready{RuntimeOrigin::Update, false};
  const EndedRuntime update_ready{RuntimeOrigin::Update, true};
  const EndedRuntime builtin_ready{RuntimeOrigin::BuiltIn, true};
  const EndedRuntime builtin_not_ready{RuntimeOrigin::BuiltIn, false};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(decide_after_exit(75 << 8, builtin_ready, history, t0), ExitDecision::RestartForUpdate);
    EXPECT_EQ(decide_after_exit(75 << 8, update_not_ready, history, t0), ExitDecision::RestartForUpdate);
    EXPECT_EQ(decide_after_exit(SIGKILL, update_not_ready, history, t0), ExitDecision::FallBackFromUpdate);
  }
  EXPECT_EQ(history.size(), 0u);
  EXPECT_EQ(decide_after_exit(SIGKILL, update_ready, history, t0), ExitDecision::RestartAfterStop);
  EXPECT_EQ(decide_after_exit(SIGKILL, builtin_not_ready, history, t0), ExitDecision::RestartAfterStop);
  EXPECT_EQ(history.size(), 2u);
}

// Exit code 75 before the ready marker is a free restart once; right after another such end it
// is decided like any other end: counted for the built-in runtime, a fallback for an update.
TEST(SupervisorPolicy, ExitCode75BeforeReadyTwiceInARowIsAnEndLikeAnyOther) {
  const EndedRuntime builtin_not_ready{RuntimeOrigin::BuiltIn, false};
  const EndedRuntime builtin_ready{RuntimeOrigin::BuiltIn, true};
  const EndedRuntime update_not_ready{RuntimeOrigin::Update, false};
  const int asks = 75 << 8;
  using D = ExitDecision;
  struct End {
    int status;
    std::optional<EndedRuntime> ended;
    ExitDecision expected;
  };
  struct Case {
    const char* label;
    std::vector<End> ends;
    size_t counted;
  };
  const std::vector<Case> cases = {
      {"at every start, before ready",
       {{asks, builtin_not_ready, D::RestartForUpdate},
        {asks, builtin_not_ready, D::RestartAfterStop},
        {asks, builtin_not_ready, D::RestartAfterStop},
        {asks, builtin_not_ready, D::RestartAfterStop},
        {asks, builtin_not_ready, D::GiveUp}},
       4},
      {"without a description of the start",
       {{asks, std::nullopt, D::RestartForUpdate}, {asks, std::nullopt, D::RestartAfterStop}}, 1},
      {"an update that asks again before ready falls back",
       {{asks, update_not_ready, D::RestartForUpdate}, {asks, update_not_ready, D::FallBackFromUpdate}}, 0},
      {"after ready, every time",
       {{asks, builtin_ready, D::RestartForUpdate},
        {asks, builtin_ready, D::RestartForUpdate},
        {asks, builtin_ready, D::RestartForUpdate},
        {asks, builtin_ready, D::RestartForUpdate},
        {asks, builtin_ready, D::RestartForUpdate}},
       0},
      {"before ready, each after a ready one",
       {{asks, builtin_not_ready, D::RestartForUpdate},
        {asks, builtin_ready, D::RestartForUpdate},
        {asks, builtin_not_ready, D::RestartForUpdate},
        {asks, builtin_ready, D::RestartForUpdate},
        {asks, builtin_not_ready, D::RestartForUpdate}},
       0},
      {"before ready, each after a crash",
       {{asks, builtin_not_ready, D::RestartForUpdate},
        {SIGKILL, builtin_ready, D::RestartAfterStop},
        {asks, builtin_not_ready, D::RestartForUpdate}},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    StopHistory history;
    for (size_t i = 0; i < c.ends.size(); ++i)
      EXPECT_EQ(decide_after_exit(c.ends[i].status, c.ends[i].ended, history, t0 + seconds(i)), c.ends[i].expected) << i;
    EXPECT_EQ(history.size(), c.counted);
  }
}

class SupervisorTest : public test::RuntimeFixture {
 public:
  // A record whose runtime has been started once, as the set-up leaves it.
  CodeRuntime& started_record() {
    RuntimeLaunch l = launch();
    auto started = spawn_runtime(l, builtin(l));
    EXPECT_TRUE(started);
    return keep({l, "http://127.0.0.1:" + std::to_string(l.port) + "/", l.port, std::move(started->first),
                 std::move(started->second)});
  }

  // Checks until the child's end has been dealt with, at the given time.
  static CheckOutcome check_until_ended(Supervisor& supervisor, CodeRuntime& record, SteadyTime now) {
    CheckOutcome outcome = CheckOutcome::Running;
    wait_until([&] {
      outcome = supervisor.check(record, now);
      return outcome != CheckOutcome::Running;
    });
    return outcome;
  }
};

TEST_F(SupervisorTest, ExitCode75AfterReadyFiveTimesIsNeverGivenUp) {
  behave({{"exit", 75}, {"exitAfterMs", 200}});
  CodeRuntime& record = started_record();
  Supervisor supervisor;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(wait_until([&] { return is_ready(record); }));
    const pid_t pid = child_pid(record);
    EXPECT_EQ(check_until_ended(supervisor, record, t0), CheckOutcome::Restarted);
    EXPECT_TRUE(is_gone(pid));
    EXPECT_NE(child_pid(record), pid);
  }
  EXPECT_EQ(log_count("[code] restarting to pick up an update"), 5u);
  EXPECT_FALSE(record.down.load());
  stop_runtime(record);
}

// A runtime that asks for a restart at every start, before it is ever ready, is restarted once
// for free and then counted, until it is left down.
TEST_F(SupervisorTest, ExitCode75BeforeReadyAtEveryStartIsLeftDown) {
  behave({{"exit", 75}, {"ready", false}, {"serve", false}});
  CodeRuntime& record = started_record();
  Supervisor supervisor;
  std::vector<CheckOutcome> outcomes;
  for (int i = 0; i < 8 && (outcomes.empty() || outcomes.back() == CheckOutcome::Restarted); ++i)
    outcomes.push_back(check_until_ended(supervisor, record, t0 + seconds(i)));
  using O = CheckOutcome;
  EXPECT_EQ(outcomes, (std::vector<O>{O::Restarted, O::Restarted, O::Restarted, O::Restarted, O::GaveUp}));
  EXPECT_EQ(log_count("[code] restarting to pick up an update\n"), 1u);
  EXPECT_EQ(log_count("[code] the runtime stopped (exit status: 75); starting it again\n"), 3u);
  EXPECT_EQ(log_count("[code] the runtime keeps stopping (exit status: 75); leaving it down"), 1u);
  EXPECT_TRUE(record.down.load());
  EXPECT_EQ(child_pid(record), -1);
}

TEST_F(SupervisorTest, KilledFourTimesInsideTheWindowIsLeftDown) {
  CodeRuntime& record = started_record();
  Supervisor supervisor;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(wait_until([&] { return is_ready(record); }));
    const pid_t pid = child_pid(record);
    ::kill(pid, SIGKILL);
    const CheckOutcome outcome = check_until_ended(supervisor, record, t0 + seconds(60 * i));
    EXPECT_TRUE(is_gone(pid));
    EXPECT_EQ(outcome, i < 3 ? CheckOutcome::Restarted : CheckOutcome::GaveUp);
  }
  EXPECT_EQ(log_count("[code] the runtime stopped (signal: 9 (SIGKILL)); starting it again\n"), 3u);
  EXPECT_EQ(log_count("[code] the runtime keeps stopping (signal: 9 (SIGKILL)); leaving it down until Vantor "
                      "restarts or the person presses Try again\n"),
            1u);
  EXPECT_TRUE(record.down.load());
  EXPECT_EQ(child_pid(record), -1);

  // A relaunch starts a fresh supervisor with nothing remembered.
  relaunch_runtime(record);
  EXPECT_FALSE(record.down.load());
  EXPECT_NE(child_pid(record), -1);
  stop_runtime(record);
}

TEST_F(SupervisorTest, KillsFarApartAreAlwaysRestarted) {
  CodeRuntime& record = started_record();
  Supervisor supervisor;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(wait_until([&] { return is_ready(record); }));
    ::kill(child_pid(record), SIGKILL);
    EXPECT_EQ(check_until_ended(supervisor, record, t0 + seconds(301 * i)), CheckOutcome::Restarted);
  }
  EXPECT_FALSE(record.down.load());
  stop_runtime(record);
}

TEST_F(SupervisorTest, UpdateThatNeverBecameReadyFallsBackUncounted) {
  behave({{"ready", false}, {"exit", 1}});
  CodeRuntime& record = started_record();
  Supervisor supervisor;
  for (int i = 0; i < 5; ++i) {
    // The test stands in for a staged bundle by marking the running description as one.
    record.running.with([](auto& running) { running->origin = RuntimeOrigin::Update; });
    EXPECT_EQ(check_until_ended(supervisor, record, t0), CheckOutcome::Restarted);
  }
  EXPECT_EQ(log_count("[code] update 1.0.0 failed to start; falling back to the newest runtime that can\n"), 5u);
  EXPECT_FALSE(record.down.load());
  stop_runtime(record);
}

TEST_F(SupervisorTest, TheSupervisorThreadRestartsACrashedRuntime) {
  CodeRuntime& record = started_record();
  spawn_supervisor_thread(record);
  ASSERT_TRUE(wait_until([&] { return is_ready(record); }));
  const pid_t first = child_pid(record);
  ::kill(first, SIGKILL);
  ASSERT_TRUE(wait_until([&] { return child_pid(record) != first && child_pid(record) != -1; }));
  EXPECT_TRUE(is_gone(first));
  ASSERT_TRUE(wait_until([&] { return is_ready(record); }));
  const pid_t second = child_pid(record);
  stop_runtime(record);
  EXPECT_TRUE(is_gone(second));
  EXPECT_EQ(log_count("starting it again"), 1u);
}

TEST_F(SupervisorTest, WithoutLaunchSettingsNothingRuns) {
  CodeRuntime& record = keep({});
  supervise_code_runtime(record);  // returns after its first check
  relaunch_runtime(record);
  EXPECT_EQ(child_pid(record), -1);
  EXPECT_FALSE(record.stopping.load());
  stop_runtime(record);
  EXPECT_TRUE(record.stopping.load());
  EXPECT_FALSE(std::filesystem::exists(log_path()));
}

TEST_F(SupervisorTest, StopKillsARuntimeThatIgnoresItsInput) {
  behave({{"ignoreStdin", true}});
  CodeRuntime& record = started_record();
  ASSERT_TRUE(wait_until([&] { return is_ready(record); }));
  const pid_t pid = child_pid(record);
  const auto start = std::chrono::steady_clock::now();
  stop_runtime(record);
  EXPECT_GE(std::chrono::steady_clock::now() - start, kStopGrace);
  EXPECT_TRUE(is_gone(pid));
  EXPECT_TRUE(record.stopping.load());
  EXPECT_EQ(child_pid(record), -1);
}

TEST_F(SupervisorTest, StopEndsAWellBehavedOrDyingRuntimeAndReapsIt) {
  for (auto behaviour : {nlohmann::json::object(), nlohmann::json{{"ignoreStdin", true}, {"signal", "SIGKILL"}, {"exitAfterMs", 300}}}) {
    behave(behaviour);
    CodeRuntime& record = started_record();
    ASSERT_TRUE(wait_until([&] { return is_ready(record); }));
    const pid_t pid = child_pid(record);
    stop_runtime(record);
    EXPECT_TRUE(is_gone(pid)) << behaviour.dump();
  }
}

// Ended, as a process that is gone or a zombie that nobody reaped yet.
bool has_ended(pid_t pid) {
  const std::string stat = test::read_file("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return close == std::string::npos || stat.substr(close + 2, 1) == "Z";
}

// The helpers that the test runtime reported in the log, in the order they were started.
std::vector<pid_t> helpers_in(const std::string& log) {
  std::vector<pid_t> pids;
  const std::string mark = "[runtime] HELPER ";
  for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1))
    pids.push_back(std::stoi(log.substr(at + mark.size())));
  return pids;
}

// A helper that the runtime started (a tool, a language server) ends with it: at a stop, whether
// the runtime ends by itself or is killed after its grace, and at a restart after a crash.
TEST_F(SupervisorTest, NoHelperOfTheRuntimeOutlivesAStopOrARestart) {
  for (auto behaviour : {nlohmann::json{{"helper", true}}, nlohmann::json{{"helper", true}, {"ignoreStdin", true}}}) {
    SCOPED_TRACE(behaviour.dump());
    std::filesystem::remove(log_path());
    behave(behaviour);
    CodeRuntime& record = started_record();
    ASSERT_TRUE(wait_until([&] { return is_ready(record) && helpers_in(log_text()).size() == 1; }));
    const pid_t helper = helpers_in(log_text())[0];
    EXPECT_FALSE(has_ended(helper));
    stop_runtime(record);
    EXPECT_TRUE(wait_until([&] { return has_ended(helper); })) << "the helper " << helper << " still runs";
  }

  std::filesystem::remove(log_path());
  behave({{"helper", true}});
  CodeRuntime& record = started_record();
  Supervisor supervisor;
  ASSERT_TRUE(wait_until([&] { return is_ready(record) && helpers_in(log_text()).size() == 1; }));
  ::kill(child_pid(record), SIGKILL);
  EXPECT_EQ(check_until_ended(supervisor, record, t0), CheckOutcome::Restarted);
  ASSERT_TRUE(wait_until([&] { return is_ready(record) && helpers_in(log_text()).size() == 2; }));
  const std::vector<pid_t> helpers = helpers_in(log_text());
  EXPECT_TRUE(wait_until([&] { return has_ended(helpers[0]); })) << "the crashed runtime's helper still runs";
  EXPECT_FALSE(has_ended(helpers[1]));
  stop_runtime(record);
  EXPECT_TRUE(wait_until([&] { return has_ended(helpers[1]); })) << "the helper " << helpers[1] << " still runs";
}

TEST_F(SupervisorTest, RelaunchWhileARuntimeIsHeldChangesNothing) {
  CodeRuntime& record = started_record();
  const pid_t pid = child_pid(record);
  record.down.exchange(true);
  relaunch_runtime(record);
  EXPECT_EQ(child_pid(record), pid);
  EXPECT_TRUE(record.down.load());
  EXPECT_FALSE(record.stopping.load());
  stop_runtime(record);
  // After a stop, a relaunch starts it again and clears the stop.
  relaunch_runtime(record);
  EXPECT_FALSE(record.down.load());
  EXPECT_FALSE(record.stopping.load());
  const pid_t again = child_pid(record);
  EXPECT_NE(again, -1);
  stop_runtime(record);
  EXPECT_TRUE(is_gone(again));
}

// Runtime processes of this test process that still run (zombies have ended).
std::vector<pid_t> living_runtimes() {
  std::vector<pid_t> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string stat = test::read_file(entry.path() / "stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == ::getpid() && state != 'Z' && test::read_file(entry.path() / "cmdline").find("main.js") != std::string::npos)
      out.push_back(std::stoi(entry.path().filename().string()));
  }
  return out;
}

TEST_F(SupervisorTest, AStopWhileTheSupervisorRestartsLeavesNoRuntimeRunning) {
  // Every start ends by itself soon, and ignores a closed input: a start that a stop missed
  // would still run when the stop has returned.
  behave({{"exit", 1}, {"exitAfterMs", 400}, {"ignoreStdin", true}});
  CodeRuntime& record = started_record();
  Supervisor supervisor;
  bool caught = false;
  // Each attempt is one end and restart, and the window between them is short: on a busy
  // machine this thread may miss it, so it tries again, within an overall time.
  const auto give_up_at = std::chrono::steady_clock::now() + seconds(90);
  for (int attempt = 0; !caught && std::chrono::steady_clock::now() < give_up_at; ++attempt) {
    std::atomic<bool> checked{false};
    std::thread checks([&] {
      while (supervisor.check(record, t0 + seconds(301 * attempt)) == CheckOutcome::Running)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      checked.store(true);
    });
    // The supervisor has taken the ended child out and is about to start the next one: the
    // stop comes right then, and the slot is held until both have had time to reach it.
    std::thread stop;
    while (!stop.joinable() && !checked.load()) {
      record.child.with([&](auto& slot) {
        if (slot) return;
        stop = std::thread([&] { stop_runtime(record); });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      });
      std::this_thread::yield();
    }
    if (stop.joinable()) {
      stop.join();
      caught = true;
      EXPECT_EQ(living_runtimes(), std::vector<pid_t>{});
    }
    checks.join();
  }
  EXPECT_TRUE(caught) << "the stop never came between the end and the restart";
  stop_runtime(record);
}

TEST_F(SupervisorTest, ATryAgainDuringOrAfterQuitStartsNothing) {
  // The first runtime ignores its closed input for a while, so that Quit's stop is still
  // waiting for it when Try again's relaunch comes; any later start would keep running.
  behave({{"ignoreStdin", true}, {"signal", "SIGKILL"}, {"exitAfterMs", 1500}});
  CodeRuntime& record = started_record();
  ASSERT_TRUE(wait_until([&] { return is_ready(record); }));
  behave(nlohmann::json::object());
  record.down.exchange(true);
  std::thread quit([&] { stop_runtime_for_good(record); });
  ASSERT_TRUE(wait_until([&] { return child_pid(record) == -1; }));
  relaunch_runtime(record);
  EXPECT_EQ(child_pid(record), -1);
  quit.join();
  EXPECT_EQ(living_runtimes(), std::vector<pid_t>{});
  EXPECT_TRUE(record.stopping.load());
  EXPECT_TRUE(record.down.load());  // nothing changed at all

  // Later, too: a relaunch after the stop for good starts nothing.
  relaunch_runtime(record);
  EXPECT_EQ(child_pid(record), -1);
  EXPECT_EQ(living_runtimes(), std::vector<pid_t>{});
}

TEST_F(SupervisorTest, ARelaunchAndAQuitThatMeetLeaveNoRuntimeRunning) {
  // Both wait at the child lock, then go in either order: a relaunch that wins is stopped by
  // Quit, and Quit's stop stays set; a Quit that wins leaves the relaunch nothing to do.
  for (int round = 0; round < 6; ++round) {
    CodeRuntime& record = started_record();
    stop_runtime(record);  // stopped as before an update install, so a relaunch would start one
    std::thread quit, relaunch;
    record.child.with([&](auto&) {
      if (round % 2) quit = std::thread([&] { stop_runtime_for_good(record); });
      relaunch = std::thread([&] { relaunch_runtime(record); });
      if (round % 2 == 0) quit = std::thread([&] { stop_runtime_for_good(record); });
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });
    relaunch.join();
    quit.join();
    EXPECT_EQ(child_pid(record), -1) << round;
    EXPECT_TRUE(record.stopping.load()) << round;
    EXPECT_EQ(living_runtimes(), std::vector<pid_t>{}) << round;
  }
}

TEST_F(SupervisorTest, AFailedRestartOrRelaunchLeavesItDownUntilATryAgainThatStarts) {
  CodeRuntime& record = started_record();
  Supervisor supervisor;
  ASSERT_TRUE(wait_until([&] { return is_ready(record); }));
  const std::filesystem::path node = runtime_dir() / "node";
  std::filesystem::remove(node);
  ::kill(child_pid(record), SIGKILL);
  EXPECT_EQ(check_until_ended(supervisor, record, t0), CheckOutcome::RestartFailed);
  EXPECT_TRUE(log_has("[code] could not start " + node.string()));
  EXPECT_TRUE(record.down.load());

  // Try again takes the flag as code_start does; while the executable is missing, the
  // relaunch fails the same way and leaves the runtime down again.
  ASSERT_TRUE(record.down.exchange(false));
  relaunch_runtime(record);
  EXPECT_TRUE(record.down.load());
  EXPECT_FALSE(record.stopping.load());
  EXPECT_EQ(child_pid(record), -1);

  std::filesystem::create_symlink(VANTOR_TEST_NODE, node);
  ASSERT_TRUE(record.down.exchange(false));
  relaunch_runtime(record);
  EXPECT_FALSE(record.down.load());
  const pid_t pid = child_pid(record);
  EXPECT_NE(pid, -1);
  stop_runtime(record);
  EXPECT_TRUE(is_gone(pid));
}

}  // namespace
}  // namespace vantor_desktop::code_runtime
