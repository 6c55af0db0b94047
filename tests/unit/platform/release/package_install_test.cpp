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

size_t entries(const fs::path& dir) { return static_cast<size_t>(std::distance(fs::directory_iterator(dir), {})); }

TEST(ReplaceAppImage, ReplacesTheFileKeepingItsModeAndLeavesNothingBeside) {
  TempDir dir;
  const fs::path image = dir.path() / "Vantor.AppImage";
  write_text(image, "old version");
  ::chmod(image.c_str(), 0751);
  // A link to the image: the file it names is replaced, the link stays a link.
  const fs::path link = dir.path() / "vantor";
  fs::create_symlink(image, link);

  ASSERT_TRUE(replace_appimage(link, "new version"));
  EXPECT_EQ(read_text(image), "new version");
  EXPECT_TRUE(fs::is_symlink(link));
  struct stat info {};
  ASSERT_EQ(::stat(image.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0751u);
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
    signal(SIGXFSZ, SIG_IGN);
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
  EXPECT_EQ(entries(dir.path()), 1u);

  EXPECT_FALSE(replace_appimage(dir.path() / "missing.AppImage", "x"));
  EXPECT_FALSE(replace_appimage(dir.path(), "x"));
}

TEST(SystemPackageInstall, CommandByKindAndPrivilege) {
  using V = std::vector<std::string>;
  EXPECT_EQ(package_install_command(PackageKind::Deb, "/usr/bin/dpkg", "/usr/bin/pkexec", "/t/p.deb", false),
            (V{"/usr/bin/pkexec", "/usr/bin/dpkg", "-i", "/t/p.deb"}));
  EXPECT_EQ(package_install_command(PackageKind::Deb, "/usr/bin/dpkg", "", "/t/p.deb", true),
            (V{"/usr/bin/dpkg", "-i", "/t/p.deb"}));
  EXPECT_EQ(package_install_command(PackageKind::Rpm, "/usr/bin/rpm", "/usr/bin/pkexec", "/t/p.rpm", false),
            (V{"/usr/bin/pkexec", "/usr/bin/rpm", "-U", "--replacepkgs", "/t/p.rpm"}));
  EXPECT_TRUE(package_install_command(PackageKind::AppImage, "x", "y", "z", true).empty());
}

TEST(SystemPackageInstall, AFailingToolGivesItsStatusAndLastErrorLine) {
  EXPECT_TRUE(run_install_command({"/bin/sh", "-c", "echo fine"}));
  auto failed = run_install_command({"/bin/sh", "-c", "echo one >&2; echo 'dpkg: error: bad archive' >&2; exit 2"});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "sh ended with exit status 2: dpkg: error: bad archive");
  auto quiet = run_install_command({"/bin/sh", "-c", "echo only-output; exit 1"});
  ASSERT_FALSE(quiet);
  EXPECT_EQ(quiet.error(), "sh ended with exit status 1: only-output");
  auto missing = run_install_command({"/nonexistent/tool"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().rfind("could not run tool: ", 0), 0u) << missing.error();
}

TEST(SystemPackageInstall, AMissingTemporaryFolderIsAnErrorNotAThrow) {
  auto on_path = [](const std::string& tool) {
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    for (size_t at = 0; at <= path.size();) {
      const size_t end = std::min(path.find(':', at), path.size());
      if (::access((path.substr(at, end - at) + "/" + tool).c_str(), X_OK) == 0) return true;
      at = end + 1;
    }
    return false;
  };
  for (const char* tool : {"dpkg", ::geteuid() == 0 ? "dpkg" : "pkexec"})
    if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed";
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  ::setenv("TMPDIR", "/nonexistent/vantor-temp", 1);
  Status result = Ok{};
  EXPECT_NO_THROW(result = install_system_package(PackageKind::Deb, "not a package"));
  old ? ::setenv("TMPDIR", saved.c_str(), 1) : ::unsetenv("TMPDIR");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().rfind("cannot find the folder for temporary files: ", 0), 0u) << result.error();
}

}  // namespace
}  // namespace vantor_desktop::platform
