/*
 * Finds the directories the program uses and replaces files without leaving them half-written. The
 * config, data and cache directories follow the XDG base variables, with fallbacks under HOME, or
 * under "/" when HOME is unset or empty. resource_dir prefers an installed lib/<package_name>
 * directory beside a bin directory and otherwise uses the executable's own directory.
 */
#include "platform/paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <system_error>

namespace vantor_desktop::platform {

namespace fs = std::filesystem;

fs::path home_dir() {
  const char* home = std::getenv("HOME");
  return home && *home ? fs::path(home) : fs::path("/");
}

namespace {

// XDG: the variable when it holds an absolute path, otherwise the fallback under HOME.
fs::path xdg_base(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  // Relative or empty values are ignored, as the XDG rules require.
  if (value && *value == '/') return fs::path(value);
  return home_dir() / fallback;
}

}  // namespace

fs::path executable_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // Falls back to the working directory; if that fails too, the error form of current_path returns
  // an empty path.
  if (ec) return fs::current_path(ec);
  return exe.parent_path();
}

fs::path resource_dir(const std::string& package_name) {
  fs::path dir = executable_dir();
  if (dir.filename() == "bin") {
    fs::path installed = dir.parent_path() / "lib" / package_name;
    std::error_code ec;
    if (fs::is_directory(installed, ec)) return installed;
  }
  return dir;
}

fs::path config_dir(const std::string& identifier) { return xdg_base("XDG_CONFIG_HOME", ".config") / identifier; }

fs::path data_dir(const std::string& identifier) { return xdg_base("XDG_DATA_HOME", ".local/share") / identifier; }

fs::path cache_dir(const std::string& identifier) { return xdg_base("XDG_CACHE_HOME", ".cache") / identifier; }

bool write_file_atomically(const fs::path& path, const std::string& content) {
  std::error_code ec;
  // A failure here is left to surface when open fails.
  fs::create_directories(path.parent_path(), ec);
  fs::path temporary = path;
  static std::atomic<unsigned> counter{0};
  // The process id and a per-process counter keep temporary names apart across processes and
  // concurrent calls.
  temporary += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const char* p = content.data();
  size_t left = content.size();
  bool ok = true;
  while (left > 0) {
    // Writes may be partial or interrupted, so the loop continues from where the last one stopped
    // and retries on EINTR.
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // The data is flushed before the rename, so it is on disk before the name refers to it. Renaming
  // within the same directory replaces the old file in one step.
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) ok = false;
  // On any failure the temporary file is removed and the target keeps its old content.
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

}  // namespace vantor_desktop::platform
