/*
 * Tests how the bundled code runtime is prepared: verbatim path prefixes, adding execute bits,
 * reading the VERSION file, and prepare_code_runtime. prepare_code_runtime turns PrepareInputs
 * into either nothing or a RuntimeLaunch with its port, local URL and started child. The fixture
 * supplies runtime_dir, inputs, log_path and keep. Each started runtime is handed to keep and then
 * stop_runtime, so no child outlives its test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "code_runtime/prepare.h"
#include "code_runtime/supervisor.h"
#include "runtime_test_support.h"

namespace vantor_desktop::code_runtime {
namespace {

namespace fs = std::filesystem;
using test::write_file;

// Only "\\?\" followed by a drive letter and colon is dropped. UNC verbatim paths and a prefix
// before a letter with no colon stay whole, and POSIX paths pass through unchanged.
TEST(SimplifyPath, DropsOnlyAVerbatimPrefixBeforeADrive) {
  EXPECT_EQ(simplify_path("\\\\?\\C:\\Program Files\\Vantor"), fs::path("C:\\Program Files\\Vantor"));
  EXPECT_EQ(simplify_path("\\\\?\\C:"), fs::path("C:"));
  EXPECT_EQ(simplify_path("\\\\?\\UNC\\server"), fs::path("\\\\?\\UNC\\server"));
  EXPECT_EQ(simplify_path("/usr/lib/vantor-desktop"), fs::path("/usr/lib/vantor-desktop"));
  EXPECT_EQ(simplify_path("\\\\?\\C"), fs::path("\\\\?\\C"));
}

mode_t mode_of(const fs::path& p) {
  struct stat info;
  ::stat(p.c_str(), &info);
  // Masking with 07777 keeps the permission and special bits and drops the file-type bits, so the
  // result compares with plain octal modes.
  return info.st_mode & 07777;
}

using PrepareTest = test::RuntimeFixture;

TEST_F(PrepareTest, ExecuteBitsRule) {
  // When no execute bit is set, the expected mode is the old mode OR 0755, so 0664 becomes 0775
  // and 0600 becomes 0755. A mode that already has an execute bit, such as 0711, stays as it is.
  const std::vector<std::pair<mode_t, mode_t>> cases = {
      {0644, 0755}, {0664, 0775}, {0600, 0755}, {0711, 0711}, {0751, 0751}, {0755, 0755}};
  const fs::path file = root_ / "program";
  write_file(file, "x");
  for (auto [before, after] : cases) {
    ::chmod(file.c_str(), before);
    ensure_executable(file);
    EXPECT_EQ(mode_of(file), after) << std::oct << before;
  }
  // A path that does not exist is expected to pass without error.
  ensure_executable(root_ / "missing");  // ignored
}

TEST_F(PrepareTest, WithoutNodeThereIsNoRuntimeAndNoMessage) {
  fs::remove(runtime_dir() / "node");
  PreparedRuntime prepared = prepare_code_runtime(inputs());
  EXPECT_FALSE(prepared.launch);
  EXPECT_FALSE(prepared.port);
  EXPECT_FALSE(prepared.code_url);
  EXPECT_FALSE(prepared.child);
  // When nothing is prepared, nothing is logged either.
  EXPECT_FALSE(fs::exists(log_path()));

  // A folder named main.js is no runtime either.
  fs::create_symlink(VANTOR_TEST_NODE, runtime_dir() / "node");
  fs::remove(runtime_dir() / "main.js");
  fs::create_directory(runtime_dir() / "main.js");
  EXPECT_FALSE(prepare_code_runtime(inputs()).launch);
  PrepareInputs none = inputs();
  none.resource_dir.reset();
  EXPECT_FALSE(prepare_code_runtime(none).launch);
}

TEST_F(PrepareTest, StartsTheBuiltInRuntimeWithItsSettings) {
  const fs::path pty = runtime_dir() / "node_modules" / "node-pty";
  // Only the helper under linux-x64 is expected to gain execute bits; the file with another name
  // under linux-arm64 keeps 0644, as checked below.
  write_file(pty / "prebuilds" / "linux-x64" / "spawn-helper", "helper");
  ::chmod((pty / "prebuilds" / "linux-x64" / "spawn-helper").c_str(), 0644);
  write_file(pty / "prebuilds" / "linux-arm64" / "not-the-helper", "x");
  ::chmod((pty / "prebuilds" / "linux-arm64" / "not-the-helper").c_str(), 0644);
  write_file(runtime_dir() / "VERSION", "1.4.2\n");

  PrepareInputs in = inputs();
  in.data_dir = root_ / "data";
  in.update_key = "a2V5";
  PreparedRuntime prepared = prepare_code_runtime(in);
  ASSERT_TRUE(prepared.launch);
  const RuntimeLaunch& l = *prepared.launch;
  EXPECT_EQ(l.program, runtime_dir() / "node");
  EXPECT_EQ(l.builtin_main, runtime_dir() / "main.js");
  EXPECT_EQ(l.builtin_version.to_string(), "1.4.2");
  EXPECT_EQ(l.app_version.to_string(), "0.2.0");
  EXPECT_EQ(l.service_url, "https://chat.test");
  EXPECT_EQ(l.updates_dir, root_ / "data" / "code-updates");
  EXPECT_EQ(l.update_key, "a2V5");
  // Preparation computes updates_dir under data_dir but does not create the folder.
  EXPECT_FALSE(fs::exists(root_ / "data"));
  EXPECT_NE(l.port, 0);
  EXPECT_EQ(prepared.port, l.port);
  EXPECT_EQ(prepared.code_url, "http://127.0.0.1:" + std::to_string(l.port) + "/");
  EXPECT_EQ(mode_of(pty / "prebuilds" / "linux-x64" / "spawn-helper"), 0755u);
  EXPECT_EQ(mode_of(pty / "prebuilds" / "linux-arm64" / "not-the-helper"), 0644u);
  ASSERT_TRUE(prepared.child);
  ASSERT_TRUE(prepared.running);
  EXPECT_EQ(prepared.running->origin, RuntimeOrigin::BuiltIn);
  EXPECT_EQ(prepared.running->version.to_string(), "1.4.2");

  // keep takes the prepared runtime, so the ready line can be awaited in the log and the child
  // stopped.
  CodeRuntime& record = keep(std::move(prepared));
  EXPECT_TRUE(wait_for_log("[code] runtime 1.4.2 ready on 127.0.0.1:" + std::to_string(l.port)));
  stop_runtime(record);
}

TEST_F(PrepareTest, UpdatesNeedBothTheDataFolderAndTheKey) {
  // "v1.4.2" does not parse as a version, so builtin_version falls back to 0.0.0, as checked
  // below.
  write_file(runtime_dir() / "VERSION", "v1.4.2");
  const std::vector<std::pair<std::optional<fs::path>, std::optional<std::string>>> cases = {
      {std::nullopt, "a2V5"}, {root_ / "data", std::nullopt}};
  // Each case gives only one of the data folder and the key, and either way updates are off: no
  // updates_dir and an empty key.
  for (const auto& [data_dir, key] : cases) {
    PrepareInputs in = inputs();
    in.data_dir = data_dir;
    in.update_key = key;
    PreparedRuntime prepared = prepare_code_runtime(in);
    ASSERT_TRUE(prepared.launch);
    EXPECT_FALSE(prepared.launch->updates_dir);
    EXPECT_EQ(prepared.launch->update_key, "");
    EXPECT_EQ(prepared.launch->builtin_version.to_string(), "0.0.0");
    stop_runtime(keep(std::move(prepared)));
  }
}

TEST(ReadVersionFile, TrimsAndFallsBackToZero) {
  char tmpl[] = "/tmp/vantor-version-XXXXXX";
  const fs::path dir(mkdtemp(tmpl));
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1.4.2\n", "1.4.2"}, {"  2.0.0-rc.1+b7 \r\n", "2.0.0-rc.1+b7"}, {"v1.4.2", "0.0.0"}, {"", "0.0.0"}};
  for (const auto& [text, version] : cases) {
    write_file(dir / "VERSION", text);
    EXPECT_EQ(read_version_file(dir / "VERSION").to_string(), version) << text;
  }
  // A missing file also gives 0.0.0 rather than an error.
  EXPECT_EQ(read_version_file(dir / "missing").to_string(), "0.0.0");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vantor_desktop::code_runtime
