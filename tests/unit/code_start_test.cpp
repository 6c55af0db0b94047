/*
 * Tests the Code start request: lossy UTF-8 decoding, picking marked lines out of the runtime log,
 * and code_start's JSON reply with its ready, down and log fields. RuntimeFixture supplies
 * launches, spawned runtimes, kept records and the log file, and refused_record adds a record
 * whose port no longer listens. A reply is ready when the runtime's port answers a loopback probe,
 * carries log lines only when it is not ready, and a retry relaunches only a runtime whose down
 * flag is set, for a Code caller.
 */
#include "main/code_start_command.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "code_runtime/runtime_process.h"
#include "code_runtime/supervisor.h"
#include "main/runtime_log_excerpt.h"
#include "runtime_test_support.h"

namespace vantor_desktop {
namespace {

using nlohmann::json;
using test::write_file;

const std::string kFffd = "\xEF\xBF\xBD";

TEST(DecodeUtf8Lossy, ReplacesEachInvalidSequence) {
  // Each stray byte or cut-off sequence becomes one replacement: two stray continuation bytes give
  // two, a truncated lead sequence gives one, and the last three-byte sequence is rejected byte by
  // byte, giving three.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "plain"},
      {"a\xFF" "b", "a" + kFffd + "b"},
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"\x82\xAC rest", kFffd + kFffd + " rest"},  // a window that starts inside a character
      {"cut \xE2\x82", "cut " + kFffd},
      {"\xED\xA0\x80", kFffd + kFffd + kFffd},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(decode_utf8_lossy(in), out);
}

// next_runtime_log_line advances pos past each line it consumes, skipped ones included, and
// returns nothing at the end.
std::vector<std::string> kept_lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (auto line = next_runtime_log_line(text, pos)) lines.push_back(*line);
  return lines;
}

TEST(NextRuntimeLogLine, KeepsMarkedLinesCutTo400Characters) {
  const std::string long_line = std::string(500, 'x') + " [code] late marker";
  std::string wide_utf8 = "[runtime] ";
  for (int i = 0; i < 450; ++i) wide_utf8 += "\xC3\xA9";
  // Kept are lines holding the case-sensitive marker, with CR LF trimmed, and a last line without
  // a line feed. The long line's marker lies past the cut, yet it is kept as 400 x's, so the
  // marker is looked for before cutting.
  const std::string text = "a [code] one\r\nplain\n[Code] wrong case\n[runtime] two\n" + long_line + "\n" +
                           wide_utf8 + "\nlast [runtime] no line feed";
  const auto lines = kept_lines(text);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "a [code] one");
  EXPECT_EQ(lines[1], "[runtime] two");
  EXPECT_EQ(lines[2], std::string(400, 'x'));
  std::string expected_wide = "[runtime] ";
  // 10 ASCII characters plus 390 two-byte pairs make 400 characters, so the cut counts characters,
  // not bytes.
  for (int i = 0; i < 390; ++i) expected_wide += "\xC3\xA9";
  EXPECT_EQ(lines[3], expected_wide);
  EXPECT_EQ(lines[4], "last [runtime] no line feed");
  // A trailing empty line yields nothing.
  EXPECT_TRUE(kept_lines("[code] ends\n\n").size() == 1);
}

class CodeStartTest : public test::RuntimeFixture {
 public:
  // A record whose runtime answers on nothing: its port is one that was free a moment ago.
  code_runtime::CodeRuntime& refused_record() {
    code_runtime::RuntimeLaunch l = launch();
    // Launch, base URL and port, with the two spawn results left empty because no process is
    // started.
    return keep({l, "http://127.0.0.1:" + std::to_string(l.port) + "/", l.port, std::nullopt, std::nullopt});
  }
};

TEST_F(CodeStartTest, OnlyCodeViewsMayAsk) {
  code_runtime::CodeRuntime& record = refused_record();
  record.down.exchange(true);
  for (const char* label : {"chat", "titlebar", "codex", "titlebar-1", ""}) {
    // Each non-Code label, including the empty one and the lookalike "codex", gets down reported
    // unchanged, with no log and no relaunch even though retry is asked for.
    EXPECT_EQ(code_start(&record, label, true, log_path()).dump(), R"({"down":true,"log":[],"ready":false})");
  }
  EXPECT_TRUE(record.down.load());
  EXPECT_FALSE(log_has("Try again"));
  // A Code caller is "code" or "code-" followed by a suffix.
  EXPECT_TRUE(is_code_caller("code"));
  EXPECT_TRUE(is_code_caller("code-3"));
}

TEST_F(CodeStartTest, NotReadyRepliesWithTheRuntimesLogLines) {
  write_file(log_path(), "2026-01-01T00:00:00Z [code] runtime 1.0.0 exited before it was ready\r\n"
                         "2026-01-01T00:00:00Z something else\n"
                         "2026-01-01T00:00:01Z [runtime] Error: boom\n");
  const json expected_log = {"2026-01-01T00:00:00Z [code] runtime 1.0.0 exited before it was ready",
                             "2026-01-01T00:00:01Z [runtime] Error: boom"};
  // No record, a record without a port, and a port where nothing listens.
  code_runtime::CodeRuntime& no_port = keep({});
  // A null record, one without a port, and one whose port refuses all give the same reply: not
  // ready, not down, and only the marked lines.
  for (code_runtime::CodeRuntime* record : {static_cast<code_runtime::CodeRuntime*>(nullptr), &no_port, &refused_record()}) {
    json reply = code_start(record, "code", false, log_path());
    EXPECT_EQ(reply["ready"], false);
    EXPECT_EQ(reply["down"], false);
    EXPECT_EQ(reply["log"], expected_log);
  }
  // No log place, or no log yet.
  EXPECT_EQ(code_start(&no_port, "code", false, std::nullopt)["log"], json::array());
  EXPECT_EQ(code_start(&no_port, "code", false, root_ / "none" / "app.log")["log"], json::array());
}

