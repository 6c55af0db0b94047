// Downloads from the chat view on the test chat site: nothing without a person's click; with
// a real click the file lands in the download folder under a name that is free, is not
// executable, and a notification names it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "harness.h"
#include "notification_daemon.h"
#include "pointer.h"

namespace vantor_desktop::testing {
namespace {

namespace fs = std::filesystem;

fs::path home() { return std::getenv("HOME"); }
fs::path downloads() { return home() / "Downloads"; }

std::string read(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> files_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Puts one link over the top left of the chat site's page, with the attributes given.
void place_link(const std::string& attributes) {
  ASSERT_EQ(js("chat", "document.querySelectorAll('#dl').forEach(function (e) { e.remove(); });"
                       "document.body.insertAdjacentHTML('beforeend', '<a id=\"dl\" " + attributes +
                           " style=\"position:fixed;left:0;top:0;width:400px;height:300px;display:block;"
                           "background:#d6ff4b;z-index:9\">file</a>'); true"),
            true);
}

// Runs the script as the page's own, with no person's action behind it. (A script that the
// host evaluates counts as a user gesture, and timers shorter than a second inherit it.)
void page_script(const std::string& script) {
  js("chat", "setTimeout(function () { " + script + " }, 1500); true");
}

// Clicks the link with the real pointer, at a person's pace.
void click_link() {
  const std::string id = x_window("Vantor");
  ASSERT_FALSE(id.empty());
  ASSERT_EQ(sh("xdotool mousemove --window " + id + " 200 190"), 0);
  std::this_thread::sleep_for(150ms);
  ASSERT_EQ(sh("xdotool click 1"), 0);
}

bool executable(const fs::path& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && (st.st_mode & 0111) != 0;
}

class Downloads : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(start_notification_daemon());
    ASSERT_TRUE(wait_for_js("chat", "location.href.indexOf('" + chat_site_url() + "') === 0 && "
                                    "document.readyState === 'complete' && !!document.getElementById('main')", 15s));
    ASSERT_TRUE(activate_window("Vantor"));
  }
  static void TearDownTestSuite() { stop_notification_daemon(); }
  void SetUp() override { clear_notifications(); }
};

TEST_F(Downloads, WithoutAClickNothingIsWritten) {
  // A page script's click on a download link, and its navigation to an attachment.
  place_link("download=\"evil.desktop\" href=\"/page/evil\"");
  page_script("document.getElementById('dl').click(); setTimeout(function () { location.href = '/file/evil2.desktop'; }, 100);");
  std::this_thread::sleep_for(3s);
  EXPECT_FALSE(fs::exists(downloads() / "evil.desktop"));
  EXPECT_TRUE(files_in(downloads()).empty());
  EXPECT_FALSE(fs::exists(home() / "evil.desktop"));
  EXPECT_FALSE(fs::exists(home() / "evil2.desktop"));
  EXPECT_EQ(notifications(), nlohmann::json::array());
  // The page is still there.
  EXPECT_EQ(js("chat", "!!document.getElementById('main')"), true);
}

TEST_F(Downloads, AClickSavesIntoTheDownloadFolderUnderAFreeNameThatIsNotExecutable) {
  // The folder does not exist yet: the first download makes it.
  ASSERT_FALSE(fs::exists(downloads()));
  place_link("download=\"notes.txt\" href=\"/page/notes\"");
  click_link();
  ASSERT_TRUE(wait_until([] { return read(downloads() / "notes.txt").find("/page/notes") != std::string::npos; }));
  EXPECT_FALSE(executable(downloads() / "notes.txt"));
  ASSERT_TRUE(wait_until([] { return notifications().size() == 1; }, 5s));
  EXPECT_EQ(notifications()[0]["title"], "Download finished");
  EXPECT_EQ(notifications()[0]["body"], "notes.txt");

  // A file of the same name is never replaced: the server's attachment gets a numbered name.
  clear_notifications();
  { std::ofstream(downloads() / "report.sh") << "mine"; }
  place_link("href=\"/file/report.sh\"");
  click_link();
  ASSERT_TRUE(wait_until([] { return read(downloads() / "report (1).sh") == "contents of report.sh\n"; }));
  EXPECT_EQ(read(downloads() / "report.sh"), "mine");
  EXPECT_FALSE(executable(downloads() / "report (1).sh"));
  ASSERT_TRUE(wait_until([] { return notifications().size() == 1; }, 5s));
  EXPECT_EQ(notifications()[0]["body"], "report (1).sh");
  EXPECT_EQ(files_in(downloads()), (std::vector<std::string>{"notes.txt", "report (1).sh", "report.sh"}));

  // One click, one download: a script that downloads again after it gets nothing.
  page_script("location.href = '/file/again.sh';");
  std::this_thread::sleep_for(3s);
  EXPECT_FALSE(fs::exists(downloads() / "again.sh"));
}

}  // namespace
}  // namespace vantor_desktop::testing
