// The browser sign-in on the real client: a click on the chat site's Google sign-in link opens
// the sign-in link in the (recording) default browser, which follows it through the test chat
// site to the client's loopback listener; the chat view then completes the sign-in. And the
// listener's two pages, as a browser engine shows them. VANTOR_TEST_SCENARIO=portal: the
// desktop has no browser of its own, and its portal refuses the sign-in link, then takes it,
// then never answers.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "harness.h"
#include "loopback/sign_in.h"
#include "main/states.h"
#include "page_support.h"
#include "pointer.h"
#include "recording_browser.h"
#include "settings_portal.h"

namespace vantor_desktop::testing {
namespace {

bool portal_scenario() {
  const char* s = std::getenv("VANTOR_TEST_SCENARIO");
  return s && std::string(s) == "portal";
}

// The browser follows the link, redirects included, and keeps the listener's page. Without
// one, no application on the machine opens web addresses, and the stand-in portal answers.
BeforeStart register_test_browser([] {
  if (portal_scenario()) {
    // The system's shared data as it is (icons, the MIME database), less its applications.
    const std::filesystem::path share = std::filesystem::path(std::getenv("VANTOR_TEST_TMP")) / "share";
    std::filesystem::create_directories(share);
    for (const auto& entry : std::filesystem::directory_iterator("/usr/share"))
      if (entry.path().filename() != "applications")
        std::filesystem::create_directory_symlink(entry.path(), share / entry.path().filename());
    setenv("XDG_DATA_DIRS", share.c_str(), 1);
    capture_stderr();
    start_settings_portal(0);
    return;
  }
  register_recording_browser("curl -s -L --max-time 20 -o \"$VANTOR_TEST_TMP/sign-in-answer.html\" \"$1\"");
});

bool main_visible() {
  auto window = app().get_window("main");
  auto visible = window ? window->is_visible() : platform::Result<bool>(platform::make_error("no window"));
  return visible && visible.value();
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void wait_for_sign_in_link() {
  ASSERT_TRUE(wait_for_js("chat", "location.href.indexOf('" + chat_site_url() +
                                      "') === 0 && !!document.getElementById('sign-in') && "
                                      "document.readyState === 'complete'",
                          15s));
  ASSERT_TRUE(wait_until(main_visible));
}

// A person clicks "Sign in with Google" in the chat view, which lies 40 px below the title bar.
void click_sign_in_link() {
  auto rect = js("chat", "(function () { var r = document.getElementById('sign-in').getBoundingClientRect();"
                         " return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; })()");
  ASSERT_TRUE(rect.is_array()) << rect.dump();
  const std::string id = x_window("Vantor");
  ASSERT_FALSE(id.empty());
  ASSERT_EQ(sh("xdotool mousemove --window " + id + " " + std::to_string(rect[0].get<int>()) + " " +
               std::to_string(rect[1].get<int>() + 40) + " sleep 0.2 click 1"),
            0);
}

TEST(SignIn, AClickOnTheSignInLinkSignsTheChatViewInThroughTheBrowser) {
  if (portal_scenario()) GTEST_SKIP();
  wait_for_sign_in_link();
  clear_opened_in_browser();
  chat_site_control("reset=1");
  js("chat", "window.__before_sign_in = true; true");
  click_sign_in_link();

  ASSERT_TRUE(wait_until([] { return !opened_in_browser().empty(); }));
  const std::string link = opened_in_browser()[0];
  std::smatch match;
  ASSERT_TRUE(std::regex_match(link, match,
                               std::regex(std::regex_replace(chat_site_url(), std::regex("\\."), "\\.") +
                                          "/auth/link\\?provider=google&state=([0-9a-f]{32})&port=([0-9]+)")))
      << link;
  EXPECT_EQ(app().state<PendingSignIn>().state.get(), match[1].str());
  // The chat view stayed where it was, and the window goes away while the person signs in.
  EXPECT_EQ(js("chat", "window.__before_sign_in"), true);
  ASSERT_TRUE(app().get_window("main")->hide());

  // The site sent the browser to the listener with "tok+en%2Fx%C3%A9": the chat view gets the
  // token percent-encoded again, and the window comes back.
  EXPECT_TRUE(wait_for_js("chat", "location.pathname === '/auth/enter' && document.readyState === 'complete'", 15s));
  EXPECT_EQ(js("chat", "location.search"), "?token=tok%20en%2Fx%C3%A9");
  EXPECT_TRUE(wait_until(main_visible));
  EXPECT_EQ(app().state<PendingSignIn>().state.get(), std::nullopt);
  EXPECT_EQ(app().state<CurrentView>().view.get(), ViewKind::Chat);
  EXPECT_NE(read_file(std::string(std::getenv("VANTOR_TEST_TMP")) + "/sign-in-answer.html").find("You're signed in"),
            std::string::npos);
  for (const auto& path : chat_site_control("")["requests"]) EXPECT_NE(path, "/sign-in/google");
}

// With no browser of the desktop's own, the link goes to the desktop's portal; a portal that
// refuses it is a browser that could not be opened.
TEST(SignIn, WithoutABrowserThePortalOpensTheLinkOrItsRefusalIsReported) {
  if (!portal_scenario()) GTEST_SKIP();
  wait_for_sign_in_link();
  ASSERT_TRUE(refuse_open(true));
  click_sign_in_link();
  const std::string refused =
      "[auth] could not open the browser: the desktop portal did not open it: no application for this address";
  EXPECT_TRUE(wait_until([&] { return client_stderr().find(refused) != std::string::npos; })) << client_stderr();
  EXPECT_EQ(app().state<PendingSignIn>().state.get(), std::nullopt);
  EXPECT_TRUE(opened_by_portal().empty());

  // The throttle lets one sign-in through each second.
  std::this_thread::sleep_for(1100ms);
  ASSERT_TRUE(refuse_open(false));
  click_sign_in_link();
  ASSERT_TRUE(wait_until([] { return !opened_by_portal().empty(); }));
  EXPECT_EQ(opened_by_portal()[0].find(chat_site_url() + "/auth/link?provider=google&state="), 0u)
      << opened_by_portal()[0];
  EXPECT_TRUE(app().state<PendingSignIn>().state.get().has_value());
}

// Whether the screen shows the chat site's background colour (#202124) at a point.
bool shows_site_background(int x, int y) {
  const std::string shot = build_dir() + "/sign-in-portal-pending.png";
  if (sh("import -window root '" + shot + "'") != 0) return false;
  GdkPixbuf* screen = gdk_pixbuf_new_from_file(shot.c_str(), nullptr);
  if (!screen) return false;
  const guchar* p = gdk_pixbuf_get_pixels(screen) + y * gdk_pixbuf_get_rowstride(screen) +
                    x * gdk_pixbuf_get_n_channels(screen);
  const bool site = std::abs(p[0] - 0x20) + std::abs(p[1] - 0x21) + std::abs(p[2] - 0x24) <= 6;
  g_object_unref(screen);
  return site;
}

// A portal that never answers holds nothing up: while the sign-in link waits on it, a double
// click on the title bar maximises the window, which paints the chat view at its new size.
// Only when the wait is over is the browser reported as one that could not be opened.
TEST(SignIn, WhileThePortalLeavesTheSignInLinkUnansweredTheWindowPaintsAndAnswersInput) {
  if (!portal_scenario()) GTEST_SKIP();
  wait_for_sign_in_link();
  const std::string id = x_window("Vantor");
  ASSERT_FALSE(id.empty());
  ASSERT_FALSE(wm_maximized(id)) << wm_state(id);
  const auto restored = geometry(id);
  ASSERT_TRUE(restored);
  // A point near the screen's far corner, which only the maximised window covers.
  const int corner_x = 1270, corner_y = 1014;
  ASSERT_LT(restored->x + restored->width, corner_x) << *restored;

  std::this_thread::sleep_for(1100ms);  // the throttle lets one sign-in through each second
  ASSERT_TRUE(hold_open(true));
  const size_t printed = client_stderr().size();
  click_sign_in_link();
  ASSERT_TRUE(wait_until([] { return !held_by_portal().empty(); }));
  EXPECT_EQ(held_by_portal()[0].find(chat_site_url() + "/auth/link?provider=google&state="), 0u)
      << held_by_portal()[0];

  double_click_at(restored->x + restored->width / 2, restored->y + 20);
  EXPECT_TRUE(wait_until([&] { return wm_maximized(id); }, 5s)) << wm_state(id);
  EXPECT_TRUE(wait_until([&] { return shows_site_background(corner_x, corner_y); }, 5s, 100ms));
  // All of that while the link still waited on the portal.
  const std::string refused = "[auth] could not open the browser: the desktop portal did not open it: ";
  EXPECT_EQ(client_stderr().find(refused, printed), std::string::npos) << client_stderr();
  EXPECT_TRUE(app().state<PendingSignIn>().state.get().has_value());

  EXPECT_TRUE(wait_until([&] { return client_stderr().find(refused + "Timeout was reached", printed) != std::string::npos; }))
      << client_stderr();
  EXPECT_EQ(app().state<PendingSignIn>().state.get(), std::nullopt);
  ASSERT_TRUE(hold_open(false));
  ASSERT_TRUE(app().get_window("main")->unmaximize());
}

// An attempt whose browser is a stand-in, so that a web view of the test can be the browser.
uint16_t start_attempt() {
  static PendingSignIn pending;
  static std::string link;
  auto host = std::make_shared<SignInHost>();
  host->pending = &pending;
  host->chat_url = "http://chat.invalid";
  host->open_in_browser = [](const std::string& url, std::function<void(platform::Status)> done) {
    link = url;
    done(platform::Ok{});
  };
  host->finish = [](std::string) {};
  host->print = [](std::string_view) {};
  start_sign_in_with(host);
  return static_cast<uint16_t>(std::stoi(link.substr(link.rfind('=') + 1)));
}

TEST(SignInPages, ShowTheMarkHeadingAndMessageCentredInTheDarkColours) {
  const struct {
    const char* label;
    std::string path;
    const char* heading;
    const char* message;
  } pages[] = {
      {"signed-in", "/callback?token=t&state=s", "You're signed in",
       "Vantor has it from here. You can close this tab."},
      {"not-completed", "/favicon.ico", "That didn't complete",
       "Nothing was signed in. Try again from the Vantor window."},
  };
  for (const auto& page : pages) {
    open_view(page.label, "http://127.0.0.1:" + std::to_string(start_attempt()) + page.path);
    EXPECT_EQ(js(page.label, "document.title"), "Vantor");
    EXPECT_EQ(js(page.label, "document.documentElement.lang"), "en");
    EXPECT_EQ(js(page.label, "document.scripts.length"), 0);
    EXPECT_EQ(js(page.label, "document.querySelector('h1').textContent"), page.heading);
    EXPECT_EQ(js(page.label, "document.querySelector('p').textContent"), page.message);
    // The mark: 40 x 40, labelled, in the text colour with its stem in the accent colour.
    EXPECT_EQ(js(page.label, "(function () { var s = document.querySelector('svg'), r = s.getBoundingClientRect();"
                             " var p = s.querySelectorAll('path'); return [r.width, r.height,"
                             " s.getAttribute('role'), s.getAttribute('aria-label'),"
                             " getComputedStyle(p[0]).stroke, getComputedStyle(p[1]).stroke]; })()"),
              nlohmann::json({40, 40, "img", "Vantor", "rgb(245, 247, 242)", "rgb(214, 255, 75)"}));
    EXPECT_EQ(js(page.label, "[getComputedStyle(document.body).backgroundColor,"
                             " getComputedStyle(document.querySelector('h1')).color,"
                             " getComputedStyle(document.querySelector('p')).color]"),
              nlohmann::json({"rgb(9, 9, 11)", "rgb(245, 247, 242)", "rgb(168, 173, 165)"}));
    // Each piece is centred across the window and the block is centred from top to bottom.
    auto centres = js(page.label,
                      "(function () { var out = [];"
                      " ['svg', 'h1', 'p', 'main'].forEach(function (q) { var r = document.querySelector(q)"
                      ".getBoundingClientRect(); out.push(Math.abs(r.left + r.width / 2 - innerWidth / 2)); });"
                      " var m = document.querySelector('main').getBoundingClientRect();"
                      " out.push(Math.abs(m.top + m.height / 2 - innerHeight / 2), m.width, innerWidth,"
                      " document.documentElement.scrollHeight - innerHeight); return out; })()");
    ASSERT_TRUE(centres.is_array()) << centres.dump();
    for (int i = 0; i < 5; ++i) EXPECT_LE(centres[i].get<double>(), 1.0) << page.label << " " << centres.dump();
    EXPECT_LE(centres[5].get<double>(), 340.0);
    EXPECT_EQ(centres[6], 1000);     // the page fills the window
    EXPECT_LE(centres[7].get<double>(), 0.0);  // and does not scroll
  }
}

}  // namespace
}  // namespace vantor_desktop::testing
