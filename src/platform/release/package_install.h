// Installing a verified update package by the kind of the running installation.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/release/package_kind.h"
#include "platform/core/result.h"

namespace vantor_desktop::platform {

// Replaces the AppImage file at `target` with `bytes`: a new file beside it, written and
// flushed, given the old file's permission bits, then renamed over the old one. On any failure
// the old file stays as it was and the new one is removed.
Status replace_appimage(const std::filesystem::path& target, std::string_view bytes);

// The command that installs a package file of this kind: the system's package tool, through
// the desktop's privilege prompt unless the process already runs as root. Empty for kinds
// without a tool. `tool_path` is the tool's absolute path.
std::vector<std::string> package_install_command(PackageKind kind, const std::string& tool_path,
                                                 const std::string& pkexec_path, const std::string& package_file,
                                                 bool running_as_root);

// Runs a command to its end; a failure names its exit status and the last line it wrote to
// standard error (or standard output when that was empty).
Status run_install_command(const std::vector<std::string>& argv);

// Writes the package into a fresh private folder (0700) and installs it with the system's
// package tool for a deb or rpm installation. The folder is removed afterwards.
Status install_system_package(PackageKind kind, std::string_view bytes);

}  // namespace vantor_desktop::platform
