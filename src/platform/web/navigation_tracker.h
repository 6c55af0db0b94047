// Whose a web view's navigation is: the view's own (its top document's) or a frame's.
//
// WebKitGTK does not say at a navigation decision whether the navigation is the main frame's.
// What it does give, in this order on the UI thread:
// - A report from a script of the view's own world in the top document, posted as the document
//   is about to navigate (its `navigate` event, or a person's click on a link to another
//   program's address) and delivered before that navigation's decision. Frames post nothing.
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

class NavigationTracker {
 public:
  using Clock = std::chrono::steady_clock;
  // A report names the navigation that follows at once; one that finds no decision (a page's
  // script cancelled its navigation) is dropped soon after.
  static constexpr std::chrono::milliseconds kReportLife{1000};
  static constexpr size_t kMaxReports = 8;
  // The addresses that the view's own navigations went to: a redirect from one of them is the
  // view's own as well. Redirects come within the load's life.
  static constexpr std::chrono::seconds kOwnLife{60};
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
  // A person's click or key press in the top document. Addresses of other programs that the
  // document moves to from its handlers (a button that sets location to a mailto: address)
  // fire no event that names them; such a navigation with a gesture, right after one, is the
  // view's own. A click inside a frame is no event of the top document's.
  void activated(Clock::time_point now);
  // The client loads the address in the view itself.
  void client_load(std::string url, Clock::time_point now);
  void address_changed(std::string url);
  // At a decision. `main_resource` is the address of the main frame's current resource (at a
  // redirect: where the main frame's load came from). Takes the report it matches, and the
  // address change: both tell about the decision that follows them and about no other.
  Whose decision(const std::string& url, bool redirect, bool user_gesture, std::string_view main_resource,
                 Clock::time_point now);
  // The decision let the navigation go ahead.
  void let_through(const std::string& url, Whose whose, bool user_gesture, Clock::time_point now);
  void main_load_started();
  void main_load_ended();
  // At the main frame's response or failure for `url`: whether its navigation was the person's
  // doing. Only a redirect of the main frame's own load, or the navigations let through before
  // its load started, can be it; of those with this address, every one must have been, so a
  // frame's click lends no gesture to a load of the same address.
  bool main_gesture(const std::string& url) const;

 private:
  struct Entry {
    std::string url;
    bool user_gesture = false;
    Clock::time_point at{};
  };
  std::deque<Entry> reports_;
  std::optional<Clock::time_point> activation_;
  std::deque<Entry> own_;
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
