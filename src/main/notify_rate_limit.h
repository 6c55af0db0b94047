// How many notifications one Code view may show: a short burst, then none until the burst
// has aged out of the window. Pure logic; the caller passes the time in.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <unordered_map>

namespace vantor_desktop {

inline constexpr size_t kNotifyBurst = 5;
inline constexpr std::chrono::seconds kNotifyWindow{10};

class NotifyRateLimit {
 public:
  using Clock = std::chrono::steady_clock;
  // Show: within the limit, counted. Drop: over it; the first drop of a run is DropFirst, so
  // that a flood is reported once rather than once per call.
  enum class Verdict { Show, DropFirst, Drop };

  explicit NotifyRateLimit(size_t burst = kNotifyBurst, Clock::duration window = kNotifyWindow)
      : burst_(burst), window_(window) {}

  // At most `burst` notifications shown per view in any span of `window`; a dropped call does
  // not count. Views with nothing left in their window are forgotten.
  Verdict admit(const std::string& view, Clock::time_point now);

 private:
  struct View {
    std::deque<Clock::time_point> shown;  // oldest first, all within the window
    bool dropping = false;
  };
  size_t burst_;
  Clock::duration window_;
  std::unordered_map<std::string, View> views_;
};

}  // namespace vantor_desktop
