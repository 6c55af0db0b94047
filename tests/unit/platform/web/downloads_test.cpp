/*
 * Tests the download-name helpers. safe_download_name turns a suggested name into one plain file
 * name, and numbered_name puts " (n)" before the last extension. reserve_download_file creates a
 * new empty file in a folder, numbering the name past any entry already there.
 */
#include "platform/web/downloads.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace vantor_desktop {
namespace {

namespace fs = std::filesystem;
using platform::numbered_name;
using platform::reserve_download_file;
using platform::safe_download_name;

TEST(Downloads, SuggestedNamesBecomePlainFileNames) {
  const std::string long_stem(300, 'a');
  struct Case {
    std::string suggested;
    std::string name;
  } cases[] = {
      {"report.pdf", "report.pdf"},
      {"../../.bashrc", "bashrc"},                        // no path, no hidden file
      {"C:\\Users\\x\\evil.desktop", "evil.desktop"},     // the other separator too
      {"/etc/", "download"},
      {"", "download"},
      {"...", "download"},
      {"  notes .txt. ", "notes .txt"},
      {"a\nb\tc\x7f.txt", "abc.txt"},                     // control characters go
      {"photo\u202Egpj.exe", "photogpj.exe"},             // no right-to-left override
      {"caf\xC3\xA9.txt", "caf\u00e9.txt"},               // UTF-8 stays
      {"bad\xFF.txt", "bad\uFFFD.txt"},                   // other bytes are replaced
      {long_stem + ".tar", std::string(251, 'a') + ".tar"},  // shortened before the extension
  };
  // Path parts and leading dots are dropped, and an empty result becomes download. Trailing dots
  // and spaces go. A 300-character stem is cut to 251 so that the name with .tar is 255 bytes.
  for (const auto& c : cases) EXPECT_EQ(safe_download_name(c.suggested), c.name) << c.suggested;
  // An overlong extension is cut as well, so the whole name still comes to 255 bytes.
  EXPECT_EQ(safe_download_name(long_stem + "." + std::string(40, 'b')).size(), 255u);
}

TEST(Downloads, NumberedNamesKeepTheExtension) {
  EXPECT_EQ(numbered_name("report.pdf", 1), "report (1).pdf");
  // Only the last extension is kept apart, and a name with only a leading dot counts as having
  // none.
  EXPECT_EQ(numbered_name("archive.tar.gz", 12), "archive.tar (12).gz");
  EXPECT_EQ(numbered_name("README", 2), "README (2)");
  EXPECT_EQ(numbered_name(".profile", 3), ".profile (3)");
  const std::string at_limit = std::string(251, 'a') + ".tar";
  // At the 255-byte limit, the stem gives up four characters to make room for " (7)".
  EXPECT_EQ(numbered_name(at_limit, 7), std::string(247, 'a') + " (7).tar");
}

TEST(Downloads, ReservedFilesAreNewNeverExistingOnes) {
  const fs::path folder = fs::temp_directory_path() / ("vantor-downloads-" + std::to_string(getpid())) / "Downloads";
  // Starts from a fresh per-process folder, since reservation must create a missing Downloads
  // folder itself.
  fs::remove_all(folder.parent_path());
  // The folder is made when missing.
  auto first = reserve_download_file(folder, "report.pdf");
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, folder / "report.pdf");
  EXPECT_EQ(fs::file_size(*first), 0u);
  struct stat st {};
  ASSERT_EQ(stat(first->c_str(), &st), 0);
  // The reserved file has no execute bit for anyone.
  EXPECT_EQ(st.st_mode & 0111, 0u);

  { std::ofstream(folder / "report (1).pdf") << "mine"; }
  // A link where the next name would be is not followed either.
  fs::create_symlink("/etc/hostname", folder / "report (2).pdf");
  // "(1)" is a real file and "(2)" a symlink, and both count as taken. The next name is therefore
  // "(3)", and the existing file keeps its content.
  auto next = reserve_download_file(folder, "report.pdf");
  ASSERT_TRUE(next);
  EXPECT_EQ(*next, folder / "report (3).pdf");
  std::ifstream kept(folder / "report (1).pdf");
  std::string text;
  kept >> text;
  EXPECT_EQ(text, "mine");

  // A folder that cannot be made gives none.
  { std::ofstream(folder.parent_path() / "file") << "x"; }
  // Downloads cannot be created under a regular file, so the reservation fails.
  EXPECT_FALSE(reserve_download_file(folder.parent_path() / "file" / "Downloads", "a.txt"));
  fs::remove_all(folder.parent_path());
}

}  // namespace
}  // namespace vantor_desktop
