#include "platform/release/package_kind.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "minisign_fixture.h"

namespace vantor_desktop::platform {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_text;

// One installation as the query sees it: the executable's folder, a marker (or none) in the
// resource folder beside it, and the AppImage environment (or none).
struct Case {
  const char* name;
  const char* executable_dir;                       // below the temporary root
  std::function<void(const fs::path& root)> files;  // lays out what the case needs
  const char* appimage;                             // below the root; nullptr: unset
  const char* appdir;                               // below the root; nullptr: unset
  PackageKind expected;
};

void marker(const fs::path& root, const std::string& prefix, const std::string& content,
            const std::string& package = "vantor-desktop") {
  write_text(root / prefix / "lib" / package / std::string(kPackageKindMarker), content);
}

void stand_in_appimage(const fs::path& root) { write_text(root / "Vantor.AppImage", "stand-in\n"); }

TEST(PackageKind, FollowsTheMarkerAndTheAppImageEnvironmentNeverThePath) {
  const std::vector<Case> cases = {
      {"deb marker", "usr/bin", [](auto& r) { marker(r, "usr", "deb\n"); }, nullptr, nullptr, PackageKind::Deb},
      {"rpm marker", "usr/bin", [](auto& r) { marker(r, "usr", "rpm\n"); }, nullptr, nullptr, PackageKind::Rpm},
      {"marker under another prefix", "opt/vantor/bin", [](auto& r) { marker(r, "opt/vantor", "deb"); }, nullptr,
       nullptr, PackageKind::Deb},
      {"white space around the word", "usr/bin", [](auto& r) { marker(r, "usr", "  rpm \r\n"); }, nullptr, nullptr,
       PackageKind::Rpm},
      // A plain install has the layout and even the resources, but no marker.
      {"installed by hand", "usr/local/bin",
       [](auto& r) { write_text(r / "usr/local/lib/vantor-desktop/code-runtime/VERSION", "1.0.0\n"); }, nullptr,
       nullptr, PackageKind::Unknown},
      // Paths that look like a package's are not enough.
      {"build tree", "build/src/main", [](auto&) {}, nullptr, nullptr, PackageKind::Unknown},
      {"deb path without marker", "usr/bin", [](auto&) {}, nullptr, nullptr, PackageKind::Unknown},
      {"marker beside a folder that is not bin", "usr/libexec", [](auto& r) { marker(r, "usr", "deb"); }, nullptr,
       nullptr, PackageKind::Unknown},
      {"another package's marker", "usr/bin", [](auto& r) { marker(r, "usr", "deb", "other-app"); }, nullptr,
       nullptr, PackageKind::Unknown},
      {"unknown word", "usr/bin", [](auto& r) { marker(r, "usr", "appimage\n"); }, nullptr, nullptr,
       PackageKind::Unknown},
      {"upper case", "usr/bin", [](auto& r) { marker(r, "usr", "DEB\n"); }, nullptr, nullptr, PackageKind::Unknown},
      {"two words", "usr/bin", [](auto& r) { marker(r, "usr", "deb rpm\n"); }, nullptr, nullptr,
       PackageKind::Unknown},
      {"empty marker", "usr/bin", [](auto& r) { marker(r, "usr", ""); }, nullptr, nullptr, PackageKind::Unknown},
      {"long marker", "usr/bin", [](auto& r) { marker(r, "usr", "deb" + std::string(100, ' ')); }, nullptr, nullptr,
       PackageKind::Unknown},
      {"marker is a folder", "usr/bin",
       [](auto& r) { fs::create_directories(r / "usr/lib/vantor-desktop/package-kind/deb"); }, nullptr, nullptr,
       PackageKind::Unknown},

      // The AppImage runtime names the image and the folder it is mounted on.
      {"AppImage", "mnt/usr/bin", stand_in_appimage, "Vantor.AppImage", "mnt", PackageKind::AppImage},
      {"AppImage over a deb marker inside it", "mnt/usr/bin",
       [](auto& r) {
         stand_in_appimage(r);
         marker(r, "mnt/usr", "deb\n");
       },
       "Vantor.AppImage", "mnt", PackageKind::AppImage},
      {"AppImage file missing", "mnt/usr/bin", [](auto&) {}, "Vantor.AppImage", "mnt", PackageKind::Unknown},
      {"AppImage names a folder", "mnt/usr/bin",
       [](auto& r) { fs::create_directories(r / "Vantor.AppImage"); }, "Vantor.AppImage", "mnt",
       PackageKind::Unknown},
      {"AppImage without APPDIR", "mnt/usr/bin", stand_in_appimage, "Vantor.AppImage", nullptr,
       PackageKind::Unknown},
      {"APPDIR without AppImage", "mnt/usr/bin", [](auto&) {}, nullptr, "mnt", PackageKind::Unknown},
      // Another AppImage's environment, inherited by a client installed from a deb.
      {"executable outside APPDIR", "usr/bin",
       [](auto& r) {
         stand_in_appimage(r);
         marker(r, "usr", "deb\n");
         fs::create_directories(r / "mnt");
       },
       "Vantor.AppImage", "mnt", PackageKind::Deb},
      // "mnt" is a prefix of "mnt2" as text, not as a folder.
      {"sibling folder with a longer name", "mnt2/usr/bin",
       [](auto& r) {
         stand_in_appimage(r);
         fs::create_directories(r / "mnt");
       },
       "Vantor.AppImage", "mnt", PackageKind::Unknown},
      {"APPDIR through a link", "mnt/usr/bin",
       [](auto& r) {
         stand_in_appimage(r);
         fs::create_directories(r / "mnt/usr/bin");
         fs::create_directory_symlink(r / "mnt", r / "mount-link");
       },
       "Vantor.AppImage", "mount-link", PackageKind::AppImage},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    fs::create_directories(root.path() / c.executable_dir);
    c.files(root.path());
    const std::string appimage = c.appimage ? (root.path() / c.appimage).string() : "";
    const std::string appdir = c.appdir ? (root.path() / c.appdir).string() : "";
    EXPECT_EQ(package_kind_from(c.appimage ? appimage.c_str() : nullptr, c.appdir ? appdir.c_str() : nullptr,
                                root.path() / c.executable_dir, "vantor-desktop"),
              c.expected);
  }
}

TEST(PackageKind, EmptyEnvironmentValuesCountAsUnset) {
  TempDir root;
  stand_in_appimage(root.path());
  fs::create_directories(root.path() / "mnt/usr/bin");
  const std::string appimage = (root.path() / "Vantor.AppImage").string();
  const std::string appdir = (root.path() / "mnt").string();
  EXPECT_EQ(package_kind_from("", appdir.c_str(), root.path() / "mnt/usr/bin", "vantor-desktop"),
            PackageKind::Unknown);
  EXPECT_EQ(package_kind_from(appimage.c_str(), "", root.path() / "mnt/usr/bin", "vantor-desktop"),
            PackageKind::Unknown);
}

TEST(PackageKind, ABuildTreeIsUnknown) {
  // The query itself, on this test executable: it runs from the build tree, beside no marker.
  unsetenv("APPIMAGE");
  unsetenv("APPDIR");
  EXPECT_EQ(package_kind("vantor-desktop"), PackageKind::Unknown);
}

}  // namespace
}  // namespace vantor_desktop::platform
