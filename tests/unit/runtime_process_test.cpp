#include "code_runtime/runtime_process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "code_runtime/output_readers.h"
#include "code_runtime/supervisor.h"
#include "runtime_test_support.h"

namespace vantor_desktop::code_runtime {
namespace {

using nlohmann::json;
using test::wait_until;

TEST(Utf8, ValidatesStrictly) {
  EXPECT_TRUE(is_valid_utf8("plain"));
  EXPECT_TRUE(is_valid_utf8("gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80"));
  EXPECT_FALSE(is_valid_utf8("\xFF"));
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));              // overlong slash
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));          // surrogate
  EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));      // above U+10FFFF
  EXPECT_FALSE(is_valid_utf8("cut \xE2\x82"));          // truncated at the end
}

// The same lines and the same rest whichever way the bytes are cut into reads: one byte at a
// time, in reads of the real buffer's size, or all at once; a line far longer than a read is
// gathered whole up to the cap, and one past the cap is cut before the character that the cap
// would split, with the mark, and the lines after it come as before.
TEST(LineSplitter, GivesTheSameLinesHoweverTheBytesArrive) {
  const std::string long_line(kMaxLineSize, 'x');
  const std::string too_long = std::string(kMaxLineSize - 1, 'y') + "\xC3\xBC" + std::string(100'000, 'z');
  const std::string text =
      "first\r\n\n" + long_line + "\n" + too_long + "\nlone\rcr\n\xC3\xBC\nlast, no line feed";
  const std::vector<std::string> expected = {
      "first\r", "", long_line, std::string(kMaxLineSize - 1, 'y') + std::string(kLineCutMark), "lone\rcr", "\xC3\xBC"};
  for (size_t chunk : {size_t{1}, size_t{7}, kReadBufferSize, text.size()}) {
    SCOPED_TRACE(chunk);
    LineSplitter splitter;
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size(); at += chunk)
      ASSERT_TRUE(splitter.feed(std::string_view(text).substr(at, chunk), [&](std::string_view line) {
        lines.emplace_back(line);
        return true;
      }));
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(splitter.rest(), "last, no line feed");
  }

  // A refused line ends the feed: nothing after it is passed.
  LineSplitter splitter;
  std::vector<std::string> lines;
  EXPECT_FALSE(splitter.feed("a\nstop\nb\n", [&](std::string_view line) {
    lines.emplace_back(line);
    return line != "stop";
  }));
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "stop"}));
}

TEST(RuntimeVariables, AreAddedInOrderWithTheUpdateFolderOnlyWhenKnown) {
  RuntimeLaunch launch;
  launch.service_url = "https://chat.test";
  launch.port = 4173;
  launch.app_version = *platform::Version::parse("0.2.0");
  RuntimeChoice choice{"/r/main.js", *platform::Version::parse("1.2.3-beta.1"), false};
  using Vars = std::vector<std::pair<std::string, std::string>>;
  Vars base = {{"VANTOR_URL", "https://chat.test"}, {"VANTOR_PORT", "4173"},
               {"VANTOR_RUNTIME_VERSION", "1.2.3-beta.1"}, {"VANTOR_APP_VERSION", "0.2.0"},
               {"VANTOR_SUPERVISED", "1"}, {"VANTOR_CHANNEL", "stable"}};
  EXPECT_EQ(runtime_variables(launch, choice), base);

  launch.updates_dir = "/data/code-updates";
  Vars with_updates = base;
  with_updates.emplace_back("VANTOR_CODE_UPDATES_DIR", "/data/code-updates");
  with_updates.emplace_back("VANTOR_CODE_UPDATE_URL", "https://chat.test/download/code/latest.json");
  EXPECT_EQ(runtime_variables(launch, choice), with_updates);
}

using RuntimeProcessTest = test::RuntimeFixture;

// Starts the runtime, lets it end by itself and waits until both of its streams are read.
// The last standard-error line "END" shows that the error reader got everything before it.
void run_to_end(RuntimeProcessTest& t, RuntimeLaunch launch, json behaviour, std::shared_ptr<std::atomic<bool>>* ready) {
  behaviour["serve"] = false;
  behaviour["exit"] = 0;
  if (!behaviour.contains("ready")) behaviour["ready"] = false;
  t.behave(behaviour);
  auto started = spawn_runtime(launch, {launch.builtin_main, launch.builtin_version, false});
  ASSERT_TRUE(started);
  *ready = started->second.ready;
  ASSERT_TRUE(wait_until([&] {
    auto status = started->first.process.try_wait();
    return status.ok() && status.value();
  }));
}

