// What the running client was installed from. Never guessed from the executable's path: a
// deb or rpm build writes a one-word marker file into the installed resource folder, and an
// AppImage announces itself through the environment its runtime sets.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vantor_desktop::platform {

enum class PackageKind { Deb, Rpm, AppImage, Msi, Nsis, Unknown };

// The marker's file name inside the resource folder ("deb" or "rpm" and a line feed).
inline constexpr std::string_view kPackageKindMarker = "package-kind";

std::string_view package_kind_name(PackageKind kind);

// The kind of this process's installation:
// - AppImage when $APPIMAGE names an existing regular file and the executable lies inside
//   $APPDIR;
// - deb or rpm when the resource folder of an installed layout ("../lib/{package}" beside
//   "bin") holds the marker with that word;
// - unknown otherwise (a build tree, a copied executable, an install by hand).
PackageKind package_kind(const std::string& package_name);

// The same rules on explicit inputs, for tests.
PackageKind package_kind_from(const char* appimage, const char* appdir,
                              const std::filesystem::path& executable_dir, const std::string& package_name);

}  // namespace vantor_desktop::platform
