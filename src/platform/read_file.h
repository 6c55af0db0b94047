// Reads a whole file into memory, reporting failures with the path and the system's error text.
#pragma once

#include <filesystem>
#include <string>

#include "platform/result.h"

namespace vantor_desktop::platform {

// The file's bytes, or "{path}: {system error}" (a folder gives "Is a directory").
Result<std::string> read_file(const std::filesystem::path& path);

// The text "{path}: {system error}" for an errno value.
std::string file_error_text(const std::filesystem::path& path, int error);

}  // namespace vantor_desktop::platform
