// Whose a web view's navigation is: the view's own (its top document's) or a frame's.
//
// WebKitGTK does not say at a navigation decision whether the navigation is the main frame's.
// What it does give, in this order on the UI thread:
// - A report from a script of the view's own world in the top document, posted as the document
//   is about to navigate (its `navigate` event, which fires only for what a document of the
//   page's own origin asks: never for a third-party or sandboxed frame's move of the top
//   document), or as a person's click on a link to another program's address or into a new
//   window, or the top document's own form to a new window, is about to act; each one is
//   delivered before the decision it names. Its withdrawal comes when the page cancelled that
//   navigation or its task ended without a decision.
// - The same script's word that the top document has started, that a person's click or key
//   press in it has begun, and that its task has ended.
// - The word of a script of the same world in every frame, as its document starts, with the
//   origin that the frame's own document has: the page holds a frame, unless it is of the top
//   document's own origin. It comes from frames in shadow roots too (closed ones included), from
//   sandboxed and srcdoc frames and from about:blank ones, before any script of the frame's
//   own runs. A frame's removal is not told, so the page holds a frame from then on until the
//   top document is replaced. A top document that comes back from the back-forward cache
//   starts nothing, so from each commit of the main frame until the new document's start is
//   told, the page holds a frame too.
// - The request's Referer, which names the document that asked for the navigation: the
//   page, a frame, or nobody (a document that sends no referrer, or an address of another
//   program, which gets none). A sandboxed frame of the page (an opaque origin) sends the
//   page's own address, and nothing at the decision tells it from the page: Sec-Fetch-Site is
//   set only on redirects and responses.
// - For a redirect of the main frame's load: the view's address changes to the redirect's
//   address just before the redirect's decision. A frame's redirect changes nothing (and the
//   page's own history.pushState, which also moves the address, happens outside the main
//   frame's loads).
// - The main frame's load start, its response (which says that it is the main frame's), and
//   its failure.
// This class keeps what those events tell, without the toolkit: time is passed in, so that
// unit tests drive it as the view's signals do. Everything runs on the UI thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantor_desktop::platform {

// Who asked for a navigation or a new window, by the request's Referer against the page the
// view shows: the page (or a frame of the page's own origin, which can act as the page
// anyway), another document (a third-party frame), or nobody named.
enum class Asker { Page, Other, Unnamed };
Asker asker_of(std::string_view referer, std::string_view page_url);

// The document that holds a frame, as far as the frame's request names it: its Referer, or,
// without one, the frame's own address when the request says it came from the same origin or
// the same site (Sec-Fetch-Site). Empty when nothing names it.
std::string frame_holder(std::string_view referer, std::string_view sec_fetch_site, std::string_view url);
// The same for a frame's redirect, whose Sec-Fetch-Site covers the document that asked and
// every address of the chain so far: only a chain that is all of one site with the redirect's
// address names a holder; one that passed through another site (a server elsewhere that
// redirects a frame onto this machine) names none.
std::string redirect_holder(std::string_view referer, std::string_view sec_fetch_site, std::string_view url);

class NavigationTracker {
 public:
  using Clock = std::chrono::steady_clock;
  // A report names the navigation that follows at once; one that finds no decision (a page's
  // script cancelled its navigation) is dropped soon after.
  static constexpr std::chrono::milliseconds kReportLife{1000};
  static constexpr size_t kMaxReports = 8;
  // The view's own navigations let through since the main frame's load last started.
  static constexpr size_t kMaxOwn = 8;
  // Navigations let through before it was known whose they are, until the main frame next
  // starts a load.
  static constexpr size_t kMaxUndecided = 64;

  enum class Whose {
    Own,           // the top document named it
    OwnRedirect,   // a redirect of the main frame's load, which was the view's own
    MainRedirect,  // a redirect of the main frame's load, which was not known to be the view's own
    Undecided,     // a frame's or the main frame's: the engine has not said
  };

