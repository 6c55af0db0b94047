#include "platform/release/package_install.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "minisign_fixture.h"

namespace vantor_desktop::platform {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::TempDir;
using test::write_text;

// Counts the entries in dir, to show that an install left no temporary file beside the image.
size_t entries(const fs::path& dir) { return static_cast<size_t>(std::distance(fs::directory_iterator(dir), {})); }

TEST(ReplaceAppImage, ReplacesTheFileKeepingItsModeAndLeavesNothingBeside) {
  TempDir dir;
  const fs::path image = dir.path() / "Vantor.AppImage";
  write_text(image, "old version");
  ::chmod(image.c_str(), 0751);
  // A link to the image: the file it names is replaced, the link stays a link.
  const fs::path link = dir.path() / "vantor";
  // The install is given the link, so it must replace the file the link names and leave the link
  // in place.
  fs::create_symlink(image, link);

  ASSERT_TRUE(replace_appimage(link, "new version"));
  EXPECT_EQ(read_text(image), "new version");
  EXPECT_TRUE(fs::is_symlink(link));
  struct stat info {};
  ASSERT_EQ(::stat(image.c_str(), &info), 0);
  // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits; 0751
  // was set above.
  EXPECT_EQ(info.st_mode & 07777, 0751u);
  // Two entries, the image and the link, so no temporary file remains.
  EXPECT_EQ(entries(dir.path()), 2u);
}

TEST(ReplaceAppImage, AFailedWriteKeepsTheOldFile) {
  TempDir dir;
  const fs::path image = dir.path() / "Vantor.AppImage";
  write_text(image, "old version");
  // A disk that fills up mid-write, made with a file-size limit in a child process (the limit
  // holds for root as well).
  pid_t pid = fork();
  if (pid == 0) {
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // child.
    signal(SIGXFSZ, SIG_IGN);
    // A 4096-byte limit against a 1 MiB image (1 << 20), so the write fails partway.
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    Status status = replace_appimage(image, std::string(1 << 20, 'x'));
    _exit(status ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the install reported success";
  EXPECT_EQ(read_text(image), "old version");
  // One entry: only the old image, with no partial file left beside it.
  EXPECT_EQ(entries(dir.path()), 1u);

  EXPECT_FALSE(replace_appimage(dir.path() / "missing.AppImage", "x"));
  EXPECT_FALSE(replace_appimage(dir.path(), "x"));
}

TEST(SystemPackageInstall, CommandByKindAndPrivilege) {
  using V = std::vector<std::string>;
  EXPECT_EQ(package_install_command(PackageKind::Deb, "/usr/bin/dpkg", "/usr/bin/pkexec", "/t/p.deb", false),
            (V{"/usr/bin/pkexec", "/usr/bin/dpkg", "-i", "/t/p.deb"}));
  // When the final argument is true the elevation tool is not used, so the empty pkexec path never
  // appears.
  EXPECT_EQ(package_install_command(PackageKind::Deb, "/usr/bin/dpkg", "", "/t/p.deb", true),
            (V{"/usr/bin/dpkg", "-i", "/t/p.deb"}));
  EXPECT_EQ(package_install_command(PackageKind::Rpm, "/usr/bin/rpm", "/usr/bin/pkexec", "/t/p.rpm", false),
            (V{"/usr/bin/pkexec", "/usr/bin/rpm", "-U", "--replacepkgs", "/t/p.rpm"}));
  // An AppImage has no package tool, so the command is empty.
  EXPECT_TRUE(package_install_command(PackageKind::AppImage, "x", "y", "z", true).empty());
}

TEST(SystemPackageInstall, AFailingToolGivesItsStatusAndLastErrorLine) {
  EXPECT_TRUE(run_install_command({"/bin/sh", "-c", "echo fine"}));
  // Of the two stderr lines only the last is quoted, after the program's file name and its exit
  // status.
  auto failed = run_install_command({"/bin/sh", "-c", "echo one >&2; echo 'dpkg: error: bad archive' >&2; exit 2"});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "sh ended with exit status 2: dpkg: error: bad archive");
  // With nothing on stderr, the last line of standard output is quoted instead.
  auto quiet = run_install_command({"/bin/sh", "-c", "echo only-output; exit 1"});
  ASSERT_FALSE(quiet);
  EXPECT_EQ(quiet.error(), "sh ended with exit status 1: only-output");
  auto missing = run_install_command({"/nonexistent/tool"});
  ASSERT_FALSE(missing);
  // Only the prefix is fixed, so rfind at position 0 tests that the error starts with it.
  EXPECT_EQ(missing.error().rfind("could not run tool: ", 0), 0u) << missing.error();
}

// The packaging's upstream version is the release; its revision and epoch are the packaging's
// own, and "~" stands for semantic versioning's "-" before a pre-release.
TEST(PackageVersion, ThePackagedUpstreamVersionMustBeTheOfferedRelease) {
  struct Case {
    PackageKind kind;
    const char* packaged;
    const char* offered;
    bool accepted;
  };
  // Example: "1:0.3.0-2" loses epoch 1 and revision 2, leaving 0.3.0; "0.1.0-99.0.0" leaves 0.1.0,
  // so a revision cannot carry the offered release; "+build.7" is ignored; for rpm, "1:0.3.0" is
  // refused.
  for (const Case& c : {
           Case{PackageKind::Deb, "0.3.0", "0.3.0", true},
           Case{PackageKind::Deb, "0.3.0-1", "0.3.0", true},
           Case{PackageKind::Deb, "1:0.3.0-2", "0.3.0", true},
           Case{PackageKind::Deb, "0.3.0~rc.1", "0.3.0-rc.1", true},
           Case{PackageKind::Deb, "0.3.0~rc.1-1", "0.3.0-rc.1", true},
           Case{PackageKind::Deb, "0.3.0+build.7-1", "0.3.0", true},
           Case{PackageKind::Deb, "0.1.0", "99.0.0", false},
           Case{PackageKind::Deb, "0.1.0-99.0.0", "99.0.0", false},
           Case{PackageKind::Deb, "99.0.0:0.1.0", "99.0.0", false},
           Case{PackageKind::Deb, "0.3.0~rc.1", "0.3.0", false},
           Case{PackageKind::Deb, "", "0.3.0", false},
           Case{PackageKind::Deb, "not a version", "0.3.0", false},
           Case{PackageKind::Rpm, "0.3.0", "0.3.0", true},
           Case{PackageKind::Rpm, "0.3.0~rc.1", "0.3.0-rc.1", true},
           Case{PackageKind::Rpm, "0.2.0", "0.3.0", false},
           Case{PackageKind::Rpm, "1:0.3.0", "0.3.0", false},
       }) {
    SCOPED_TRACE(std::string(package_kind_name(c.kind)) + " " + c.packaged + " offered as " + c.offered);
    auto refusal = package_version_refusal(c.kind, c.packaged, c.offered);
    // refusal holds a reason only when the version is refused, so an empty optional means
    // accepted.
    EXPECT_EQ(!refusal, c.accepted) << refusal.value_or("");
  }
  EXPECT_EQ(package_version_refusal(PackageKind::Deb, "0.1.0", "99.0.0"),
            "the package itself is version 0.1.0, but the manifest offers 99.0.0");
}

// Tries tool in each PATH entry; at <= size makes an empty path or a trailing ':' try one empty
// entry, which reads as "/" + tool.
bool on_path(const std::string& tool) {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  for (size_t at = 0; at <= path.size();) {
    const size_t end = std::min(path.find(':', at), path.size());
    if (::access((path.substr(at, end - at) + "/" + tool).c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

// Writes a minimal control file whose Version field is version and builds a deb from it;
// --root-owner-group records the files as owned by root.
fs::path build_deb(const fs::path& dir, const std::string& version) {
  const fs::path root = dir / ("deb-" + version);
  write_text(root / "DEBIAN" / "control", "Package: vantor-desktop\nVersion: " + version +
                                               "\nArchitecture: all\nMaintainer: Tests <t@example.invalid>\n"
                                               "Description: a test package\n");
  const fs::path deb = dir / ("vantor-" + version + ".deb");
  test::run("dpkg-deb --build --root-owner-group " + test::quoted(root) + " " + test::quoted(deb));
  return deb;
}

TEST(PackageVersion, IsReadFromTheRealPackageFiles) {
  TempDir dir;
  if (on_path("dpkg-deb")) {
    // For a deb the whole Version field, revision included, comes back.
    const fs::path deb = build_deb(dir.path(), "0.6.0~rc.1-1");
    auto version = read_package_version(PackageKind::Deb, deb);
    ASSERT_TRUE(version) << version.error();
    EXPECT_EQ(version.value(), "0.6.0~rc.1-1");
  }
  if (on_path("rpmbuild") && on_path("rpm")) {
    write_text(dir.path() / "t.spec", "Name: vantor-desktop\nVersion: 0.6.0~rc.1\nRelease: 3\nSummary: test\n"
                                      "License: none\nBuildArch: noarch\n%description\ntest\n%files\n");
    test::run("rpmbuild -bb --quiet --define " + test::quoted("_topdir " + (dir.path() / "top").string()) +
              " --define " + test::quoted("_rpmdir " + (dir.path() / "out").string()) + " " +
              test::quoted(dir.path() / "t.spec"));
    const fs::path rpm = dir.path() / "out" / "noarch" / "vantor-desktop-0.6.0~rc.1-3.noarch.rpm";
    auto version = read_package_version(PackageKind::Rpm, rpm);
    ASSERT_TRUE(version) << version.error();
    // For an rpm only the Version field comes back, without Release 3.
    EXPECT_EQ(version.value(), "0.6.0~rc.1");
  }
  write_text(dir.path() / "junk.deb", "not a package");
  auto junk = read_package_version(PackageKind::Deb, dir.path() / "junk.deb");
  ASSERT_FALSE(junk);
  // Junk is rejected by dpkg-deb itself, and the error says that reading the version failed.
  EXPECT_EQ(junk.error().rfind("cannot read the package's version: dpkg-deb ended with exit status", 0), 0u)
      << junk.error();
}

// A signed package whose own version is another release than the one offered never reaches
// the package tool.
TEST(SystemPackageInstall, APackageOfAnotherVersionIsNeverHandedToTheTool) {
  if (!on_path("dpkg-deb")) GTEST_SKIP() << "dpkg-deb is not installed";
  TempDir dir;
  const fs::path bin = dir.path() / "bin";
  write_text(bin / "dpkg", "#!/bin/sh\necho \"$@\" > " + test::quoted(dir.path() / "ran") + "\n");
  write_text(bin / "pkexec", "#!/bin/sh\nexec \"$@\"\n");
  fs::permissions(bin / "dpkg", fs::perms::owner_all);
  fs::permissions(bin / "pkexec", fs::perms::owner_all);
  const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin.string() + ":" + saved).c_str(), 1);
  const std::string old_release = read_text(build_deb(dir.path(), "0.1.0"));

  Status refused = install_system_package(PackageKind::Deb, old_release, "99.0.0");
  // Read before the accepted install, which creates "ran".
  const bool ran_for_refused = fs::exists(dir.path() / "ran");
  Status accepted = install_system_package(PackageKind::Deb, old_release, "0.1.0");
  ::setenv("PATH", saved.c_str(), 1);

  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the package itself is version 0.1.0, but the manifest offers 99.0.0");
  EXPECT_FALSE(ran_for_refused);
  EXPECT_TRUE(accepted) << accepted.error();
  // The tool received "-i" first, the deb install order built by package_install_command.
  EXPECT_EQ(read_text(dir.path() / "ran").rfind("-i ", 0), 0u);
}

TEST(SystemPackageInstall, AMissingTemporaryFolderIsAnErrorNotAThrow) {
  for (const char* tool : {"dpkg", ::geteuid() == 0 ? "dpkg" : "pkexec"})
    if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed";
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  ::setenv("TMPDIR", "/nonexistent/vantor-temp", 1);
  Status result = Ok{};
  EXPECT_NO_THROW(result = install_system_package(PackageKind::Deb, "not a package", "0.3.0"));
  // Restores TMPDIR, or unsets it if it was unset, before an assertion can return early.
  old ? ::setenv("TMPDIR", saved.c_str(), 1) : ::unsetenv("TMPDIR");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().rfind("cannot find the folder for temporary files: ", 0), 0u) << result.error();
}

}  // namespace
}  // namespace vantor_desktop::platform
