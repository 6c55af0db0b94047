#include "platform/release/package_install.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/release/semver.h"

namespace vantor_desktop::platform {

namespace fs = std::filesystem;

namespace {

std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

// Writes all bytes to a descriptor, then flushes them to the disk.
bool write_all_and_sync(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return ::fsync(fd) == 0;
}

// A new file beside `target` that nobody else can have prepared: O_EXCL with a random name.
int create_beside(const fs::path& target, std::string& name_out) {
  std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".update-XXXXXX")).string();
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd >= 0) name_out = pattern;
  return fd;
}

std::string last_line(const char* text) {
  if (!text) return {};
  std::string all = text;
  while (!all.empty() && (all.back() == '\n' || all.back() == '\r' || all.back() == ' ')) all.pop_back();
  size_t cut = all.find_last_of('\n');
  return cut == std::string::npos ? all : all.substr(cut + 1);
}

}  // namespace

Status replace_appimage(const fs::path& target, std::string_view bytes) {
  std::error_code ec;
  // Replace the file itself, not a link that points at it.
  fs::path real = fs::canonical(target, ec);
  if (ec) return make_error("cannot find the AppImage " + target.string() + ": " + ec.message());
  struct stat old_info {};
  if (::stat(real.c_str(), &old_info) != 0) return make_error(errno_text("cannot read " + real.string()));
  if (!S_ISREG(old_info.st_mode)) return make_error(real.string() + " is not a regular file");

  std::string temporary;
  int fd = create_beside(real, temporary);
  if (fd < 0) return make_error(errno_text("cannot create a file beside " + real.string()));
  bool ok = write_all_and_sync(fd, bytes);
  std::string failure = ok ? "" : errno_text("cannot write " + temporary);
  if (ok && ::fchmod(fd, old_info.st_mode & 0777) != 0) {
    ok = false;
    failure = errno_text("cannot set the mode of " + temporary);
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    failure = errno_text("cannot write " + temporary);
  }
  if (ok && ::rename(temporary.c_str(), real.c_str()) != 0) {
    ok = false;
    failure = errno_text("cannot replace " + real.string());
  }
  if (!ok) {
    ::unlink(temporary.c_str());
    return make_error(failure);
  }
  // Make the rename itself durable.
  int dir = ::open(real.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return Ok{};
}

std::vector<std::string> package_install_command(PackageKind kind, const std::string& tool_path,
                                                 const std::string& pkexec_path, const std::string& package_file,
                                                 bool running_as_root) {
  std::vector<std::string> argv;
  if (!running_as_root) argv.push_back(pkexec_path);
  argv.push_back(tool_path);
  switch (kind) {
    case PackageKind::Deb:
      argv.insert(argv.end(), {"-i", package_file});
      break;
    case PackageKind::Rpm:
      argv.insert(argv.end(), {"-U", "--replacepkgs", package_file});
      break;
    default:
      return {};
  }
  return argv;
}

namespace {

// Runs a command to its end and gives its standard output; a failure names its exit status
// and the last line it wrote to standard error (or standard output when that was empty).
Result<std::string> run_tool(const std::vector<std::string>& argv) {
  if (argv.empty()) return make_error("no command");
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint wait_status = 0;
  GError* error = nullptr;
  const std::string program = fs::path(argv[0]).filename().string();
  if (!g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err, &wait_status,
                    &error)) {
    std::string text = "could not run " + program + ": " + (error ? error->message : "unknown error");
    if (error) g_error_free(error);
    return make_error(text);
  }
  std::string line = last_line(err);
  if (line.empty()) line = last_line(out);
  std::string output = out ? out : "";
  g_free(out);
  g_free(err);
  if (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0) return output;
  std::string status = WIFEXITED(wait_status) ? "exit status " + std::to_string(WEXITSTATUS(wait_status))
                       : WIFSIGNALED(wait_status) ? "signal " + std::to_string(WTERMSIG(wait_status))
                                                  : "status " + std::to_string(wait_status);
  return make_error(program + " ended with " + status + (line.empty() ? "" : ": " + line));
}

}  // namespace

Status run_install_command(const std::vector<std::string>& argv) {
  if (argv.empty()) return make_error("no install command");
  if (auto ran = run_tool(argv); !ran) return make_error(ran.error());
  return Ok{};
}

