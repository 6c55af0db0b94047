#include "platform/web/navigation_tracker.h"

#include <gtest/gtest.h>

namespace vantor_desktop::platform {
namespace {

using namespace std::chrono_literals;
using Whose = NavigationTracker::Whose;
const auto t0 = NavigationTracker::Clock::time_point{} + 100s;
const std::string kPage = "https://halvex.ai/";

TEST(NavigationTracker, AReportNamesTheNextDecisionOfItsAddressOnce) {
  NavigationTracker t;
  t.reported("https://example.com/a", t0);
  t.reported("https://example.com/b", t0);
  EXPECT_EQ(t.decision("https://example.com/other", false, false, kPage, t0), Whose::Undecided);
  EXPECT_EQ(t.decision("https://example.com/b", false, false, kPage, t0 + 5ms), Whose::Own);
  EXPECT_EQ(t.decision("https://example.com/b", false, false, kPage, t0 + 6ms), Whose::Undecided);
  // A redirect is never named by a report, and a report that found no decision expires.
  EXPECT_EQ(t.decision("https://example.com/a", true, false, kPage, t0 + 7ms), Whose::Undecided);
  EXPECT_EQ(t.decision("https://example.com/a", false, false, kPage, t0 + 1001ms), Whose::Undecided);
}

TEST(NavigationTracker, ARedirectIsTheViewsOwnOnlyRightAfterTheViewMovedToItFromAnOwnAddress) {
  NavigationTracker t;
  t.reported("https://halvex.ai/out", t0);
  ASSERT_EQ(t.decision("https://halvex.ai/out", false, false, kPage, t0), Whose::Own);
  t.let_through("https://halvex.ai/out", Whose::Own, true, t0);
  t.main_load_started();
  // A frame's redirect changes nothing on the view.
  EXPECT_EQ(t.decision("https://halvex.ai/code/connect/x", true, false, "https://halvex.ai/out", t0), Whose::Undecided);
  // The main frame's: the view's address changed to it just before, and its load came from an
  // address that the view's own navigation went to.
  t.address_changed("https://example.com/landing");
  EXPECT_EQ(t.decision("https://example.com/landing", true, false, "https://halvex.ai/out", t0), Whose::OwnRedirect);
  t.let_through("https://example.com/landing", Whose::OwnRedirect, true, t0);
  t.address_changed("https://example.com/next");
  EXPECT_EQ(t.decision("https://example.com/next", true, false, "https://example.com/landing", t0), Whose::OwnRedirect);
  // The change tells about the one decision that follows it.
  t.address_changed("https://halvex.ai/code/connect/y");
  EXPECT_EQ(t.decision("https://frames.example.net/", false, false, kPage, t0), Whose::Undecided);
  EXPECT_EQ(t.decision("https://halvex.ai/code/connect/y", true, false, "https://halvex.ai/out", t0), Whose::Undecided);
  // A main-frame load that was not the view's own keeps its redirects undecided.
  t.address_changed("https://halvex.ai/code/connect/z");
  EXPECT_EQ(t.decision("https://halvex.ai/code/connect/z", true, false, "https://ads.example/click", t0), Whose::MainRedirect);
  // Long after, the address the view went to no longer vouches for a redirect.
  t.address_changed("https://example.com/late");
  EXPECT_EQ(t.decision("https://example.com/late", true, false, "https://halvex.ai/out", t0 + 61s), Whose::MainRedirect);
  // Outside the main frame's loads the address moves only by the page's history calls: a
  // redirect then is a frame's.
  t.main_load_ended();
  t.address_changed("https://halvex.ai/sign-in/google");
  EXPECT_EQ(t.decision("https://halvex.ai/sign-in/google", true, false, "https://halvex.ai/out", t0), Whose::Undecided);
}

// A person's click in the top document vouches, for a second, for one navigation with a
// gesture to another program's address: a button's handler that moves to mailto:.
TEST(NavigationTracker, AClickInTheTopDocumentVouchesOnlyForAnAddressNoFrameCouldLoad) {
  NavigationTracker t;
  t.activated(t0);
  EXPECT_EQ(t.decision("https://example.com/", false, true, kPage, t0), Whose::Undecided);
  EXPECT_EQ(t.decision("mailto:a@b.example", false, false, kPage, t0), Whose::Undecided);
  EXPECT_EQ(t.decision("mailto:a@b.example", false, true, kPage, t0 + 10ms), Whose::Own);
  EXPECT_EQ(t.decision("tel:+15550100", false, true, kPage, t0 + 20ms), Whose::Undecided);
  t.activated(t0 + 30ms);
  EXPECT_EQ(t.decision("tel:+15550100", false, true, kPage, t0 + 1031ms), Whose::Undecided);
}

// A load that the client starts itself has its redirects judged as the view's own.
TEST(NavigationTracker, TheClientsOwnLoadsKeepTheirRedirects) {
  NavigationTracker t;
  t.client_load("https://halvex.ai/code/connect/x", t0);
  EXPECT_EQ(t.decision("https://halvex.ai/code/connect/x", false, false, kPage, t0), Whose::Undecided);
  t.let_through("https://halvex.ai/code/connect/x", Whose::Undecided, false, t0);
  t.main_load_started();
  t.address_changed("https://halvex.ai/sign-in/google");
  EXPECT_EQ(t.decision("https://halvex.ai/sign-in/google", true, false, "https://halvex.ai/code/connect/x", t0),
            Whose::OwnRedirect);
}

TEST(NavigationTracker, AFrameCanNeitherLendTheMainFrameAGestureNorTakeOrPushOutItsOwn) {
  const std::string x = "https://example.com/x";
  {
    // A frame's click on x, then the main frame's load of x without one: no gesture.
    NavigationTracker t;
    t.let_through(x, Whose::Undecided, true, t0);
    t.let_through(x, Whose::Undecided, false, t0);
    t.main_load_started();
    EXPECT_FALSE(t.main_gesture(x));
  }
  {
    // The main frame's click on x counts; frames' loads after its start, of x or of anything
    // (however many), change nothing.
    NavigationTracker t;
    t.let_through(x, Whose::Undecided, true, t0);
    t.main_load_started();
    t.let_through(x, Whose::Undecided, false, t0);
    for (int i = 0; i < 200; ++i) t.let_through("https://ads.example/" + std::to_string(i), Whose::Undecided, false, t0);
    EXPECT_TRUE(t.main_gesture(x));
    EXPECT_FALSE(t.main_gesture("https://example.com/y"));
    // Once the load has ended, nothing is left to lend.
    t.main_load_ended();
    EXPECT_FALSE(t.main_gesture(x));
  }
  {
    // A frame's click before the main frame's load started lends nothing to another address;
    // the main frame's redirect carries its own gesture.
    NavigationTracker t;
    t.let_through("https://frames.example.net/", Whose::Undecided, true, t0);
    t.main_load_started();
    t.address_changed(x);
    ASSERT_EQ(t.decision(x, true, false, "https://ads.example/click", t0), Whose::MainRedirect);
    t.let_through(x, Whose::MainRedirect, false, t0);
    EXPECT_FALSE(t.main_gesture(x));
    EXPECT_FALSE(t.main_gesture("https://frames.example.net/"));
  }
}

}  // namespace
}  // namespace vantor_desktop::platform
