/*
 * Finds the shipped runtime under the resource folder, makes its program and any terminal helpers
 * executable, reserves a loopback port and fills a RuntimeLaunch from the inputs. It then starts
 * the first process with whatever choose_runtime picks, a staged bundle or the built-in script.
 * The app overload only gathers the folders, the update key and the version from AppContext and
 * passes them on. Any failure returns an empty PreparedRuntime, and the port stays in the returned
 * launch settings.
 */
#include "code_runtime/prepare.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "code_runtime/runtime_process.h"
#include "code_runtime/staged_bundles.h"
#include "main/app_log.h"
#include "main/context.h"
#include "platform/core/paths.h"

namespace vantor_desktop::code_runtime {

namespace fs = std::filesystem;

namespace {

// The places of the terminal module's helper executable, each optional.
constexpr const char* kSpawnHelperDirs[] = {
    "build/Release", "prebuilds/darwin-arm64", "prebuilds/darwin-x64", "prebuilds/linux-x64", "prebuilds/linux-arm64",
};

// The error_code overload makes a missing or unreadable path read as false instead of throwing.
bool regular_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::string trim(std::string text) {
  const char* space = " \t\n\v\f\r";
  size_t first = text.find_first_not_of(space);
  // Empty or all-space text gives an empty string; "  1.2.3\n" gives first 2, last 6, so substr(2,
  // 5) is "1.2.3".
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

}  // namespace

fs::path simplify_path(const fs::path& path) {
  const std::string& text = path.native();
  // Index 4 is the drive letter and index 5 its colon, so "\\?\C:\app" becomes "C:\app" while
  // "\\?\UNC\..." is kept.
  if (text.size() >= 6 && text.compare(0, 4, "\\\\?\\") == 0 && text[5] == ':') return fs::path(text.substr(4));
  return path;
}

void ensure_executable(const fs::path& file) {
  struct stat info;
  if (::stat(file.c_str(), &info) != 0) return;
  // Masking with 07777 keeps the permission, set-id and sticky bits and drops the file-type bits
  // that chmod must not get.
  mode_t mode = info.st_mode & 07777;
  // Only a file with all three execute bits is left alone; 0700 still becomes 0700 | 0755 = 0755.
  if ((mode & 0111) == 0111) return;
  (void)::chmod(file.c_str(), mode | 0755);
}

platform::Result<uint16_t> pick_free_loopback_port() {
  // SOCK_CLOEXEC keeps this probe socket from leaking into a child spawned at the same moment.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return platform::make_error(std::strerror(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  std::optional<std::string> error;
  // errno is saved before close, which could overwrite it.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    error = std::strerror(errno);
  ::close(fd);
  if (error) return platform::make_error(*error);
  return static_cast<uint16_t>(ntohs(addr.sin_port));
}

platform::Version read_version_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::stringstream text;
  text << in.rdbuf();
  // A read error part-way also gives the default version rather than a parse of partial text.
  if (in.bad()) return {};
  return platform::Version::parse_or_zero(trim(text.str()));
}

PreparedRuntime prepare_code_runtime(const PrepareInputs& inputs) {
  // 1 to 3: the shipped runtime's two files.
  if (!inputs.resource_dir) return {};
  const fs::path runtime_dir = simplify_path(*inputs.resource_dir) / "code-runtime";
  RuntimeLaunch launch;
  launch.program = runtime_dir / "node";
  launch.builtin_main = runtime_dir / "main.js";
  // Both files must be regular; otherwise nothing is started and the record stays empty.
  if (!regular_file(launch.program) || !regular_file(launch.builtin_main)) return {};

  // 4, 5: the program and any helper of the terminal module must be executable.
  ensure_executable(launch.program);
  // Each prebuild folder is tried; helpers that are absent are skipped.
  for (const char* sub : kSpawnHelperDirs) {
    fs::path helper = runtime_dir / "node_modules" / "node-pty" / sub / "spawn-helper";
    if (regular_file(helper)) ensure_executable(helper);
  }

  // 6: the port, chosen once for every start of this run.
  auto port = pick_free_loopback_port();
  if (!port) {
    log_line("[code] no free port: " + port.error());
    return {};
  }
  launch.port = port.value();

  // 7 to 9: staged bundles need both the data folder and the key.
  if (inputs.data_dir && inputs.update_key) {
    // With either value missing, updates_dir stays empty and choose_runtime falls back to the
    // built-in script.
    launch.updates_dir = simplify_path(*inputs.data_dir) / "code-updates";
    launch.update_key = *inputs.update_key;
  }

  // 10 to 12.
  launch.builtin_version = read_version_file(launch.builtin_main.parent_path() / "VERSION");
  launch.app_version = platform::Version::parse_or_zero(inputs.app_version);
  launch.service_url = inputs.service_url;

  // 13, 14: the first start.
  auto started = spawn_runtime(launch, choose_runtime(launch));
  if (!started) return {};
  PreparedRuntime prepared;
  prepared.code_url = "http://127.0.0.1:" + std::to_string(launch.port) + "/";
  prepared.port = launch.port;
  prepared.launch = std::move(launch);
  prepared.child = std::move(started->first);
  prepared.running = std::move(started->second);
  return prepared;
}

PreparedRuntime prepare_code_runtime(platform::App& app, const std::string& chat_url) {
  const AppContext& context = app.state<AppContext>();
  PrepareInputs inputs;
  inputs.resource_dir = platform::resource_dir(kPackageName);
  inputs.data_dir = platform::data_dir(context.identifier);
  inputs.update_key = context.updater_pubkey();
  inputs.app_version = context.version.to_string();
  inputs.service_url = chat_url;
  return prepare_code_runtime(inputs);
}

}  // namespace vantor_desktop::code_runtime
