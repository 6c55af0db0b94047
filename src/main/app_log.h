// The application log: the code runtime's history, one time-stamped line per message,
// every line echoed to standard error first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantor_desktop {

inline constexpr uintmax_t kLogRotationThreshold = 1'000'000;

// VANTOR_HOME, else USERPROFILE or HOME joined with ".vantor"; then desktop/logs/app.log.
// None when no base folder is known. Computed afresh on every call.
std::optional<std::filesystem::path> log_file_path();

// The whole seconds since the epoch as YYYY-MM-DDTHH:MM:SSZ (proleptic Gregorian, UTC);
// a time before 1970 is written as 1970-01-01T00:00:00Z.
std::string format_log_time(int64_t seconds_since_epoch);

// Echoes the message to standard error and appends it, time-stamped, to the log, with its
// control characters escaped (one message, one line). Reports no failure.
void log_line(std::string_view message);

}  // namespace vantor_desktop
