// The two reader threads of a runtime start: standard error into the application log,
// standard output watched for the ready marker.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "code_runtime/child_process.h"
#include "platform/release/semver.h"

namespace vantor_desktop::code_runtime {

inline constexpr std::string_view kReadyMarker = "VANTOR_RUNTIME_READY ";
inline constexpr size_t kReadBufferSize = 8192;
// The longest line passed on whole. No real log line comes near it; a runtime that writes
// without line feeds would otherwise grow the pending line for as long as it writes.
inline constexpr size_t kMaxLineSize = 64 * 1024;
// Ends a line that was cut at kMaxLineSize; the rest of that line is dropped.
inline constexpr std::string_view kLineCutMark = " [line cut at 64 KiB]";

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Splits a byte stream into lines at each line feed. Each feed scans only the bytes it adds,
// so a long line that arrives in many reads costs time in proportion to its length. A line
// longer than kMaxLineSize keeps its first kMaxLineSize bytes (less a UTF-8 character that
// the cut would split) followed by kLineCutMark; the bytes after that up to its line feed are
// dropped unread, so memory stays bounded however long the runtime writes without one.
class LineSplitter {
 public:
  // Passes each line that these bytes complete, without its line feed, in order; stops and
  // returns false as soon as on_line returns false.
  bool feed(std::string_view bytes, const std::function<bool(std::string_view line)>& on_line);
  // The bytes after the last line feed so far, cut as a line would be.
  std::string_view rest() const { return pending_; }

 private:
  // Adds bytes to the pending line, up to the cap.
  void keep(std::string_view bytes);

  std::string pending_;
  bool cut_ = false;  // the pending line reached the cap and carries the mark
};

// Reads the stream line by line until it ends or a read fails, then closes it. Each line is
// passed without its line feed and a carriage return right before it, as UTF-8: bytes that are
// not UTF-8 are passed as replacement characters (U+FFFD). Bytes after the last line feed form
// a last line.
void read_lines(OwnedFd stream, const std::function<void(std::string_view line)>& on_line);

// Standard-error reader: every line that is not blank goes to the log behind "[runtime] ".
void log_runtime_stderr(OwnedFd stream);

// Standard-output reader: a line that begins with the ready marker sets the ready flag and
// is logged; when the stream ends before that, the runtime is logged as not ready.
void watch_runtime_ready(OwnedFd stream, std::shared_ptr<std::atomic<bool>> ready, platform::Version version,
                         uint16_t port);

}  // namespace vantor_desktop::code_runtime
