#include "platform/web/spare_process.h"

#include "platform/net/url.h"

namespace vantor_desktop::platform {

std::optional<std::string> spare_process_address(std::string_view site_url) {
  auto url = parse_url(site_url);
  if (!url || !url->host || (url->scheme != "http" && url->scheme != "https")) return std::nullopt;
  std::string address = url->scheme + "://" + *url->host;
  if (url->port) address += ":" + std::to_string(*url->port);
  return address + "/";
}

bool goes_to_site(std::string_view address, std::string_view url) {
  auto site = parse_url(address);
  auto to = parse_url(url);
  return site && to && to->host && site->scheme == to->scheme && site->host == to->host;
}

SpareProcess::Action SpareProcess::loaded(Clock::time_point now) {
  if (phase_ != Phase::Loading) return Action::None;
  phase_ = Phase::Spare;
  closed_at_ = now;
  return Action::CloseView;
}

SpareProcess::Action SpareProcess::view_failed() {
  if (phase_ != Phase::Loading) return Action::None;
  return give_up();
}

SpareProcess::Action SpareProcess::committed(Clock::time_point now) {
  if (!deadline_ && (phase_ == Phase::Loading || phase_ == Phase::Spare)) deadline_ = now + patience_;
  return Action::None;
}

SpareProcess::Action SpareProcess::navigation(bool to_site, Clock::time_point now) {
  // Elsewhere (the view's own first page, a reload of it): the spare waits on, up to its
  // deadline.
  if (!to_site) return Action::None;
  // The hidden view's process is not ready: the navigation gets a process of its own, and the
  // hidden view's must not stay behind.
  if (phase_ == Phase::Loading) return give_up();
  if (phase_ != Phase::Spare) return Action::None;
  phase_ = Phase::Forwarded;
  decided_at_ = now;
  settled_ = now - closed_at_ >= kSettle;
  deadline_ = now + kBackstop;
  return Action::None;
}

SpareProcess::Action SpareProcess::load_started(Clock::time_point now) {
  if (phase_ != Phase::Forwarded || load_started_) return Action::None;
  load_started_ = true;
  if (settled_ && now - decided_at_ < kReuse) {
    // Taken: nothing is left to let go of.
    phase_ = Phase::Ended;
    deadline_.reset();
  }
  // Otherwise the spare may be left over; it is let go of once the site's page has loaded,
  // so that clearing the memory cache does not hold that load up.
  return Action::None;
}

SpareProcess::Action SpareProcess::load_finished() {
  if (phase_ != Phase::Forwarded || !load_started_) return Action::None;
  return give_up();
}

SpareProcess::Action SpareProcess::view_gone() { return give_up(); }

SpareProcess::Action SpareProcess::expired() { return give_up(); }

SpareProcess::Action SpareProcess::give_up() {
  const Phase was = phase_;
  phase_ = Phase::Ended;
  deadline_.reset();
  switch (was) {
    case Phase::Loading:
      return Action::DiscardView;
    case Phase::Spare:
    case Phase::Forwarded:
      return Action::LetGo;
    case Phase::Ended:
      break;
  }
  return Action::None;
}

}  // namespace vantor_desktop::platform
