// Reads a whole regular file of bounded size into memory, reporting failures with the path and
// the system's error text.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <variant>

#include "platform/core/result.h"

namespace vantor_desktop::platform {

// Why read_file gave no bytes.
struct ReadFailure {
  enum class Kind {
    Unreadable,  // missing, no permission, a folder, a read error
    NotRegular,  // a named pipe, a device, a socket
    TooLarge,    // longer than the bound
  };
  Kind kind;
  std::string message;  // "{path}: {system error}" or the like
};

// The bytes of a regular file of at most max_bytes. Nothing opened can block: the file is
// opened without waiting and refused unless it is a regular file, whatever a symbolic link
// pointed at; reading stops one byte past the bound, so a file that grows without end is
// never held in memory.
std::variant<std::string, ReadFailure> read_file(const std::filesystem::path& path, size_t max_bytes);

// Opens a file for reading without ever blocking and refuses anything that is not a regular
// file: the descriptor, or "{path}: {system error}" ("Is a directory" for a folder,
// "not a regular file" for a named pipe, a device or a socket). The caller closes it.
Result<int> open_regular_file(const std::filesystem::path& path);

// The text "{path}: {system error}" for an errno value.
std::string file_error_text(const std::filesystem::path& path, int error);

}  // namespace vantor_desktop::platform
