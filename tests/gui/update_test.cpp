// The self-update as the person meets it: checks from the tray menu, their dialogs (found by
// title, answered with the pointer or keys), downloads from a real HTTP server with the
// progress on the tray icon, packages signed by minisign, the automatic-updates setting, and
// installs at Quit or with a restart. VANTOR_TEST_SCENARIO picks the scenario; those that end
// the client check what it left behind from a parent process.
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "code_runtime/code_runtime.h"
#include "harness.h"
#include "pointer.h"
#include "main/code_windows.h"
#include "main/states.h"
#include "panel.h"
#include "platform/window/dialogs.h"
#include "platform/desktop/tray.h"
#include "platform/net/url.h"
#include "recording_browser.h"
#include "update_support.h"
#include "updates/updates.h"

namespace vantor_desktop::testing {
namespace {

namespace fs = std::filesystem;

std::string scenario() {
  const char* s = std::getenv("VANTOR_TEST_SCENARIO");
  return s ? s : "checks";
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

fs::path settings_file() { return fs::path(std::getenv("XDG_CONFIG_HOME")) / "ai.halvex.vantor" / "updates.json"; }
fs::path stand_in() { return fs::path(test_tmp()) / "apps" / "Vantor.AppImage"; }
fs::path marker() { return fs::path(test_tmp()) / "marker"; }

const std::string kNewImage = "#!/bin/sh\n# the new version\n"
                              "if gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
                              "--method org.freedesktop.DBus.NameHasOwner ai.halvex.vantor.SingleInstance | "
                              "grep -q false; then echo released > \"$VANTOR_TEST_TMP/marker\"; "
                              "else echo still-owned > \"$VANTOR_TEST_TMP/marker\"; fi\n";

// A package tool that only notes that it ran, or fails like a damaged archive does.
void fake_package_tools(bool fail) {
  const fs::path bin = fs::path(test_tmp()) / "bin";
  fs::create_directories(bin);
  std::ofstream(bin / "dpkg") << "#!/bin/sh\necho \"$@\" > \"$VANTOR_TEST_TMP/marker\"\n"
                              << (fail ? "echo 'dpkg-deb: reading the archive' >&2\n"
                                         "echo 'dpkg: error: archive is damaged' >&2\nexit 2\n"
                                       : "exit 0\n");
  std::ofstream(bin / "pkexec") << "#!/bin/sh\nexec \"$@\"\n";
  fs::permissions(bin / "dpkg", fs::perms::owner_all);
  fs::permissions(bin / "pkexec", fs::perms::owner_all);
  setenv("PATH", (bin.string() + ":" + std::getenv("PATH")).c_str(), 1);
}

const std::string kRunningImage = "#!/bin/sh\n# the running version\n";
// The second update server's address (127.0.0.2), in the scenarios that have one.
std::string refused_server_url;

void make_stand_in() {
  fs::create_directories(stand_in().parent_path());
  std::ofstream(stand_in()) << kRunningImage;
  ::chmod(stand_in().c_str(), 0750);
  setenv("APPIMAGE", stand_in().c_str(), 1);
  setenv("APPDIR", build_dir().c_str(), 1);
}

void automatic_updates_off() {
  fs::create_directories(settings_file().parent_path());
  std::ofstream(settings_file()) << "{\"automatic\":false}\n";
}

int expect(bool ok, const std::string& what) {
  if (!ok) std::fprintf(stderr, "FAILED after exit: %s\n", what.c_str());
  return ok ? 0 : 1;
}

BeforeStart prepare([] {
  const std::string s = scenario();
  if (s == "quit-appimage") {
    make_stand_in();
    verify_after_exit([](int status) {
      struct stat info {};
      ::stat(stand_in().c_str(), &info);
      return expect(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the client ends with status 0") |
             expect(read_file(stand_in()) == kNewImage, "the AppImage holds the new version") |
             expect((info.st_mode & 07777) == 0750, "the AppImage keeps its mode");
    });
  } else if (s == "quit-deb") {
    fake_package_tools(false);
    verify_after_exit([](int status) {
      return expect(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the client ends with status 0") |
             expect(!fs::exists(marker()), "no package tool ran at Quit");
    });
  } else if (s == "restart") {
    make_stand_in();
    verify_after_exit([](int status) {
      wait_until([] { return fs::exists(marker()) && !read_file(marker()).empty(); }, 10s);
      return expect(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the client ends with status 0") |
             expect(read_file(stand_in()) == kNewImage, "the AppImage holds the new version") |
             expect(read_file(marker()) == "released\n", "the new version starts, and finds the instance name free: " +
                                                           read_file(marker()));
    });
  } else if (s == "install-fails") {
    fake_package_tools(true);
  } else if (s == "quit-install") {
    // A package tool that takes two seconds and then fails, so that Quit lands in the middle
    // of the install and no new version is started after it; the install's private folder
    // goes into a temporary folder of the test's own.
    fake_package_tools(true);
    std::ofstream(fs::path(test_tmp()) / "bin" / "dpkg")
        << "#!/bin/sh\nsleep 2\necho finished > \"$VANTOR_TEST_TMP/marker\"\nexit 2\n";
    // The runtime ignores the end of its input, so the install's stop gives it its grace; each
    // start leaves a helper process that must end with it.
    setenv("VANTOR_TEST_BEHAVIOUR", (fs::path(test_tmp()) / "behaviour.json").c_str(), 1);
    std::ofstream(fs::path(test_tmp()) / "behaviour.json") << "{\"ignoreStdin\":true,\"helper\":true}";
    const fs::path temp = fs::path(test_tmp()) / "tmp";
    fs::create_directories(temp);
    setenv("TMPDIR", temp.c_str(), 1);
    verify_after_exit([temp](int status) {
      const auto left = std::distance(fs::directory_iterator(temp), fs::directory_iterator());
      return expect(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the client ends with status 0") |
             expect(read_file(marker()) == "finished\n", "the install ran to its end before the client ended") |
             expect(left == 0, "the install's private folder is removed");
    });
  } else if (s == "hidden" || s == "parent-goes") {
    // Automatic updates off, so that a check offers instead of downloading.
    automatic_updates_off();
  } else if (s == "quit-offer") {
    automatic_updates_off();
    // The runtime ignores the end of its input, so Quit gives it its whole grace, during which
    // the test looks on; what it saw is left in the marker.
    setenv("VANTOR_TEST_BEHAVIOUR", (fs::path(test_tmp()) / "behaviour.json").c_str(), 1);
    std::ofstream(fs::path(test_tmp()) / "behaviour.json") << "{\"ignoreStdin\":true}";
    verify_after_exit([](int status) {
      return expect(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the client ends with status 0") |
             expect(read_file(marker()) == "waits ended\n", "the offer's wait ended at Quit");
    });
  } else if (s == "checks") {
    register_recording_browser();
    refused_server_url = start_refused_server();
  } else if (s == "rollback") {
    make_stand_in();
    verify_after_exit([](int status) {
      return expect(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the client ends with status 0") |
             expect(read_file(stand_in()) == kRunningImage, "the AppImage is untouched: " + read_file(stand_in()));
    });
  }
  capture_stderr();
  Panel::start_watcher();
  start_update_server();
});

void click_tray(const std::string& label) {
  auto panel = Panel::find();
  ASSERT_TRUE(panel);
  auto item = panel->item(label);
  ASSERT_TRUE(item) << label;
  ASSERT_TRUE(panel->click(item->id));
}

void check_from_tray() {
  // The tray item's label changes while an update is held.
  auto panel = Panel::find();
  ASSERT_TRUE(panel);
  auto items = panel->menu();
  for (size_t i = 1; i < items.size(); ++i)
    if (items[i].label == "Install updates automatically") {
      ASSERT_TRUE(panel->click(items[i - 1].id));
      return;
    }
  FAIL() << "no update item in the tray menu";
}

std::optional<updates::PendingUpdate> held() {
  return app().state<updates::Updates>().state.with([](updates::UpdateState& s) { return s.pending; });
}

bool main_visible() {
  auto w = app().get_window("main");
  return w && w->is_visible().ok() && w->is_visible().value();
}

// Answers a dialog the way the person would and waits until it has gone.
void answer(const std::string& title, const std::string& button, const std::string& shot) {
  screenshot(shot);
  press_button(title, button);
  ASSERT_TRUE(wait_dialog_gone(title)) << title;
}

// Records every tray tooltip text while a download runs.
class TooltipRecorder {
 public:
  TooltipRecorder() {
    thread_ = std::thread([this] {
      while (!stop_) {
        if (auto icon = platform::find_tray_icon("main")) {
          std::string text = icon->tooltip();
          std::lock_guard lock(mutex_);
          if (seen_.empty() || seen_.back() != text) seen_.push_back(text);
        }
        std::this_thread::sleep_for(5ms);
      }
    });
  }
  ~TooltipRecorder() { finish(); }
  std::vector<std::string> finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> seen_;
  std::thread thread_;
};

class Checks : public ::testing::Test {
 protected:
  void SetUp() override {
    if (scenario() != "checks") GTEST_SKIP();
    ASSERT_TRUE(wait_until(main_visible));
  }
};

TEST_F(Checks, ManualChecksAnswerInDialogs) {
  const std::string pkg = add_package("pkg-checks", "package", "0.3.0");
  const std::string unreachable = "Vantor could not reach 127.0.0.1. Check your internet connection and try again.";
  struct Case {
    const char* name;
    nlohmann::json server;
    const char* title;
    std::string text;
    bool warning;
    const char* error_line;  // on standard error, or null
  };
  nlohmann::json other_arch = manifest_for("0.3.0", "pkg-checks", pkg);
  other_arch["packages"] = {{"aarch64-deb", other_arch["packages"]["x86_64-deb"]}};
  // A broken entry for another kind of package, under an older version.
  nlohmann::json broken_entry = manifest_for("0.1.0", "pkg-checks", pkg);
  broken_entry["packages"]["x86_64-appimage"] = {{"url", "ftp://elsewhere/x"}, {"signature", "not base64!"}};
  // A version that would forge a line of its own and colour it, were it written raw.
  const std::string forging =
      R"({"version": "9.9.9\n[updates] download failed: \u001b[31mFAKE\u001b[0m\r\u0007", "packages": {}})";
  for (const Case& c : {
           Case{"same version", {{"manifest", manifest_for("0.2.0", "pkg-checks", pkg)}}, "Vantor is up to date",
                "You have the latest version, 0.2.0.", false, nullptr},
           Case{"older version", {{"manifest", manifest_for("0.1.9", "pkg-checks", pkg)}}, "Vantor is up to date",
                "You have the latest version, 0.2.0.", false, nullptr},
           Case{"nothing for this machine", {{"manifest", other_arch}}, "Vantor is up to date",
                "You have the latest version, 0.2.0.", false, nullptr},
           Case{"server error", {{"manifestStatus", 500}}, "Could not check for updates", unreachable, true,
                "[updates] check failed: Release manifest request failed with status: 500 Internal Server Error"},
           Case{"not JSON", {{"manifestStatus", 200}, {"manifestText", "<html>"}}, "Could not check for updates",
                unreachable, true, "[updates] check failed: the release manifest is malformed: not JSON"},
           Case{"no packages", {{"manifestText", "{\"version\":\"0.3.0\"}"}}, "Could not check for updates",
                unreachable, true, "[updates] check failed: the release manifest is malformed: \"packages\""},
           Case{"build metadata of the running version", {{"manifest", manifest_for("0.2.0+build.7", "pkg-checks", pkg)}},
                "Vantor is up to date", "You have the latest version, 0.2.0.", false, nullptr},
           Case{"a broken entry under an older version", {{"manifest", broken_entry}}, "Could not check for updates",
                unreachable, true,
                "[updates] check failed: the release manifest is malformed: the package \"x86_64-appimage\" is not an "
                "https address: ftp://elsewhere/x"},
           Case{"control characters in the version", {{"manifestText", forging}}, "Could not check for updates",
                unreachable, true,
                "[updates] check failed: the release manifest is malformed: \"version\" is not a semantic version: "
                "9.9.9\\n[updates] download failed: \\x1b[31mFAKE\\x1b[0m\\r\\x07\n"},
       }) {
    SCOPED_TRACE(c.name);
    update_server(c.server);
    check_from_tray();
    auto dialog = wait_dialog(c.title);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->text, c.text);
    EXPECT_EQ(dialog->warning, c.warning);
    EXPECT_EQ(dialog->buttons, std::vector<std::string>{"OK"});
    EXPECT_TRUE(dialog->transient_for_main);
    if (c.error_line) {
      EXPECT_NE(client_stderr().find(c.error_line), std::string::npos) << client_stderr();
    }
    answer(c.title, "OK", std::string("check-") + c.name);
    update_server({{"manifestText", nullptr}, {"manifestStatus", 200}});
  }
  // None of these releases was downloaded, and no text from the server reached standard error
  // as a control character: every message stayed one line.
  EXPECT_EQ(requests_for("/pkg/"), 0u);
  const std::string err = client_stderr();
  for (char c : err) EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n' || c == '\t') << int(c);
  EXPECT_EQ(err.find("\n[updates] download failed: "), std::string::npos) << err;
}

TEST_F(Checks, OfferDeclinedIsMutedForQuietChecksOnly) {
  // Turning automatic updates off creates the application's configuration folder and writes the
  // 20-byte file.
  ASSERT_FALSE(fs::exists(settings_file().parent_path()));
  click_tray("Install updates automatically");
  ASSERT_TRUE(wait_until([] { return fs::exists(settings_file()); }));
  EXPECT_EQ(read_file(settings_file()), "{\"automatic\":false}\n");
  EXPECT_EQ(fs::file_size(settings_file()), 20u);

  const std::string sig = add_package("pkg-030", "package 0.3.0", "0.3.0");
  update_server({{"manifest", manifest_for("0.3.0", "pkg-030", sig, "  Faster start.\n")}});
  reset_update_server_log();
  check_from_tray();
  auto offer = wait_dialog("Vantor 0.3.0 is available");
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->text, "You have 0.2.0. Download and install the update now?\n\nWhat's new:\nFaster start.");
  EXPECT_EQ(offer->buttons, (std::vector<std::string>{"Not now", "Update"}));
  EXPECT_EQ(offer->default_button, "Update");
  screenshot("offer-ask");

  // A second manual check while the offer is open only says that one runs.
  check_from_tray();
  auto busy = wait_dialog("Checking for updates");
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->text, "Vantor is already checking. It will say when it is done.");
  answer("Checking for updates", "OK", "busy");
  EXPECT_EQ(requests_for("/download/latest.json"), 1u);

  // Escape is "Not now".
  press_key_in("Vantor 0.3.0 is available", "Escape");
  ASSERT_TRUE(wait_dialog_gone("Vantor 0.3.0 is available"));

  // Turning automatic updates on writes the 19-byte file and starts a quiet check, which keeps
  // quiet about the declined version: nothing is downloaded or shown.
  click_tray("Install updates automatically");
  ASSERT_TRUE(wait_until([] { return requests_for("/download/latest.json") == 2; }));
  EXPECT_EQ(read_file(settings_file()), "{\"automatic\":true}\n");
  EXPECT_EQ(fs::file_size(settings_file()), 19u);
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(any_dialog_open());
  EXPECT_EQ(requests_for("/pkg/"), 0u);
  EXPECT_FALSE(held());
}

TEST_F(Checks, ACopyThatNoPackageInstalledPointsToTheDownloadPage) {
  setenv("VANTOR_TEST_PACKAGE_KIND", "unknown", 1);
  const std::string sig = add_package("pkg-070", "package 0.7.0", "0.7.0");
  update_server({{"manifest", manifest_for("0.7.0", "pkg-070", sig)}});
  // Whatever the setting says (it is on now).
  for (const char* button : {"Not now", "Open download page"}) {
    SCOPED_TRACE(button);
    check_from_tray();
    auto offer = wait_dialog("Vantor 0.7.0 is available");
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->text,
              "You have 0.2.0. This copy of Vantor was not installed with the installer, so it cannot replace itself "
              "— download the new version from 127.0.0.1.");
    EXPECT_EQ(offer->buttons, (std::vector<std::string>{"Not now", "Open download page"}));
    answer("Vantor 0.7.0 is available", button, std::string("download-page-") + button);
  }
  setenv("VANTOR_TEST_PACKAGE_KIND", "deb", 1);
  ASSERT_TRUE(wait_until([] { return !opened_in_browser().empty(); }));
  EXPECT_EQ(opened_in_browser(), std::vector<std::string>{"https://127.0.0.1/download"});
  EXPECT_EQ(requests_for("/pkg/"), 0u);
  EXPECT_FALSE(held());
}

TEST_F(Checks, DownloadFailuresHoldNothing) {
  struct Case {
    const char* name;
    nlohmann::json server;
    bool other_key, wrong_content;
    const char* comment;  // the signature's trusted comment, when not a release's own
    const char* error;
  };
  for (const Case& c : {
           Case{"404", {{"packageStatus", 404}}, false, false, nullptr,
                "[updates] download failed: Download request failed with status: 404 Not Found"},
           Case{"bad signature", {{"packageStatus", 200}}, false, true, nullptr,
                "[updates] download failed: the package's signature does not verify"},
           Case{"another key", {}, true, false, nullptr,
                "[updates] download failed: the package's signature does not verify"},
           Case{"Content-Length 0", {{"length", "zero"}}, false, false, nullptr,
                "[updates] download failed: the package's signature does not verify"},
           // An older release's package, validly signed, offered under a newer version.
           Case{"signed without a version", {}, false, false, "timestamp:1765000000 file:vantor-0.1.0.AppImage",
                "[updates] download failed: the signature names no version (its trusted comment is "
                "\"timestamp:1765000000 file:vantor-0.1.0.AppImage\"), but the manifest offers 0.3.1"},
           Case{"signed as another version", {}, false, false,
                "timestamp:1765000000 file:vantor-0.1.0.AppImage version:0.1.0",
                "[updates] download failed: the signature names version 0.1.0, but the manifest offers 0.3.1"},
           // One byte every two seconds: never silent for long, never near the test's floor of
           // 64 bytes a second over 3 s.
           Case{"trickle", {{"chunks", 11}, {"pause", 2000}}, false, false, nullptr,
                "[updates] download failed: the download is too slow: "},
       }) {
    SCOPED_TRACE(c.name);
    std::string sig = c.comment ? add_package_with_comment("pkg-bad", "the package", c.comment)
                                : add_package("pkg-bad", "the package", "0.3.1", c.other_key);
    if (c.wrong_content) std::ofstream(test_tmp() + "/packages/pkg-bad") << "tampered";
    update_server(c.server);
    update_server({{"manifest", manifest_for("0.3.1", "pkg-bad", sig)}});
    TooltipRecorder tooltips;
    // Automatic updates are on: the manual check downloads at once.
    check_from_tray();
    auto dialog = wait_dialog("The update could not be downloaded");
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->warning);
    EXPECT_EQ(dialog->text,
              "Nothing was changed. Vantor will try again later, or you can download the new version from "
              "127.0.0.1/download.");
    EXPECT_NE(client_stderr().find(c.error), std::string::npos) << client_stderr();
    answer("The update could not be downloaded", "OK", std::string("download-") + c.name);
    if (std::string(c.name) == "Content-Length 0") {
      for (const auto& text : tooltips.finish()) EXPECT_EQ(text.find('%'), std::string::npos) << text;
    }
    EXPECT_FALSE(held());
    EXPECT_EQ(tray_check_item_label(), "Check for updates…");
    EXPECT_EQ(tray_tooltip(), "Vantor");
    update_server({{"packageStatus", 200}, {"length", "exact"}, {"chunks", 1}, {"pause", 0}});
  }
}

// Each redirect is judged before it is followed: a hop to an address that the updater refuses
// (plain http elsewhere than 127.0.0.1) ends the check or the download there, and that server
// is never asked, even when it would only send the request back.
TEST_F(Checks, RedirectsAreJudgedHopByHop) {
  const std::string server = update_server_url();
  const std::string refused = refused_server_url;
  const std::string sig = add_package("pkg-hop", "package 0.3.2", "0.3.2");
  nlohmann::json manifest = manifest_for("0.3.2", "pkg-hop", sig);
  auto with_package_at = [&](const std::string& url) {
    nlohmann::json doc = manifest;
    for (auto& [key, entry] : doc["packages"].items()) entry["url"] = url;
    return doc;
  };
  const std::string refused_line = "redirected to a refused address: not an https address: " + refused + "/redirect";

  // The manifest, through 127.0.0.2 and back.
  update_server({{"manifest", manifest},
                 {"manifestRedirect", redirect_via(refused, server + "/download/latest.json?direct")}});
  check_from_tray();
  ASSERT_TRUE(wait_dialog("Could not check for updates"));
  EXPECT_NE(client_stderr().find("[updates] check failed: " + refused_line), std::string::npos) << client_stderr();
  answer("Could not check for updates", "OK", "redirect-manifest");

  // The package, through 127.0.0.1, then 127.0.0.2, then back.
  update_server({{"manifestRedirect", nullptr},
                 {"manifest", with_package_at(redirect_via(server, redirect_via(refused, server + "/pkg/pkg-hop")))}});
  check_from_tray();
  ASSERT_TRUE(wait_dialog("The update could not be downloaded"));
  EXPECT_NE(client_stderr().find("[updates] download failed: " + refused_line), std::string::npos) << client_stderr();
  answer("The update could not be downloaded", "OK", "redirect-package");
  EXPECT_FALSE(held());
  EXPECT_EQ(refused_server_log(), std::vector<std::string>{});

  // Hops that stay on allowed addresses are followed, for both.
  update_server({{"manifestRedirect", redirect_via(server, server + "/download/latest.json?direct")},
                 {"manifest", with_package_at(redirect_via(server, redirect_via(server, server + "/pkg/pkg-hop")))}});
  check_from_tray();
  ASSERT_TRUE(wait_dialog("Vantor 0.3.2 is ready"));
  ASSERT_TRUE(held());
  EXPECT_EQ(held()->bytes, "package 0.3.2");
  answer("Vantor 0.3.2 is ready", "Later", "redirect-allowed");
  app().state<updates::Updates>().state.with([](updates::UpdateState& s) { s.pending.reset(); });
  update_server({{"manifestRedirect", nullptr}});
}

TEST_F(Checks, DownloadProgressThenTheReadyPrompt) {
  const std::string p = "Vantor — downloading an update, ";
  struct Case {
    const char* length;
    bool percentages;
  };
  std::string body(64 * 1024 * 8, 'v');
  for (const Case& c : {Case{"none", false}, Case{"short", true}, Case{"exact", true}}) {
    SCOPED_TRACE(c.length);
    // The "short" server announces half of what it sends; the client takes what was announced,
    // which is what the signature covers.
    std::string content = std::string(c.length) == "short" ? body.substr(0, body.size() / 2) : body;
    std::string sig = add_package("pkg-040", content, "0.4.0");
    if (std::string(c.length) == "short") std::ofstream(test_tmp() + "/packages/pkg-040") << body;
    update_server({{"manifest", manifest_for("0.4.0", "pkg-040", sig)}, {"length", c.length}, {"chunks", 8},
                   {"pause", 120}});
    TooltipRecorder tooltips;
    check_from_tray();
    auto ready = wait_dialog("Vantor 0.4.0 is ready");
    ASSERT_TRUE(ready);
    auto seen = tooltips.finish();
    EXPECT_EQ(ready->text,
              "Restart Vantor to finish updating. It takes a few seconds, and your conversations are kept.\n\n"
              "Choose Later and the update is installed the next time you quit Vantor.");
    EXPECT_EQ(ready->buttons, (std::vector<std::string>{"Later", "Restart now"}));
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.back(), "Vantor");
    // Without a size the text never shows a percentage, so the samples must catch it; with one
    // it stands only until the first chunk and may fall between two samples.
    if (!c.percentages) {
      EXPECT_NE(std::find(seen.begin(), seen.end(), "Vantor — downloading an update"), seen.end());
    }
    size_t hundreds = 0, percentages = 0;
    for (const auto& text : seen) {
      percentages += text.rfind(p, 0) == 0;
      hundreds += text == p + "100%";
    }
    // The exact sequence is the tooltip rule's own test; sampling here can miss a text that
    // lasted only a moment, such as the last percentage right before "Vantor".
    if (c.percentages) {
      EXPECT_LE(hundreds, 1u);
      EXPECT_GE(percentages, 2u);
    } else {
      EXPECT_EQ(percentages, 0u);
    }
    EXPECT_EQ(tray_check_item_label(), "Restart to update to 0.4.0");
    ASSERT_TRUE(held());
    EXPECT_EQ(held()->bytes, content);
    answer("Vantor 0.4.0 is ready", "Later", std::string("ready-") + c.length);
    // Later keeps it; the next download replaces it. Drop it for the next case.
    app().state<updates::Updates>().state.with([](updates::UpdateState& s) { s.pending.reset(); });
  }

  // A held update and a manual check: the prompt at once, and the server is not asked.
  std::string sig = add_package("pkg-040", body, "0.4.0");
  update_server({{"manifest", manifest_for("0.4.0", "pkg-040", sig)}, {"chunks", 1}, {"pause", 0}});
  check_from_tray();
  ASSERT_TRUE(wait_dialog("Vantor 0.4.0 is ready"));
  answer("Vantor 0.4.0 is ready", "Later", "ready-again");
  reset_update_server_log();
  if (auto main = app().get_window("main")) (void)main->hide();
  check_from_tray();
  ASSERT_TRUE(wait_dialog("Vantor 0.4.0 is ready"));
  EXPECT_EQ(requests_for("/"), 0u);
  answer("Vantor 0.4.0 is ready", "Later", "ready-hidden");
}

// The periodic check while the main window is hidden: its offer waits for the window.
TEST(Hidden, TheOfferWaitsUntilTheWindowIsShown) {
  if (scenario() != "hidden") GTEST_SKIP();
  const std::string sig = add_package("pkg-050", "package 0.5.0", "0.5.0");
  update_server({{"manifest", manifest_for("0.5.0", "pkg-050", sig)}});
  ASSERT_TRUE(wait_until(main_visible));
  ASSERT_TRUE(activate_window("Vantor"));
  ASSERT_EQ(sh("xdotool key --clearmodifiers ctrl+w"), 0);
  ASSERT_TRUE(wait_until([] { return !main_visible(); }));
  // The first periodic check (after the test's short delay) finds 0.5.0 and says nothing.
  ASSERT_TRUE(wait_until([] { return requests_for("/download/latest.json") == 1; }, 20s));
  ASSERT_TRUE(wait_until([] {
    return app().state<updates::Updates>().state.with([](updates::UpdateState& s) { return s.prompt_waiting; });
  }));
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(any_dialog_open());
  EXPECT_EQ(requests_for("/pkg/"), 0u);

  // The shortcut shows the window, and the offer comes.
  ASSERT_EQ(sh("xdotool key --clearmodifiers ctrl+shift+space"), 0);
  auto offer = wait_dialog("Vantor 0.5.0 is available");
  ASSERT_TRUE(offer);
  EXPECT_TRUE(main_visible());
  answer("Vantor 0.5.0 is available", "Update", "offer-after-show");
  ASSERT_TRUE(wait_dialog("Vantor 0.5.0 is ready"));
  EXPECT_EQ(tray_check_item_label(), "Restart to update to 0.5.0");
  answer("Vantor 0.5.0 is ready", "Later", "ready-after-offer");
}

// An offer whose dialog goes without an answer: its check takes it as "Not now" and ends.
const std::string kOffer = "Vantor 0.3.0 is available";

bool checking() {
  return app().state<updates::Updates>().state.with([](updates::UpdateState& s) { return s.checking; });
}
std::optional<std::string> declined() {
  return app().state<updates::Updates>().state.with([](updates::UpdateState& s) { return s.declined; });
}

// A manual check (automatic updates are off) that waits on its offer, shown above the main window.
void open_offer() {
  const std::string sig = add_package("pkg-030", "package 0.3.0", "0.3.0");
  update_server({{"manifest", manifest_for("0.3.0", "pkg-030", sig)}});
  ASSERT_TRUE(wait_until(main_visible));
  check_from_tray();
  auto offer = wait_dialog(kOffer);
  ASSERT_TRUE(offer);
  EXPECT_TRUE(offer->transient_for_main);
  EXPECT_TRUE(checking());
}

TEST(Waits, AnOfferDestroyedWithItsParentCountsAsNotNow) {
  if (scenario() != "parent-goes") GTEST_SKIP();
  // A Code window keeps the client running without its main window.
  const size_t windows = app().windows().size();
  auto url = platform::parse_url("vantor://app/code-start.html").value();
  app().tasks().spawn([url] { open_code_window(app(), url); });
  ASSERT_TRUE(wait_until([&] { return app().windows().size() == windows + 1; }));
  ASSERT_NO_FATAL_FAILURE(open_offer());
  // The main window goes for good (as closing it does while an install runs), and the offer
  // with it.
  ASSERT_TRUE(app().get_window("main")->destroy());
  EXPECT_TRUE(wait_dialog_gone(kOffer));
  EXPECT_TRUE(wait_until([] { return !checking(); }, 5s)) << "the check still waits for the offer";
  EXPECT_EQ(declined().value_or("(none)"), "0.3.0");
  // So the next check is not "already checking": it offers the release again, with no window
  // to stand above now.
  check_from_tray();
  auto again = wait_dialog(kOffer);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->transient_for_main);
  answer(kOffer, "Not now", "offer-without-parent");
  EXPECT_TRUE(wait_until([] { return !checking(); }));
}

TEST(Waits, QuitClosesAnOpenOfferAndEndsItsCheck) {
  if (scenario() != "quit-offer") GTEST_SKIP();
  auto* runtime = app().states().try_get<code_runtime::CodeRuntime>();
  ASSERT_TRUE(runtime && wait_until([runtime] { return runtime->child.with([](auto& c) { return c.has_value(); }); }))
      << "the test code runtime did not start";
  ASSERT_NO_FATAL_FAILURE(open_offer());
  click_tray("Quit Vantor");
  // From here the UI thread is busy stopping the runtime: only the window manager and the
  // update state are asked.
  EXPECT_TRUE(wait_until([] { return sh("xdotool search --onlyvisible --name '^" + kOffer + "$' >/dev/null") != 0; },
                         2s, 5ms))
      << "the offer was still shown 2 s after Quit";
  EXPECT_TRUE(wait_until([] { return !checking(); }, 2s)) << "the check still waits for the offer";
  EXPECT_EQ(declined().value_or("(none)"), "0.3.0");
  // A dialog asked for from now on is not shown: it answers "cancelled" at once.
  platform::MessageDialog late;
  late.title = "A late question";
  late.cancel_label = "No";
  EXPECT_FALSE(app().service<platform::Dialogs>()->show_blocking(late));
  if (!HasFailure()) std::ofstream(marker()) << "waits ended\n";
  std::this_thread::sleep_for(15s);
  FAIL() << "the client still runs after Quit";
}

// Holds an update through a manual check (automatic updates are on) and answers "Later".
void hold_update(const std::string& version, const std::string& content) {
  const std::string sig = add_package("pkg-new", content, version);
  update_server({{"manifest", manifest_for(version, "pkg-new", sig)}});
  ASSERT_TRUE(wait_until(main_visible));
  check_from_tray();
  ASSERT_TRUE(wait_dialog("Vantor " + version + " is ready"));
}

// An older release's package, validly signed, offered as 99.0.0 to an AppImage with automatic
// updates on: its signature does not name 99.0.0, so nothing is held, and neither Restart now
// (never offered) nor Quit replaces the AppImage. Checked after the client has ended.
TEST(Install, AnOlderSignedReleaseOfferedAsNewerIsNeverInstalled) {
  if (scenario() != "rollback") GTEST_SKIP();
  ASSERT_TRUE(wait_until(main_visible));
  struct Case {
    const char* comment;
    const char* error;
  };
  for (const Case& c : {
           Case{"timestamp:1765000000 file:vantor-0.1.0.AppImage", "the signature names no version"},
           Case{"timestamp:1765000000 file:vantor-0.1.0.AppImage version:0.1.0",
                "the signature names version 0.1.0, but the manifest offers 99.0.0"},
       }) {
    SCOPED_TRACE(c.comment);
    const std::string sig = add_package_with_comment("vantor-0.1.0.AppImage", "#!/bin/sh\n# release 0.1.0\n", c.comment);
    update_server({{"manifest", manifest_for("99.0.0", "vantor-0.1.0.AppImage", sig)}});
    check_from_tray();
    ASSERT_TRUE(wait_dialog("The update could not be downloaded"));
    EXPECT_NE(client_stderr().find(std::string("[updates] download failed: ") + c.error), std::string::npos)
        << client_stderr();
    EXPECT_FALSE(held());
    EXPECT_EQ(tray_check_item_label(), "Check for updates…");
    answer("The update could not be downloaded", "OK", "rollback");
    EXPECT_FALSE(any_dialog_open()) << "no ready prompt";
  }
  ASSERT_EQ(sh("xdotool search --sync --onlyvisible --name '^Vantor$' windowactivate --sync"), 0);
  ASSERT_EQ(sh("xdotool key --clearmodifiers ctrl+q"), 0);
  std::this_thread::sleep_for(15s);
  FAIL() << "the client still runs after Quit";
}

TEST(Install, AtQuit) {
  if (scenario() != "quit-appimage" && scenario() != "quit-deb") GTEST_SKIP();
  hold_update("0.6.0", kNewImage);
  answer("Vantor 0.6.0 is ready", "Later", "quit-" + scenario());
  ASSERT_TRUE(activate_window("Vantor"));
  ASSERT_EQ(sh("xdotool key --clearmodifiers ctrl+q"), 0);
  std::this_thread::sleep_for(15s);
  FAIL() << "the client still runs after Quit";
}

TEST(Install, RestartNowStartsTheNewVersion) {
  if (scenario() != "restart") GTEST_SKIP();
  hold_update("0.6.0", kNewImage);
  answer("Vantor 0.6.0 is ready", "Restart now", "restart");
  std::this_thread::sleep_for(15s);
  FAIL() << "the client still runs after Restart now";
}

TEST(Install, QuitInTheMiddleOfAnInstallWaitsForItsEnd) {
  if (scenario() != "quit-install") GTEST_SKIP();
  hold_update("0.6.0", make_deb("0.6.0"));
  answer("Vantor 0.6.0 is ready", "Restart now", "quit-install");
  // The install now gives the runtime its grace, pauses and runs the package tool for two
  // seconds; Quit comes during the grace.
  ASSERT_TRUE(activate_window("Vantor"));
  ASSERT_EQ(sh("xdotool key --clearmodifiers ctrl+q"), 0);
  std::this_thread::sleep_for(15s);
  FAIL() << "the client still runs after Quit";
}

TEST(Install, AFailedInstallKeepsTheCurrentVersionRunning) {
  if (scenario() != "install-fails") GTEST_SKIP();
  // A real package of the release, which the (fake) package tool then fails to install.
  hold_update("0.6.0", make_deb("0.6.0"));
  auto* runtime = app().states().try_get<code_runtime::CodeRuntime>();
  auto child_held = [runtime] {
    return runtime && runtime->child.with([](auto& c) { return c.has_value(); });
  };
  const bool had_runtime = child_held();
  reset_update_server_log();
  answer("Vantor 0.6.0 is ready", "Restart now", "install-restart-now");
  auto notice = wait_dialog("The update could not be installed", 20s);
  ASSERT_TRUE(notice);
  EXPECT_TRUE(notice->warning);
  EXPECT_EQ(notice->text,
            "Vantor 0.6.0 was downloaded but could not be installed. Your current version still works; you can "
            "install the new one from 127.0.0.1/download.");
  EXPECT_NE(client_stderr().find(
                "[updates] install failed: dpkg ended with exit status 2: dpkg: error: archive is damaged"),
            std::string::npos)
      << client_stderr();
  EXPECT_NE(read_file(marker()).find("-i "), std::string::npos);
  EXPECT_FALSE(app().state<Quitting>().value.load());
  EXPECT_FALSE(held());
  EXPECT_EQ(tray_check_item_label(), "Check for updates…");
  if (had_runtime) {
    EXPECT_TRUE(wait_until(child_held)) << "the code runtime runs again";
  }
  answer("The update could not be installed", "OK", "install-failed");
  // The next manual check asks the service again and downloads the release once more.
  check_from_tray();
  ASSERT_TRUE(wait_dialog("Vantor 0.6.0 is ready"));
  EXPECT_EQ(requests_for("/download/latest.json"), 1u);
  answer("Vantor 0.6.0 is ready", "Later", "ready-after-failure");
}

}  // namespace
}  // namespace vantor_desktop::testing
