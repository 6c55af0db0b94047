#include "code_runtime/output_readers.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "main/app_log.h"
#include "platform/core/text.h"

namespace vantor_desktop::code_runtime {

namespace {

// Decodes the code point at bytes[i] of text already known to be valid UTF-8.
char32_t decode_at(std::string_view bytes, size_t& i) {
  auto b = static_cast<unsigned char>(bytes[i]);
  int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
  char32_t cp = extra == 0 ? b : b & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
  i += extra + 1;
  return cp;
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// A line with nothing but white space (Unicode's definition), or nothing at all.
bool is_blank(std::string_view line) {
  for (size_t i = 0; i < line.size();)
    if (!is_unicode_space(decode_at(line, i))) return false;
  return true;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    int extra;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      extra = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2;
      if (b == 0xE0) lo = 0xA0;  // no overlong forms
      if (b == 0xED) hi = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
      return false;
    }
    if (i + extra >= n) return false;
    for (int k = 1; k <= extra; ++k) {
      auto c = static_cast<unsigned char>(s[i + k]);
      if (k == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) return false;
    }
    i += extra + 1;
  }
  return true;
}

bool LineSplitter::feed(std::string_view bytes, const std::function<bool(std::string_view)>& on_line) {
  size_t start = 0;
  for (size_t lf; (lf = bytes.find('\n', start)) != std::string_view::npos; start = lf + 1) {
    // A line that began in earlier reads, or that must be cut, is gathered in the pending
    // buffer; the others lie in these bytes alone and are passed without a copy.
    std::string_view line = bytes.substr(start, lf - start);
    if (!pending_.empty() || cut_ || line.size() > kMaxLineSize) {
      keep(line);
      line = pending_;
    }
    const bool go_on = on_line(line);
    pending_.clear();
    cut_ = false;
    if (!go_on) return false;
  }
  keep(bytes.substr(start));
  return true;
}

void LineSplitter::keep(std::string_view bytes) {
  if (cut_) return;
  if (bytes.size() <= kMaxLineSize - pending_.size()) {
    pending_.append(bytes);
    return;
  }
  const size_t room = kMaxLineSize - pending_.size();
  pending_.append(bytes.substr(0, room));
  // When the first byte left out continues a character, the part of it that was kept goes
  // too: a line of valid UTF-8 stays valid, and gets no replacement character for the cut.
  auto continues = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
  if (continues(bytes[room])) {
    size_t end = pending_.size();
    for (int k = 0; k < 3 && end > 0 && continues(pending_[end - 1]); ++k) --end;
    if (end > 0 && static_cast<unsigned char>(pending_[end - 1]) >= 0xC0) --end;
    pending_.resize(end);
  }
  pending_.append(kLineCutMark);
  cut_ = true;
}

namespace {

// Passes the line on as it is when it is UTF-8, else with each ill-formed sequence replaced.
void pass_as_text(std::string_view line, const std::function<void(std::string_view)>& on_line) {
  if (is_valid_utf8(line)) {
    on_line(line);
    return;
  }
  const std::string text = platform::utf8_lossy(line);
  on_line(text);
}

}  // namespace

void read_lines(OwnedFd stream, const std::function<void(std::string_view)>& on_line) {
  char buffer[kReadBufferSize];
  LineSplitter lines;
  // Every line is passed on, and the stream is drained to its end whatever it holds: closing
  // it early would make the runtime's next write fail (or, for a runtime that waits, block it
  // on a full pipe), and a line that is not UTF-8, say one that names a file in another
  // encoding, is no reason to lose it or anything after it.
  auto deliver = [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pass_as_text(line, on_line);
    return true;
  };
  for (;;) {
    ssize_t n = ::read(stream.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    lines.feed(std::string_view(buffer, static_cast<size_t>(n)), deliver);
  }
  // The bytes after the last line feed; a lone carriage return at their end stays.
  if (!lines.rest().empty()) pass_as_text(lines.rest(), on_line);
}

void log_runtime_stderr(OwnedFd stream) {
  read_lines(std::move(stream), [](std::string_view line) {
    if (!is_blank(line)) log_line("[runtime] " + std::string(line));
  });
}

void watch_runtime_ready(OwnedFd stream, std::shared_ptr<std::atomic<bool>> ready, platform::Version version,
                         uint16_t port) {
  const std::string text = version.to_string();
  read_lines(std::move(stream), [&](std::string_view line) {
    if (!line.starts_with(kReadyMarker)) return;
    ready->exchange(true);
    log_line("[code] runtime " + text + " ready on 127.0.0.1:" + std::to_string(port));
  });
  if (!ready->load()) log_line("[code] runtime " + text + " exited before it was ready; its own error is above");
}

}  // namespace vantor_desktop::code_runtime
