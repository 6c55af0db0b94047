#include "platform/web/navigation_tracker.h"

#include <algorithm>
#include <utility>

#include "platform/net/url.h"

namespace vantor_desktop::platform {

namespace {

// Appends to a list that keeps at most `max` entries, the newest.
template <typename Entry>
void push_bounded(std::deque<Entry>& list, size_t max, Entry entry) {
  if (list.size() == max) list.pop_front();
  list.push_back(std::move(entry));
}

// Addresses that a document fetches: their navigations fire `navigate` events. The engine
// serialises schemes in lower case.
bool is_fetch_scheme(std::string_view url) {
  for (std::string_view scheme : {"http:", "https:", "about:", "blob:", "data:", "file:"})
    if (url.starts_with(scheme)) return true;
  return false;
}

bool same_origin(const ParsedUrl& a, const ParsedUrl& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

}  // namespace

Asker asker_of(std::string_view referer, std::string_view page_url) {
  if (referer.empty()) return Asker::Unnamed;
  auto asker = parse_url(referer);
  auto page = parse_url(page_url);
  // A document of a scheme without hosts (data:, about:) sends no referrer, so only a page
  // with a host can be named.
  return asker && page && asker->host && same_origin(*asker, *page) ? Asker::Page : Asker::Other;
}

std::string frame_holder(std::string_view referer, std::string_view sec_fetch_site, std::string_view url) {
  if (!referer.empty()) return std::string(referer);
  // Same-site is as good for a frame on this machine: what shares a site with a loopback
  // address is on this machine too, and the frame rule judges the holder by its host.
  if (sec_fetch_site == "same-origin" || sec_fetch_site == "same-site") return std::string(url);
  return {};
}

std::string redirect_holder(std::string_view referer, std::string_view sec_fetch_site, std::string_view url) {
  if (sec_fetch_site != "same-origin" && sec_fetch_site != "same-site") return {};
  return frame_holder(referer, sec_fetch_site, url);
}

void NavigationTracker::reported(std::string url, Clock::time_point now) {
  push_bounded(reports_, kMaxReports, {std::move(url), false, now});
}

void NavigationTracker::withdrawn(const std::string& url) {
  // The newest report of the address is the cancelled one.
  auto report = std::find_if(reports_.rbegin(), reports_.rend(), [&](const Entry& r) { return r.url == url; });
  if (report != reports_.rend()) reports_.erase(std::next(report).base());
}

void NavigationTracker::link_reported(std::string url, Clock::time_point now) {
  push_bounded(reports_, kMaxReports, {std::move(url), false, now, true});
}

void NavigationTracker::new_window_reported(std::string url, Clock::time_point now) {
  push_bounded(reports_, kMaxReports, {std::move(url), false, now, false, true});
}

void NavigationTracker::main_committed() {
  // What a click under way vouched for, it vouched for in the document before.
  holds_frame_ = true;
  top_origin_.clear();
  activation_.reset();
  pressed_.reset();
}

void NavigationTracker::document_started(std::string origin) {
  holds_frame_ = false;
  top_origin_ = std::move(origin);
  activation_.reset();
  pressed_.reset();
}

void NavigationTracker::frame_started(std::string_view origin) {
  if (!origin.empty() && origin != "null" && origin == top_origin_) return;
  // What a click under way vouched for, it vouched for while the page held no frame.
  holds_frame_ = true;
  activation_.reset();
  pressed_.reset();
}

void NavigationTracker::activated(Clock::time_point now) {
  if (!holds_frame_) activation_ = pressed_ = now;
}

void NavigationTracker::activation_ended() {
  activation_.reset();
  pressed_.reset();
  std::erase_if(reports_, [](const Entry& r) { return r.link || r.new_window; });
}

bool NavigationTracker::page_asked(const std::string& url, Asker asker, Clock::time_point now) {
  // A report of the page's names the new window exactly, whoever the request names: the
  // engine sends no referrer for rel=noreferrer.
  auto report = std::find_if(reports_.begin(), reports_.end(), [&](const Entry& r) {
    return r.new_window && r.url == url && now - r.at <= kReportLife;
  });
  if (report != reports_.end()) {
    reports_.erase(report);
    return true;
  }
  if (holds_frame_) return false;
  return asker == Asker::Page || (asker == Asker::Unnamed && pressed_ && now - *pressed_ <= kReportLife);
}

void NavigationTracker::client_load(std::string url, Clock::time_point now) {
  push_bounded(own_pending_, kMaxOwn, {std::move(url), false, now});
}

void NavigationTracker::address_changed(std::string url) { address_change_ = std::move(url); }

NavigationTracker::Whose NavigationTracker::decision(const std::string& url, bool redirect, bool user_gesture,
                                                     std::string_view main_resource, Clock::time_point now,
                                                     Asker asker) {
  std::optional<std::string> changed = std::exchange(address_change_, std::nullopt);
  std::erase_if(reports_, [&](const Entry& r) { return now - r.at > kReportLife; });
  if (redirect) {
    if (!main_loading_ || changed != url) return Whose::Undecided;
    // The address that the main frame's load came from: its last redirect's, or its first.
    const bool own = main_redirect_ ? main_redirect_own_ && main_redirect_->url == main_resource
                                    : std::any_of(own_at_main_start_.begin(), own_at_main_start_.end(),
                                                  [&](const Entry& o) { return o.url == main_resource; });
    return own ? Whose::OwnRedirect : Whose::MainRedirect;
  }
  if (asker == Asker::Other) return Whose::Undecided;
  // The oldest report of the address: two navigations to one address are decided in order.
  auto report = std::find_if(reports_.begin(), reports_.end(), [&](const Entry& r) { return !r.new_window && r.url == url; });
  if (report != reports_.end()) {
    reports_.erase(report);
    activation_.reset();
    return Whose::Own;
  }
  if (user_gesture && !holds_frame_ && activation_ && now - *activation_ <= kReportLife && !is_fetch_scheme(url)) {
    activation_.reset();
    return Whose::Own;
  }
  return Whose::Undecided;
}

void NavigationTracker::let_through(const std::string& url, Whose whose, bool user_gesture, Clock::time_point now,
                                    bool history) {
  switch (whose) {
    case Whose::Own:
      push_bounded(own_pending_, kMaxOwn, {url, user_gesture, now});
      return;
    case Whose::OwnRedirect:
    case Whose::MainRedirect:
      main_redirect_ = Entry{url, user_gesture, now};
      main_redirect_own_ = whose == Whose::OwnRedirect;
      return;
    case Whose::Undecided:
      push_bounded(undecided_, kMaxUndecided, {url, user_gesture, now, false, false, history});
      return;
  }
}

void NavigationTracker::main_load_started() {
  // The main frame's navigation was decided before its load started: it is one of these, or
  // it was the view's own. Frames' navigations from now on can no longer be it.
  at_main_start_.assign(std::make_move_iterator(undecided_.begin()), std::make_move_iterator(undecided_.end()));
  undecided_.clear();
  own_at_main_start_ = std::exchange(own_pending_, {});
  main_redirect_.reset();
  main_loading_ = true;
}

void NavigationTracker::main_load_ended() {
  main_loading_ = false;
  at_main_start_.clear();
  own_at_main_start_.clear();
  main_redirect_.reset();
}

bool NavigationTracker::main_gesture(const std::string& url) const {
  if (main_redirect_) return main_redirect_->url == url && main_redirect_->user_gesture;
  bool any = false;
  for (const Entry& e : at_main_start_) {
    if (e.url != url) continue;
    if (!e.user_gesture) return false;
    any = true;
  }
  return any;
}

bool NavigationTracker::main_asked(const std::string& url, bool in_session_history) const {
  if (main_redirect_) return main_redirect_own_ && main_redirect_->url == url;
  auto named = [&](const Entry& e) { return e.url == url; };
  auto moved = [&](const Entry& e) { return in_session_history && e.history && e.url == url; };
  return std::any_of(own_at_main_start_.begin(), own_at_main_start_.end(), named) ||
         std::any_of(at_main_start_.begin(), at_main_start_.end(), moved);
}

}  // namespace vantor_desktop::platform