TEST_F(RuntimeProcessTest, OutputLinesAndTheReadyMarker) {
  struct Case {
    const char* name;
    json stdout_items;
    json stderr_items;
    bool ready;
    std::vector<std::string> logged;
    std::vector<std::string> not_logged;
  };
  // Every case whose standard error ends in "END" waits for that line, so that a line that
  // must not be logged had its chance to be.
  const std::vector<Case> cases = {
      {"marker with a space", {"VANTOR_RUNTIME_READY http://127.0.0.1/\n"}, {"END\n"}, true, {"ready on 127.0.0.1:"}, {"exited before"}},
      {"marker alone", {"VANTOR_RUNTIME_READY\n"}, {"END\n"}, false, {"exited before it was ready; its own error is above"}, {"ready on"}},
      {"marker in a CR LF line", {"VANTOR_RUNTIME_READY x\r\n"}, {"END\n"}, true, {"ready on"}, {}},
      {"marker on standard error", json::array(), {"VANTOR_RUNTIME_READY x\n", "END\n"}, false, {"[runtime] VANTOR_RUNTIME_READY x\n"}, {"ready on"}},
      {"blank lines", json::array(), {"\n", "   \n", "\t \n", "  a\n", "END\n"}, false, {" [runtime]   a\n"}, {"[runtime] \n", "[runtime]    \n"}},
      {"CR LF", json::array(), {"windows line\r\n", "END\n"}, false, {"[runtime] windows line\n"}, {"\r"}},
      // A carriage return that stays in a line is written as an escape, as every control
      // character is: the runtime's line is one line of the log, which no text of it can forge.
      {"lone CR at the end", json::array(), {"tail\r"}, false, {"[runtime] tail\\r\n"}, {"\r"}},
      {"control characters", json::array(), {"red \x1b[31mtext\x07 done\n", "END\n"}, false,
       {"[runtime] red \\x1b[31mtext\\x07 done\n"}, {"\x1b", "\x07"}},
      {"long line", json::array(), {std::string(20'000, 'x') + "\n", "END\n"}, false, {"[runtime] " + std::string(20'000, 'x') + "\n"}, {}},
      {"line past the cap, written without a line feed", json::array(), {std::string(200'000, 'x'), "y\n", "after\n", "END\n"}, false,
       {"[runtime] " + std::string(kMaxLineSize, 'x') + std::string(kLineCutMark) + "\n", "[runtime] after\n"}, {"xy"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(log_path());
    std::shared_ptr<std::atomic<bool>> ready;
    run_to_end(*this, launch(), {{"stdout", c.stdout_items}, {"stderr", c.stderr_items}}, &ready);
    for (const auto& text : c.logged) EXPECT_TRUE(wait_for_log(text)) << text << "\n" << log_text();
    if (c.stderr_items.back() == "END\n") {
      EXPECT_TRUE(wait_for_log("[runtime] END"));
    }
    ASSERT_TRUE(wait_until([&] { return log_has("ready on") || log_has("exited before"); }));
    EXPECT_EQ(ready->load(), c.ready);
    for (const auto& text : c.not_logged) EXPECT_FALSE(log_has(text)) << text << "\n" << log_text();
  }
}

// A line that is not UTF-8 (a file name in Latin-1) on either stream is logged with a
// replacement character, and both streams are still read: the runtime's later writes reach the
// client instead of failing, so the runtime neither dies nor stops.
TEST_F(RuntimeProcessTest, LinesThatAreNotUtf8AreReplacedAndReadingGoesOn) {
  behave({{"serve", false},
          {"ready", false},
          {"stdout", {json{{"hex", "636166e90a"}}}},
          {"stderr", {"before\n", json{{"hex", "696e646578696e67206361666520e92e7478740a"}}, json{{"hex", "e2820a"}}}},
          {"later",
           {{"afterMs", 300},
            {"stdout", {"VANTOR_RUNTIME_READY go\n"}},
            {"stderr", {"after\n", json{{"hex", "7461696c20ff"}}}}}}});
  RuntimeLaunch l = launch();
  auto started = spawn_runtime(l, builtin(l));
  ASSERT_TRUE(started);
  EXPECT_TRUE(wait_for_log("[runtime] indexing cafe \xEF\xBF\xBD.txt\n")) << log_text();
  EXPECT_TRUE(wait_for_log("[runtime] \xEF\xBF\xBD\n")) << log_text();
  EXPECT_TRUE(wait_for_log("ready on 127.0.0.1:")) << log_text();
  EXPECT_TRUE(wait_for_log("[runtime] after\n")) << log_text();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto status = started->first.process.try_wait();
  ASSERT_TRUE(status.ok());
  EXPECT_FALSE(status.value()) << "the runtime ended: " << describe_wait_status(status.value().value_or(0));
  EXPECT_TRUE(started->second.ready->load());
  const pid_t pid = started->first.process.pid();
  CodeRuntime& record = keep({l, std::nullopt, l.port, std::move(started->first), std::move(started->second)});
  stop_runtime(record);
  EXPECT_TRUE(test::is_gone(pid));
  // The last bytes, without a line feed, come when the stream ends.
  EXPECT_TRUE(wait_for_log("[runtime] tail \xEF\xBF\xBD\n")) << log_text();
  EXPECT_FALSE(log_has("exited before"));
}

TEST_F(RuntimeProcessTest, EnvironmentArgumentAndWorkingFolder) {
  setenv("VANTOR_URL", "https://stale.test", 1);
  RuntimeLaunch l = launch();
  l.updates_dir = root_ / "data" / "code-updates";
  std::shared_ptr<std::atomic<bool>> ready;
  run_to_end(*this, l, {{"env", true}, {"stderr", json::array()}}, &ready);
  unsetenv("VANTOR_URL");
  ASSERT_TRUE(wait_for_log("[runtime] ENV "));
  std::string log = log_text();
  size_t at = log.find("[runtime] ENV ") + 14;
  json env = json::parse(log.substr(at, log.find('\n', at) - at));
  EXPECT_EQ(env["vars"]["VANTOR_URL"], "https://chat.test");
  EXPECT_EQ(env["vars"]["VANTOR_PORT"], std::to_string(l.port));
  EXPECT_EQ(env["vars"]["VANTOR_RUNTIME_VERSION"], "1.0.0");
  EXPECT_EQ(env["vars"]["VANTOR_APP_VERSION"], "0.2.0");
  EXPECT_EQ(env["vars"]["VANTOR_SUPERVISED"], "1");
  EXPECT_EQ(env["vars"]["VANTOR_CHANNEL"], "stable");
  EXPECT_EQ(env["vars"]["VANTOR_CODE_UPDATES_DIR"], l.updates_dir->string());
  EXPECT_EQ(env["vars"]["VANTOR_CODE_UPDATE_URL"], "https://chat.test/download/code/latest.json");
  EXPECT_EQ(env["cwd"], runtime_dir().string());
  EXPECT_EQ(env["argv"], json::array({l.builtin_main.string()}));
}

TEST_F(RuntimeProcessTest, MissingProgramIsReportedAndStartsNothing) {
  RuntimeLaunch l = launch();
  l.program = root_ / "nowhere" / "node";
  EXPECT_FALSE(spawn_runtime(l, builtin(l)));
  EXPECT_TRUE(log_has("[code] could not start " + l.program.string() + ": No such file or directory\n")) << log_text();
}

TEST_F(RuntimeProcessTest, FloodAndEarlyClosedOutputNeverHoldTheClient) {
  // About 600 kB of error lines (below the log's rotation): every one reaches the log.
  std::shared_ptr<std::atomic<bool>> ready;
  run_to_end(*this, launch(), {{"floodStderr", 600'000}}, &ready);
  EXPECT_TRUE(wait_until([&] { return log_count("[runtime] flood") >= 600'000 / 121; })) << log_count("[runtime] flood");

  // Standard output closed while the runtime keeps running: it is reported as not ready.
  std::filesystem::remove(log_path());
  behave({{"closeStdout", true}, {"ready", false}});
  RuntimeLaunch l = launch();
  auto started = spawn_runtime(l, builtin(l));
  ASSERT_TRUE(started);
  ASSERT_TRUE(wait_for_log("exited before it was ready"));
  auto status = started->first.process.try_wait();
  ASSERT_TRUE(status.ok());
  EXPECT_FALSE(status.value()) << "still running";
  const pid_t pid = started->first.process.pid();
  CodeRuntime& record = keep({l, std::nullopt, l.port, std::move(started->first), std::move(started->second)});
  stop_runtime(record);
  EXPECT_TRUE(test::is_gone(pid));
}

TEST(WaitStatus, Descriptions) {
  EXPECT_EQ(describe_wait_status(0), "exit status: 0");
  EXPECT_EQ(describe_wait_status(3 << 8), "exit status: 3");
  EXPECT_EQ(describe_wait_status(SIGKILL), "signal: 9 (SIGKILL)");
  EXPECT_EQ(describe_wait_status(SIGABRT | 0x80), "signal: 6 (SIGABRT) (core dumped)");
  EXPECT_TRUE(exited_with(75 << 8, 75));
  EXPECT_FALSE(exited_with(SIGKILL, 75));
}

}  // namespace
}  // namespace vantor_desktop::code_runtime
