// Installing a verified update package by the kind of the running installation.
#pragma once

#include <filesystem>
#include <optional>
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

// Whether a deb's or rpm's own version names the release `version` of the manifest. A release
// V is packaged with V as the upstream version: the deb's Version is V, optionally with a
// Debian revision ("0.3.0-1") and an epoch ("1:0.3.0-1"), the rpm's VERSION is V and its
// RELEASE the revision. Revision and epoch are the packaging's own and play no part. Neither
// format takes semantic versioning's "-" before a pre-release, so both write it "~"
// ("0.3.0~rc.1", which both tools order before 0.3.0). The versions must then be the same by
// semantic versioning's precedence. Empty when they are; else the reason.
std::optional<std::string> package_version_refusal(PackageKind kind, std::string_view package_version,
                                                   std::string_view version);

// The version that a deb (dpkg-deb --field … Version) or rpm (rpm -qp --queryformat
// %{VERSION}) package file carries.
Result<std::string> read_package_version(PackageKind kind, const std::filesystem::path& file);

// Writes the package into a fresh private folder (0700), checks that it is the release
// `version` (package_version_refusal) and installs it with the system's package tool for a
// deb or rpm installation. The folder is removed afterwards.
Status install_system_package(PackageKind kind, std::string_view bytes, std::string_view version);

}  // namespace vantor_desktop::platform
