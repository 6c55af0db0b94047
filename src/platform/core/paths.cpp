#include "platform/core/paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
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
  if (value && *value == '/') return fs::path(value);
  return home_dir() / fallback;
}

}  // namespace

fs::path executable_path() {
  std::error_code ec;
  std::string exe = fs::read_symlink("/proc/self/exe", ec).string();
  // After a package upgrade replaced the file, the link names the old one as deleted; the
  // path itself is where the new executable now lies.
  constexpr std::string_view deleted = " (deleted)";
  if (exe.size() > deleted.size() && exe.ends_with(deleted)) exe.resize(exe.size() - deleted.size());
  return exe;
}

fs::path executable_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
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

Status write_file_whole(const fs::path& path, const std::string& content) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  fs::path temporary = path;
  static std::atomic<unsigned> counter{0};
  temporary += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  auto failed = [&](const char* what) {
    std::string text = std::string(what) + " " + temporary.string() + ": " + std::strerror(errno);
    return make_error(text);
  };
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return failed("cannot create");
  const char* p = content.data();
  size_t left = content.size();
  std::optional<Error> error;
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = failed("cannot write");
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (!error && ::fsync(fd) != 0) error = failed("cannot write");
  if (::close(fd) != 0 && !error) error = failed("cannot write");
  if (!error && ::rename(temporary.c_str(), path.c_str()) != 0) {
    error = make_error("cannot replace " + path.string() + ": " + std::strerror(errno));
  }
  if (error) {
    ::unlink(temporary.c_str());
    return *error;
  }
  return Ok{};
}

bool write_file_atomically(const fs::path& path, const std::string& content) {
  return write_file_whole(path, content).ok();
}

}  // namespace vantor_desktop::platform
