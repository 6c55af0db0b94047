/*
 * Works out how the running program was installed. An AppImage is recognised when APPIMAGE and
 * APPDIR are both set, the first names a regular file, and the executable's directory lies inside
 * the second. Otherwise only an executable in a directory named bin counts, and the first word of
 * a marker file in the sibling lib/<package_name> directory selects deb or rpm; anything else is
 * Unknown.
 */
#include "platform/package_kind.h"

#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/paths.h"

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
  // Compares path components: the outer path is inside when its components begin the inner one. So
  // /tmp/a/b is inside /tmp/a and equal paths count, but /tmp/ab is not.
  auto [end_b, end_a] = std::mismatch(b.begin(), b.end(), a.begin(), a.end());
  return end_b == b.end();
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
  fs::path marker = executable_dir.parent_path() / "lib" / package_name / kPackageKindMarker;
  std::ifstream in(marker);
  std::string word;
  // A missing or empty marker file reads no word and gives Unknown.
  if (!(in >> word)) return PackageKind::Unknown;
  if (word == "deb") return PackageKind::Deb;
  if (word == "rpm") return PackageKind::Rpm;
  return PackageKind::Unknown;
}

PackageKind package_kind(const std::string& package_name) {
  return package_kind_from(std::getenv("APPIMAGE"), std::getenv("APPDIR"), executable_dir(), package_name);
}

}  // namespace vantor_desktop::platform
