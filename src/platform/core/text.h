// Small UTF-8 text helpers for outside input: validation, trimming of Unicode white space and a
// lossy form for showing bytes that may not be text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantor_desktop::platform {

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF).
bool is_utf8(std::string_view bytes);

// The text without the characters of Unicode's White_Space property at either end. Bytes that
// are not UTF-8 are not white space, so trimming stops at them.
std::string_view trim_unicode_space(std::string_view text);

// The words of the text: the pieces between runs of Unicode white space, none of them empty.
std::vector<std::string_view> split_unicode_space(std::string_view text);

// The bytes as UTF-8, each ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The text with every C0 control character but tab, and DEL, written as a visible escape
// ("\n", "\r", else "\x1b" with two lower-case hex digits), so that it can never end a
// line early, rewrite one or steer a terminal. Other bytes stay as they are, backslashes too,
// which makes the escape its own fixed point: escaping an escaped text changes nothing.
std::string escape_controls(std::string_view text);

}  // namespace vantor_desktop::platform
