#include "main/notify_rate_limit.h"

namespace vantor_desktop {

NotifyRateLimit::Verdict NotifyRateLimit::admit(const std::string& view, Clock::time_point now) {
  // Forget what has left the window, for every view, so that closed views leave nothing behind.
  for (auto it = views_.begin(); it != views_.end();) {
    auto& shown = it->second.shown;
    while (!shown.empty() && now - shown.front() >= window_) shown.pop_front();
    it = shown.empty() ? views_.erase(it) : std::next(it);
  }
  View& v = views_[view];
  if (v.shown.size() < burst_) {
    v.shown.push_back(now);
    v.dropping = false;
    return Verdict::Show;
  }
  if (v.dropping) return Verdict::Drop;
  v.dropping = true;
  return Verdict::DropFirst;
}

}  // namespace vantor_desktop
