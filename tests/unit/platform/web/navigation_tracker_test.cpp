#include "platform/web/navigation_tracker.h"

#include <gtest/gtest.h>

namespace vantor_desktop::platform {
namespace {

using namespace std::chrono_literals;
using Whose = NavigationTracker::Whose;
const auto t0 = NavigationTracker::Clock::time_point{} + 100s;
const std::string kPage = "https://halvex.ai/";

// A person's click in the top document, as the document reports it.
void click(NavigationTracker& t, NavigationTracker::Clock::time_point at) { t.activated(at); }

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
  // A redirect names the address it comes from; one from an address of the view's own that is
  // not where the current load stands is not the view's own.
  t.address_changed("https://example.com/late");
  EXPECT_EQ(t.decision("https://example.com/late", true, false, "https://halvex.ai/out", t0), Whose::MainRedirect);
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
  click(t, t0);
  EXPECT_EQ(t.decision("https://example.com/", false, true, kPage, t0), Whose::Undecided);
  EXPECT_EQ(t.decision("mailto:a@b.example", false, false, kPage, t0), Whose::Undecided);
  EXPECT_EQ(t.decision("mailto:a@b.example", false, true, kPage, t0 + 10ms), Whose::Own);
  EXPECT_EQ(t.decision("tel:+15550100", false, true, kPage, t0 + 20ms), Whose::Undecided);
  click(t, t0 + 30ms);
  EXPECT_EQ(t.decision("tel:+15550100", false, true, kPage, t0 + 1031ms), Whose::Undecided);
}

// A load that the client starts itself has its redirects judged as the view's own.
// A frame moves the top document to an address that the view's own load went to a moment ago
// and that redirects (onto the sign-in path, say): the redirect is not the view's own, since
// the load that it redirects is the frame's.
TEST(NavigationTracker, AFramesReplayOfAnOwnAddressGetsNoOwnRedirect) {
  const std::string out = "https://halvex.ai/redirect?to=%2Fsign-in%2Fgoogle", sign_in = "https://halvex.ai/sign-in/google";
  NavigationTracker t;
  t.reported(out, t0);
  t.let_through(out, t.decision(out, false, false, kPage, t0), false, t0);
  t.main_load_started();
  t.address_changed(sign_in);
  ASSERT_EQ(t.decision(sign_in, true, false, out, t0), Whose::OwnRedirect);
  t.main_load_ended();
  t.let_through(out, t.decision(out, false, true, kPage, t0 + 2s), true, t0 + 2s);
  t.main_load_started();
  t.address_changed(sign_in);
  EXPECT_EQ(t.decision(sign_in, true, true, out, t0 + 2s), Whose::MainRedirect);
}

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

TEST(Askers, TheRefererNamesThePageOnlyByThePagesOwnOrigin) {
  const struct {
    const char* referer;
    const char* page;
    Asker asker;
  } cases[] = {
      {"", "https://halvex.ai/chat/1", Asker::Unnamed},
      {"https://halvex.ai/", "https://halvex.ai/chat/1", Asker::Page},
      {"https://halvex.ai/chat/2?q=1", "https://halvex.ai/chat/1", Asker::Page},
      {"HTTPS://HALVEX.AI:443/", "https://halvex.ai/", Asker::Page},
      {"http://halvex.ai/", "https://halvex.ai/", Asker::Other},
      {"https://halvex.ai:8443/", "https://halvex.ai/", Asker::Other},
      {"https://widget.example/", "https://halvex.ai/", Asker::Other},
      {"https://app.halvex.ai/", "https://halvex.ai/", Asker::Other},
      {"http://localhost:4123/", "http://127.0.0.1:4123/", Asker::Other},
      {"http://127.0.0.1:4124/", "http://127.0.0.1:4123/", Asker::Other},
      {"not a url", "https://halvex.ai/", Asker::Other},
      // Before the view's first commit no page can be named.
      {"https://halvex.ai/", "", Asker::Other},
      {"data:text/html,x", "data:text/html,x", Asker::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(asker_of(c.referer, c.page), c.asker) << c.referer << " on " << c.page;
}

TEST(Askers, AFramesHolderIsItsRefererOrItsOwnOriginOrNothing) {
  const std::string url = "http://127.0.0.1:4123/x";
  EXPECT_EQ(frame_holder("https://widget.example/", "cross-site", url), "https://widget.example/");
  EXPECT_EQ(frame_holder("http://127.0.0.1:4123/", "same-origin", url), "http://127.0.0.1:4123/");
  EXPECT_EQ(frame_holder("", "same-origin", url), url);
  EXPECT_EQ(frame_holder("", "same-site", url), url);
  for (const char* site : {"", "cross-site", "none"}) EXPECT_EQ(frame_holder("", site, url), "") << site;
}

// A frame's redirect names its holder only when the asker and the whole chain are one site with
// the redirect's address: a server elsewhere that redirects a runtime page's frame onto this
// machine makes the request cross-site, though its Referer still names the runtime page.
TEST(Askers, AFramesRedirectNamesAHolderOnlyWhenItsWholeChainIsOneSite) {
  const std::string url = "http://127.0.0.1:4123/x";
  const struct {
    const char* referer;
    const char* site;
    const char* holder;
  } cases[] = {
      {"http://127.0.0.1:4123/page", "same-origin", "http://127.0.0.1:4123/page"},
      {"http://127.0.0.1:4124/", "same-site", "http://127.0.0.1:4124/"},
      {"", "same-origin", "http://127.0.0.1:4123/x"},
      {"http://127.0.0.1:4123/", "cross-site", ""},
      {"http://127.0.0.1:4123/", "", ""},
      {"", "cross-site", ""},
      {"http://127.0.0.1:4123/", "none", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(redirect_holder(c.referer, c.site, url), c.holder) << c.referer << " " << c.site;
}

// What another document asks for is never the view's own, whatever the page reported or the
// person clicked; a report that the page cancelled names nothing.
TEST(NavigationTracker, ReportsAndClicksVouchOnlyForThePagesOwnNavigations) {
  const std::string sign_in = "https://halvex.ai/sign-in/google";
  {
    NavigationTracker t;
    t.reported(sign_in, t0);
    EXPECT_EQ(t.decision(sign_in, false, false, kPage, t0, Asker::Other), Whose::Undecided);
    EXPECT_EQ(t.decision(sign_in, false, false, kPage, t0, Asker::Unnamed), Whose::Own);
  }
  {
    NavigationTracker t;
    t.reported(sign_in, t0);
    t.reported(sign_in, t0);
    t.withdrawn(sign_in);
    t.withdrawn("https://halvex.ai/other");
    EXPECT_EQ(t.decision(sign_in, false, false, kPage, t0, Asker::Page), Whose::Own);
    EXPECT_EQ(t.decision(sign_in, false, false, kPage, t0, Asker::Unnamed), Whose::Undecided);
  }
  {
    NavigationTracker t;
    click(t, t0);
    EXPECT_EQ(t.decision("mailto:a@b.example", false, true, kPage, t0, Asker::Other), Whose::Undecided);
    EXPECT_EQ(t.decision("mailto:a@b.example", false, true, kPage, t0, Asker::Unnamed), Whose::Own);
  }
}

// A click vouches while it lasts, until the end of its task, and a link's own report goes
// with it.
TEST(NavigationTracker, AClickEndsWithItsTask) {
  NavigationTracker t;
  click(t, t0);
  t.link_reported("mailto:a@b.example", t0);
  t.new_window_reported("https://halvex.ai/sign-in/google", t0);
  t.reported("https://halvex.ai/next", t0);
  t.activation_ended();
  EXPECT_EQ(t.decision("tel:+15550100", false, true, kPage, t0 + 1ms), Whose::Undecided);
  EXPECT_EQ(t.decision("mailto:a@b.example", false, true, kPage, t0 + 1ms), Whose::Undecided);
  EXPECT_FALSE(t.page_asked("https://halvex.ai/sign-in/google", Asker::Unnamed, t0 + 1ms));
  // A navigation's report does not depend on the click.
  EXPECT_EQ(t.decision("https://halvex.ai/next", false, false, kPage, t0 + 1ms), Whose::Own);
}

// Who asked for a new window into a Code window, onto the sign-in path or to another program.
// The page's own report names it exactly; the request's Referer and a click under way count only
// while the page holds no frame, since a frame (a sandboxed one sends the page's address as its
// Referer) may act under the page's click.
TEST(NavigationTracker, ANewWindowIsThePagesByItsReportOrWhileThePageHoldsNoFrame) {
  const std::string url = "https://halvex.ai/sign-in/google";
  NavigationTracker t;
  t.document_started();
  EXPECT_TRUE(t.page_asked(url, Asker::Page, t0));
  EXPECT_FALSE(t.page_asked(url, Asker::Unnamed, t0));
  EXPECT_FALSE(t.page_asked(url, Asker::Other, t0));
  click(t, t0);
  EXPECT_TRUE(t.page_asked(url, Asker::Unnamed, t0 + 2ms));
  EXPECT_FALSE(t.page_asked(url, Asker::Other, t0 + 2ms));
  // A move to another program's address that the click vouched for leaves it under way.
  ASSERT_EQ(t.decision("mailto:a@b.example", false, true, kPage, t0 + 3ms), Whose::Own);
  EXPECT_TRUE(t.page_asked(url, Asker::Unnamed, t0 + 4ms));
  EXPECT_FALSE(t.page_asked(url, Asker::Unnamed, t0 + 1001ms));
  // A frame appears while a click is under way: the click vouches for nothing from then on,
  // nor does a later one, nor the Referer.
  click(t, t0 + 2s);
  t.frame_started();
  EXPECT_FALSE(t.page_asked(url, Asker::Unnamed, t0 + 2s));
  click(t, t0 + 3s);
  EXPECT_FALSE(t.page_asked(url, Asker::Unnamed, t0 + 3s));
  EXPECT_EQ(t.decision("mailto:a@b.example", false, true, kPage, t0 + 3s), Whose::Undecided);
  EXPECT_FALSE(t.page_asked(url, Asker::Page, t0 + 3s));
  // The top document's report names one new window at its address, whoever the request names.
  t.new_window_reported(url, t0 + 3s);
  EXPECT_FALSE(t.page_asked(url + "?other", Asker::Page, t0 + 3s));
  EXPECT_TRUE(t.page_asked(url, Asker::Unnamed, t0 + 3s));
  EXPECT_FALSE(t.page_asked(url, Asker::Unnamed, t0 + 3s));
  t.new_window_reported(url, t0 + 4s);
  t.withdrawn(url);
  EXPECT_FALSE(t.page_asked(url, Asker::Page, t0 + 4s));
  // A new window's report names no navigation, and the link's report no new window.
  t.new_window_reported(url, t0 + 5s);
  EXPECT_EQ(t.decision(url, false, false, kPage, t0 + 5s), Whose::Undecided);
  t.link_reported("mailto:a@b.example", t0 + 5s);
  EXPECT_FALSE(t.page_asked("mailto:a@b.example", Asker::Unnamed, t0 + 5s));
  EXPECT_EQ(t.decision("mailto:a@b.example", false, true, kPage, t0 + 5s), Whose::Own);
  // A new top document holds no frame until one of its own starts.
  t.document_started();
  EXPECT_TRUE(t.page_asked(url, Asker::Page, t0 + 6s));
}

// A top document back from the back-forward cache starts nothing, and its frames may hide
// their return: from each commit of the main frame until a document's start is told, the page
// holds a frame, and a click under way in the document before vouches for nothing.
TEST(NavigationTracker, AfterACommitThePageHoldsAFrameUntilADocumentStarts) {
  const std::string url = "https://halvex.ai/sign-in/google";
  NavigationTracker t;
  t.document_started();
  click(t, t0);
  t.main_committed();
  EXPECT_FALSE(t.page_asked(url, Asker::Page, t0));
  EXPECT_FALSE(t.page_asked(url, Asker::Unnamed, t0));
  click(t, t0 + 1s);
  EXPECT_EQ(t.decision("mailto:a@b.example", false, true, kPage, t0 + 1s), Whose::Undecided);
  EXPECT_FALSE(t.page_asked(url, Asker::Unnamed, t0 + 1s));
  t.document_started();
  EXPECT_TRUE(t.page_asked(url, Asker::Page, t0 + 2s));
}

// A frame of the top document's own origin is the page; any other counts, an opaque one too
// (a sandboxed frame's "null" matches nothing, not even an opaque top document's), and so does
// one whose origin was not told.
TEST(NavigationTracker, AFrameOfTheTopDocumentsOwnOriginIsThePage) {
  const std::string url = "https://halvex.ai/sign-in/google";
  NavigationTracker t;
  t.document_started("https://halvex.ai");
  t.frame_started("https://halvex.ai");
  click(t, t0);
  EXPECT_TRUE(t.page_asked(url, Asker::Page, t0));
  EXPECT_TRUE(t.page_asked(url, Asker::Unnamed, t0));
  const std::pair<const char*, const char*> others[] = {
      {"https://halvex.ai", "null"},           {"https://halvex.ai", ""},
      {"https://halvex.ai", "http://halvex.ai"}, {"https://halvex.ai", "https://halvex.ai:8443"},
      {"https://halvex.ai", "https://widget.example"}, {"null", "null"}, {"", ""},
  };
  for (const auto& [top, frame] : others) {
    NavigationTracker u;
    u.document_started(top);
    u.frame_started(frame);
    EXPECT_FALSE(u.page_asked(url, Asker::Page, t0)) << top << " " << frame;
  }
  // Once the main frame commits again, the origin of the document before names nobody.
  NavigationTracker v;
  v.document_started("https://halvex.ai");
  v.main_committed();
  v.frame_started("https://halvex.ai");
  v.document_started("https://other.example");
  v.frame_started("https://halvex.ai");
  EXPECT_FALSE(v.page_asked(url, Asker::Page, t0));
}

// The main frame's load is the view's own when a report or the client named it, or a redirect
// of such a load, or a move through the history; a frame's move of the top document is not,
// even when it comes right after the page's own.
TEST(NavigationTracker, TheMainFramesLoadIsAskedForOnlyByTheViewsOwn) {
  const std::string own = "http://127.0.0.1:4123/own", frames = "http://127.0.0.1:4123/chosen";
  {
    NavigationTracker t;
    t.reported(own, t0);
    ASSERT_EQ(t.decision(own, false, false, kPage, t0), Whose::Own);
    t.let_through(own, Whose::Own, false, t0);
    t.main_load_started();
    EXPECT_TRUE(t.main_asked(own, true));
    EXPECT_FALSE(t.main_asked(frames, true));
    // A redirect of it.
    t.address_changed(own + "/next");
    ASSERT_EQ(t.decision(own + "/next", true, false, own, t0), Whose::OwnRedirect);
    t.let_through(own + "/next", Whose::OwnRedirect, false, t0);
    EXPECT_TRUE(t.main_asked(own + "/next", true));
    EXPECT_FALSE(t.main_asked(own, true));
  }
  {
    // The page's own load, then a frame's move of the top document, which the engine carries
    // out instead.
    NavigationTracker t;
    t.reported(own, t0);
    t.let_through(own, t.decision(own, false, false, kPage, t0), false, t0);
    t.main_load_started();
    t.let_through(frames, t.decision(frames, false, true, kPage, t0, Asker::Other), true, t0);
    t.main_load_started();
    EXPECT_FALSE(t.main_asked(frames, true));
    // A redirect of a load that no one of the view's named.
    t.address_changed(own);
    ASSERT_EQ(t.decision(own, true, false, frames, t0), Whose::MainRedirect);
    t.let_through(own, Whose::MainRedirect, false, t0);
    EXPECT_FALSE(t.main_asked(own, true));
  }
  {
    NavigationTracker t;
    t.client_load(own, t0);
    t.let_through(own, t.decision(own, false, false, kPage, t0), false, t0);
    t.let_through(frames, Whose::Undecided, false, t0, true);
    t.main_load_started();
    EXPECT_TRUE(t.main_asked(own, false));
    EXPECT_TRUE(t.main_asked(frames, true));
    // A frame's own back, forward or reload to an address that the top document never had.
    EXPECT_FALSE(t.main_asked(frames, false));
    t.main_load_ended();
    EXPECT_FALSE(t.main_asked(own, true));
  }
}

}  // namespace
}  // namespace vantor_desktop::platform