std::optional<std::string> package_version_refusal(PackageKind kind, std::string_view package_version,
                                                   std::string_view version) {
  std::string_view upstream = package_version;
  if (kind == PackageKind::Deb) {
    // [epoch:]upstream[-revision]: the epoch is digits before the first colon, the revision
    // whatever follows the last hyphen.
    if (size_t colon = upstream.find(':'); colon != std::string_view::npos) upstream.remove_prefix(colon + 1);
    if (size_t hyphen = upstream.rfind('-'); hyphen != std::string_view::npos) upstream = upstream.substr(0, hyphen);
  }
  std::string semantic(upstream);
  if (size_t tilde = semantic.find('~'); tilde != std::string::npos) semantic[tilde] = '-';
  auto packaged = Version::parse(semantic);
  auto offered = Version::parse(version);
  if (packaged && offered && *packaged == *offered) return std::nullopt;
  std::string shown(package_version.substr(0, 100));
  return "the package itself is version " + (shown.empty() ? std::string("(none)") : shown) +
         ", but the manifest offers " + std::string(version);
}

Result<std::string> read_package_version(PackageKind kind, const fs::path& file) {
  const char* tool = kind == PackageKind::Deb ? "dpkg-deb" : kind == PackageKind::Rpm ? "rpm" : nullptr;
  if (!tool) return make_error("no package tool for this installation");
  gchar* found = g_find_program_in_path(tool);
  if (!found) return make_error(std::string("the package tool ") + tool + " is not installed");
  std::vector<std::string> argv{found};
  g_free(found);
  if (kind == PackageKind::Deb)
    argv.insert(argv.end(), {"--field", file.string(), "Version"});
  else
    argv.insert(argv.end(), {"-qp", "--nosignature", "--queryformat", "%{VERSION}", file.string()});
  auto out = run_tool(argv);
  if (!out) return make_error("cannot read the package's version: " + out.error());
  std::string text = std::move(out.value());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

Status install_system_package(PackageKind kind, std::string_view bytes, std::string_view version) {
  const char* tool = kind == PackageKind::Deb ? "dpkg" : kind == PackageKind::Rpm ? "rpm" : nullptr;
  if (!tool) return make_error("no system package tool for this installation");
  // Both tools are looked up on the user's own PATH and handed over by absolute path, so that
  // the privilege prompt names exactly what will run.
  gchar* tool_path = g_find_program_in_path(tool);
  if (!tool_path) return make_error(std::string("the package tool ") + tool + " is not installed");
  std::string tool_text = tool_path;
  g_free(tool_path);
  const bool root = ::geteuid() == 0;
  std::string pkexec_text;
  if (!root) {
    gchar* pkexec = g_find_program_in_path("pkexec");
    if (!pkexec) return make_error("pkexec is not installed, so the update cannot ask for permission to install");
    pkexec_text = pkexec;
    g_free(pkexec);
  }

  // A private folder: nobody else can replace the package between its download and install.
  // TMPDIR may name a folder that does not exist; that is an error to report, never a throw
  // on the thread that installs.
  std::error_code temp_error;
  const fs::path temp = fs::temp_directory_path(temp_error);
  if (temp_error) return make_error("cannot find the folder for temporary files: " + temp_error.message());
  std::string folder = (temp / "vantor-update-XXXXXX").string();
  if (!::mkdtemp(folder.data())) return make_error(errno_text("cannot create a private folder"));
  const fs::path file = fs::path(folder) / (kind == PackageKind::Deb ? "vantor-update.deb" : "vantor-update.rpm");
  Status result = Ok{};
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    result = make_error(errno_text("cannot create " + file.string()));
  } else {
    bool written = write_all_and_sync(fd, bytes);
    if (::close(fd) != 0) written = false;
    if (!written) {
      result = make_error(errno_text("cannot write " + file.string()));
    } else if (auto packaged = read_package_version(kind, file); !packaged) {
      result = make_error(packaged.error());
    } else if (auto refusal = package_version_refusal(kind, packaged.value(), version)) {
      // The signature named the release; the package must not say otherwise, or the system's
      // package tool would install another version than the one offered.
      result = make_error(*refusal);
    } else {
      result = run_install_command(package_install_command(kind, tool_text, pkexec_text, file.string(), root));
    }
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
  return result;
}

}  // namespace vantor_desktop::platform