  void reported(std::string url, Clock::time_point now);
  // The navigation the page reported is over without a decision (cancelled, or intercepted
  // and its task ended): the report names nothing any more.
  void withdrawn(const std::string& url);
  // A person's click on a link to another program's address, which fires no `navigate` event,
  // or on a link into a new window, or the top document's form sent to a new window: it names
  // the navigation or the new window of the click's own, so it lasts only as long as the click.
  void link_reported(std::string url, Clock::time_point now);
  void new_window_reported(std::string url, Clock::time_point now);
  // The main frame has committed a document: a new one, whose start its own script tells
  // next, or one that comes back from the back-forward cache with the frames it held, which
  // starts nothing and whose frames may hide their return. Until a start is told, the page
  // holds a frame.
  void main_committed();
  // A new top document of this origin (as its own document serialises it; "null" when opaque)
  // has started: it holds no frame yet.
  void document_started(std::string origin = {});
  // A frame's document of this origin has started in the page, or come back with it from the
  // back-forward cache. One of the top document's own origin is the page: it can act as the
  // page anyway. Any other counts (an opaque origin, a sandboxed frame's and its children's,
  // too, and one not told).
  void frame_started(std::string_view origin = {});
  // A person's click or key press in the top document has begun. Addresses of other programs
  // that the document moves to from its handlers (a button that sets location to a mailto:
  // address) fire no event that names them; such a navigation with a gesture, while the click
  // lasts, is the view's own, but only while the page holds no frame: a frame, which the
  // engine lets act with the press's gesture (from its timers, or from the page's own handler
  // that passes the click on to it), could ask for the same.
  void activated(Clock::time_point now);
  // The click's task has ended.
  void activation_ended();
  // Whether a new window was asked for by the page: a report of the top document's names it
  // (and is used up), or, while the page holds no frame, the request names the page, or
  // names nobody while the person's click or key press in the top document is under way.
  bool page_asked(const std::string& url, Asker asker, Clock::time_point now);
  // The client loads the address in the view itself.
  void client_load(std::string url, Clock::time_point now);
  void address_changed(std::string url);
  // At a decision. `main_resource` is the address of the main frame's current resource (at a
  // redirect: where the main frame's load came from). Takes the report it matches, and the
  // address change: both tell about the decision that follows them and about no other. A
  // navigation that another document asked for (a frame's) matches no report and no click.
  Whose decision(const std::string& url, bool redirect, bool user_gesture, std::string_view main_resource,
                 Clock::time_point now, Asker asker = Asker::Unnamed);
  // The decision let the navigation go ahead; `history` for a move through the session
  // history or a reload.
  void let_through(const std::string& url, Whose whose, bool user_gesture, Clock::time_point now,
                   bool history = false);
  void main_load_started();
  void main_load_ended();
  // At the main frame's response or failure for `url`: whether its navigation was the person's
  // doing. Only a redirect of the main frame's own load, or the navigations let through before
  // its load started, can be it; of those with this address, every one must have been, so a
  // frame's click lends no gesture to a load of the same address.
  bool main_gesture(const std::string& url) const;
  // At the same moment: whether the view's own asked for the main frame's load of `url`: a
  // report or the client named it (or a redirect of such a load), or it moves through the
  // session history. A move through the history may be a frame's own (its back, forward or
  // reload), so it counts only when `in_session_history`: the view's own back-forward list
  // holds `url` as the top document's address. A frame's move of the top document is none of
  // these.
  bool main_asked(const std::string& url, bool in_session_history) const;

 private:
  struct Entry {
    std::string url;
    bool user_gesture = false;
    Clock::time_point at{};
    // A report of a link's or a new window's own address, which ends with its click.
    bool link = false;
    bool new_window = false;
    bool history = false;
  };
  std::deque<Entry> reports_;
  // The click or key press under way: it vouches for one move to another program's address
  // (`activation_`, taken by the first), and for new windows while it lasts (`pressed_`).
  std::optional<Clock::time_point> activation_, pressed_;
  bool holds_frame_ = false;
  // The top document's origin, from its start until the next commit.
  std::string top_origin_;
  // The view's own loads let through since the main frame's load last started, and those
  // that the main frame's current load can be: a redirect is the view's own only when the
  // load it redirects is, which its first hop's address or the last redirect tells.
  std::deque<Entry> own_pending_, own_at_main_start_;
  bool main_redirect_own_ = false;
  std::optional<std::string> address_change_;
  bool main_loading_ = false;
  // Kept apart: the frames' navigations (and the main frame's before its load started), the
  // ones that were let through when the main frame's load started, and the main frame's
  // latest redirect.
  std::deque<Entry> undecided_;
  std::vector<Entry> at_main_start_;
  std::optional<Entry> main_redirect_;
};

}  // namespace vantor_desktop::platform