TEST_F(CodeStartTest, AListeningRuntimeIsReadyWithoutTheLog) {
  behave({{"ready", true}});
  code_runtime::RuntimeLaunch l = launch();
  auto started = code_runtime::spawn_runtime(l, builtin(l));
  ASSERT_TRUE(started);
  code_runtime::CodeRuntime& record = keep({l, "", l.port, std::move(started->first), std::move(started->second)});
  // Waits for the runtime's own readiness line, so code_start's probe finds the port listening.
  ASSERT_TRUE(wait_for_log("ready on"));
  // A ready reply carries no log lines even though the log file has them.
  EXPECT_EQ(code_start(&record, "code-1", false, log_path()).dump(), R"({"down":false,"log":[],"ready":true})");
  // Ready and down can both be true.
  record.down.exchange(true);
  EXPECT_EQ(code_start(&record, "code", false, log_path()).dump(), R"({"down":true,"log":[],"ready":true})");
  code_runtime::stop_runtime(record);
}

TEST_F(CodeStartTest, RetryRelaunchesOnlyAGivenUpRuntime) {
  code_runtime::CodeRuntime& record = refused_record();
  // Down clear: nothing happens.
  json reply = code_start(&record, "code", true, log_path());
  EXPECT_EQ(reply["down"], false);
  // -1 means no child process was started.
  EXPECT_EQ(test::RuntimeFixture::child_pid(record), -1);
  EXPECT_FALSE(log_has("Try again"));

  // Down set: one line, one relaunch; the new runtime cannot listen yet.
  record.down.exchange(true);
  // Retry with down set clears down and logs one relaunch; this reply already shows down false.
  reply = code_start(&record, "code", true, log_path());
  EXPECT_EQ(reply["down"], false);
  EXPECT_EQ(log_count("[code] starting the runtime again (Try again)\n"), 1u);
  EXPECT_NE(test::RuntimeFixture::child_pid(record), -1);
  ASSERT_TRUE(wait_for_log("ready on"));
  // Once the runtime is ready, another retry does not relaunch, so "Try again" still appears once.
  EXPECT_EQ(code_start(&record, "code", true, log_path())["ready"], true);
  EXPECT_EQ(log_count("Try again"), 1u);
  code_runtime::stop_runtime(record);
}

TEST_F(CodeStartTest, AProbeThatIsNeverAnsweredGivesUp) {
  // A listener whose backlog is full drops further connection attempts without an answer.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // With a backlog of 0, the loop below queues connections that the kernel completes but the
  // program never accepts, up to eight, until one probe fails.
  ASSERT_EQ(::listen(listener, 0), 0);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  const uint16_t port = ntohs(addr.sin_port);
  for (int i = 0; i < 8 && probe_loopback(port, std::chrono::milliseconds(100)); ++i) {
  }
  // With the queue full, the probe gets no answer and returns false once kRuntimeProbeTimeout
  // passes instead of hanging.
  EXPECT_FALSE(probe_loopback(port, kRuntimeProbeTimeout));
  ::close(listener);
}

TEST_F(CodeStartTest, ALargeLogIsReadOnlyInItsLastWindow) {
  // 2,000,000 bytes: marked lines early on, then filler, then 50 marked lines at the end.
  std::string log;
  for (int i = 0; i < 100; ++i) log += "2026-01-01T00:00:00Z [code] early " + std::to_string(i) + "\n";
  const std::string filler = "2026-01-01T00:00:00Z " + std::string(78, 'f') + "\n";
  std::string tail;
  for (int i = 0; i < 50; ++i) tail += "2026-01-01T00:00:00Z [runtime] late " + std::to_string(i) + "\n";
  while (log.size() + filler.size() + tail.size() <= 2'000'000) log += filler;
  // Filler is added while it still fits, then a run of g's and a line feed pad the log to exactly
  // 2,000,000 bytes with the tail at the end.
  log += std::string(2'000'000 - log.size() - tail.size() - 1, 'g') + "\n";
  log += tail;
  ASSERT_EQ(log.size(), 2'000'000u);
  write_file(log_path(), log);

  const auto excerpt = runtime_log_excerpt(log_path());
  // Only the last 40 marked lines come back, late 10 to late 49; the early lines lie far outside
  // the last window.
  ASSERT_EQ(excerpt.size(), 40u);
  EXPECT_EQ(excerpt.front(), "2026-01-01T00:00:00Z [runtime] late 10");
  EXPECT_EQ(excerpt.back(), "2026-01-01T00:00:00Z [runtime] late 49");
  // code_start without a record puts this same excerpt into its log field.
  EXPECT_EQ(code_start(nullptr, "code", false, log_path())["log"], json(excerpt));
}

}  // namespace
}  // namespace vantor_desktop
