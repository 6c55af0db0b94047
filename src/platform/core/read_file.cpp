#include "platform/core/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <system_error>

namespace vantor_desktop::platform {

namespace {

using Kind = ReadFailure::Kind;

struct OpenFile {
  int fd;
  off_t size;
};

// The type test for a file that is not opened, or already open. A folder is refused as the
// system refuses to read one; anything else that is not a regular file is refused as such.
std::optional<ReadFailure> refuse_type(const std::filesystem::path& path, mode_t mode) {
  if (S_ISREG(mode)) return std::nullopt;
  if (S_ISDIR(mode)) return ReadFailure{Kind::Unreadable, file_error_text(path, EISDIR)};
  return ReadFailure{Kind::NotRegular, path.string() + ": not a regular file"};
}

// The file is looked at before it is opened, so that a device is never opened (opening one
// can have effects of its own); the open file is looked at again, since the path may have been
// replaced in between. Non-blocking: a named pipe that takes the file's place opens at once
// and is then refused.
std::variant<OpenFile, ReadFailure> open_regular(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return ReadFailure{Kind::Unreadable, file_error_text(path, errno)};
  if (auto refused = refuse_type(path, st.st_mode)) return *refused;
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return ReadFailure{Kind::Unreadable, file_error_text(path, errno)};
  std::optional<ReadFailure> refused;
  if (::fstat(fd, &st) != 0)
    refused = ReadFailure{Kind::Unreadable, file_error_text(path, errno)};
  else
    refused = refuse_type(path, st.st_mode);
  if (refused) {
    ::close(fd);
    return *refused;
  }
  return OpenFile{fd, st.st_size};
}

}  // namespace

std::string file_error_text(const std::filesystem::path& path, int error) {
  return path.string() + ": " + std::generic_category().message(error);
}

Result<int> open_regular_file(const std::filesystem::path& path) {
  auto opened = open_regular(path);
  if (auto* failure = std::get_if<ReadFailure>(&opened)) return make_error(std::move(failure->message));
  return std::get<OpenFile>(opened).fd;
}

std::variant<std::string, ReadFailure> read_file(const std::filesystem::path& path, size_t max_bytes) {
  auto opened = open_regular(path);
  if (auto* failure = std::get_if<ReadFailure>(&opened)) return std::move(*failure);
  const auto [fd, size] = std::get<OpenFile>(opened);
  std::string content;
  if (size > 0) content.reserve(std::min(static_cast<size_t>(size), max_bytes));
  // One byte past the bound is enough to know that the file is too large.
  const size_t limit = max_bytes == SIZE_MAX ? max_bytes : max_bytes + 1;
  char buffer[64 * 1024];
  while (content.size() < limit) {
    ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - content.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      return ReadFailure{Kind::Unreadable, file_error_text(path, error)};
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  if (content.size() > max_bytes)
    return ReadFailure{Kind::TooLarge, path.string() + ": larger than " + std::to_string(max_bytes) + " bytes"};
  return content;
}

}  // namespace vantor_desktop::platform
