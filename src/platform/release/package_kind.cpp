#include "platform/release/package_kind.h"

#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <ios>
#include <string>
#include <system_error>

#include "platform/core/paths.h"

namespace vantor_desktop::platform {

namespace fs = std::filesystem;

namespace {

// True when `inner` lies inside `outer` (both made canonical; a missing path is never inside).
bool lies_inside(const fs::path& inner, const fs::path& outer) {
  std::error_code ec;
  fs::path a = fs::canonical(inner, ec);
  if (ec) return false;
  fs::path b = fs::canonical(outer, ec);
  if (ec) return false;
  auto [end_b, end_a] = std::mismatch(b.begin(), b.end(), a.begin(), a.end());
  return end_b == b.end();
}

// The marker's one word, without the white space around it; empty when the file is missing,
// is not a regular file, or holds anything but a single short word.
std::string read_marker(const fs::path& marker) {
  std::error_code ec;
  if (!fs::is_regular_file(marker, ec)) return {};
  std::ifstream in(marker, std::ios::binary);
  char buffer[64];
  in.read(buffer, sizeof buffer);
  std::string text(buffer, static_cast<size_t>(in.gcount()));
  if (in.gcount() == static_cast<std::streamsize>(sizeof buffer)) return {};
  const char* space = " \t\n\r";
  size_t first = text.find_first_not_of(space);
  if (first == std::string::npos) return {};
  text = text.substr(first, text.find_last_not_of(space) - first + 1);
  if (text.find_first_of(space) != std::string::npos) return {};
  return text;
}

}  // namespace

std::string_view package_kind_name(PackageKind kind) {
  switch (kind) {
    case PackageKind::Deb: return "deb";
    case PackageKind::Rpm: return "rpm";
    case PackageKind::AppImage: return "appimage";
    case PackageKind::Msi: return "msi";
    case PackageKind::Nsis: return "nsis";
    case PackageKind::Unknown: break;
  }
  return "unknown";
}

PackageKind package_kind_from(const char* appimage, const char* appdir, const fs::path& executable_dir,
                              const std::string& package_name) {
  std::error_code ec;
  if (appimage && *appimage && appdir && *appdir && fs::is_regular_file(appimage, ec) &&
      lies_inside(executable_dir, appdir)) {
    return PackageKind::AppImage;
  }
  // Only the installed layout carries a marker; a build tree or a copied binary has none.
  if (executable_dir.filename() != "bin") return PackageKind::Unknown;
  const std::string word = read_marker(executable_dir.parent_path() / "lib" / package_name / kPackageKindMarker);
  if (word == "deb") return PackageKind::Deb;
  if (word == "rpm") return PackageKind::Rpm;
  return PackageKind::Unknown;
}

PackageKind package_kind(const std::string& package_name) {
  return package_kind_from(std::getenv("APPIMAGE"), std::getenv("APPDIR"), executable_dir(), package_name);
}

}  // namespace vantor_desktop::platform
