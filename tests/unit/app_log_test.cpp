/*
 * Tests for the application log: where the log file lives according to the environment, how a UTC
 * time is formatted, how each message is escaped and appended as one line to the file and to
 * standard error, when the file rotates into app.log.1, and that concurrent writers neither tear
 * lines nor rotate twice. Each test that writes points VANTOR_HOME at a fresh temporary folder
 * through Env, so the tests never write into a real home folder.
 */
#include "main/app_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/core/fatal.h"
#include "platform/core/text.h"

namespace vantor_desktop {
namespace {

namespace fs = std::filesystem;

// Sets or clears environment variables for one test and puts them back afterwards.
class Env {
 public:
  // The old value is remembered before the change, for the destructor; a null value unsets the
  // variable instead of setting it.
  void set(const char* name, const char* value) {
    remember(name);
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~Env() {
    for (auto& [name, old] : saved_) old ? setenv(name.c_str(), old->c_str(), 1) : unsetenv(name.c_str());
  }

 private:
  // An unset variable is stored as nullopt, distinct from an empty string, so it is unset again
  // rather than set to empty.
  void remember(const char* name) {
    const char* v = getenv(name);
    saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// mkdtemp rewrites the X's in place and creates the folder, so the template must be a writable
// array, not a string literal.
fs::path temp_dir() {
  char tmpl[] = "/tmp/vantor-log-XXXXXX";
  return fs::path(mkdtemp(tmpl));
}

// Precedence, traced: VANTOR_HOME wins and gets desktop/logs appended directly, a trailing slash
// changes nothing, and an empty value gives a relative path; once it is unset, USERPROFILE and
// then HOME get .vantor inserted; with none of the three there is no path at all.
TEST(LogFilePath, FollowsTheEnvironment) {
  Env env;
  env.set("VANTOR_HOME", "/tmp/vh");
  env.set("USERPROFILE", "/u");
  env.set("HOME", "/home/a");
  EXPECT_EQ(log_file_path(), fs::path("/tmp/vh/desktop/logs/app.log"));
  env.set("VANTOR_HOME", "/tmp/vh/");
  EXPECT_EQ(log_file_path(), fs::path("/tmp/vh/desktop/logs/app.log"));
  env.set("VANTOR_HOME", "");
  EXPECT_EQ(log_file_path(), fs::path("desktop/logs/app.log"));
  env.set("VANTOR_HOME", nullptr);
  EXPECT_EQ(log_file_path(), fs::path("/u/.vantor/desktop/logs/app.log"));
  env.set("USERPROFILE", nullptr);
  EXPECT_EQ(log_file_path(), fs::path("/home/a/.vantor/desktop/logs/app.log"));
  env.set("HOME", nullptr);
  EXPECT_EQ(log_file_path(), std::nullopt);
}

// Negative seconds are clamped to zero, and every case is 20 characters ending in Z.
TEST(LogTime, FormatsUtcSeconds) {
  EXPECT_EQ(format_log_time(951782400), "2000-02-29T00:00:00Z");
  EXPECT_EQ(format_log_time(1700000000), "2023-11-14T22:13:20Z");
  EXPECT_EQ(format_log_time(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(format_log_time(-5), "1970-01-01T00:00:00Z");
  EXPECT_EQ(format_log_time(253402300799), "9999-12-31T23:59:59Z");
}

TEST(LogLine, AppendsTimeStampedLinesAndCreatesFolders) {
  Env env;
  fs::path dir = temp_dir();
  env.set("VANTOR_HOME", dir.c_str());
  log_line("[code] first");
  log_line("[code] second");
  // The desktop/logs folders did not exist in the fresh folder, so reading the file proves
  // log_line created them.
  std::string text = read(dir / "desktop/logs/app.log");
  std::istringstream lines(text);
  std::string a, b, c;
  std::getline(lines, a);
  std::getline(lines, b);
  EXPECT_TRUE(a.ends_with("Z [code] first")) << a;
  // The current time varies, so only the stamp's length is checked: 20 characters, a space, then
  // the message.
  EXPECT_EQ(a.size(), std::string("2026-01-01T00:00:00Z [code] first").size());
  EXPECT_TRUE(b.ends_with("Z [code] second")) << b;
  EXPECT_FALSE(std::getline(lines, c));
  fs::remove_all(dir);
}

TEST(EscapeControls, WritesControlCharactersAsVisibleEscapes) {
  struct Case {
    std::string in, out;
  };
  for (const Case& c : {
           Case{"plain text, tab\tkept", "plain text, tab\tkept"},
           Case{"a\nb\r\nc", "a\\nb\\r\\nc"},
           Case{std::string("nul\0bel\x07" "esc\x1b[31mdel\x7f", 20), "nul\\x00bel\\x07esc\\x1b[31mdel\\x7f"},
           Case{"\x1b]0;title\x07", "\\x1b]0;title\\x07"},
           Case{"already \\x1b escaped", "already \\x1b escaped"},
           Case{"UTF-8 stays: caf\xc3\xa9 \xe2\x80\x94", "UTF-8 stays: caf\xc3\xa9 \xe2\x80\x94"},
       }) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(platform::escape_controls(c.in), c.out);
    // Escaping its own output changes nothing, which shows that backslashes themselves are left
    // alone and the function is idempotent.
    EXPECT_EQ(platform::escape_controls(c.out), c.out);
  }
}

// What the process writes to standard error while `write` runs.
std::string stderr_of(const std::function<void()>& write) {
  // Descriptor 2 itself is redirected, so writes that bypass the C++ streams are caught too; the
  // saved copy is put back before the file is read.
  char name[] = "/tmp/vantor-stderr-XXXXXX";
  int capture = mkstemp(name);
  int saved = dup(STDERR_FILENO);
  dup2(capture, STDERR_FILENO);
  write();
  dup2(saved, STDERR_FILENO);
  close(saved);
  close(capture);
  std::string text = read(name);
  unlink(name);
  return text;
}

TEST(LogLine, AMessageIsOneLineWithoutRawControlBytesInTheLogAndOnStandardError) {
  Env env;
  fs::path dir = temp_dir();
  env.set("VANTOR_HOME", dir.c_str());
  // A message that tries to start new lines and send terminal codes must arrive as one escaped
  // line: bare on standard error, after the stamp in the file.
  const std::string forged = "[runtime] 9.9.9\n[updates] download failed: \x1b[31mFAKE\x1b[0m\r\x07";
  const std::string shown = "[runtime] 9.9.9\\n[updates] download failed: \\x1b[31mFAKE\\x1b[0m\\r\\x07";
  const std::string err = stderr_of([&] { log_line(forged); });
  EXPECT_EQ(err, shown + "\n");
  const std::string text = read(dir / "desktop/logs/app.log");
  EXPECT_TRUE(text.ends_with("Z " + shown + "\n")) << text;
  // Only one line feed in the whole file: the one that ends the record.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
  // The standard-error writer that every other message goes through escapes as well.
  EXPECT_EQ(stderr_of([&] { platform::print_line("[updates] check failed: a\rb\x1b"); }),
            "[updates] check failed: a\\rb\\x1b\n");
  fs::remove_all(dir);
}

TEST(LogLine, RotatesOnlyAboveTheThreshold) {
  Env env;
  fs::path dir = temp_dir();
  env.set("VANTOR_HOME", dir.c_str());
  fs::path log = dir / "desktop/logs/app.log";
  fs::create_directories(log.parent_path());
  { std::ofstream(log.parent_path() / "app.log.1") << "old rotated\n"; }
  { std::ofstream(log, std::ios::binary) << std::string(kLogRotationThreshold, 'x'); }

  log_line("[code] at the threshold");  // exactly 1,000,000 bytes: appended, no rotation
  // Greater, not equal: the line was appended to a file of exactly the threshold size, and the
  // older rotated file is untouched.
  EXPECT_GT(fs::file_size(log), kLogRotationThreshold);
  EXPECT_EQ(read(log.parent_path() / "app.log.1"), "old rotated\n");

  log_line("[code] after");  // now above it: rotated first
  EXPECT_TRUE(read(log).ends_with(" [code] after\n"));
  // No filler is left: the full file replaced app.log.1 and a new log was started.
  EXPECT_EQ(read(log).find('x'), std::string::npos);
  EXPECT_TRUE(read(log.parent_path() / "app.log.1").ends_with(" [code] at the threshold\n"));
  fs::remove_all(dir);
}

TEST(LogLine, ConcurrentWritersKeepLinesWholeAndRotateOnce) {
  Env env;
  fs::path dir = temp_dir();
  env.set("VANTOR_HOME", dir.c_str());
  fs::path log = dir / "desktop/logs/app.log";
  fs::create_directories(log.parent_path());
  { std::ofstream(log, std::ios::binary) << std::string(kLogRotationThreshold + 1, 'x') << '\n'; }

  // Silence the echo: this test writes thousands of lines.
  int saved = dup(STDERR_FILENO);
  // Standard error goes to /dev/null while the threads run and is restored from the dup
  // afterwards.
  FILE* null = fopen("/dev/null", "w");
  dup2(fileno(null), STDERR_FILENO);
  std::vector<std::thread> writers;
  const std::string payload(300, 'p');
  for (int t = 0; t < 8; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) log_line("[code] writer " + std::to_string(t) + " " + payload);
    });
  for (auto& w : writers) w.join();
  dup2(saved, STDERR_FILENO);
  close(saved);
  fclose(null);

  // The big file was rotated once: the rotated copy is the original, and every line of the
  // new log is whole.
  EXPECT_EQ(fs::file_size(log.parent_path() / "app.log.1"), kLogRotationThreshold + 2);
  std::istringstream lines(read(log));
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    ASSERT_TRUE(line.ends_with(payload)) << line.substr(0, 80);
    ASSERT_NE(line.find("Z [code] writer "), std::string::npos);
  }
  // 8 writers times 300 lines gives 2400; a torn or interleaved line would fail the payload check
  // above, and a second rotation would have lost lines.
  EXPECT_EQ(count, 8 * 300);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vantor_desktop
