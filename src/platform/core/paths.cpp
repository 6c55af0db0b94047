#include "platform/core/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <vector>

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

namespace {

// A save's temporary file is the file's own name with ".tmp-{pid}-{n}" added, in the same
// folder, so that the rename that ends the save never crosses a file system.
constexpr const char* kTemporaryMark = ".tmp-";

std::string temporary_prefix(const fs::path& path) { return path.filename().string() + kTemporaryMark; }

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes the temporary files that earlier saves of this file left behind when their process
// was killed mid-save. Every save holds a lock on its temporary file (flock, exclusive) from
// just after creating it until it has renamed it into place, and the kernel lets go of that
// lock when the process ends, however it ends. So a temporary file that this process can lock
// belongs to no save under way, neither this process's nor another running instance's, and
// one that it cannot lock is left alone. Only regular files are removed, never a link.
void clear_leftovers(const fs::path& path) {
  const std::string prefix = temporary_prefix(path);
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  int listing = ::dup(dir);
  DIR* entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
  if (!entries) {
    if (listing >= 0) ::close(listing);
    ::close(dir);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(entries)) {
    std::string_view name(entry->d_name);
    if (name.size() > prefix.size() && name.starts_with(prefix)) names.emplace_back(name);
  }
  ::closedir(entries);
  for (const std::string& name : names) {
    // Read-only and without waiting: a named pipe in a leftover's place is never waited on.
    int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened {}, named {};
    // A shared lock is enough to tell: it is refused while a save holds its exclusive one,
    // and it needs no write access where locks go through the network (NFS).
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd, LOCK_SH | LOCK_NB) == 0 &&
        ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && same_file(opened, named)) {
      ::unlinkat(dir, name.c_str(), 0);
    }
    ::close(fd);
  }
  ::close(dir);
}

}  // namespace

// The temporary file is named, not anonymous (O_TMPFILE): linkat never replaces an existing
// name, so an anonymous file would still need a named step before the rename, and some file
// systems that home folders live on (NFS among them) have no anonymous files at all. A kill
// can therefore leave the temporary file behind; the next save of the same file clears it away
// (clear_leftovers), and the file itself is at every moment either the old or the new text.
Status write_file_whole(const fs::path& path, const std::string& content) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  clear_leftovers(path);
  static std::atomic<unsigned> counter{0};
  fs::path temporary;
  auto failed = [&](const char* what) {
    std::string text = std::string(what) + " " + temporary.string() + ": " + std::strerror(errno);
    return make_error(text);
  };
  int fd = -1;
  // A few tries at most: a name can be taken (a leftover of a process with this one's id that
  // could not be cleared), and a fresh file can be cleared away by another process's save
  // between its creation and its lock, which this save then notices and starts again.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temporary = path;
    temporary += kTemporaryMark + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return failed("cannot create");
    }
    // Where the file system has no locks, the save goes on without one: no other save can
    // lock the file then either, so none removes it.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat opened {}, named {};
    if (::fstat(fd, &opened) != 0 || ::lstat(temporary.c_str(), &named) != 0 || !same_file(opened, named)) {
      ::close(fd);
      fd = -1;
    }
  }
  if (fd < 0) {
    errno = EEXIST;
    return failed("cannot create");
  }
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
  // The lock is held until the file bears its final name: closing lets go of it.
  if (!error && ::rename(temporary.c_str(), path.c_str()) != 0) {
    error = make_error("cannot replace " + path.string() + ": " + std::strerror(errno));
  }
  if (error) ::unlink(temporary.c_str());
  // Nothing is lost when closing fails now: the text is on the disk (fsync) under its name.
  ::close(fd);
  if (error) return *error;
  return Ok{};
}

bool write_file_atomically(const fs::path& path, const std::string& content) {
  return write_file_whole(path, content).ok();
}

}  // namespace vantor_desktop::platform
