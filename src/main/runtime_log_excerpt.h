// The runtime's latest lines from the application log, as the Code start page shows them.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantor_desktop {

inline constexpr size_t kLogExcerptWindow = 65'536;
inline constexpr size_t kLogExcerptLineChars = 400;
inline constexpr size_t kLogExcerptLines = 40;

// Decodes UTF-8, replacing each invalid sequence (its maximal invalid part) by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// From pos on, the next line of the text that holds "[code]" or "[runtime]", cut to its first
// 400 characters; pos moves past it. Lines end at a line feed, with a carriage return before
// it removed; a last piece without a line feed is a line. Nothing when no line is left.
std::optional<std::string> next_runtime_log_line(std::string_view text, size_t& pos);

// The last 40 kept lines, oldest first, of the log's last 65,536 bytes. Empty when there is
// no path, the file cannot be opened, or a read fails.
std::vector<std::string> runtime_log_excerpt(const std::optional<std::filesystem::path>& log_path);

}  // namespace vantor_desktop
