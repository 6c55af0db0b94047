/*
 * Reads a whole file into a string with POSIX calls, retrying calls interrupted by a signal and
 * turning an open or read failure into "{path}: {message}" through file_error_text.
 */
#include "platform/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vantor_desktop::platform {

std::string file_error_text(const std::filesystem::path& path, int error) {
  return path.string() + ": " + std::generic_category().message(error);
}

Result<std::string> read_file(const std::filesystem::path& path) {
  int fd;
  // Non-blocking so that a named pipe in place of a file cannot stall the caller.
  do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return make_error(file_error_text(path, errno));
  std::string content;
  struct stat st {};
  // The size of a regular file only presizes the string; reading still runs until read returns 0,
  // so a file that changes size meanwhile is read as it then is.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) content.reserve(static_cast<size_t>(st.st_size));
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      return make_error(file_error_text(path, error));
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return content;
}

}  // namespace vantor_desktop::platform
