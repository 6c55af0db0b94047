#include "main/app_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "platform/core/fatal.h"
#include "platform/core/text.h"

namespace vantor_desktop {

namespace fs = std::filesystem;

std::optional<fs::path> log_file_path() {
  fs::path base;
  if (const char* home = std::getenv("VANTOR_HOME")) {
    base = fs::path(home);
  } else if (const char* profile = std::getenv("USERPROFILE")) {
    base = fs::path(profile) / ".vantor";
  } else if (const char* h = std::getenv("HOME")) {
    base = fs::path(h) / ".vantor";
  } else {
    return std::nullopt;
  }
  // An empty base leaves a relative path under the working folder.
  if (base.empty()) return fs::path("desktop") / "logs" / "app.log";
  return base / "desktop" / "logs" / "app.log";
}

std::string format_log_time(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  using namespace std::chrono;
  const sys_days day{floor<days>(sys_seconds{std::chrono::seconds{seconds}})};
  const year_month_day ymd{day};
  int64_t rest = seconds - duration_cast<std::chrono::seconds>(day.time_since_epoch()).count();
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), static_cast<int>(rest / 3600),
                static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
  return text;
}

namespace {

// Writers of this process take turns only for the size test and the rename, so that two
// lines crossing the threshold together rotate the log once, not twice.
std::mutex rotation_mutex;

void rotate_if_large(const fs::path& file) {
  std::lock_guard lock(rotation_mutex);
  struct stat info;
  if (::stat(file.c_str(), &info) != 0) return;
  if (static_cast<uintmax_t>(info.st_size) <= kLogRotationThreshold) return;
  fs::path rotated = file;
  rotated.replace_extension("log.1");
  ::rename(file.c_str(), rotated.c_str());
}

}  // namespace

void log_line(std::string_view raw_message) {
  // The runtime's own lines come here as it wrote them: escaped, each message is one line of
  // the log, as on standard error.
  const std::string message = platform::escape_controls(raw_message);
  platform::print_line(message);
  auto file = log_file_path();
  if (!file) return;
  std::error_code ec;
  if (file->has_parent_path()) fs::create_directories(file->parent_path(), ec);
  rotate_if_large(*file);
  int fd = ::open(file->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  auto now = std::chrono::system_clock::now().time_since_epoch();
  std::string line = format_log_time(std::chrono::floor<std::chrono::seconds>(now).count());
  line.reserve(line.size() + message.size() + 2);
  line += ' ';
  line += message;
  line += '\n';
  // One write of the complete line: appends of whole lines never interleave.
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
  ::close(fd);
}

}  // namespace vantor_desktop
