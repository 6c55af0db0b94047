// Faults that must not happen end the process at once; nothing unwinds.
#pragma once

#include <string_view>

namespace vantor_desktop::platform {

// Writes the message and a line feed to standard error, ignoring write failures. Control
// characters in the message are written as escapes (escape_controls), so a message is always
// one line.
void print_line(std::string_view message);

// Writes the message to standard error and aborts the process.
[[noreturn]] void fatal(std::string_view message);

}  // namespace vantor_desktop::platform
