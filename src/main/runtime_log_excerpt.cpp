/*
 * Reads the tail of the application log and picks out the runtime's lines for the Code start page.
 * runtime_log_excerpt reads at most the last kLogExcerptWindow bytes, and decode_utf8_lossy turns
 * them into valid UTF-8. next_runtime_log_line then walks that text line by line, keeping the
 * lines that hold "[code]" or "[runtime]". first_chars depends on that decoding having run first,
 * because it counts characters by their lead byte alone.
 */
#include "main/runtime_log_excerpt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>

namespace vantor_desktop {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length in bytes of the well-formed sequence that starts at s[i], or the length of its
// longest valid prefix as a negative number (at least one byte) when it is ill-formed.
int sequence_length(std::string_view s, size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return 1;
  int extra;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    extra = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    extra = 2;
    // E0 and F0 need a higher first continuation byte, which rules out overlong forms. ED stops at
    // 9F to exclude surrogates, and F4 stops at 8F to stay at or below U+10FFFF.
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    extra = 3;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return -1;
  }
  for (int k = 1; k <= extra; ++k) {
    // A sequence cut off by the end of the text counts as its valid prefix. For example, E2 82 at
    // the end returns -2, so both bytes become one U+FFFD.
    if (i + k >= s.size()) return -k;
    auto c = static_cast<unsigned char>(s[i + k]);
    if (k == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) return -k;
  }
  return extra + 1;
}

// The first n Unicode scalar values of valid UTF-8 text.
std::string first_chars(std::string_view text, size_t n) {
  size_t i = 0;
  for (size_t count = 0; i < text.size() && count < n; ++count) {
    auto b = static_cast<unsigned char>(text[i]);
    // Taking the length from the lead byte alone is right only for valid UTF-8, which
    // decode_utf8_lossy guarantees for the text this gets.
    i += b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  }
  return std::string(text.substr(0, i));
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    int len = sequence_length(bytes, i);
    if (len > 0) {
      out.append(bytes.substr(i, static_cast<size_t>(len)));
      i += static_cast<size_t>(len);
    } else {
      out.append(kReplacement);
      i += static_cast<size_t>(-len);
    }
  }
  return out;
}

std::optional<std::string> next_runtime_log_line(std::string_view text, size_t& pos) {
  while (pos < text.size()) {
    size_t lf = text.find('\n', pos);
    size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::string_view line = text.substr(pos, end - pos);
    pos = lf == std::string_view::npos ? text.size() : lf + 1;
    // Only a line that a line feed ends loses its carriage return; a last piece without a line
    // feed keeps it.
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find("[code]") != std::string_view::npos || line.find("[runtime]") != std::string_view::npos)
      return first_chars(line, kLogExcerptLineChars);
  }
  return std::nullopt;
}

std::vector<std::string> runtime_log_excerpt(const std::optional<std::filesystem::path>& log_path) {
  if (!log_path) return {};
  int fd = ::open(log_path->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat info;
  // If fstat fails, the size counts as 0, so reading starts at the beginning and still stops at
  // the window's size.
  off_t size = ::fstat(fd, &info) == 0 ? info.st_size : 0;
  // For a 100,000-byte log, start is 34,464. The window can begin mid-line or mid-character, so
  // the first line may be the tail of a longer one, starting with U+FFFD.
  off_t start = size >= static_cast<off_t>(kLogExcerptWindow) ? size - static_cast<off_t>(kLogExcerptWindow) : 0;
  (void)::lseek(fd, start, SEEK_SET);

  // At most the window is read, also when other threads append while this reads.
  std::string bytes(kLogExcerptWindow, '\0');
  size_t filled = 0;
  bool failed = false;
  while (filled < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    filled += static_cast<size_t>(n);
  }
  ::close(fd);
  if (failed) return {};
  bytes.resize(filled);

  const std::string text = decode_utf8_lossy(bytes);
  std::deque<std::string> kept;
  size_t pos = 0;
  while (auto line = next_runtime_log_line(text, pos)) {
    kept.push_back(std::move(*line));
    // Dropping from the front keeps only the last kLogExcerptLines matches, oldest first.
    if (kept.size() > kLogExcerptLines) kept.pop_front();
  }
  return {kept.begin(), kept.end()};
}

}  // namespace vantor_desktop
