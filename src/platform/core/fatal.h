// Faults that must not happen end the process at once; nothing unwinds.
#pragma once

#include <string_view>

namespace vantor_desktop::platform {

// Writes the message and a line feed to standard error, ignoring write failures.
void print_line(std::string_view message);

// Writes the message to standard error and aborts the process.
[[noreturn]] void fatal(std::string_view message);

}  // namespace vantor_desktop::platform
